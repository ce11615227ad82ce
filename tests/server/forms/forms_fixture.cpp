#include "tests/server/forms/forms_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/messagebox.h"
#include "platform/process.h"
#include "tests/support/hang_guard.h"
#include "tests/support/temp_dir.h"

namespace {

// No application name is set in the tests, so the connection layer's
// reporter writes its lines to the message box.
constexpr char kReportPrefix[] = "Orvix Error: ";

}  // namespace

std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void FormsTest::SetUp() {
  root_ = orvixtest::MakeTempDir("orvix-forms-");
  ASSERT_FALSE(root_.empty());
  // A command that a shell ran by mistake ("touch pwned") leaves its marker
  // in the working folder: the test's own, so that TearDown finds it there
  // and removes it with the rest, instead of it staying in the build folder
  // and failing every later run.
  char *cwd = getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  startDir_ = cwd;
  free(cwd);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // Blanks, quotes, $(...), backquotes, ; & | and a glob: a shell would
  // split these paths, run the commands in them or expand them.
  home_ = root_ + "/home dir $(touch pwned) `touch pwned2` 'q' \"d\"; & | *" + "/";
  std::string engineDir = root_ + "/engine dir;$HOME & 'x'";
  ASSERT_TRUE(std::filesystem::create_directories(home_ + "griddata"));
  ASSERT_TRUE(std::filesystem::create_directories(engineDir));
  engine_ = engineDir + "/plendra stand-in $(touch pwned3)";
  std::error_code ec;
  std::filesystem::copy_file(FORMSENGINE_STANDIN_BIN, engine_, ec);
  ASSERT_FALSE(ec) << ec.message();
  chmod(engine_.c_str(), 0755);
  records_ = root_ + "/records";
  control_ = root_ + "/control.txt";
  setenv("FORMSENGINE_RECORD_DIR", records_.c_str(), 1);
  setenv("FORMSENGINE_CONTROL", control_.c_str(), 1);

  reports_ = tmpfile();
  ASSERT_NE(reports_, nullptr);
  SetMessageBoxStream(reports_);
  options_ = FormsOptions();
  options_.homeDir = home_;
  options_.formsEngineLocation = engine_;
  options_.listenerPort = 31420;
  options_.gridDataDir = home_ + "griddata/";
  options_.engineTimeoutSeconds = orvixtest::kHangGuardMs / 1000;
  Apply();
  ResumeProcessWaits();
}

void FormsTest::TearDown() {
  SetFormsOptions(FormsOptions());
  SetProcessRunner(nullptr);
  SetMessageBoxStream(nullptr);
  if (reports_ != nullptr) fclose(reports_);
  reports_ = nullptr;
  ResumeProcessWaits();
  unsetenv("FORMSENGINE_RECORD_DIR");
  unsetenv("FORMSENGINE_CONTROL");
  if (!startDir_.empty()) {
    EXPECT_EQ(chdir(startDir_.c_str()), 0) << startDir_;
  }
  if (root_.empty()) return;
  // Nothing in a path may ever have been run as a command.
  for (const char *name : {"pwned", "pwned2", "pwned3"})
    for (const auto &item : std::filesystem::recursive_directory_iterator(root_))
      EXPECT_NE(item.path().filename().string(), name) << item.path();
  orvixtest::RemoveTree(root_);
}

void FormsTest::Apply() { SetFormsOptions(options_); }

void FormsTest::SetControl(const std::string &text) { WriteFileBytes(control_, text); }

std::vector<formsengine::RecordedRun> FormsTest::Runs() const {
  return formsengine::ReadRecordedRuns(records_);
}

void FormsTest::PutHomeFile(const std::string &name, const std::string &content) {
  WriteFileBytes(home_ + name, content);
}

std::string FormsTest::HomeFile(const std::string &name) const {
  return ReadFileBytes(home_ + name);
}

bool FormsTest::HomeFileExists(const std::string &name) const {
  struct stat st;
  return lstat((home_ + name).c_str(), &st) == 0;
}

std::vector<std::string> FormsTest::Reports() const {
  std::vector<std::string> reports;
  if (reports_ == nullptr) return reports;
  fflush(reports_);
  rewind(reports_);
  char chunk[4096];
  std::string text;
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, reports_)) > 0) text.append(chunk, n);
  fseek(reports_, 0, SEEK_END);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(kReportPrefix, 0) == 0) reports.push_back(line.substr(strlen(kReportPrefix)));
  return reports;
}

std::vector<std::string> FormsTest::JobArgv(const std::string &job) const {
  return {engine_,
          "-z1",
          "-l",
          home_ + job + ".31420.log",
          home_ + job + ".def",
          home_ + job + ".31420.spl"};
}
