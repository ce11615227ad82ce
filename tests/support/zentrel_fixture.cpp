#include "tests/support/zentrel_fixture.h"
#include "tests/support/temp_dir.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char **environ;

namespace {

std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::string HexBytes(const std::string &hex) {
  std::string out, digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out += char(strtol(digits.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

void ZentrelTest::WriteRegistryValue(const std::string &name, const std::string &value) {
  std::string key = dir + "/registry/HKEY_LOCAL_MACHINE/Software/Brenmoor/Keyvorn";
  std::string cmd = "mkdir -p '" + key + "'";
  ASSERT_EQ(0, system(cmd.c_str()));
  std::ofstream(key + "/" + name) << value;
}

void ZentrelTest::Start(const std::string &script) {
  dir = orvixtest::MakeTempDir("zentrel-test-");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/script.txt") << script;

  int out[2];
  ASSERT_EQ(0, pipe(out));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string scriptPath = dir + "/script.txt";
  const char *argv[] = {ORVIX_HTTP_STANDIN_BIN, "--script", scriptPath.c_str(), "--record",
                        dir.c_str(), nullptr};
  ASSERT_EQ(0, posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char **>(argv), environ));
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  FILE *text = fdopen(out[0], "r");
  ASSERT_NE(nullptr, text);
  ASSERT_EQ(1, fscanf(text, "port %d", &port));
  fclose(text);

  WriteRegistryValue("HTTPProxyServerURL", "http://127.0.0.1:" + std::to_string(port));
  setenv("ORVIX_REGISTRY_ROOT", (dir + "/registry").c_str(), 1);

  lib_ = dlopen(ZENTREL_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib_) << dlerror();
#define RESOLVE(name)                                                    \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib_, #name)); \
  ASSERT_NE(nullptr, reinterpret_cast<void *>(api.name)) << #name;
  RESOLVE(OrvixSetClientID) RESOLVE(StartIF) RESOLVE(StopIF) RESOLVE(ConnectToKeyvornServer)
  RESOLVE(DisconnectFromKeyvornServer) RESOLVE(OrvixInternalLogon) RESOLVE(OrvixADUPLogon)
  RESOLVE(OrvixInternalLogonWithChange) RESOLVE(OrvixADTokenLogon) RESOLVE(OrvixSIDStrLogon)
  RESOLVE(OrvixLogoff) RESOLVE(GetSIDStr) RESOLVE(OrvixGetPWRules) RESOLVE(GetLastErrorCode)
  RESOLVE(ConvertErrorCodeToString) RESOLVE(GetAllowedConnectionTypes)
  RESOLVE(GetCurrentPassword) RESOLVE(OrvixGetAllUsers) RESOLVE(OrvixGetNamedUser)
  RESOLVE(OrvixGetAllGroups) RESOLVE(OrvixGetUserNHandle) RESOLVE(GetUserHandleFromName)
  RESOLVE(GetGroupHandleFromName) RESOLVE(GetUserUserName) RESOLVE(GetUserForeName)
  RESOLVE(GetUserSirName) RESOLVE(GetUserEmail) RESOLVE(GetUserGroupList)
  RESOLVE(GetUserFieldCount) RESOLVE(GetUserFieldNName) RESOLVE(GetUserFieldNValue)
  RESOLVE(GetUserFieldValue) RESOLVE(GetGroupName) RESOLVE(GetGroupDescription)
  RESOLVE(GetGroupUserCount) RESOLVE(GetGroupUserNName) RESOLVE(OrvixGetApp)
  RESOLVE(OrvixGetParamTree) RESOLVE(OrvixGetConfigNodeUID) RESOLVE(OrvixGetAppConfigRootUID)
  RESOLVE(OrvixGetNodeChildUID) RESOLVE(OrvixGetNodeSiblingUID) RESOLVE(OrvixGetNodeParamName)
  RESOLVE(OrvixGetNodeParamType) RESOLVE(OrvixGetNodeParamValueAsString)
  RESOLVE(OrvixGetAppParamValueAsString) RESOLVE(GeneratePasswordHash) RESOLVE(OrvixSIDLogon)
  RESOLVE(OrvixGetSID) RESOLVE(OrvixGetNamedGroup)
#undef RESOLVE
}

void ZentrelTest::Connect(uint32_t clientId) {
  ASSERT_EQ(0, api.StartIF());
  if (clientId != 0) api.OrvixSetClientID(clientId);
  ASSERT_EQ(1, api.ConnectToKeyvornServer("keyvorn.example", "31450"));
}

void ZentrelTest::TearDown() {
  if (lib_ != nullptr && api.StopIF != nullptr) api.StopIF();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  orvixtest::RemoveTree(dir);
}

std::vector<std::string> ZentrelTest::RequestLines() const {
  return ReadLines(dir + "/requests.jsonl");
}

std::vector<std::string> ZentrelTest::RecordLines() const {
  return ReadLines(dir + "/records.txt");
}
