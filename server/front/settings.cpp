/*
 * Reads the quorv section of quorv.ini into g_settings, one row of kServerSettingRows at a time.
 * ReadServerIni opens the file under the home directory and passes it to ReadServerSettings.
 * ReadServerSettings checks that the section exists, then walks the rows in table order. ReadRow
 * stores each value through the row's member pointer, and AfterRow then runs that row's extra
 * step. Because the rows are handled strictly in order, a step may rely on any earlier row already
 * holding its value from this read.
 */
#include "server/front/settings.h"

#include <cstdint>
#include <cstdlib>

#include <strings.h>

#include "common/logline.h"
#include "common/safefile.h"
#include "server/front/servermain.h"
#include "server/front/settings_table.h"
#include "server/log/inifile.h"
#include "server/log/ringlog.h"

// Fields keep their in-class defaults until the first read. A password key that fails to decode
// keeps whatever an earlier read stored in it.
ServerSettings g_settings;

namespace {

// Takes value (a malloc'd text or nullptr) into target: an absent key gives
// the row's default, and a longer text is cut.
void TakeText(char *value, const SettingRow &row, std::string *target) {
  *target = value != nullptr ? value : row.textDefault;
  // The text has already been copied into the string, so freeing it here is fine. For an absent
  // key value is nullptr, and free does nothing with it.
  free(value);
  // For example, a 40-character default_route with maxLength 31 keeps its first 31 characters. A
  // maxLength of 0 never cuts.
  if (row.maxLength != 0 && target->size() > row.maxLength) target->resize(row.maxLength);
}

// A password-type key. A value that cannot be decoded leaves target as it
// was; the key (never the value) is logged and added to undecodedKeys.
void ReadPassword(FILE *file, const SettingRow &row, std::string *target,
                  std::string *undecodedKeys) {
  int error = 0;
  char *value = GetPasswordValue(file, kServerIniSection, row.key, &error);
  // Failure is judged by the error flag, not by a null value. A null value with no error is an
  // absent key, and TakeText turns it into the row's default.
  if (error) {
    WriteLogMessage(0, "Error decoding password in setting, %s, %s", kServerIniSection, row.key);
    *undecodedKeys += (undecodedKeys->empty() ? "" : ", ") + std::string(row.key);
    return;
  }
  TakeText(value, row, target);
}

// "<key>.<listenerPort>" wins over the key, so that several servers can
// share one file.
char *GetEnvironmentValue(FILE *file, const char *key, int listenerPort) {
  char portKey[64];
  // For example, KEYVORNENVIRONMENT with listener port 31420 looks up "KEYVORNENVIRONMENT.31420"
  // first. A longer name is cut to 63 characters by snprintf.
  snprintf(portKey, sizeof portKey, "%s.%d", key, listenerPort);
  char *value = GetIniString(file, kServerIniSection, portKey);
  return value != nullptr ? value : GetIniString(file, kServerIniSection, key);
}

int ParseMailTime(const char *text) {
  if (strcasecmp(text, "daily") == 0) return kMailTimeDaily;
  if (strcasecmp(text, "outstanding") == 0) return kMailTimeOutstanding;
  if (strcasecmp(text, "never") == 0) return kMailTimeNever;
  // The comparisons ignore case. Any other word gives kMailTimeNew.
  return kMailTimeNew;
}

int ReadNumber(FILE *file, const SettingRow &row) {
  // The row's type picks the reader. The two differ only in how they treat a key that is present
  // but empty.
  int value = row.type == SettingType::kAtoi
                  ? GetIniAtoi(file, kServerIniSection, row.key, row.intDefault)
                  : GetIniInt(file, kServerIniSection, row.key, row.intDefault);
  // Rows without AtLeast have a minimum of 0, so any negative number takes the default. For
  // example, LOGSLOTS=1 against a minimum of 2 is logged and becomes the default, while
  // ClearCompletedMax=0 takes its default silently.
  if (value >= row.minimum) return value;
  if (row.belowMinimum == BelowMinimum::kLogThenDefault)
    WriteLogMessage(0, "%s %d is too small, using %d", row.key, value, row.intDefault);
  return row.intDefault;
}

void ReadRow(FILE *file, const SettingRow &row, int listenerPort, ServerSettings *s) {
  switch (row.type) {
    case SettingType::kText:
      // row.text is a pointer to a member of ServerSettings, so s->*row.text picks the field this
      // row fills.
      TakeText(GetIniString(file, kServerIniSection, row.key), row, &(s->*row.text));
      break;
    case SettingType::kPassword: ReadPassword(file, row, &(s->*row.text), &s->undecodedKeys); break;
    case SettingType::kAtoi:
    case SettingType::kInt: s->*row.number = ReadNumber(file, row); break;
    case SettingType::kMailTime: {
      char *value = GetIniString(file, kServerIniSection, row.key);
      // An absent key gives the row's intDefault rather than parsing an empty text.
      s->*row.number = value != nullptr ? ParseMailTime(value) : row.intDefault;
      free(value);
      break;
    }
    case SettingType::kEnvironment:
      TakeText(GetEnvironmentValue(file, row.key, listenerPort), row, &(s->*row.text));
      break;
  }
}

void AfterRow(const SettingRow &row, const ServerSettings &s) {
  // This runs after the row's value has been stored, so each step sees the value from this read.
  switch (row.after) {
    case SettingStep::kNone: break;
    case SettingStep::kLogClearCompletedMaxWhenDebugging:
      // DetailedDebugging comes earlier in the table, so its value from this read is already set.
      if (s.detailedDebugging)
        WriteLogMessage(0, "ClearCompletedMax is set to %d", s.clearCompletedMax);
      break;
    case SettingStep::kMatchRingLogSlots:
      // The ring log is made anew only when the slot count differs, so an unchanged LOGSLOTS keeps
      // the existing log.
      if (GetLogSlotCount() != s.logSlots) CreateLogFile(0, static_cast<uint32_t>(s.logSlots));
      break;
    case SettingStep::kLogEnvironment:
      WriteLogMessage(0, "Server is using %s environment", s.keyvornEnvironment.c_str());
      break;
  }
}

}  // namespace

int ReadServerSettings(FILE *file, int listenerPort) {
  ServerSettings &s = g_settings;
  // The list is cleared first, so a failure from an earlier read cannot change this read's result.
  s.undecodedKeys.clear();
  if (!IniSectionExists(file, kServerIniSection)) {
    WriteLogMessage(0, "Unable to find quorv section in quorv.ini");
    // This returns before any row is read, so every field of g_settings stays as it was.
    return -3;
  }
  for (size_t i = 0; i < kServerSettingRowCount; ++i) {
    ReadRow(file, kServerSettingRows[i], listenerPort, &s);
    AfterRow(kServerSettingRows[i], s);
  }
  // Every row has still been read at this point, even when some password keys failed.
  return s.undecodedKeys.empty() ? 0 : kSettingsUndecodable;
}

int ReadServerIni(void) {
  // homeDir is joined to the file name without adding a separator.
  std::string path = g_server.homeDir + kServerIniName;
  // Only a regular file, opened without blocking: a FIFO in its place
  // must not hold the start-up.
  FILE *file = OpenRegularFileForReading(path.c_str());
  // When the file cannot be opened, g_settings is left untouched.
  if (file == nullptr) return -2;
  int result = ReadServerSettings(file, g_server.listenerPort);
  fclose(file);
  return result;
}
