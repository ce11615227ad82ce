#include "tests/support/zentrel_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <dlfcn.h>

namespace {

std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::string NoBlanks(const std::string &hex) {
  std::string out;
  for (char c : hex)
    if (c != ' ') out += c;
  return out;
}

std::string HexBytes(const std::string &hex) {
  std::string out, digits = NoBlanks(hex);
  // Digits are taken two at a time, and a trailing odd digit is dropped, so "ABC" gives one byte.
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out += char(strtol(digits.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

void ZentrelTest::WriteRegistryValue(const std::string &name, const std::string &value) {
  std::string key = dir + "/registry/HKEY_LOCAL_MACHINE/Software/Brenmoor/Keyvorn";
  std::error_code error;
  std::filesystem::create_directories(key, error);
  ASSERT_FALSE(error) << key << ": " << error.message();
  std::ofstream(key + "/" + name) << value;
}

void ZentrelTest::Start(const std::string &script) {
  std::string failure = StartHttpStandin(script, &standin_);
  ASSERT_TRUE(failure.empty()) << failure;
  dir = standin_.dir;
  port = standin_.port;
  ArmWatchdog(kWatchdogSeconds, ::testing::UnitTest::GetInstance()->current_test_info()->name(),
              standin_.pid);

  WriteRegistryValue("HTTPProxyServerURL", "http://127.0.0.1:" + std::to_string(port));
  setenv("ORVIX_REGISTRY_ROOT", (dir + "/registry").c_str(), 1);

  lib_ = dlopen(ZENTREL_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib_) << dlerror();
#define RESOLVE(name)                                                  \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib_, #name)); \
  ASSERT_NE(nullptr, reinterpret_cast<void *>(api.name)) << #name;
  // Each export named in ZENTREL_API_LIST is looked up by its own name. One that cannot be found
  // fails the test, and the ASSERT returns from Start with the later members left null.
  ZENTREL_API_LIST(RESOLVE)
#undef RESOLVE
}

void ZentrelTest::Connect(uint32_t clientId) {
  ASSERT_EQ(0, api.StartIF());
  if (clientId != 0) api.OrvixSetClientID(clientId);
  ASSERT_EQ(1, api.ConnectToKeyvornServer("keyvorn.example", "31450"));
}

void ZentrelTest::TearDown() {
  // StopIF is called only when the library loaded and that export resolved, because Start may have
  // stopped partway.
  if (lib_ != nullptr && api.StopIF != nullptr) api.StopIF();
  StopHttpStandin(&standin_);
  ArmWatchdog(0, "");
}

std::vector<std::string> ZentrelTest::RequestLines() const {
  return ReadLines(dir + "/requests.jsonl");
}

std::vector<std::string> ZentrelTest::RecordLines() const {
  return ReadLines(dir + "/records.txt");
}

std::vector<std::string> ZentrelTest::RequestsOf(uint32_t command) const {
  // The closing brace after the number stops command 5 from matching a body whose first item is
  // 50. The spacing must match the logged JSON exactly.
  const std::string head = "\"data\" : [{\"i\" : " + std::to_string(command) + "}, ";
  std::vector<std::string> found;
  for (const std::string &line : RequestLines())
    if (line.find(head) != std::string::npos) found.push_back(line);
  return found;
}

void ZentrelTest::LogOnAsAlice(const std::string &script) {
  Start(script);
  Connect(7);
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
}
