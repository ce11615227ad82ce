// Runs the HTTP stand-in on loopback in a fresh folder, points the registry
// at it and loads libZentrel.so with dlopen, as a client program does.
// Each test case runs in its own process (ctest runs one case per process),
// since the library keeps its session for the whole process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/support/standin_process.h"

#define ZENTREL_FN(name) decltype(&::name) name = nullptr

struct ZentrelApi {
  ZENTREL_FN(OrvixSetClientID);
  ZENTREL_FN(StartIF);
  ZENTREL_FN(StopIF);
  ZENTREL_FN(ConnectToKeyvornServer);
  ZENTREL_FN(DisconnectFromKeyvornServer);
  ZENTREL_FN(OrvixInternalLogon);
  ZENTREL_FN(OrvixADUPLogon);
  ZENTREL_FN(OrvixInternalLogonWithChange);
  ZENTREL_FN(OrvixADTokenLogon);
  ZENTREL_FN(OrvixSIDStrLogon);
  ZENTREL_FN(OrvixLogoff);
  ZENTREL_FN(GetSIDStr);
  ZENTREL_FN(OrvixGetPWRules);
  ZENTREL_FN(GetLastErrorCode);
  ZENTREL_FN(ConvertErrorCodeToString);
  ZENTREL_FN(GetAllowedConnectionTypes);
  ZENTREL_FN(GetCurrentPassword);
  ZENTREL_FN(OrvixGetAllUsers);
  ZENTREL_FN(OrvixGetNamedUser);
  ZENTREL_FN(OrvixGetAllGroups);
  ZENTREL_FN(OrvixGetUserNHandle);
  ZENTREL_FN(GetUserHandleFromName);
  ZENTREL_FN(GetGroupHandleFromName);
  ZENTREL_FN(GetUserUserName);
  ZENTREL_FN(GetUserForeName);
  ZENTREL_FN(GetUserSirName);
  ZENTREL_FN(GetUserEmail);
  ZENTREL_FN(GetUserGroupList);
  ZENTREL_FN(GetUserFieldCount);
  ZENTREL_FN(GetUserFieldNName);
  ZENTREL_FN(GetUserFieldNValue);
  ZENTREL_FN(GetUserFieldValue);
  ZENTREL_FN(GetGroupName);
  ZENTREL_FN(GetGroupDescription);
  ZENTREL_FN(GetGroupUserCount);
  ZENTREL_FN(GetGroupUserNName);
  ZENTREL_FN(OrvixGetApp);
  ZENTREL_FN(OrvixGetParamTree);
  ZENTREL_FN(OrvixGetConfigNodeUID);
  ZENTREL_FN(OrvixGetAppConfigRootUID);
  ZENTREL_FN(OrvixGetNodeChildUID);
  ZENTREL_FN(OrvixGetNodeSiblingUID);
  ZENTREL_FN(OrvixGetNodeParamName);
  ZENTREL_FN(OrvixGetNodeParamType);
  ZENTREL_FN(OrvixGetNodeParamValueAsString);
  ZENTREL_FN(OrvixGetAppParamValueAsString);
  ZENTREL_FN(GeneratePasswordHash);
  ZENTREL_FN(OrvixSIDLogon);
  ZENTREL_FN(OrvixGetSID);
  ZENTREL_FN(OrvixGetNamedGroup);
};

class ZentrelTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // A test that runs longer than this fails at once with a message.
  static constexpr unsigned kWatchdogSeconds = 20;
  // Writes the script, starts the stand-in, sets the registry, loads the
  // library and resolves every function of ZentrelApi; arms the watchdog.
  void Start(const std::string &script);
  // StartIF, OrvixSetClientID(clientId) when non-zero, ConnectToKeyvornServer.
  void Connect(uint32_t clientId = 7);
  std::vector<std::string> RequestLines() const;  // request bodies
  std::vector<std::string> RecordLines() const;   // decoded requests
  void WriteRegistryValue(const std::string &name, const std::string &value);

  ZentrelApi api;
  std::string dir;
  int port = 0;

 private:
  StandinProcess standin_;
  void *lib_ = nullptr;
};

// Hex text (blanks allowed) to bytes.
std::string HexBytes(const std::string &hex);
