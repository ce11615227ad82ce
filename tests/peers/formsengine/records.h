// What the forms-engine stand-in keeps of each run, in its record folder:
// "NNNN-<job>.argv" (every argument, argv[0] first, each followed by a NUL)
// and, when the run named a spool file that could be read, "NNNN-<job>.spool"
// (its bytes). NNNN counts the runs of every job together from 0001 (each
// claimed by an empty "NNNN.claim"). Independent of the product code.
#pragma once

#include <string>
#include <vector>

namespace formsengine {

struct RecordedRun {
  int number = 0;
  std::string job;
  std::vector<std::string> argv;
  bool hasSpool = false;
  std::string spool;
};

// Records one run under the next free number; false when the folder
// cannot be made or written.
bool RecordRun(const std::string &folder, const std::string &job,
               const std::vector<std::string> &argv, const std::string *spool);

// Every run recorded in the folder, in the order they ran.
std::vector<RecordedRun> ReadRecordedRuns(const std::string &folder);

}  // namespace formsengine
