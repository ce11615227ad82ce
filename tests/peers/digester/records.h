// The runs the digester stand-in recorded (main.cpp), for tests.
#pragma once

#include <string>
#include <vector>

struct DigesterRun {
  long pid = 0;
  long ppid = 0;
  long sid = 0;
  std::vector<std::string> args;  // argv[0] first
  std::vector<int> fds;           // the descriptors open when it started
  std::string stdinTarget, stdoutTarget, stderrTarget;
};

// Every whole run in the record file, in the order they started; none when
// the file is missing.
std::vector<DigesterRun> ReadDigesterRuns(const std::string &recordFile);
