// The quorv.ini keys the server reads, one row each, in the order in which
// ReadServerSettings reads them (the order of its log lines depends on it).
// The README's quorv.ini table lists the same keys; a test holds the two
// together.
#pragma once

#include <cstddef>
#include <string>

#include "server/front/settings.h"

enum class SettingType {
  kText,         // the value as it stands, cut to maxLength
  kPassword,     // "PLAIN:" or "B64:" decoded; an undecodable value is named, never shown
  kAtoi,         // a whole number; present but empty gives 0
  kInt,          // a whole number; present but empty gives the default
  kMailTime,     // new, daily, outstanding or never, in any case; another word is new
  kEnvironment,  // "<key>.<listener port>" first, then the key; cut to maxLength
};

// What happens to a number below its row's minimum.
enum class BelowMinimum {
  kDefault,         // it silently takes the default
  kLogThenDefault,  // a line names the key and both values, then the default
};

// The few keys with a step of their own once the value is stored.
enum class SettingStep {
  kNone,
  kLogClearCompletedMaxWhenDebugging,  // DetailedDebugging is read before it
  kMatchRingLogSlots,                  // a log with another slot count is made anew
  kLogEnvironment,
};

struct SettingRow {
  const char *key;
  SettingType type;
  std::string ServerSettings::*text;  // text, password and environment rows
  int ServerSettings::*number;        // number and mail-time rows
  const char *textDefault;            // an absent text key
  int intDefault;                     // absent, unusable, or below minimum
  size_t maxLength;                   // longer texts are cut; 0: never
  int minimum;                        // numbers below it take intDefault
  BelowMinimum belowMinimum;
  SettingStep after;
};

// The rows in reading order.
extern const SettingRow kServerSettingRows[];
extern const size_t kServerSettingRowCount;
