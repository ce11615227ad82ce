#!/usr/bin/env python3
"""The include arrows point one way.

check-layers.py [--root DIR] [--self-test]

Every #include "..." of the product code is checked against the layer
table below: a file may include its own area's headers and those of areas
with a lower rank, never a higher or a same-rank other area. The table
follows the calls: an area calls only what it may include, and no area
hands a function pointer to a lower one, so a call that points up means
the table is wrong, not that a hook is missing. Nothing under
server/ but server/front includes a server/front header: front alone wires
the server together. The three deliverables meet only through common/ and
platform/; product code never includes test code; benchmarks include test
code only from tests/support/ and tests/peers/ (the shared helpers and
stand-ins). Exit status 1 with one line per fault.
"""
import os
import re
import subprocess
import sys
import tempfile

# (area folder, rank). Areas of equal rank do not include each other.
LAYERS = [
    ("common", 0),
    ("platform", 1),
    ("server/log", 2),
    ("server/model", 2),
    ("server/connection", 3),
    ("server/store", 3),
    ("server/keyvorn", 3),
    ("server/users", 4),
    ("server/audit", 5),
    ("server/rules", 6),
    ("server/forms", 7),
    ("server/entries", 8),
    ("server/handlers", 9),
    ("server/front", 10),
]
# The other deliverables: what each may include besides itself.
SEPARATE = {
    "client": ["common", "platform"],
    "tools/userexport": ["common", "platform"],
}
PRODUCT_ROOTS = ["common", "platform", "server", "client", "tools"]
SHARED_TEST_CODE = ["tests/support", "tests/peers"]
SOURCE_EXT = (".cpp", ".cc", ".c", ".h")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def area_of(rel):
    """The layered or separate area holding rel, or None."""
    best = None
    for name, _ in LAYERS:
        if rel == name or rel.startswith(name + "/"):
            best = name
    for name in SEPARATE:
        if rel.startswith(name + "/"):
            best = name
    return best


def rank_of(area):
    for name, rank in LAYERS:
        if name == area:
            return rank
    return None


def under(rel, folder):
    return rel.startswith(folder + "/")


def project_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True)
    if out.returncode == 0 and out.stdout:
        files = out.stdout.split()
    else:
        files = []
        for d, _, names in os.walk(root):
            parts = os.path.relpath(d, root).split(os.sep)
            if parts[0] in ("build", ".git"):
                continue
            for n in names:
                files.append(os.path.relpath(os.path.join(d, n), root))
    return [f for f in files if f.endswith(SOURCE_EXT) and os.path.exists(os.path.join(root, f))]


def resolve(root, rel, name):
    """The included file relative to the root, or None for a header that
    is not the project's."""
    if os.path.isfile(os.path.join(root, name)):
        return os.path.normpath(name)
    local = os.path.normpath(os.path.join(os.path.dirname(rel), name))
    if os.path.isfile(os.path.join(root, local)):
        return local
    return None


def fault_for(rel, target):
    """The reason rel may not include target, or None."""
    if rel.split("/")[0] == "bench":
        if under(target, "tests") and not any(under(target, d) for d in SHARED_TEST_CODE):
            return "benchmarks use only the shared test helpers and stand-ins"
        return None
    if rel.split("/")[0] not in PRODUCT_ROOTS:
        return None
    if under(target, "tests") or under(target, "bench"):
        return "product code never includes test code"
    src, dst = area_of(rel), area_of(target)
    if src is None or dst is None or src == dst:
        return None
    if under(rel, "server") and not under(rel, "server/front") and under(target, "server/front"):
        return "only server/front includes server/front: it alone wires the server"
    if src in SEPARATE:
        if dst in SEPARATE[src]:
            return None
        return "%s meets the rest only through %s" % (src, " and ".join(SEPARATE[src]))
    if dst in SEPARATE:
        return "%s belongs to another deliverable" % dst
    rs, rd = rank_of(src), rank_of(dst)
    if rd < rs:
        return None
    if rd == rs:
        return "%s and %s are on the same layer" % (src, dst)
    return "%s is above %s" % (dst, src)


def check(root):
    faults = []
    for rel in sorted(project_files(root)):
        with open(os.path.join(root, rel), encoding="latin-1") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = resolve(root, rel, m.group(1))
                if target is None:
                    continue
                why = fault_for(rel, target)
                if why:
                    faults.append("%s:%d: includes %s: %s" % (rel, number, target, why))
    return faults


def self_test():
    """The check finds a wrong-way include in a small tree and passes a
    right-way one."""
    cases = [
        ("server/users/a.cpp", "server/front/settings.h", True),
        ("server/store/a.cpp", "server/users/users.h", True),
        ("server/store/a.cpp", "server/keyvorn/k.h", True),
        ("common/a.cpp", "server/log/ringlog.h", True),
        ("client/a.cpp", "server/users/users.h", True),
        ("server/log/a.cpp", "tests/support/x.h", True),
        ("bench/x/a.cpp", "tests/server/users/f.h", True),
        ("server/rules/a.cpp", "server/entries/e.h", True),
        ("server/forms/a.cpp", "server/entries/e.h", True),
        ("server/entries/a.cpp", "server/forms/f.h", False),
        ("server/entries/a.cpp", "server/rules/r.h", False),
        ("server/handlers/a.cpp", "server/entries/e.h", False),
        ("server/store/a.cpp", "server/model/m.h", False),
        ("server/model/a.cpp", "server/store/s.h", True),
        ("server/model/a.cpp", "server/log/ringlog.h", True),
        ("server/front/a.cpp", "server/users/users.h", False),
        ("server/handlers/a.cpp", "server/connection/connection.h", False),
        ("client/a.cpp", "common/strings.h", False),
        ("bench/x/a.cpp", "tests/support/x.h", False),
        ("tests/server/users/t.cpp", "server/front/settings.h", False),
    ]
    ok = True
    for src, dst, bad in cases:
        with tempfile.TemporaryDirectory() as root:
            for rel in (src, dst):
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, dst), "w") as f:
                f.write("#pragma once\n")
            with open(os.path.join(root, src), "w") as f:
                f.write('#include "%s"\n' % dst)
            found = bool(check(root))
            if found != bad:
                print("self-test: %s including %s: %s" % (src, dst, "missed" if bad else "refused"))
                ok = False
    print("layer check self-test: %s" % ("passed" if ok else "FAILED"))
    return 0 if ok else 1


def main():
    args = sys.argv[1:]
    if "--self-test" in args:
        return self_test()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if "--root" in args:
        root = os.path.abspath(args[args.index("--root") + 1])
    faults = check(root)
    for f in faults:
        print(f)
    if faults:
        print("layer check: %d include(s) point the wrong way" % len(faults))
        return 1
    print("layer check: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
