// The forms-engine stand-in's instructions: a control file of sections, one
// per job ("[authmail]", "[validatedata]", "[action]" for runs without a
// definition file) and "[*]" for any job without a section of its own.
// Lines are key=value; values take the escapes \n \r \t \f \\ and \xHH, so
// that a test can ask for exact bytes. Keys (all optional):
//   exit=N       the exit status (default 0)
//   sleep=MS     wait that long before answering
//   tag=TEXT     appended to the tag file named by the spool's TAGNAME line;
//                with no tag key no tag file is written (tag= gives an empty one)
//   grid=TEXT    appended to the tag file's name + ".grd"
//   text=TEXT    appended to the spool's name + ".txt" (engine-computed values)
//   log=TEXT     appended to the log file (-l); by default one line
// Independent of the product code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace formsengine {

struct JobInstructions {
  int exitStatus = 0;
  int sleepMs = 0;
  bool writeTag = false;
  std::string tag;
  bool writeGrid = false;
  std::string grid;
  bool writeText = false;
  std::string text;
  bool writeLog = false;
  std::string log;
};

// Decodes the escapes of a value; an unknown escape stays as it stands.
std::string DecodeEscapes(const std::string &value);

// The instructions for a job from the control text: its own section, else
// "[*]", else the defaults. Section names compare without regard to case.
JobInstructions FindInstructions(const std::string &controlText, const std::string &job);

}  // namespace formsengine
