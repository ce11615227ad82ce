/*
 * Builds the constant table of settings rows through constexpr helpers. Every helper starts from
 * Row's neutral values and overrides only the fields its kind needs. Password and Environment are
 * Text rows with a different type. AtLeast and Then take a row by value and return a changed copy,
 * so they wrap other helpers and can nest. The order of the array is the order in which the keys
 * are read and logged.
 */
#include "server/front/settings_table.h"

#include "server/log/ini_defaults.h"
#include "server/users/auth_user.h"

namespace {

using S = ServerSettings;

// These maxima match the lengths noted on the fields in settings.h.
constexpr size_t kDefaultRouteMax = 31;
constexpr size_t kAfsTextMax = 255;
constexpr size_t kEnvironmentMax = 1023;

// A neutral row has no field pointer, an empty text default, intDefault 0 and maxLength 0, which
// never cuts. Its minimum of 0 means any negative number on a number row takes intDefault. It logs
// nothing below the minimum and has no after-step.
constexpr SettingRow Row(const char *key, SettingType type) {
  return SettingRow{
      key, type, nullptr, nullptr, "", 0, 0, 0, BelowMinimum::kDefault, SettingStep::kNone};
}

// By default an absent key gives the empty text and the value is never cut.
constexpr SettingRow Text(const char *key, std::string S::*field, const char *absent = "",
                          size_t maxLength = 0) {
  SettingRow row = Row(key, SettingType::kText);
  row.text = field;
  row.textDefault = absent;
  row.maxLength = maxLength;
  return row;
}

// A password row never gets a maxLength, so a decoded value is stored at full length.
constexpr SettingRow Password(const char *key, std::string S::*field, const char *absent = "") {
  SettingRow row = Text(key, field, absent);
  row.type = SettingType::kPassword;
  return row;
}

// Only the type changes from a text row. The port-first lookup is done by the reader, not stored
// in the row.
constexpr SettingRow Environment(const char *key, std::string S::*field, const char *absent,
                                 size_t maxLength) {
  SettingRow row = Text(key, field, absent, maxLength);
  row.type = SettingType::kEnvironment;
  return row;
}

// text stays nullptr and textDefault stays "". The number and mail-time readers use only number
// and intDefault.
constexpr SettingRow Number(const char *key, SettingType type, int S::*field, int absent) {
  SettingRow row = Row(key, type);
  row.number = field;
  row.intDefault = absent;
  return row;
}

// Atoi and Int differ only in the type. An empty value gives 0 for an Atoi row but the default for
// an Int row.
constexpr SettingRow Atoi(const char *key, int S::*field, int absent = 0) {
  return Number(key, SettingType::kAtoi, field, absent);
}

constexpr SettingRow Int(const char *key, int S::*field, int absent = 0) {
  return Number(key, SettingType::kInt, field, absent);
}

// For example, ClearCompletedMax with minimum 1 turns a read of 0 into kDefaultClearCompletedMax.
constexpr SettingRow AtLeast(SettingRow row, int minimum,
                             BelowMinimum below = BelowMinimum::kDefault) {
  row.minimum = minimum;
  row.belowMinimum = below;
  return row;
}

// The step is set last, so it wraps whatever the inner helpers built.
constexpr SettingRow Then(SettingRow row, SettingStep step) {
  row.after = step;
  return row;
}

}  // namespace

// DetailedDebugging must stay above ClearCompletedMax, because that row's after-step reads it. The
// whole order also fixes the order of the log lines.
const SettingRow kServerSettingRows[] = {
    Text("administrator", &S::administrator),
    Number("mail_time", SettingType::kMailTime, &S::mailTime, kMailTimeNew),
    Text("default_route", &S::defaultRoute, "", kDefaultRouteMax),
    Atoi("AllCanViewHistory", &S::allCanViewHistory),
    Atoi("KeepGridHistory", &S::keepGridHistory),
    Text("AFSNAME", &S::afsName, "", kAfsTextMax),
    Text("AFSPORT", &S::afsPort, kDefaultAuthFileServerPort, kAfsTextMax),
    Atoi("AllowDelete", &S::allowDelete),
    Atoi("UseEmailForName", &S::useEmailForName),
    Atoi("PWSecurityLevel", &S::pwSecurityLevel, kDefaultPWSecurityLevel),
    Password("ArchiveUserName", &S::archiveUserName),
    Password("ArchivePassword", &S::archivePassword),
    Text("KeyvornServerName", &S::keyvornServerName),
    Text("KeyvornServerPort", &S::keyvornServerPort, kDefaultKeyvornServerPort),
    Text("DefaultUser", &S::defaultUser),
    Text("FallbackAdminUser", &S::fallbackAdminUser, kDefaultFallbackAdmin),
    Password("FallbackAdminPassword", &S::fallbackAdminPassword, kDefaultFallbackAdmin),
    Int("DetailedDebugging", &S::detailedDebugging),
    Then(AtLeast(Int("ClearCompletedMax", &S::clearCompletedMax, kDefaultClearCompletedMax), 1),
         SettingStep::kLogClearCompletedMaxWhenDebugging),
    Int("CombinedLogs", &S::combinedLogs),
    // Fewer than two blocks would leave no slot to wrap to.
    Then(AtLeast(Int("LOGSLOTS", &S::logSlots, static_cast<int>(kDefaultLogSlots)), 2,
                 BelowMinimum::kLogThenDefault),
         SettingStep::kMatchRingLogSlots),
    Then(Environment("KEYVORNENVIRONMENT", &S::keyvornEnvironment, kDefaultEnvironment,
                     kEnvironmentMax),
         SettingStep::kLogEnvironment),
    Text("ODBCConnectionName", &S::odbcConnectionName),
    Password("ODBCUsername", &S::odbcUsername),
    Password("ODBCPassword", &S::odbcPassword),
    Atoi("ODBCStoreRules", &S::odbcStoreRules),
    Int("ClientTimeout", &S::clientTimeoutSeconds, kDefaultClientTimeoutSeconds),
    // A forms-engine job always has a time-out.
    AtLeast(Int("FormsEngineTimeout", &S::formsEngineTimeoutSeconds, kDefaultEngineTimeoutSeconds),
            1),
};

// The count comes from the array itself, so adding a row changes nothing else in this file.
const size_t kServerSettingRowCount = sizeof kServerSettingRows / sizeof kServerSettingRows[0];
