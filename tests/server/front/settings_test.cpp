/*
 * Tests ReadServerSettings, which reads the quorv section of an ini file for a given port into the
 * global g_settings. It returns 0, or -3 when the section is missing, or kSettingsUndecodable when
 * a password value fails to decode. Each fixture test gets a fresh temporary folder, uses a log
 * path in it as the ring log, and resets g_settings, so each read starts from the defaults. The
 * LOGSLOTS key resizes or rebuilds that ring log. The last tests tie kServerSettingRows to the
 * README's quorv.ini table: each key is listed once, and each listed default matches what an
 * absent key reads as.
 */
#include "server/front/settings.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/front/settings_table.h"
#include "server/log/ringlog.h"
#include "tests/support/log_capture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvixtest::MakeTempDir("settings");
    logPath_ = dir_ + "/authserver.31420.log";
    SetLogPath(logPath_.c_str());
    // g_settings is global, so each test resets it here rather than inheriting what the last test
    // read.
    g_settings = ServerSettings();
  }
  void TearDown() override {
    SetLogPath(nullptr);
    orvixtest::RemoveTree(dir_);
  }
  // Writes content as quorv.ini and hands the open file to ReadServerSettings. The port chooses
  // which KEYVORNENVIRONMENT.<port> key applies.
  int Read(const std::string &content, int port = 31420) {
    std::string path = dir_ + "/quorv.ini";
    orvixtest::WriteWholeFile(path, content);
    FILE *file = fopen(path.c_str(), "r");
    int result = ReadServerSettings(file, port);
    fclose(file);
    return result;
  }

  std::string dir_;
  std::string logPath_;
};

// Absent keys take these defaults. The two port keys are texts ("31460", "32000"), not numbers.
TEST_F(SettingsTest, DefaultsForAnEmptySection) {
  ASSERT_EQ(Read("[quorv]\n"), 0);
  const ServerSettings &s = g_settings;
  EXPECT_EQ(s.administrator, "");
  EXPECT_EQ(s.mailTime, 0);
  EXPECT_EQ(s.defaultRoute, "");
  EXPECT_EQ(s.afsName, "");
  EXPECT_EQ(s.afsPort, "31460");
  EXPECT_EQ(s.pwSecurityLevel, 1);
  EXPECT_EQ(s.keyvornServerName, "");
  EXPECT_EQ(s.keyvornServerPort, "32000");
  EXPECT_EQ(s.clearCompletedMax, 10000);
  EXPECT_EQ(s.logSlots, 512);
  EXPECT_EQ(s.keyvornEnvironment, "Live");
  EXPECT_EQ(s.odbcStoreRules, 0);
  EXPECT_EQ(s.clientTimeoutSeconds, 300);
  EXPECT_EQ(s.formsEngineTimeoutSeconds, 600);
  EXPECT_EQ(s.fallbackAdminUser, "quillbarnfeet");
  EXPECT_EQ(s.fallbackAdminPassword, "quillbarnfeet");
}

TEST_F(SettingsTest, ValuesAreRead) {
  // The section name matches regardless of case ("QUORV"). The word DAILY maps to 1, and the
  // PLAIN: and B64: prefixes are removed from the password-type values.
  ASSERT_EQ(Read("[QUORV]\n"
                 "administrator=admin@example.org\n"
                 "mail_time=DAILY\n"
                 "default_route=" +
                 std::string(40, 'r') +
                 "\n"
                 "AllCanViewHistory=1\nKeepGridHistory=1\nAFSNAME=files\nAFSPORT=4000\n"
                 "AllowDelete=1\nUseEmailForName=1\nPWSecurityLevel=3\n"
                 "ArchiveUserName=PLAIN:arch\nArchivePassword=B64:c2VjcmV0\n"
                 "KeyvornServerName=127.0.0.1\nKeyvornServerPort=32001\nDefaultUser=bob\n"
                 "FallbackAdminUser=rescue\nFallbackAdminPassword=B64:cGFzcw==\n"
                 "CombinedLogs=6\nODBCConnectionName=Driver=SQLite3;Database=x\n"
                 "ODBCUsername=u\nODBCPassword=PLAIN:p\nODBCStoreRules=1\nClientTimeout=0\n"
                 "FormsEngineTimeout=45\n"),
            0);
  const ServerSettings &s = g_settings;
  EXPECT_EQ(s.administrator, "admin@example.org");
  EXPECT_EQ(s.mailTime, 1);
  // 40 characters are written and 31 are kept: the value is cut.
  EXPECT_EQ(s.defaultRoute, std::string(31, 'r'));
  EXPECT_EQ(s.allCanViewHistory, 1);
  EXPECT_EQ(s.keepGridHistory, 1);
  EXPECT_EQ(s.afsName, "files");
  EXPECT_EQ(s.afsPort, "4000");
  EXPECT_EQ(s.allowDelete, 1);
  EXPECT_EQ(s.useEmailForName, 1);
  EXPECT_EQ(s.pwSecurityLevel, 3);
  EXPECT_EQ(s.archiveUserName, "arch");
  EXPECT_EQ(s.archivePassword, "secret");
  EXPECT_EQ(s.keyvornServerName, "127.0.0.1");
  EXPECT_EQ(s.keyvornServerPort, "32001");
  EXPECT_EQ(s.defaultUser, "bob");
  EXPECT_EQ(s.fallbackAdminUser, "rescue");
  EXPECT_EQ(s.fallbackAdminPassword, "pass");
  EXPECT_EQ(s.combinedLogs, 6);
  EXPECT_EQ(s.odbcConnectionName, "Driver=SQLite3;Database=x");
  EXPECT_EQ(s.odbcUsername, "u");
  EXPECT_EQ(s.odbcPassword, "p");
  EXPECT_EQ(s.odbcStoreRules, 1);
  // ClientTimeout accepts 0, unlike FormsEngineTimeout, where values below 1 take the default.
  EXPECT_EQ(s.clientTimeoutSeconds, 0);
  EXPECT_EQ(s.formsEngineTimeoutSeconds, 45);
}

// A forms-engine job always has a time-out: no value below 1 second.
TEST_F(SettingsTest, FormsEngineTimeoutBelowOneTakesTheDefault) {
  // Empty and non-numeric texts also end at 600.
  for (const char *value : {"0", "-5", "", "x"}) {
    ASSERT_EQ(Read(std::string("[quorv]\nFormsEngineTimeout=") + value + "\n"), 0);
    EXPECT_EQ(g_settings.formsEngineTimeoutSeconds, 600) << value;
  }
}

// The word is matched regardless of case. An unknown word or an empty value maps to 0, the same as
// "new".
TEST_F(SettingsTest, MailTimeWords) {
  struct Case {
    const char *text;
    int expected;
  } cases[] = {{"new", 0}, {"Daily", 1}, {"OUTSTANDING", 2}, {"never", 3}, {"weekly", 0}, {"", 0}};
  for (const Case &c : cases) {
    ASSERT_EQ(Read(std::string("[quorv]\nmail_time=") + c.text + "\n"), 0);
    EXPECT_EQ(g_settings.mailTime, c.expected) << c.text;
  }
}

// An empty PWSecurityLevel reads as 0, not its default 1. ClearCompletedMax takes 10000 for both
// an empty value and 0. In the second read PWSecurityLevel is absent and returns to 1, so values
// do not carry over from one read to the next.
TEST_F(SettingsTest, IntegerKeysEmptyOrZero) {
  ASSERT_EQ(Read("[quorv]\nClearCompletedMax=0\nPWSecurityLevel=\n"), 0);
  EXPECT_EQ(g_settings.clearCompletedMax, 10000);
  EXPECT_EQ(g_settings.pwSecurityLevel, 0);
  ASSERT_EQ(Read("[quorv]\nClearCompletedMax=\nDetailedDebugging=\n"), 0);
  EXPECT_EQ(g_settings.clearCompletedMax, 10000);
  EXPECT_EQ(g_settings.detailedDebugging, 0);
  EXPECT_EQ(g_settings.pwSecurityLevel, 1);
}

// The port-suffixed key wins only for the port it names. Port 31420 reads Test and logs it, while
// 31421 falls back to the plain key's Live2.
TEST_F(SettingsTest, EnvironmentOfThePortWins) {
  const std::string ini = "[quorv]\nKEYVORNENVIRONMENT=Live2\nKEYVORNENVIRONMENT.31420=Test\n";
  LogCapture log;
  ASSERT_EQ(Read(ini, 31420), 0);
  EXPECT_EQ(g_settings.keyvornEnvironment, "Test");
  EXPECT_NE(log.Text().find("Server is using Test environment\n"), std::string::npos);
  ASSERT_EQ(Read(ini, 31421), 0);
  EXPECT_EQ(g_settings.keyvornEnvironment, "Live2");
}

// Without the quorv section nothing is read, so the key in the other section leaves the field at
// its default.
TEST_F(SettingsTest, MissingSection) {
  LogCapture log;
  EXPECT_EQ(Read("[other]\nKeyvornServerName=x\n"), -3);
  EXPECT_NE(log.Text().find("Unable to find quorv section in quorv.ini"), std::string::npos);
  EXPECT_EQ(g_settings.keyvornServerName, "");
}

// A password-type value that does not decode is logged by its key (never
// its value) and named in undecodedKeys; it keeps its value from before,
// and every key after it is still read.
TEST_F(SettingsTest, UndecodablePasswordIsNamedAndLaterKeysAreStillRead) {
  // field is a pointer to member, so one loop can check a different string field for each key.
  struct Key {
    const char *name;
    std::string ServerSettings::*field;
    const char *before;  // the value it keeps
  } keys[] = {
      {"ArchiveUserName", &ServerSettings::archiveUserName, ""},
      {"ArchivePassword", &ServerSettings::archivePassword, ""},
      {"FallbackAdminPassword", &ServerSettings::fallbackAdminPassword, "quillbarnfeet"},
      {"ODBCUsername", &ServerSettings::odbcUsername, ""},
      {"ODBCPassword", &ServerSettings::odbcPassword, ""},
  };
  for (const Key &k : keys) {
    SCOPED_TRACE(k.name);
    g_settings = ServerSettings();
    LogCapture log;
    // The bad value comes first, so the keys after it show that the read goes on past it.
    EXPECT_EQ(Read(std::string("[quorv]\n") + k.name +
                   "=B64:c2VjcmV0X\n"
                   "KeyvornServerName=host\nDefaultUser=bob\nLOGSLOTS=64\n"
                   "ODBCConnectionName=dsn\nODBCStoreRules=1\nClientTimeout=45\n"
                   "FormsEngineTimeout=30\n"),
              kSettingsUndecodable);
    EXPECT_NE(log.Text().find(std::string("Error decoding password in setting, quorv, ") + k.name),
              std::string::npos)
        << log.Text();
    // The raw value must never appear in the log.
    EXPECT_EQ(log.Text().find("c2VjcmV0X"), std::string::npos);
    EXPECT_EQ(g_settings.undecodedKeys, k.name);
    EXPECT_EQ(g_settings.*k.field, k.before);
    EXPECT_EQ(g_settings.keyvornServerName, "host");
    EXPECT_EQ(g_settings.defaultUser, "bob");
    EXPECT_EQ(g_settings.logSlots, 64);
    EXPECT_EQ(g_settings.odbcConnectionName, "dsn");
    EXPECT_EQ(g_settings.odbcStoreRules, 1);
    EXPECT_EQ(g_settings.clientTimeoutSeconds, 45);
    EXPECT_EQ(g_settings.formsEngineTimeoutSeconds, 30);
  }
  // Every bad key is named, and a read that decodes them all clears the
  // names.
  EXPECT_EQ(Read("[quorv]\nArchivePassword=B64:x\nODBCPassword=B64:%%%%\nODBCUsername=PLAIN:u\n"),
            kSettingsUndecodable);
  EXPECT_EQ(g_settings.undecodedKeys, "ArchivePassword, ODBCPassword");
  EXPECT_EQ(g_settings.odbcUsername, "u");
  // A read without a decoding failure empties undecodedKeys.
  ASSERT_EQ(Read("[quorv]\nODBCPassword=PLAIN:p\n"), 0);
  EXPECT_EQ(g_settings.undecodedKeys, "");
}

// A line with blanks around "=" sets nothing, and the field stays at its empty default.
TEST_F(SettingsTest, BlanksAroundEqualsHideTheKey) {
  ASSERT_EQ(Read("[quorv]\nKeyvornServerName = host\n"), 0);
  EXPECT_EQ(g_settings.keyvornServerName, "");
}

// CreateLogFile makes a 512-slot log and one line is appended to it. LOGSLOTS=1000 rebuilds the
// log, and a second read with the same count must not. Header plus two slots is 3 * 1024 bytes; a
// second rebuild would lose "after" and leave 2 * 1024.
TEST_F(SettingsTest, LogSlotsRecreatesTheRingLog) {
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  AppendLogSlot(0, "before");
  ASSERT_EQ(Read("[quorv]\nLOGSLOTS=1000\n"), 0);
  EXPECT_EQ(GetLogSlotCount(), 1000);
  // The same count again leaves the file alone: the next line is the second.
  AppendLogSlot(0, "after");
  ASSERT_EQ(Read("[quorv]\nLOGSLOTS=1000\n"), 0);
  AppendLogSlot(0, "later");
  EXPECT_EQ(orvixtest::ReadWholeFile(logPath_).size(), 3u * 1024u);
  EXPECT_EQ(GetLogSlotCount(), 1000);
}

// LOGSLOTS below 2 is ignored: both the setting and the ring log stay at 512.
TEST_F(SettingsTest, LogSlotsBelowTwoKeepsTheDefault) {
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  for (const char *value : {"1", "0", "-4"}) {
    ASSERT_EQ(Read(std::string("[quorv]\nLOGSLOTS=") + value + "\n"), 0);
    EXPECT_EQ(g_settings.logSlots, 512) << value;
    EXPECT_EQ(GetLogSlotCount(), 512) << value;
  }
}

// A header block written out from the layout table, field by field.
std::string HeaderBlock(uint32_t version, uint32_t slotCount, uint32_t nextSlot,
                        uint32_t sequence) {
  // Each of the six 32-bit fields is written low byte first, and the block is padded with zeros to
  // 1024 bytes, the size of one slot.
  std::string b;
  for (uint32_t v : {version, 0u, 0u, slotCount, nextSlot, sequence})
    for (int i = 0; i < 4; i++) b += static_cast<char>(v >> (8 * i));
  b.resize(1024, '\0');
  return b;
}

// Each header has the right slot count but a bad version or next slot. The read must rebuild the
// log as a bare header with version 1, 512 slots, next slot 1 and sequence 1.
TEST_F(SettingsTest, LogWhoseHeaderDoesNotFitItIsMadeAnew) {
  // The slot count is right each time; another field is not, which would
  // keep every later line out of the log.
  const std::string slot(1024, 's');
  struct Case {
    const char *what;
    std::string content;
  } cases[] = {
      {"version 2", HeaderBlock(2, 512, 2, 7) + slot},
      {"nextSlot beyond the file", HeaderBlock(1, 512, 300, 7) + slot},
      {"nextSlot 0", HeaderBlock(1, 512, 0, 7) + slot},
  };
  for (const Case &c : cases) {
    orvixtest::WriteWholeFile(logPath_, c.content);
    SetLogPath(logPath_.c_str());
    ASSERT_EQ(Read("[quorv]\n"), 0) << c.what;
    EXPECT_EQ(orvixtest::ReadWholeFile(logPath_), HeaderBlock(1, 512, 1, 1)) << c.what;
    // And the next line is kept, in block 1.
    AppendLogSlot(0, "kept");
    std::string file = orvixtest::ReadWholeFile(logPath_);
    // Header plus one slot: 2 * 1024 bytes.
    ASSERT_EQ(file.size(), 2048u) << c.what;
    EXPECT_EQ(file.substr(1024 + 68, 5), std::string("kept\0", 5)) << c.what;
  }
}

// Each numeric key is given four unusable texts: not a number, negative, trailing letters, and one
// past the unsigned 32-bit range. The field is first set to 77, so a read that leaves it alone
// would show. Each must end at the key's default with exactly one warning naming the key.
TEST_F(SettingsTest, UnusableNumbersKeepTheDefaultAndNameTheKey) {
  struct Key {
    const char *name;
    int ServerSettings::*field;
    int defaultValue;
  } keys[] = {
      {"AllCanViewHistory", &ServerSettings::allCanViewHistory, 0},
      {"KeepGridHistory", &ServerSettings::keepGridHistory, 0},
      {"AllowDelete", &ServerSettings::allowDelete, 0},
      {"UseEmailForName", &ServerSettings::useEmailForName, 0},
      {"PWSecurityLevel", &ServerSettings::pwSecurityLevel, 1},
      {"DetailedDebugging", &ServerSettings::detailedDebugging, 0},
      {"ClearCompletedMax", &ServerSettings::clearCompletedMax, 10000},
      {"CombinedLogs", &ServerSettings::combinedLogs, 0},
      {"LOGSLOTS", &ServerSettings::logSlots, 512},
      {"ODBCStoreRules", &ServerSettings::odbcStoreRules, 0},
      {"ClientTimeout", &ServerSettings::clientTimeoutSeconds, 300},
      {"FormsEngineTimeout", &ServerSettings::formsEngineTimeoutSeconds,
       kDefaultEngineTimeoutSeconds},
  };
  for (const Key &k : keys) {
    for (const char *value : {"abc", "-1", "12abc", "4294967296"}) {
      g_settings = ServerSettings();
      g_settings.*k.field = 77;  // a value the read must replace
      LogCapture log;
      ASSERT_EQ(Read(std::string("[quorv]\n") + k.name + "=" + value + "\n"), 0)
          << k.name << "=" << value;
      EXPECT_EQ(g_settings.*k.field, k.defaultValue) << k.name << "=" << value;
      std::string text = log.Text();
      std::string line =
          std::string("Setting ") + k.name + " in section quorv is not a whole number";
      size_t at = text.find(line);
      EXPECT_NE(at, std::string::npos) << k.name << "=" << value << "\n" << text;
      // Searching again from at + 1 would find a second copy if the warning were logged twice.
      EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "one line only\n" << text;
    }
  }
  // A usable value is still taken.
  ASSERT_EQ(Read("[quorv]\nClientTimeout=45\n"), 0);
  EXPECT_EQ(g_settings.clientTimeoutSeconds, 45);
}

// The fresh folder holds no ring log; the read creates one with 512 slots.
TEST_F(SettingsTest, MissingLogFileIsCreated) {
  ASSERT_EQ(Read("[quorv]\n"), 0);
  EXPECT_EQ(GetLogSlotCount(), 512);
}

// The README's quorv.ini table, row by row: the back-ticked keys of the
// first column and the text of the last.
struct ReadmeIniRow {
  // Every back-ticked name in the first cell, since one row may list several keys.
  std::vector<std::string> keys;
  // The last cell, trimmed of spaces.
  std::string defaultText;
};

// Returns the text between each pair of neighbouring '|', trimmed of spaces. Text before the first
// '|' and after the last is dropped, and an all-space cell becomes empty. For example, "| `A` | x
// |" gives {"`A`", "x"}.
std::vector<std::string> SplitCells(const std::string &line) {
  std::vector<std::string> cells;
  size_t at = line.find('|');
  while (at != std::string::npos) {
    size_t next = line.find('|', at + 1);
    if (next == std::string::npos) break;
    std::string cell = line.substr(at + 1, next - at - 1);
    size_t first = cell.find_first_not_of(' ');
    size_t last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    at = next;
  }
  return cells;
}

// Takes the rows under the "### quorv.ini" heading and stops at the next heading line. Only lines
// starting "| `" are kept, which skips the table's header and separator rows. An unreadable README
// yields no rows, which the callers assert against.
std::vector<ReadmeIniRow> ReadmeIniRows() {
  std::ifstream readme(ORVIX_README);
  std::vector<ReadmeIniRow> rows;
  std::string line;
  bool inSection = false;
  while (std::getline(readme, line)) {
    if (line.rfind("#", 0) == 0) {
      if (inSection) break;
      inSection = line == "### quorv.ini";
      continue;
    }
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells = SplitCells(line);
    ReadmeIniRow row;
    const std::string &first = cells.front();
    for (size_t open = first.find('`'); open != std::string::npos;) {
      size_t close = first.find('`', open + 1);
      if (close == std::string::npos) break;
      row.keys.push_back(first.substr(open + 1, close - open - 1));
      open = first.find('`', close + 1);
    }
    row.defaultText = cells.back();
    rows.push_back(row);
  }
  return rows;
}

// Linear search by exact key; nullptr when the table lacks it.
const SettingRow *FindSettingRow(const std::string &key) {
  for (size_t i = 0; i < kServerSettingRowCount; ++i)
    if (key == kServerSettingRows[i].key) return &kServerSettingRows[i];
  return nullptr;
}

constexpr const char *kPortForm = ".<port>";

// The README names the environment key in its two forms; the table has one
// row, which reads the port form first.
bool IsPortForm(const std::string &key) {
  // A key counts only if it is longer than ".<port>" and ends with it, so ".<port>" alone is not a
  // port form.
  size_t size = std::string(kPortForm).size();
  return key.size() > size && key.compare(key.size() - size, size, kPortForm) == 0;
}

// The README lists every key the server reads, and only those.
TEST(SettingsTable, MatchesTheReadme) {
  // Plain README keys must be unique, and port forms are left out of the count. A port form's base
  // must be a table row of the environment type. The table's keys must also be unique, and the two
  // sets must be equal.
  std::vector<ReadmeIniRow> rows = ReadmeIniRows();
  ASSERT_FALSE(rows.empty()) << "no quorv.ini table in " << ORVIX_README;
  std::set<std::string> documented;
  for (const ReadmeIniRow &row : rows) {
    for (const std::string &key : row.keys) {
      if (!IsPortForm(key)) {
        EXPECT_TRUE(documented.insert(key).second) << key << " is listed twice";
        continue;
      }
      std::string base = key.substr(0, key.size() - std::string(kPortForm).size());
      const SettingRow *read = FindSettingRow(base);
      ASSERT_NE(read, nullptr) << key;
      EXPECT_EQ(read->type, SettingType::kEnvironment) << key << ": only the environment has it";
    }
  }
  std::set<std::string> table;
  for (size_t i = 0; i < kServerSettingRowCount; ++i)
    EXPECT_TRUE(table.insert(kServerSettingRows[i].key).second) << kServerSettingRows[i].key;
  EXPECT_EQ(documented, table);
}

class SettingsTableDefaults : public SettingsTest {
 protected:
  // The key's value as the last read left it, as text.
  static std::string ValueOf(const SettingRow &row) {
    // Each row points either to a text field or to a number field. Numbers become decimal text so
    // both can be compared with the README's cell.
    return row.text != nullptr ? g_settings.*row.text : std::to_string(g_settings.*row.number);
  }
};

// The README gives the default of every key: the value a key left out
// reads as ("—" and "empty" stand for an empty text). A word is written
// into quorv.ini, where it must read as the key left out does.
TEST_F(SettingsTableDefaults, TheReadmeGivesTheDefaultOfEveryKey) {
  std::vector<ReadmeIniRow> rows = ReadmeIniRows();
  ASSERT_FALSE(rows.empty());
  for (const ReadmeIniRow &row : rows) {
    std::vector<std::string> keys;
    for (const std::string &key : row.keys)
      if (!IsPortForm(key)) keys.push_back(key);
    // "empty, 31460" gives one default to each of two keys; one text alone
    // is every key's.
    std::vector<std::string> defaults;
    // Splitting on ", " turns "empty, 31460" into {"empty", "31460"}. If the count differs from
    // the number of keys, the whole text becomes every key's default.
    for (size_t at = 0;;) {
      size_t comma = row.defaultText.find(", ", at);
      defaults.push_back(row.defaultText.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 2;
    }
    if (defaults.size() != keys.size()) defaults.assign(keys.size(), row.defaultText);
    for (size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(keys[i] + " = " + defaults[i]);
      const SettingRow *read = FindSettingRow(keys[i]);
      ASSERT_NE(read, nullptr);
      std::string value = defaults[i] == "—" || defaults[i] == "empty" ? "" : defaults[i];
      g_settings = ServerSettings();
      // A read of an empty section gives the value each absent key reads as.
      ASSERT_EQ(Read("[quorv]\n"), 0);
      std::string absent = ValueOf(*read);
      // The README gives mail time's default as a word, not the stored number. So the word is
      // written into the file, and it must read to the same value as the absent key.
      if (read->type != SettingType::kMailTime) {
        EXPECT_EQ(value, absent);
        continue;
      }
      g_settings = ServerSettings();
      ASSERT_EQ(Read("[quorv]\n" + keys[i] + "=" + value + "\n"), 0);
      EXPECT_EQ(ValueOf(*read), absent);
    }
  }
}

}  // namespace
