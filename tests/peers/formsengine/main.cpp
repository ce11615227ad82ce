// formsengine-standin: takes the forms engine's place in tests and in the
// demo. It understands the engine's command lines:
//   formsengine-standin -z1 -l <log> <definition.def> <spool>   (a job)
//   formsengine-standin -z1 <arguments...> <spool>              (a computed value)
// and any other arguments a rule's template gives it. It records every run
// (records.h) and answers as its control file says (control.h):
//   FORMSENGINE_CONTROL     the control file (none: exit 0, no answers)
//   FORMSENGINE_RECORD_DIR  the record folder (default: "formsengine-runs"
//                           beside the spool file)
// The job is the definition file's name without ".def", or "action" for a
// run without one. The tag file is the one the spool's first line names
// ("TAGNAME:<path>").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <strings.h>
#include <unistd.h>

#include "tests/peers/formsengine/control.h"
#include "tests/peers/formsengine/records.h"

namespace {

bool ReadFile(const std::string &path, std::string *bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool EndsWithNoCase(const std::string &text, const char *tail) {
  size_t n = strlen(tail);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

std::string Folder(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string JobName(const std::string &definition) {
  if (definition.empty()) return "action";
  size_t slash = definition.rfind('/');
  std::string name = slash == std::string::npos ? definition : definition.substr(slash + 1);
  return name.substr(0, name.size() - 4);
}

// The path the spool's first line names, or "".
std::string TagName(const std::string &spool) {
  const char key[] = "TAGNAME:";
  if (spool.compare(0, sizeof key - 1, key) != 0) return "";
  size_t end = spool.find('\n');
  if (end == std::string::npos) end = spool.size();
  return spool.substr(sizeof key - 1, end - (sizeof key - 1));
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string logPath;
  std::string definition;
  std::string spoolPath;
  for (int i = 1; i < argc; ++i) {
    const std::string &a = args[i];
    if (a == "-l" && i + 1 < argc) {
      logPath = args[++i];
    } else if (a.size() > 2 && a.compare(0, 2, "-l") == 0) {
      logPath = a.substr(2);
    } else if (!a.empty() && a[0] == '-') {
      continue;
    } else if (EndsWithNoCase(a, ".def") && definition.empty()) {
      definition = a;
    } else if (i == argc - 1) {
      spoolPath = a;
    }
  }
  std::string job = JobName(definition);

  std::string spool;
  bool haveSpool = !spoolPath.empty() && ReadFile(spoolPath, &spool);
  const char *recordDir = getenv("FORMSENGINE_RECORD_DIR");
  std::string folder =
      recordDir != nullptr && recordDir[0] != '\0'
          ? recordDir
          : (spoolPath.empty() ? std::string(".") : Folder(spoolPath)) + "/formsengine-runs";
  if (!formsengine::RecordRun(folder, job, args, haveSpool ? &spool : nullptr))
    fprintf(stderr, "formsengine-standin: cannot record the run in %s\n", folder.c_str());

  std::string control;
  const char *controlPath = getenv("FORMSENGINE_CONTROL");
  if (controlPath != nullptr && controlPath[0] != '\0' && access(controlPath, F_OK) == 0 &&
      !ReadFile(controlPath, &control))
    fprintf(stderr, "formsengine-standin: cannot read the control file %s\n", controlPath);
  formsengine::JobInstructions what = formsengine::FindInstructions(control, job);
  if (what.sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(what.sleepMs));

  std::string tag = TagName(spool);
  if (what.writeTag && !tag.empty()) {
    std::ofstream out(tag, std::ios::binary | std::ios::trunc);
    out.write(what.tag.data(), static_cast<std::streamsize>(what.tag.size()));
  }
  if (what.writeGrid && !tag.empty()) {
    std::ofstream out(tag + ".grd", std::ios::binary | std::ios::trunc);
    out.write(what.grid.data(), static_cast<std::streamsize>(what.grid.size()));
  }
  if (what.writeText && !spoolPath.empty()) {
    std::ofstream out(spoolPath + ".txt", std::ios::binary | std::ios::trunc);
    out.write(what.text.data(), static_cast<std::streamsize>(what.text.size()));
  }
  if (!logPath.empty()) {
    std::ofstream out(logPath, std::ios::binary | std::ios::trunc);
    std::string text = what.writeLog ? what.log : "formsengine stand-in: " + job + "\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  return what.exitStatus;
}
