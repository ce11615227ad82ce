#include "server/front/settings.h"

#include <cstdint>
#include <cstdlib>

#include <strings.h>

#include "common/logline.h"
#include "common/safefile.h"
#include "server/front/servermain.h"
#include "server/log/inifile.h"
#include "server/log/ringlog.h"

ServerSettings g_settings;

namespace {

constexpr size_t kDefaultRouteMax = 31;
constexpr size_t kAfsTextMax = 255;
constexpr size_t kEnvironmentMax = 1023;

// Sets target to the key's value cut to maxLength; an absent key gives
// absentValue.
void ReadText(FILE *file, const char *key, std::string *target, const char *absentValue,
              size_t maxLength = std::string::npos) {
  char *value = GetIniString(file, kServerIniSection, key);
  *target = value != nullptr ? value : absentValue;
  free(value);
  if (target->size() > maxLength) target->resize(maxLength);
}

// A password-type key. A value that cannot be decoded leaves target as it
// was; the key (never the value) is logged and added to undecodedKeys.
void ReadPassword(FILE *file, const char *key, std::string *target, const char *absentValue = "") {
  int error = 0;
  char *value = GetPasswordValue(file, kServerIniSection, key, &error);
  if (error) {
    WriteLogMessage(0, "Error decoding password in setting, %s, %s", kServerIniSection, key);
    std::string &keys = g_settings.undecodedKeys;
    keys += (keys.empty() ? "" : ", ") + std::string(key);
    return;
  }
  *target = value != nullptr ? value : absentValue;
  free(value);
}

int ParseMailTime(const char *text) {
  if (text == nullptr) return kMailTimeNew;
  if (strcasecmp(text, "daily") == 0) return kMailTimeDaily;
  if (strcasecmp(text, "outstanding") == 0) return kMailTimeOutstanding;
  if (strcasecmp(text, "never") == 0) return kMailTimeNever;
  return kMailTimeNew;
}

}  // namespace

int ReadServerSettings(FILE *file, int listenerPort) {
  ServerSettings &s = g_settings;
  s.undecodedKeys.clear();
  if (!IniSectionExists(file, kServerIniSection)) {
    WriteLogMessage(0, "Unable to find quorv section in quorv.ini");
    return -3;
  }
  ReadText(file, "administrator", &s.administrator, "");
  char *mailTime = GetIniString(file, kServerIniSection, "mail_time");
  s.mailTime = ParseMailTime(mailTime);
  free(mailTime);
  ReadText(file, "default_route", &s.defaultRoute, "", kDefaultRouteMax);
  s.allCanViewHistory = GetIniAtoi(file, kServerIniSection, "AllCanViewHistory", 0);
  s.keepGridHistory = GetIniAtoi(file, kServerIniSection, "KeepGridHistory", 0);
  ReadText(file, "AFSNAME", &s.afsName, "", kAfsTextMax);
  ReadText(file, "AFSPORT", &s.afsPort, "31460", kAfsTextMax);
  s.allowDelete = GetIniAtoi(file, kServerIniSection, "AllowDelete", 0);
  s.useEmailForName = GetIniAtoi(file, kServerIniSection, "UseEmailForName", 0);
  s.pwSecurityLevel = GetIniAtoi(file, kServerIniSection, "PWSecurityLevel", 1);
  ReadPassword(file, "ArchiveUserName", &s.archiveUserName);
  ReadPassword(file, "ArchivePassword", &s.archivePassword);
  ReadText(file, "KeyvornServerName", &s.keyvornServerName, "");
  ReadText(file, "KeyvornServerPort", &s.keyvornServerPort, "32000");
  ReadText(file, "DefaultUser", &s.defaultUser, "");
  ReadText(file, "FallbackAdminUser", &s.fallbackAdminUser, kDefaultFallbackAdmin);
  ReadPassword(file, "FallbackAdminPassword", &s.fallbackAdminPassword, kDefaultFallbackAdmin);
  s.detailedDebugging = GetIniInt(file, kServerIniSection, "DetailedDebugging", 0);
  s.clearCompletedMax =
      GetIniInt(file, kServerIniSection, "ClearCompletedMax", kDefaultClearCompletedMax);
  if (s.clearCompletedMax < 1) s.clearCompletedMax = kDefaultClearCompletedMax;
  if (s.detailedDebugging)
    WriteLogMessage(0, "ClearCompletedMax is set to %d", s.clearCompletedMax);
  s.combinedLogs = GetIniInt(file, kServerIniSection, "CombinedLogs", 0);

  s.logSlots = GetIniInt(file, kServerIniSection, "LOGSLOTS", static_cast<int>(kDefaultLogSlots));
  if (s.logSlots < 2) {
    // Fewer than two blocks would leave no slot to wrap to.
    WriteLogMessage(0, "LOGSLOTS %d is too small, using %u", s.logSlots, kDefaultLogSlots);
    s.logSlots = static_cast<int>(kDefaultLogSlots);
  }
  if (GetLogSlotCount() != s.logSlots) CreateLogFile(0, static_cast<uint32_t>(s.logSlots));

  char key[64];
  snprintf(key, sizeof key, "KEYVORNENVIRONMENT.%d", listenerPort);
  char *environment = GetIniString(file, kServerIniSection, key);
  if (environment == nullptr)
    environment = GetIniString(file, kServerIniSection, "KEYVORNENVIRONMENT");
  s.keyvornEnvironment = environment != nullptr ? environment : "Live";
  free(environment);
  if (s.keyvornEnvironment.size() > kEnvironmentMax) s.keyvornEnvironment.resize(kEnvironmentMax);
  WriteLogMessage(0, "Server is using %s environment", s.keyvornEnvironment.c_str());

  ReadText(file, "ODBCConnectionName", &s.odbcConnectionName, "");
  ReadPassword(file, "ODBCUsername", &s.odbcUsername);
  ReadPassword(file, "ODBCPassword", &s.odbcPassword);
  s.odbcStoreRules = GetIniAtoi(file, kServerIniSection, "ODBCStoreRules", 0);
  s.clientTimeoutSeconds =
      GetIniInt(file, kServerIniSection, "ClientTimeout", kDefaultClientTimeoutSeconds);
  s.formsEngineTimeoutSeconds =
      GetIniInt(file, kServerIniSection, "FormsEngineTimeout", kDefaultEngineTimeoutSeconds);
  if (s.formsEngineTimeoutSeconds < 1) s.formsEngineTimeoutSeconds = kDefaultEngineTimeoutSeconds;
  return s.undecodedKeys.empty() ? 0 : kSettingsUndecodable;
}

int ReadServerIni(void) {
  std::string path = g_server.homeDir + kServerIniName;
  // Only a regular file, opened without blocking: a FIFO in its place
  // must not hold the start-up.
  FILE *file = OpenRegularFileForReading(path.c_str());
  if (file == nullptr) return -2;
  int result = ReadServerSettings(file, g_server.listenerPort);
  fclose(file);
  return result;
}
