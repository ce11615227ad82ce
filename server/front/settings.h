// The server's settings from quorv.ini (section quorv) in the home
// directory. Written by AuthInit during start-up, read afterwards by the
// request thread only.
#pragma once

#include <cstdio>
#include <string>

#include "server/log/ini_defaults.h"  // IWYU pragma: export
#include "server/users/auth_user.h"

constexpr const char *kServerIniName = "quorv.ini";
constexpr const char *kServerIniSection = "quorv";

struct ServerSettings {
  std::string administrator;  // administrator's e-mail address
  int mailTime = kMailTimeNew;
  std::string defaultRoute;  // up to 31 characters
  int allCanViewHistory = 0;
  int keepGridHistory = 0;
  std::string afsName;                               // up to 255 characters; empty = none
  std::string afsPort = kDefaultAuthFileServerPort;  // up to 255 characters
  int allowDelete = 0;
  int useEmailForName = 0;
  int pwSecurityLevel = kDefaultPWSecurityLevel;
  std::string archiveUserName;    // password-type, never logged
  std::string archivePassword;    // password-type, never logged
  std::string keyvornServerName;  // required
  std::string keyvornServerPort = kDefaultKeyvornServerPort;
  std::string defaultUser;
  std::string fallbackAdminUser = kDefaultFallbackAdmin;
  std::string fallbackAdminPassword = kDefaultFallbackAdmin;  // password-type, never logged
  int detailedDebugging = 0;
  int clearCompletedMax = kDefaultClearCompletedMax;
  int combinedLogs = 0;  // bit mask
  int logSlots = static_cast<int>(kDefaultLogSlots);
  std::string keyvornEnvironment = kDefaultEnvironment;  // up to 1023 characters
  std::string odbcConnectionName;
  std::string odbcUsername;  // password-type, never logged
  std::string odbcPassword;  // password-type, never logged
  int odbcStoreRules = 0;
  // Send/receive time-out of client connections in seconds; 0 = none.
  int clientTimeoutSeconds = kDefaultClientTimeoutSeconds;
  // Seconds a forms-engine job may run before it is ended as failed.
  int formsEngineTimeoutSeconds = kDefaultEngineTimeoutSeconds;
  // The password-type keys of the last read whose values could not be
  // decoded, in reading order, ", " between them; empty when all could.
  std::string undecodedKeys;
};

extern ServerSettings g_settings;

// Reads "<home>quorv.ini" into g_settings: 0, -2 when the file cannot be
// opened, or ReadServerSettings' result.
int ReadServerIni(void);
// Reads the keys in the order of settings_table.h: 0; -3 without the quorv
// section; kSettingsUndecodable when a password-type value cannot be
// decoded (each such key is logged and named in undecodedKeys, keeps its
// value from before, and every later key is still read). listenerPort
// picks KEYVORNENVIRONMENT.<port>.
constexpr int kSettingsUndecodable = -5;
int ReadServerSettings(FILE *file, int listenerPort);
