#!/usr/bin/env python3
"""Include what you use, checked whatever the machine's package versions.

check-includes.py <build-dir> [--fix]

Two checks over the project's own files (the build directory must hold a
compile_commands.json):
  1. include-what-you-use over every translation unit (and the header that
     shares its name): a symbol whose header is not included directly fails,
     even when some other header happens to pull it in today. Removals are
     not checked: an extra include breaks no build.
  2. every project header compiles alone.
--fix adds the missing includes (the public header, the C++ form of a C
header in C++ files) instead of failing.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
IWYU_SHARE = "/usr/share/include-what-you-use"
MAPPINGS = ["gcc.libc.imp", "gcc.stl.headers.imp", "gcc.symbols.imp",
            "stl.c.headers.imp"]
PROJECT_MAPPING = os.path.join(ROOT, "cmake", "iwyu.imp")

# C headers and the form C++ files use.
C_TO_CXX = {
    "assert.h": "cassert", "ctype.h": "cctype", "errno.h": "cerrno",
    "float.h": "cfloat", "inttypes.h": "cinttypes", "limits.h": "climits",
    "locale.h": "clocale", "math.h": "cmath", "setjmp.h": "csetjmp",
    "signal.h": "csignal", "stdarg.h": "cstdarg", "stddef.h": "cstddef",
    "stdint.h": "cstdint", "stdio.h": "cstdio", "stdlib.h": "cstdlib",
    "string.h": "cstring", "time.h": "ctime", "wchar.h": "cwchar",
}
CXX_TO_C = {v: k for k, v in C_TO_CXX.items()}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def project_file(path):
    path = os.path.realpath(path)
    if not path.startswith(ROOT + os.sep):
        return False
    rel = os.path.relpath(path, ROOT)
    return not rel.startswith("build" + os.sep)


def includes_of(path):
    names = set()
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = INCLUDE_RE.match(line)
            if m:
                names.add(m.group(2))
    return names


def satisfied(name, present):
    if name in present:
        return True
    if name in C_TO_CXX and C_TO_CXX[name] in present:
        return True
    if name in CXX_TO_C and CXX_TO_C[name] in present:
        return True
    return False


def run_iwyu(build):
    args = ["iwyu_tool", "-p", build, "-j", str(os.cpu_count() or 4), "--",
            "-Xiwyu", "--no_fwd_decls", "-Xiwyu", "--quoted_includes_first"]
    for m in MAPPINGS:
        args += ["-Xiwyu", "--mapping_file=" + os.path.join(IWYU_SHARE, m)]
    args += ["-Xiwyu", "--mapping_file=" + PROJECT_MAPPING]
    out = subprocess.run(args, capture_output=True, text=True, errors="replace")
    return out.stdout + out.stderr


def parse_adds(text):
    """{file: [header, ...]} from the 'should add these lines' blocks."""
    adds = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"^(\S.*) should add these lines:$", line)
        if m:
            current = m.group(1)
            adds.setdefault(current, [])
            continue
        if current is None:
            continue
        m = INCLUDE_RE.match(line)
        if m:
            adds[current].append(m.group(2))
        elif line.strip() == "" or "should remove" in line:
            current = None
    return adds


def wanted(path, name):
    """The header to write into path for a suggestion of name."""
    if path.endswith((".cpp", ".cc", ".h")) and name in C_TO_CXX:
        # .h files of the project are C++ except the client's public header.
        if not path.endswith("client/include/zentrel.h"):
            return C_TO_CXX[name]
    return name


def add_includes(path, names):
    with open(path, encoding="latin-1") as f:
        lines = f.readlines()
    last_system = last_any = None
    for i, line in enumerate(lines):
        m = INCLUDE_RE.match(line)
        if m:
            last_any = i
            if m.group(1) == "<":
                last_system = i
    at = last_system if last_system is not None else last_any
    if at is None:
        at = -1
    new = []
    for n in sorted(names):
        own = os.path.exists(os.path.join(ROOT, n))
        new.append(('#include "%s"\n' if own else "#include <%s>\n") % n)
    lines[at + 1:at + 1] = new
    with open(path, "w", encoding="latin-1") as f:
        f.writelines(lines)


def check_iwyu(build, fix):
    text = run_iwyu(build)
    faults = []
    if "should add" not in text and "has correct #includes" not in text:
        sys.stderr.write(text)
        return ["include-what-you-use could not run"]
    # A file that does not even compile under clang's view of the headers
    # (a missing include that g++'s headers happen to hide) is a fault too.
    for line in text.splitlines():
        m = re.match(r"^(/[^:]+):(\d+):\d+: (?:fatal )?error: (.*)$", line)
        if m and project_file(m.group(1)):
            faults.append("%s:%s: %s" % (os.path.relpath(m.group(1), ROOT),
                                         m.group(2), m.group(3)))
    for path, names in sorted(parse_adds(text).items()):
        if not project_file(path):
            continue
        present = includes_of(path)
        missing = []
        for n in names:
            n = wanted(path, n)
            if not satisfied(n, present) and n not in missing:
                missing.append(n)
        if not missing:
            continue
        rel = os.path.relpath(path, ROOT)
        if fix:
            add_includes(path, missing)
            print("added to %s: %s" % (rel, ", ".join(missing)))
        else:
            faults.append("%s uses, without including: %s" % (rel, ", ".join(missing)))
    return faults


def check_headers_alone(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        db = json.load(f)
    flags = set()
    for entry in db:
        for tok in entry.get("command", "").split():
            if tok.startswith("-I") or tok.startswith("-isystem") or tok.startswith("-D"):
                flags.add(tok)
    flags = sorted(flags)
    files = subprocess.run(["git", "-C", ROOT, "ls-files", "*.h"],
                           capture_output=True, text=True).stdout.split()
    faults = []
    for rel in files:
        lang = "c" if rel == "client/include/zentrel.h" else "c++"
        std = "-std=c11" if lang == "c" else "-std=c++17"
        cmd = ["g++" if lang == "c++" else "gcc", "-fsyntax-only", "-x", lang, std,
               "-I" + ROOT] + flags + [os.path.join(ROOT, rel)]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            faults.append("%s does not compile alone:\n%s" % (rel, r.stderr.strip()))
    return faults


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: check-includes.py <build-dir> [--fix]\n")
        return 2
    build = os.path.abspath(sys.argv[1])
    fix = "--fix" in sys.argv[2:]
    if not os.path.exists(os.path.join(build, "compile_commands.json")):
        sys.stderr.write("%s has no compile_commands.json\n" % build)
        return 2
    faults = check_iwyu(build, fix) + check_headers_alone(build)
    for f in faults:
        print(f)
    if faults:
        print("include check: %d fault(s)" % len(faults))
        return 1
    print("include check: every file includes what it uses")
    return 0


if __name__ == "__main__":
    sys.exit(main())
