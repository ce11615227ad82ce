#include "tests/peers/digester/records.h"

#include <cstdlib>
#include <fstream>

std::vector<DigesterRun> ReadDigesterRuns(const std::string &recordFile) {
  std::vector<DigesterRun> runs;
  std::ifstream in(recordFile);
  std::string line;
  DigesterRun run;
  bool open = false;
  // Lines outside a block are skipped, a run without "end" is dropped, and a second "start" throws
  // away the run still open. Keys split at the first '=', so values may contain '='.
  while (std::getline(in, line)) {
    if (line == "start") {
      run = DigesterRun();
      open = true;
      continue;
    }
    if (!open) continue;
    if (line == "end") {
      runs.push_back(run);
      open = false;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "pid") run.pid = atol(value.c_str());
    if (key == "ppid") run.ppid = atol(value.c_str());
    if (key == "sid") run.sid = atol(value.c_str());
    if (key == "arg") run.args.push_back(value);
    if (key == "fd") run.fds.push_back(atoi(value.c_str()));
    if (key == "stdin") run.stdinTarget = value;
    if (key == "stdout") run.stdoutTarget = value;
    if (key == "stderr") run.stderrTarget = value;
  }
  return runs;
}
