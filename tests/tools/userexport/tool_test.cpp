// The export tool run as a program over fixture archives built from the
// record layouts. Expected lists are written out by hand.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/archive_fixture.h"

namespace {

const std::string kTool = USEREXPORT_BIN;

// The server list and the archive list, written into the folder the tool is given.
const char kQuorv[] = "QuorvUsers.xml";
const char kMorlith[] = "Morlith_Users.xml";

// A message logged with the system-error flag: the text, " : ", a number, LF.
::testing::AssertionResult IsErrorLine(const std::string &logged, const std::string &message) {
  // After the message must come " : ", an optional minus sign, at least one digit and a final LF,
  // and nothing else. "X : -1\n" passes, but "X : \n" and "X : 1" do not.
  std::string prefix = message + " : ";
  bool ok = logged.size() > prefix.size() + 1 && logged.compare(0, prefix.size(), prefix) == 0 &&
            logged.back() == '\n';
  if (ok) {
    size_t i = prefix.size();
    if (logged[i] == '-') ++i;
    size_t digits = 0;
    // The loop stops one short of the end, leaving the last character for the LF check.
    for (; i + 1 < logged.size() && logged[i] >= '0' && logged[i] <= '9'; ++i) ++digits;
    ok = digits > 0 && i + 1 == logged.size();
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "logged [" << logged << "], expected [" << message << " : <n>]";
}

int FileMode(const std::string &path) {
  struct stat status;
  // Only the permission bits are kept, so the result compares directly with 0600. -1 means stat
  // failed.
  return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

ServerUserFixture ServerUser(const std::string &name, uint32_t hash) {
  ServerUserFixture user;
  user.userName = name;
  user.passwordHash = hash;
  return user;
}

// bob, Alice, BRENMOOR, carol, QuillBarnFeet, an empty name, zed, and ten
// bytes short of another record.
Bytes SmallServerUsersFile() {
  ServerUserFixture bob = ServerUser("bob", 0x0000BEEF);
  bob.email = "bob@example.com";
  bob.companyName = "Acme & Sons";
  bob.level = 1;
  bob.mailTime = 2;
  // display[0] and display[17] mark both ends of the eighteen words, which the list writes after a
  // leading 1.
  bob.display[0] = 0xDEADBEEF;
  bob.display[17] = 1;
  bob.pco = 3;
  ServerUserFixture alice = ServerUser("Alice", 0x12345678);
  alice.level = 3;
  alice.administrator = 1;
  alice.pco = 1;
  ServerUserFixture carol = ServerUser("carol", 0xA1B2C3D4);
  carol.email = "c&o@x.org";
  // In the list, the byte 0xE9 in this field becomes &#233;, while % is kept as it is.
  carol.companyName = "Caf\xE9 100%";
  carol.level = -1;
  carol.mailTime = 3;
  carol.display[1] = 0xABCD;
  carol.pco = 12;
  // The expected list holds only the bob, Alice and carol records, in case-blind name order. The
  // other four names and the ten loose bytes at the end do not appear.
  std::vector<Bytes> records = {MakeServerUserRecord(bob),
                                MakeServerUserRecord(alice),
                                MakeServerUserRecord(ServerUser("BRENMOOR", 1)),
                                MakeServerUserRecord(carol),
                                MakeServerUserRecord(ServerUser("QuillBarnFeet", 2)),
                                MakeServerUserRecord(ServerUser("", 3)),
                                MakeServerUserRecord(ServerUser("zed", 4)),
                                Bytes(10, 0x42)};
  // A different first byte in the version word makes the tool refuse the file, as
  // FailedServerExportDoesNotStopArchiveExport shows.
  return MakeArchiveFile(kVersionWord1, records);
}

// Every line ends in CR LF. The password is the hash as eight upper-case hex digits, and each
// display word is eight hex digits after a leading 1.
const char kSmallQuorvList[] =
    "<USERS>\r\n"
    "<USER><USERNAME>Alice</USERNAME><PASSWORD>12345678</PASSWORD><USERDATA><__ENV__><Quorvane>"
    "<COMPANYNAME></COMPANYNAME><ADMINISTRATOR>1</ADMINISTRATOR><LEVEL>3</LEVEL><MAILTIME>0</"
    "MAILTIME>"
    "<PCO>1</"
    "PCO><DISPLAY>1,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
    "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000</"
    "DISPLAY>"
    "</Quorvane></__ENV__></USERDATA></USER>\r\n"
    "<USER><USERNAME>bob</USERNAME><PASSWORD>0000BEEF</PASSWORD><EMAIL>bob@example.com</EMAIL>"
    "<USERDATA><__ENV__><Quorvane><COMPANYNAME>Acme &#038; "
    "Sons</COMPANYNAME><ADMINISTRATOR>0</ADMINISTRATOR>"
    "<LEVEL>1</LEVEL><MAILTIME>2</MAILTIME><PCO>3</"
    "PCO><DISPLAY>1,DEADBEEF,00000000,00000000,00000000,"
    "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
    "00000000,"
    "00000000,00000000,00000001</DISPLAY></Quorvane></__ENV__></USERDATA></USER>\r\n"
    "<USER><USERNAME>carol</USERNAME><PASSWORD>A1B2C3D4</PASSWORD><EMAIL>c&#038;o@x.org</EMAIL>"
    "<USERDATA><__ENV__><Quorvane><COMPANYNAME>Caf&#233; "
    "100%</COMPANYNAME><ADMINISTRATOR>0</ADMINISTRATOR>"
    "<LEVEL>-1</LEVEL><MAILTIME>3</MAILTIME><PCO>12</"
    "PCO><DISPLAY>1,00000000,0000ABCD,00000000,00000000,"
    "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
    "00000000,"
    "00000000,00000000,00000000</DISPLAY></Quorvane></__ENV__></USERDATA></USER>\r\n"
    "</USERS>\r\n";

// mallory, Dave, brenmoor, erin (no password), frank (password opening with
// byte 0x08), an empty name, trent.
Bytes SmallArchiveUsersFile(bool bigEndian = false) {
  // The version word gives the byte order for the whole file, and MakeArchiveUserRecord is told
  // the same order.
  const Bytes &version = bigEndian ? kVersionWordBigEndian : kVersionWord1;
  // The expected list keeps Dave, erin, frank and mallory in case-blind name order. brenmoor,
  // trent and the empty name do not appear in it.
  return MakeArchiveFile(version, {MakeArchiveUserRecord("mallory", "hunter2", 1, bigEndian),
                                   MakeArchiveUserRecord("Dave", "pw1", 0, bigEndian),
                                   MakeArchiveUserRecord("brenmoor", "x", 0, bigEndian),
                                   MakeArchiveUserRecord("erin", "", 2, bigEndian),
                                   MakeArchiveUserRecord("frank",
                                                         "\x08"
                                                         "ABCD1234",
                                                         0, bigEndian),
                                   MakeArchiveUserRecord("", "", 0, bigEndian),
                                   MakeArchiveUserRecord("trent", "s3cr3t", 1, bigEndian)});
}

Bytes SmallAccessLevelsFile(const Bytes &version = kVersionWord1) {
  // Index 0 is Viewer, 1 is Editor and 2 is Owner, the levels 0, 1 and 2 that the archive users
  // carry.
  return MakeArchiveFile(version, {MakeAccessLevelRecord("Viewer"), MakeAccessLevelRecord("Editor"),
                                   MakeAccessLevelRecord("Owner")});
}

// Password hashes: CRC-32 from 613 of hunter2, pw1, the empty text (0) and
// 0x08 "ABCD1234" (hashed, not read as hex), computed outside the project.
const char kSmallMorlithList[] =
    "<USERS>\r\n"
    "<USER><USERNAME>Dave</USERNAME><PASSWORD>197BEC12</PASSWORD><USERDATA><__ENV__><Morlith>"
    "<AccessLevel>Viewer</AccessLevel></Morlith></__ENV__></USERDATA></USER>\r\n"
    "<USER><USERNAME>erin</USERNAME><PASSWORD>00000000</PASSWORD><USERDATA><__ENV__><Morlith>"
    "<AccessLevel>Owner</AccessLevel></Morlith></__ENV__></USERDATA></USER>\r\n"
    "<USER><USERNAME>frank</USERNAME><PASSWORD>47B27E59</PASSWORD><USERDATA><__ENV__><Morlith>"
    "<AccessLevel>Viewer</AccessLevel></Morlith></__ENV__></USERDATA></USER>\r\n"
    "<USER><USERNAME>mallory</USERNAME><PASSWORD>2E6DE161</PASSWORD><USERDATA><__ENV__><Morlith>"
    "<AccessLevel>Editor</AccessLevel></Morlith></__ENV__></USERDATA></USER>\r\n"
    "</USERS>\r\n";

// Printed on stderr each time the archive list is written, and only then.
const char kExported[] = "Exported users to file Morlith_Users.xml\n";

TEST(UserExportFixture, KeystreamMatchesKnownAnswer) {
  // The first 16 keystream bytes of seed 4718253, computed outside the project.
  Bytes zeros(16, 0);
  TestScramble(&zeros, 4718253);
  EXPECT_EQ(zeros, (Bytes{0x56, 0xAB, 0xD5, 0xEA, 0xF5, 0xFA, 0xFD, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F,
                          0x3F, 0x1F, 0x8F, 0x47}));
}

TEST(UserExportTool, SmallArchiveGivesBothListsByteForByte) {
  TempFolder dir;
  WriteBytes(dir.File("_AUUSERS.DAT"), SmallServerUsersFile());
  WriteBytes(dir.File("_USERS.DAT"), SmallArchiveUsersFile());
  WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile());

  // RunTool runs the tool on the folder and returns its exit code and what it wrote to stdout and
  // stderr.
  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errorText, kExported);
  EXPECT_EQ(run.outputText, "");
  EXPECT_EQ(ReadWholeFile(dir.File(kQuorv)), kSmallQuorvList);
  EXPECT_EQ(ReadWholeFile(dir.File(kMorlith)), kSmallMorlithList);
  // Both lists hold password hashes; no temporary file is left behind.
  EXPECT_EQ(FileMode(dir.File(kQuorv)), 0600);
  EXPECT_EQ(FileMode(dir.File(kMorlith)), 0600);
  // An exact match of the folder's names shows that no temporary file remains.
  EXPECT_EQ(ListFolder(dir.path()),
            (std::vector<std::string>{"Morlith_Users.xml", "QuorvUsers.xml", "_AUUSERS.DAT",
                                      "_PERMS.DAT", "_USERS.DAT"}));
}

TEST(UserExportTool, BigEndianArchiveReversesAccessLevelsOnly) {
  TempFolder dir;
  WriteBytes(dir.File("_USERS.DAT"), SmallArchiveUsersFile(true));
  WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile(kVersionWordBigEndian));

  // Without _AUUSERS.DAT only the archive list is made. It must equal the list from the
  // little-endian archive byte for byte.
  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errorText, kExported);
  EXPECT_EQ(ReadWholeFile(dir.File(kMorlith)), kSmallMorlithList);
  EXPECT_FALSE(FileExists(dir.File(kQuorv)));
}

TEST(UserExportTool, OnlyServerUsersWritesQuietly) {
  TempFolder dir;
  WriteBytes(dir.File("_AUUSERS.DAT"), SmallServerUsersFile());

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  // With only server input, stderr stays empty: the Exported message comes with the archive list
  // alone.
  EXPECT_EQ(run.errorText, "");
  EXPECT_EQ(ReadWholeFile(dir.File(kQuorv)), kSmallQuorvList);
  EXPECT_FALSE(FileExists(dir.File(kMorlith)));
}

TEST(UserExportTool, FailedServerExportDoesNotStopArchiveExport) {
  TempFolder dir;
  Bytes version2 = SmallServerUsersFile();
  // A first byte of 2 makes the server users file unreadable. The archive export still runs, and
  // the tool exits 0.
  version2[0] = 2;
  WriteBytes(dir.File("_AUUSERS.DAT"), version2);
  WriteBytes(dir.File("_USERS.DAT"), SmallArchiveUsersFile());
  WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile());

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  std::string first =
      "Unable to read version number, or incorrect version of users file _AUUSERS.DAT";
  size_t lineEnd = run.errorText.find('\n');
  ASSERT_NE(lineEnd, std::string::npos);
  // The first line is the server error with its errno suffix, and the rest is the usual export
  // message.
  EXPECT_TRUE(IsErrorLine(run.errorText.substr(0, lineEnd + 1), first));
  EXPECT_EQ(run.errorText.substr(lineEnd + 1), kExported);
  EXPECT_FALSE(FileExists(dir.File(kQuorv)));
  EXPECT_EQ(ReadWholeFile(dir.File(kMorlith)), kSmallMorlithList);
}

// One broken input set-up, with the exit code and message it must give and whether the server list
// is still written.
struct InputCase {
  const char *name;
  std::function<void(const TempFolder &)> setUp;
  int exitCode;
  const char *message;
  bool quorvWritten;
};

void MakeFolder(const TempFolder &dir, const char *name) {
  ASSERT_EQ(mkdir(dir.File(name).c_str(), 0700), 0);
}

// A FIFO with no writer: opening it to read the usual way waits for ever.
void MakeFifo(const TempFolder &dir, const char *name) {
  ASSERT_EQ(mkfifo(dir.File(name).c_str(), 0600), 0);
}

// A version word followed by payloadSize bytes of 0x33, for checks that depend only on size.
Bytes WithPayload(const Bytes &version, size_t payloadSize) {
  Bytes file = version;
  file.resize(version.size() + payloadSize, 0x33);
  return file;
}

void ValidArchive(const TempFolder &dir) {
  WriteBytes(dir.File("_USERS.DAT"), SmallArchiveUsersFile());
}

TEST(UserExportTool, MissingOrUnreadableInputs) {
  // Exit code 1 comes from a missing, unopenable or unreadable-version file and from bad server
  // users. Exit code 2 comes from an unsupported archive version, a bad archive size, or any
  // problem with the access levels.
  const std::vector<InputCase> cases = {
      {"no user files", [](const TempFolder &) {}, 1, "No _AUUSERS.DAT or _USERS.DAT found", false},
      // Inputs must be regular files: anything else is not opened.
      {"server users a folder", [](const TempFolder &d) { MakeFolder(d, "_AUUSERS.DAT"); }, 1,
       "Unable to open users file _AUUSERS.DAT", false},
      {"server users a FIFO", [](const TempFolder &d) { MakeFifo(d, "_AUUSERS.DAT"); }, 1,
       "Unable to open users file _AUUSERS.DAT", false},
      {"server users shorter than the version",
       [](const TempFolder &d) {
         WriteBytes(d.File("_AUUSERS.DAT"), Bytes{1, 0, 0});
       },
       1, "Unable to read version number, or incorrect version of users file _AUUSERS.DAT", false},
      {"server users big-endian",
       [](const TempFolder &d) {
         // A big-endian version word is refused for the server users file, though the archive
         // files accept one.
         WriteBytes(d.File("_AUUSERS.DAT"), WithPayload(kVersionWordBigEndian, 572));
       },
       1, "Unable to read version number, or incorrect version of users file _AUUSERS.DAT", false},
      {"server users payload below 104",
       [](const TempFolder &d) {
         WriteBytes(d.File("_AUUSERS.DAT"), WithPayload(kVersionWord1, 103));
       },
       1, "No valid users found in users file _AUUSERS.DAT", false},
      {"server users payload of 200",
       [](const TempFolder &d) {
         WriteBytes(d.File("_AUUSERS.DAT"), WithPayload(kVersionWord1, 200));
       },
       1, "Unable to read users from users file _AUUSERS.DAT", false},
      {"archive users a folder",
       [](const TempFolder &d) {
         WriteBytes(d.File("_AUUSERS.DAT"), SmallServerUsersFile());
         // The server list is written before the archive users fail, so it stays in place while
         // the run still exits 1.
         MakeFolder(d, "_USERS.DAT");
       },
       1, "Unable to open users file _USERS.DAT", true},
      {"archive users a FIFO",
       [](const TempFolder &d) {
         WriteBytes(d.File("_AUUSERS.DAT"), SmallServerUsersFile());
         MakeFifo(d, "_USERS.DAT");
       },
       1, "Unable to open users file _USERS.DAT", true},
      {"archive users shorter than the version",
       [](const TempFolder &d) {
         // Two bytes are too few for the four-byte version word.
         WriteBytes(d.File("_USERS.DAT"), Bytes{1, 0});
       },
       1, "Unable to read version of users file _USERS.DAT", false},
      {"archive users version 3",
       [](const TempFolder &d) {
         // Version 3 is refused by its number even though one whole record follows.
         WriteBytes(d.File("_USERS.DAT"), WithPayload(Bytes{3, 0, 0, 0}, 104));
       },
       2, "File is version 3, which is unsupported", false},
      {"archive users of 4 + 105 bytes",
       [](const TempFolder &d) {
         // 105 bytes is one more than a 104-byte archive record, and the size is refused.
         WriteBytes(d.File("_USERS.DAT"), WithPayload(kVersionWord1, 105));
         WriteBytes(d.File("_PERMS.DAT"), SmallAccessLevelsFile());
       },
       2, "Invalid file size for file _USERS.DAT", false},
      {"no access levels", ValidArchive, 2, "Unable to read access levels from disk", false},
      {"access levels a folder",
       [](const TempFolder &d) {
         ValidArchive(d);
         MakeFolder(d, "_PERMS.DAT");
       },
       2, "Unable to read access levels from disk", false},
      {"access levels a FIFO",
       [](const TempFolder &d) {
         ValidArchive(d);
         MakeFifo(d, "_PERMS.DAT");
       },
       2, "Unable to read access levels from disk", false},
      {"access levels version 7",
       [](const TempFolder &d) {
         ValidArchive(d);
         // 2644 bytes is exactly one access level record, so only the version number is at fault.
         WriteBytes(d.File("_PERMS.DAT"), WithPayload(Bytes{7, 0, 0, 0}, 2644));
       },
       2, "Version 7 is not a valid permission file version", false},
      {"access levels shorter than one record",
       [](const TempFolder &d) {
         ValidArchive(d);
         // One byte short of a 2644-byte record leaves no whole level.
         WriteBytes(d.File("_PERMS.DAT"), WithPayload(kVersionWord1, 2643));
       },
       2, "Permissions file (_PERMS.DAT) does not seem to contain any valid permission information",
       false},
  };
  for (const InputCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    c.setUp(dir);
    ToolRun run = RunTool(kTool, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    // IsErrorLine takes the whole of stderr, so each case must print exactly one line.
    EXPECT_TRUE(IsErrorLine(run.errorText, c.message));
    EXPECT_EQ(FileExists(dir.File(kQuorv)), c.quorvWritten);
    struct stat status;
    // Only a regular file at the archive list's name counts as written.
    bool morlithFile = stat(dir.File(kMorlith).c_str(), &status) == 0 && S_ISREG(status.st_mode);
    EXPECT_FALSE(morlithFile);
    if (c.quorvWritten) {
      EXPECT_EQ(ReadWholeFile(dir.File(kQuorv)), kSmallQuorvList);
    }
  }
}

TEST(UserExportTool, FixedWidthFieldsWithoutNulStayInsideTheirFields) {
  TempFolder dir;
  // Every field is filled to its full width of 32, 128, 64, 80 or 20 bytes, with no NUL. The
  // output must show exactly that many characters and nothing from the next field.
  ServerUserFixture wide = ServerUser(std::string(32, 'u'), 0x01020304);
  wide.email = std::string(128, 'e');
  wide.companyName = std::string(64, 'c');
  WriteBytes(dir.File("_AUUSERS.DAT"),
             MakeArchiveFile(kVersionWord1, {MakeServerUserRecord(wide)}));
  WriteBytes(dir.File("_USERS.DAT"),
             MakeArchiveFile(kVersionWord1, {MakeArchiveUserRecord(std::string(80, 'n'),
                                                                   std::string(20, 'p'), 0)}));
  WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile());

  ToolRun run = RunTool(kTool, dir.path());
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(dir.File(kQuorv)),
            "<USERS>\r\n<USER><USERNAME>" + std::string(32, 'u') +
                "</USERNAME><PASSWORD>01020304</PASSWORD>"
                "<EMAIL>" +
                std::string(128, 'e') + "</EMAIL><USERDATA><__ENV__><Quorvane><COMPANYNAME>" +
                std::string(64, 'c') +
                "</COMPANYNAME><ADMINISTRATOR>0</ADMINISTRATOR><LEVEL>0</LEVEL>"
                "<MAILTIME>0</MAILTIME><PCO>0</"
                "PCO><DISPLAY>1,00000000,00000000,00000000,00000000,00000000,"
                "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
                "00000000,"
                "00000000,00000000,00000000</DISPLAY></Quorvane></__ENV__></USERDATA></USER>\r\n</"
                "USERS>\r\n");
  // CDF5D94B: the hash of the twenty p's alone, computed outside the project.
  EXPECT_EQ(ReadWholeFile(dir.File(kMorlith)),
            "<USERS>\r\n<USER><USERNAME>" + std::string(80, 'n') +
                "</USERNAME><PASSWORD>CDF5D94B</PASSWORD>"
                "<USERDATA><__ENV__><Morlith><AccessLevel>Viewer</AccessLevel></Morlith></"
                "__ENV__></USERDATA>"
                "</USER>\r\n</USERS>\r\n");
}

TEST(UserExportTool, AccessLevelOutsideTheTableIsReportedAndWrittenEmpty) {
  TempFolder dir;
  // Levels 1, 2 and 0xFFFFFFFF lie outside a table that has only index 0. Only the last user, at
  // level 0, gets a level name.
  WriteBytes(dir.File("_USERS.DAT"),
             MakeArchiveFile(kVersionWord1, {MakeArchiveUserRecord("amy", "", 1),
                                             MakeArchiveUserRecord("ben", "", 2),
                                             MakeArchiveUserRecord("cid", "", 0xFFFFFFFF),
                                             MakeArchiveUserRecord("dot", "", 0)}));
  // One whole record and 100 bytes of another: only index 0 exists.
  Bytes levels = MakeArchiveFile(kVersionWord1, {MakeAccessLevelRecord("Solo"), Bytes(100, 0)});
  WriteBytes(dir.File("_PERMS.DAT"), levels);

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  const char *names[] = {"amy", "ben", "cid"};
  // The level is printed unsigned, so 0xFFFFFFFF appears as 4294967295.
  const char *levelTexts[] = {"1", "2", "4294967295"};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = run.errorText.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(IsErrorLine(run.errorText.substr(start, end + 1 - start),
                            std::string("Access level ") + levelTexts[i] + " of user " + names[i] +
                                " is not in permissions file _PERMS.DAT (1 levels)"));
    start = end + 1;
  }
  // The three reports come first, in record order, followed only by the export message.
  EXPECT_EQ(run.errorText.substr(start), kExported);
  const std::string tail = "</PASSWORD><USERDATA><__ENV__><Morlith><AccessLevel>";
  const std::string close = "</AccessLevel></Morlith></__ENV__></USERDATA></USER>\r\n";
  EXPECT_EQ(ReadWholeFile(dir.File(kMorlith)),
            "<USERS>\r\n"
            "<USER><USERNAME>amy</USERNAME><PASSWORD>00000000" +
                tail + close + "<USER><USERNAME>ben</USERNAME><PASSWORD>00000000" + tail + close +
                "<USER><USERNAME>cid</USERNAME><PASSWORD>00000000" + tail + close +
                "<USER><USERNAME>dot</USERNAME><PASSWORD>00000000" + tail + "Solo" + close +
                "</USERS>\r\n");
}

// A permissions file of exactly one record (2644 bytes after the version
// word) is a table of one level, not a file without permissions.
TEST(UserExportTool, APermissionsFileOfOneLevelIsExported) {
  TempFolder dir;
  WriteBytes(dir.File("_USERS.DAT"),
             MakeArchiveFile(kVersionWord1, {MakeArchiveUserRecord("amy", "", 0),
                                             MakeArchiveUserRecord("ben", "", 1)}));
  Bytes levels = MakeArchiveFile(kVersionWord1, {MakeAccessLevelRecord("Sole")});
  // Four bytes of version word plus one 2644-byte record. The shorter-than-one-record case falls
  // exactly one byte below this.
  ASSERT_EQ(levels.size(), 4u + 2644u);
  WriteBytes(dir.File("_PERMS.DAT"), levels);

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  const std::string message =
      "Access level 1 of user ben is not in permissions file _PERMS.DAT (1 levels)";
  ASSERT_GT(run.errorText.size(), message.size());
  // Only ben's level 1 lies past the one-level table.
  EXPECT_TRUE(IsErrorLine(run.errorText.substr(0, run.errorText.find('\n') + 1), message));
  EXPECT_EQ(run.errorText.substr(run.errorText.find('\n') + 1), kExported);
  EXPECT_EQ(ReadWholeFile(dir.File(kMorlith)),
            "<USERS>\r\n"
            "<USER><USERNAME>amy</USERNAME><PASSWORD>00000000</PASSWORD><USERDATA><__ENV__>"
            "<Morlith><AccessLevel>Sole</AccessLevel></Morlith></__ENV__></USERDATA></USER>\r\n"
            "<USER><USERNAME>ben</USERNAME><PASSWORD>00000000</PASSWORD><USERDATA><__ENV__>"
            "<Morlith><AccessLevel></AccessLevel></Morlith></__ENV__></USERDATA></USER>\r\n"
            "</USERS>\r\n");
}

TEST(UserExportTool, MarkupInNamesIsEscapedAndOrdinaryNamesKeptAsTheyAre) {
  TempFolder dir;
  // Markup characters in names become numeric references, with < as &#060;, > as &#062; and & as
  // &#038;. Quotes, apostrophes and bytes above 0x7F in names pass through unchanged.
  WriteBytes(dir.File("_AUUSERS.DAT"),
             MakeArchiveFile(kVersionWord1,
                             {MakeServerUserRecord(ServerUser("a<b>&c", 0xA)),
                              MakeServerUserRecord(ServerUser("Jos\xE9 O'Neil \"J\"", 0xB))}));
  WriteBytes(dir.File("_USERS.DAT"),
             MakeArchiveFile(kVersionWord1, {MakeArchiveUserRecord("x</USERNAME><ADMIN>1", "", 0),
                                             MakeArchiveUserRecord("Zo\xEB", "", 1)}));
  WriteBytes(dir.File("_PERMS.DAT"),
             MakeArchiveFile(kVersionWord1,
                             {MakeAccessLevelRecord("R&D <dev>"), MakeAccessLevelRecord("Plain")}));

  ToolRun run = RunTool(kTool, dir.path());
  ASSERT_EQ(run.exitCode, 0);
  // The server list is searched rather than compared whole, because only the two name lines matter
  // here.
  const std::string quorv = ReadWholeFile(dir.File(kQuorv));
  EXPECT_NE(
      quorv.find("<USER><USERNAME>a&#060;b&#062;&#038;c</USERNAME><PASSWORD>0000000A</PASSWORD>"),
      std::string::npos);
  EXPECT_NE(
      quorv.find("<USER><USERNAME>Jos\xE9 O'Neil \"J\"</USERNAME><PASSWORD>0000000B</PASSWORD>"),
      std::string::npos);
  EXPECT_EQ(
      ReadWholeFile(dir.File(kMorlith)),
      "<USERS>\r\n"
      "<USER><USERNAME>x&#060;/USERNAME&#062;&#060;ADMIN&#062;1</USERNAME><PASSWORD>00000000</"
      "PASSWORD>"
      "<USERDATA><__ENV__><Morlith><AccessLevel>R&#038;D &#060;dev&#062;</AccessLevel></Morlith>"
      "</__ENV__></USERDATA></USER>\r\n"
      "<USER><USERNAME>Zo\xEB</USERNAME><PASSWORD>00000000</PASSWORD>"
      "<USERDATA><__ENV__><Morlith><AccessLevel>Plain</AccessLevel></Morlith>"
      "</__ENV__></USERDATA></USER>\r\n"
      "</USERS>\r\n");
}

TEST(UserExportTool, FailedWriteIsReportedAndKeepsThePreviousList) {
  struct WriteCase {
    const char *name;
    bool archive;
    const char *list;
  };
  // Each side is checked on its own, with only that side's inputs present.
  for (const WriteCase &c :
       {WriteCase{"server list", false, kQuorv}, WriteCase{"archive list", true, kMorlith}}) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    if (c.archive) {
      WriteBytes(dir.File("_USERS.DAT"), SmallArchiveUsersFile());
      WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile());
    } else {
      WriteBytes(dir.File("_AUUSERS.DAT"), SmallServerUsersFile());
    }
    // The old list must come through the failed write unchanged.
    WriteBytes(dir.File(c.list), Bytes{'o', 'l', 'd'});

    // Both lists are longer than 300 bytes; the inputs are only read.
    ToolRun run = RunTool(kTool, dir.path(), 300);
    // The write is cut off at 300 bytes, so the run exits 1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(IsErrorLine(run.errorText, std::string("Error writing file ") + c.list));
    EXPECT_EQ(ReadWholeFile(dir.File(c.list)), "old");
    // Two or three inputs plus the old list means nothing extra was left in the folder.
    EXPECT_EQ(ListFolder(dir.path()).size(), c.archive ? 3u : 2u) << "temporary file left behind";
  }
}

TEST(UserExportTool, ExistingListIsReplacedWithOwnerOnlyMode) {
  TempFolder dir;
  WriteBytes(dir.File("_AUUSERS.DAT"), SmallServerUsersFile());
  WriteBytes(dir.File(kQuorv), Bytes(5000, 'z'));
  // The old list is longer than the new one and readable by all, so both the shortening and the
  // mode change show.
  ASSERT_EQ(chmod(dir.File(kQuorv).c_str(), 0644), 0);

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(dir.File(kQuorv)), kSmallQuorvList);
  EXPECT_EQ(FileMode(dir.File(kQuorv)), 0600);
}

TEST(UserExportTool, LineFeedsInsideFieldsGoOutAsTextModeLineEnds) {
  TempFolder dir;
  ServerUserFixture user = ServerUser("lf", 0);
  user.companyName = "one\ntwo";
  WriteBytes(dir.File("_AUUSERS.DAT"),
             MakeArchiveFile(kVersionWord1, {MakeServerUserRecord(user)}));

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  // A LF inside a field comes out as CR LF, matching the list's own line ends.
  EXPECT_NE(ReadWholeFile(dir.File(kQuorv)).find("<COMPANYNAME>one\r\ntwo</COMPANYNAME>"),
            std::string::npos);
}

TEST(UserExportTool, EmptyArchiveGivesAnEmptyList) {
  TempFolder dir;
  // A file holding only the version word has no records and is still accepted.
  WriteBytes(dir.File("_USERS.DAT"), kVersionWord1);
  WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile());

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(dir.File(kMorlith)), "<USERS>\r\n</USERS>\r\n");
}

// A list whose name is taken by something the tool may not replace is
// refused as the tool always refused it, before a temporary file is made:
// nothing is left behind and what holds the name is untouched.
TEST(UserExportTool, ListThatCannotBeReplacedIsRefusedBeforeAnyTemporaryFile) {
  struct OutputCase {
    const char *name;
    bool archive;
    bool folder;  // else a file that may not be written
    const char *message;
  };
  const OutputCase cases[] = {
      {"server list a folder", false, true, "Unable to open QuorvUsers.xml for writing"},
      {"server list read-only", false, false, "Unable to open QuorvUsers.xml for writing"},
      {"archive list a folder", true, true, "Unable to open file Morlith_Users.xml for writing"},
      {"archive list read-only", true, false, "Unable to open file Morlith_Users.xml for writing"},
  };
  for (const OutputCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    // The folder itself may be written by anyone: only the list's own
    // state stands in the way.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const char *list = c.archive ? kMorlith : kQuorv;
    if (c.archive) {
      WriteBytes(dir.File("_USERS.DAT"), SmallArchiveUsersFile());
      WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile());
    } else {
      WriteBytes(dir.File("_AUUSERS.DAT"), SmallServerUsersFile());
    }
    // A folder, or a read-only file, at the list's name must stop the list from being replaced.
    if (c.folder) {
      MakeFolder(dir, list);
    } else {
      WriteBytes(dir.File(list), Bytes{'o', 'l', 'd'});
      ASSERT_EQ(chmod(dir.File(list).c_str(), 0444), 0);
    }
    // The folder is listed before the run, so any leftover temporary file shows as a difference.
    std::vector<std::string> before = ListFolder(dir.path());
    ToolLimits limits;
    limits.unprivileged = true;  // root could write the read-only file
    ToolRun run = RunTool(kTool, dir.path(), limits);
    EXPECT_EQ(run.exitCode, 1);
    // The server and archive sides word the message differently, and both carry the errno suffix.
    EXPECT_TRUE(IsErrorLine(run.errorText, c.message));
    EXPECT_EQ(ListFolder(dir.path()), before);
    if (!c.folder) {
      EXPECT_EQ(ReadWholeFile(dir.File(list)), "old");
    }
  }
}

// A list name that is a symbolic link is replaced by the list; the file it
// pointed to is not written.
TEST(UserExportTool, ListNameThatIsALinkIsReplacedNotFollowed) {
  TempFolder dir;
  WriteBytes(dir.File("_AUUSERS.DAT"), SmallServerUsersFile());
  WriteBytes(dir.File("victim"), Bytes{'k', 'e', 'e', 'p'});
  // The list's name is a link to another file in the same folder.
  ASSERT_EQ(symlink(dir.File("victim").c_str(), dir.File(kQuorv).c_str()), 0);

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(dir.File("victim")), "keep");
  struct stat status;
  // lstat examines the name itself, so a regular file here shows the link was replaced rather than
  // followed.
  ASSERT_EQ(lstat(dir.File(kQuorv).c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(ReadWholeFile(dir.File(kQuorv)), kSmallQuorvList);
}

// Each list reaches the disk before it takes its name: its temporary file
// is synced, then renamed, in that order.
TEST(UserExportTool, EachListIsSyncedBeforeItsRename) {
  TempFolder dir;
  WriteBytes(dir.File("_AUUSERS.DAT"), SmallServerUsersFile());
  WriteBytes(dir.File("_USERS.DAT"), SmallArchiveUsersFile());
  WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile());
  TempFolder logDir;
  std::string logPath = logDir.File("calls.txt");
  ToolLimits limits;
  const char *asan = getenv("ASAN_OPTIONS");
  // The probe is preloaded so that every fsync, fdatasync and rename the tool makes is logged to
  // logPath.
  limits.environment = {std::string("LD_PRELOAD=") + SYNC_PROBE_LIB, "SYNC_PROBE_LOG=" + logPath,
                        // the probe comes before the sanitizer's runtime
                        std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
                            (asan != nullptr ? std::string(":") + asan : std::string())};

  ToolRun run = RunTool(kTool, dir.path(), limits);
  ASSERT_EQ(run.exitCode, 0) << run.errorText;
  std::vector<std::string> lines;
  std::string calls = ReadWholeFile(logPath);
  // The log is split on LF, and a last line without one is not kept.
  for (size_t start = 0, end; (end = calls.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(calls.substr(start, end - start));
  for (const char *list : {kQuorv, kMorlith}) {
    SCOPED_TRACE(list);
    int renameAt = -1;
    std::string temp;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string &l = lines[i];
      // The line must end in a blank and the bare list name, so the rename target is matched
      // exactly as passed. The text between "rename " and that tail is the resolved source path,
      // which is the temporary file.
      std::string tail = std::string(" ") + list;
      if (l.compare(0, 7, "rename ") == 0 && l.size() > tail.size() &&
          l.compare(l.size() - tail.size(), tail.size(), tail) == 0) {
        // If there are several matching renames, the last one is kept.
        renameAt = int(i);
        temp = l.substr(7, l.size() - 7 - tail.size());
      }
    }
    ASSERT_GE(renameAt, 0) << calls;
    // The temporary file sits beside the list, named by the list's full path followed by a dot and
    // more.
    EXPECT_EQ(temp.compare(0, dir.File(list).size() + 1, dir.File(list) + "."), 0) << temp;
    bool synced = false;
    // A sync line ends in a blank because the probe writes an empty second field. It must name the
    // temporary file and come before the rename.
    for (int i = 0; i < renameAt; ++i) synced = synced || lines[size_t(i)] == "sync " + temp + " ";
    EXPECT_TRUE(synced) << calls;
  }
}

// The payload of a file above 2 GiB is a 64-bit size: when it cannot be
// had, the message gives it as it is. Shown under an address-space limit,
// on sparse files that take no room on the disk.
TEST(UserExportTool, SizesAbove2GiBAreReportedWhole) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold under AddressSanitizer";
#else
  struct SizeCase {
    const char *name;
    const char *file;
    unsigned long long payload;
    int exitCode;
    const char *message;
  };
  // Each payload is a whole number of records just above 2 GiB. 104 × 20648882 is 2147483728 and
  // 2644 × 812228 is 2147530832, the numbers the messages must show in full.
  const SizeCase cases[] = {
      {"archive users", "_USERS.DAT", 104ULL * 20648882, 1,
       "Unable to allocate 2147483728 bytes for buffer"},
      {"access levels", "_PERMS.DAT", 2644ULL * 812228, 2,
       "Unable to allocate 2147530832 bytes for table"},
  };
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    if (std::string(c.file) == "_PERMS.DAT") ValidArchive(dir);
    // The file starts as just the version word, and truncate then extends it sparsely to its full
    // size.
    WriteBytes(dir.File(c.file), kVersionWord1);
    ASSERT_EQ(truncate(dir.File(c.file).c_str(), static_cast<off_t>(4 + c.payload)), 0);
    ToolLimits limits;
    // 512L << 20 is 512 MiB of address space, too little for a buffer of over 2 GiB.
    limits.addressSpaceLimit = 512L << 20;
    ToolRun run = RunTool(kTool, dir.path(), limits);
    // The archive users failing gives 1, and the access levels failing gives 2, as in
    // MissingOrUnreadableInputs.
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(IsErrorLine(run.errorText, c.message));
    EXPECT_FALSE(FileExists(dir.File(kMorlith)));
  }
#endif
}

// Big-endian access levels are reversed as 32-bit words: levels above
// 65,535 keep their high half. They are not in a table of three, so each
// is reported by its number and written empty.
TEST(UserExportTool, BigEndianAccessLevelsAbove65535AreReversedWhole) {
  TempFolder dir;
  WriteBytes(
      dir.File("_USERS.DAT"),
      MakeArchiveFile(kVersionWordBigEndian, {MakeArchiveUserRecord("amy", "", 0x00010000, true),
                                              MakeArchiveUserRecord("ben", "", 0x00020001, true),
                                              MakeArchiveUserRecord("cid", "", 2, true)}));
  WriteBytes(dir.File("_PERMS.DAT"), SmallAccessLevelsFile(kVersionWordBigEndian));

  ToolRun run = RunTool(kTool, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  size_t lineEnd = run.errorText.find('\n');
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_TRUE(IsErrorLine(
      run.errorText.substr(0, lineEnd + 1),
      "Access level 65536 of user amy is not in permissions file _PERMS.DAT (3 levels)"));
  size_t second = run.errorText.find('\n', lineEnd + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_TRUE(IsErrorLine(
      run.errorText.substr(lineEnd + 1, second - lineEnd),
      "Access level 131073 of user ben is not in permissions file _PERMS.DAT (3 levels)"));
  // Only the export message follows the two reports.
  EXPECT_EQ(run.errorText.substr(second + 1), kExported);
  const std::string tail = "</PASSWORD><USERDATA><__ENV__><Morlith><AccessLevel>";
  const std::string close = "</AccessLevel></Morlith></__ENV__></USERDATA></USER>\r\n";
  EXPECT_EQ(ReadWholeFile(dir.File(kMorlith)),
            "<USERS>\r\n"
            "<USER><USERNAME>amy</USERNAME><PASSWORD>00000000" +
                tail + close + "<USER><USERNAME>ben</USERNAME><PASSWORD>00000000" + tail + close +
                "<USER><USERNAME>cid</USERNAME><PASSWORD>00000000" + tail + "Owner" + close +
                "</USERS>\r\n");
}

}  // namespace
