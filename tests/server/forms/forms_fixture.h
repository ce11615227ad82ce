// Fixture of the forms tests: a home directory and a forms-engine location
// whose paths hold blanks and shell characters, the forms-engine stand-in
// copied to that location, its record folder and control file, and the
// forms options pointing at all of it. Reports and log lines are captured.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/forms/forms_options.h"
#include "tests/peers/formsengine/records.h"
#include "tests/support/log_capture.h"

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Applies options_ (after a test changed them).
  void Apply();
  // The stand-in's instructions for the next runs.
  void SetControl(const std::string &text);
  // Every run the stand-in recorded so far.
  std::vector<formsengine::RecordedRun> Runs() const;
  // Writes "<home><name>" (a definition file, a config text, ...).
  void PutHomeFile(const std::string &name, const std::string &content = "");
  std::string HomeFile(const std::string &name) const;
  bool HomeFileExists(const std::string &name) const;
  // What went through the error reporter, one line each.
  std::vector<std::string> Reports() const;
  std::string Log() { return log_.Text(); }
  // The job arguments the engine gets, as the stand-in records them.
  std::vector<std::string> JobArgv(const std::string &job) const;

  std::string root_;      // also the working folder while the test runs
  std::string startDir_;  // the working folder before it
  std::string home_;      // ends in "/"
  std::string engine_;    // the stand-in's copy
  std::string records_;
  std::string control_;
  FormsOptions options_;
  LogCapture log_;
  FILE *reports_ = nullptr;  // the message box's lines
};

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);
