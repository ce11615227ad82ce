// The administration requests end to end: the user list, preferences and
// their store at the login server, the server information, the archive
// logon, client messages, green values and mail to the administrator.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/peers/loginserver/engine.h"
#include "tests/server/handlers/admin_server.h"
#include "tests/support/authclient.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"

namespace {

using admintest::Accepted;
using admintest::Header;
using admintest::Scrambled;
using admintest::Sz;
using admintest::U32;
using admintest::WordAt;

// The text of a fixed field of a record.
std::string TextAt(const std::string &bytes, size_t offset, size_t width) {
  std::string field = bytes.substr(offset, width);
  return field.substr(0, field.find('\0'));
}

// A DisplayPreferences block: u32 76, then the 18 words.
std::string PreferencesBlock(const std::vector<uint32_t> &words) {
  std::string block = U32(76);
  for (uint32_t w : words) block += U32(w);
  return block;
}

// The login server's form of the words: "1" and ",%08X" for each.
std::string DisplayText(const std::vector<uint32_t> &words) {
  std::string text = "1";
  char group[16];
  for (uint32_t w : words) {
    snprintf(group, sizeof group, ",%08X", w);
    text += group;
  }
  return text;
}

std::vector<uint32_t> Words(uint32_t first) {
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 18; ++i) words.push_back(first + i);
  return words;
}

class AdminRequests : public admintest::AdminServerTest {
 protected:
  loginserver::Engine &LoginServer() { return s.standin.Engine(); }
};

TEST_F(AdminRequests, UserListIsReloadedForTheAdministratorAndOwnRecordForOthers) {
  uint32_t admin = s.Admin(), bob = s.Logon("bob", "bob123");
  ASSERT_NE(admin, 0u);
  ASSERT_NE(bob, 0u);
  // A user the login server got after the start is in the administrator's
  // list: the list is fetched again.
  loginserver::User dave;
  dave.name = "dave";
  dave.uid = 0x105;
  dave.appValues["Live"]["Level"] = "3";
  LoginServer().AddUser(dave);
  std::string reply = s.Request(admin, 8017, 572);
  ASSERT_EQ(reply.size(), 16u + 5 * 572) << reply.size();
  EXPECT_EQ(reply.substr(0, 16), Accepted() + Header(2, 5));
  std::vector<std::string> names;
  for (size_t r = 0; r < 5; ++r) names.push_back(TextAt(reply, 16 + r * 572, 32));
  EXPECT_EQ(names, (std::vector<std::string>{"admin", "alice", "bob", "carol", "dave"}));
  // The record at its offsets: name 0, full name 36, e-mail 100, company
  // 228, level 292, administrator 296, uid 304.
  std::string own = s.Request(bob, 8017, 572);
  ASSERT_EQ(own.size(), 16u + 572);
  EXPECT_EQ(own.substr(0, 16), Accepted() + Header(2, 1));
  std::string rec = own.substr(16);
  EXPECT_EQ(TextAt(rec, 0, 32), "bob");
  EXPECT_EQ(TextAt(rec, 36, 64), "Bob Baker");
  EXPECT_EQ(TextAt(rec, 100, 128), "bob@example.invalid");
  EXPECT_EQ(TextAt(rec, 228, 64), "Acme");
  EXPECT_EQ(WordAt(rec, 292), 1u);
  EXPECT_EQ(WordAt(rec, 296), 0u);
  EXPECT_EQ(WordAt(rec, 304), 0x103u);
  EXPECT_EQ(WordAt(rec, 32), loginserver::StandinPasswordHash("bob123"));
  EXPECT_EQ(s.Request(bob, 8017, 571), Accepted() + Header(4, uint32_t(-1)));
  // The administrator's own request still knows him after the reload.
  EXPECT_EQ(s.Request(admin, 8021, 0), Accepted() + Header(2, 1));
}

TEST_F(AdminRequests, UsersAreNeverAddedChangedOrDeletedHere) {
  uint32_t admin = s.Admin(), alice = s.Alice();
  std::string record(572, '\0');
  record.replace(0, 3, "zed");
  for (uint32_t who : {admin, alice}) {
    EXPECT_EQ(s.Request(who, 8018, 572, record), Accepted() + Header(6000, 0));
    EXPECT_EQ(s.Request(who, 8018, 100, record), Accepted() + Header(4, uint32_t(-1)));
    EXPECT_EQ(s.Request(who, 8019, 5, "alice"), Accepted() + Header(6000, 0));
  }
  EXPECT_EQ(s.Request(admin, 8020, 572, record), Accepted() + Header(6000, 0));
  EXPECT_EQ(s.Request(admin, 8020, 100, record), Accepted() + Header(4, uint32_t(-1)));
  // A plain user's update is refused before its length is looked at.
  EXPECT_EQ(s.Request(alice, 8020, 100), Accepted() + Header(6000, 0));
  EXPECT_EQ(s.Request(admin, 8017, 572).substr(8, 8), Header(2, 4));
  EXPECT_NE(s.Alice(), 0u) << "alice was not deleted";
}

TEST_F(AdminRequests, PreferencesRoundTripAndReachTheLoginServer) {
  uint32_t alice = s.Alice(), bob = s.Logon("bob", "bob123"), admin = s.Admin();
  const std::vector<uint32_t> zero(18, 0);
  EXPECT_EQ(s.Request(alice, 8043, 0), Accepted() + Header(2, 76) + PreferencesBlock(zero));

  std::vector<uint32_t> mine = Words(0xA0000001);
  EXPECT_EQ(s.Request(alice, 8044, 76, PreferencesBlock(mine)), Accepted() + Header(2, 0));
  EXPECT_EQ(s.Request(alice, 8043, 0), Accepted() + Header(2, 76) + PreferencesBlock(mine));
  EXPECT_EQ(LoginServer().AppValue("alice", "Live", "Display"), DisplayText(mine));

  // The top bit from a plain user changes only the caller.
  std::vector<uint32_t> again = Words(0x10);
  EXPECT_EQ(s.Request(alice, 8044, 0x80000000u | 76, PreferencesBlock(again)),
            Accepted() + Header(2, 0));
  EXPECT_EQ(LoginServer().AppValue("alice", "Live", "Display"), DisplayText(again));
  EXPECT_EQ(LoginServer().AppValue("bob", "Live", "Display"), "");
  EXPECT_EQ(s.Request(bob, 8043, 0), Accepted() + Header(2, 76) + PreferencesBlock(zero));

  // From the administrator it stores them for every user.
  std::vector<uint32_t> all = Words(0x7700);
  EXPECT_EQ(s.Request(admin, 8044, 0x80000000u | 76, PreferencesBlock(all)),
            Accepted() + Header(2, 0));
  for (const char *user : {"admin", "alice", "bob", "carol"})
    EXPECT_EQ(LoginServer().AppValue(user, "Live", "Display"), DisplayText(all)) << user;
  EXPECT_EQ(s.Request(bob, 8043, 0), Accepted() + Header(2, 76) + PreferencesBlock(all));

  // A short block leaves the missing words 0; a longer one is read whole
  // and only its first 76 bytes count.
  std::string shortBlock = PreferencesBlock(Words(5)).substr(0, 12);
  EXPECT_EQ(s.Request(bob, 8044, 12, shortBlock), Accepted() + Header(2, 0));
  std::vector<uint32_t> two(18, 0);
  two[0] = 5;
  two[1] = 6;
  EXPECT_EQ(s.Request(bob, 8043, 0), Accepted() + Header(2, 76) + PreferencesBlock(two));
  std::string longBlock = PreferencesBlock(Words(9)) + std::string(100, '\xFF');
  EXPECT_EQ(s.Request(bob, 8044, 176, longBlock), Accepted() + Header(2, 0));
  EXPECT_EQ(s.Request(bob, 8043, 0), Accepted() + Header(2, 76) + PreferencesBlock(Words(9)));
  // An announced length beyond any block is refused before reading.
  EXPECT_EQ(s.Request(bob, 8044, 0x7FFFFFFF), Accepted() + Header(4, 0));
}

TEST_F(AdminRequests, APreferencesStoreTheLoginServerRefusesIsAFailure) {
  uint32_t alice = s.Alice();
  loginserver::Faults f;
  f.overrideReplyOnce = true;
  f.overrideItems = {loginserver::Item::MakeInt(loginserver::kStatusUserNotFound)};
  LoginServer().SetFaults(f);
  EXPECT_EQ(s.Request(alice, 8044, 76, PreferencesBlock(Words(1))), Accepted() + Header(4, 0));
  EXPECT_NE(s.Output().find("Error setting display preferences for user alice"), std::string::npos);
}

TEST_F(AdminRequests, ServerInformationText) {
  std::string text =
      "Server Version R4.6 Build 003.000\r\nHome Directory: " + s.Home() + "\r\nPlendra Location: ";
  EXPECT_EQ(s.Request(s.Alice(), 8030, 0),
            Accepted() + Header(2, uint32_t(text.size() + 1)) + Sz(text));
}

TEST_F(AdminRequests, ClientMessagesCannotForgeLogLines) {
  uint32_t alice = s.Alice();
  size_t mark = s.Mark();
  EXPECT_EQ(s.Request(alice, 8031, 27, "hello\r\nUser admin logged on"), Accepted());
  // The next reply comes after the message was logged.
  EXPECT_EQ(s.Request(alice, 8021, 0), Accepted() + Header(2, 0));
  std::string out = s.OutputSince(mark);
  EXPECT_NE(out.find("##CLIENT MESSAGE##  hello  User admin logged on"), std::string::npos) << out;
  EXPECT_EQ(out.find("\nUser admin logged on"), std::string::npos) << out;
}

TEST_F(AdminRequests, GreenValuesGoToTheLoginServerAfterTheConnectionCloses) {
  uint32_t alice = s.Alice();
  LoginServer().ClearRecords();
  EXPECT_EQ(s.Request(alice, 8057, 0, U32(7) + U32(0x12345678)), Accepted());
  EXPECT_EQ(s.Request(alice, 8021, 0), Accepted() + Header(2, 0));
  std::vector<loginserver::RequestRecord> green;
  for (const auto &r : LoginServer().Records())
    if (r.command == loginserver::kIncrementGreenDataValueCmd) green.push_back(r);
  ASSERT_EQ(green.size(), 1u);
  ASSERT_EQ(green[0].args.size(), 4u);
  EXPECT_EQ(green[0].args[0].value, 3u);
  EXPECT_EQ(green[0].args[1].value, 7u);
  EXPECT_EQ(green[0].args[2].value, 0x12345678u);
  EXPECT_EQ(green[0].args[3].Text(), "Live");
  // A client that sends one value only and ends its request there gets
  // nothing sent on its behalf; the server sees the cut at once.
  LoginServer().ClearRecords();
  size_t mark = s.Mark();
  orvixtest::Exchange cut =
      orvixtest::SendAndHalfClose(s.server.Port(), U32(alice) + Header(8057, 0) + U32(7));
  EXPECT_EQ(cut.reply, Accepted());
  EXPECT_TRUE(cut.closed);
  EXPECT_EQ(s.Request(alice, 8021, 0), Accepted() + Header(2, 0));
  for (const auto &r : LoginServer().Records())
    EXPECT_NE(r.command, loginserver::kIncrementGreenDataValueCmd);
  EXPECT_NE(s.OutputSince(mark).find("IPIncGreenValues:Error getting values from client"),
            std::string::npos);
}

// 1000 little-endian counts, all 0 but the given slots (1-based).
std::string CountBlock(const std::vector<std::pair<int, uint32_t>> &slots) {
  std::string block(4000, '\0');
  for (const auto &slot : slots) block.replace(size_t(slot.first - 1) * 4, 4, U32(slot.second));
  return block;
}

class UsageData : public AdminRequests {
 protected:
  void BeforeStart() override {
    // upc.dat: version 1, today's start (local midnight; TZ=UTC), 1000
    // counts. upchist.dat: version 1, then the days, newest first.
    time_t now = time(nullptr);
    today = CountBlock({{1, 5}, {3, 7}});
    yesterday = CountBlock({{1, 1}, {1000, 9}});
    before = CountBlock({{2, 2}});
    orvixtest::WriteWholeFile(s.Home() + "upc.dat",
                              U32(1) + U32(uint32_t(now - now % 86400)) + today);
    orvixtest::WriteWholeFile(s.Home() + "upchist.dat", U32(1) + yesterday + before);
  }
  std::string today, yesterday, before;
};

TEST_F(UsageData, TodayThenTheStoredDaysNewestFirst) {
  EXPECT_EQ(s.Request(s.Admin(), 8045, 0),
            Accepted() + Header(2, 3) + U32(1000) + today + yesterday + before);
  EXPECT_EQ(s.Request(s.Alice(), 8045, 0), Accepted() + Header(6000, 0));
  // A history that is not whole days is set aside: today's counts are
  // still sent.
  std::string cut = U32(1) + yesterday + "half";
  orvixtest::WriteWholeFile(s.Home() + "upchist.dat", cut);
  EXPECT_EQ(s.Request(s.Admin(), 8045, 0), Accepted() + Header(2, 1) + U32(1000) + today);
  EXPECT_EQ(orvixtest::ReadWholeFile(s.Home() + "upchist.dat.bad"), cut);
  // More than 28 stored days are sent as the newest 28.
  std::string days = U32(1), expected = today;
  for (int d = 1; d <= 30; ++d) {
    std::string block = CountBlock({{d, uint32_t(d)}});
    days += block;
    if (d <= 28) expected += block;
  }
  orvixtest::WriteWholeFile(s.Home() + "upchist.dat", days);
  EXPECT_EQ(s.Request(s.Admin(), 8045, 0), Accepted() + Header(2, 29) + U32(1000) + expected);
}

class ArchiveLogon : public AdminRequests {
 protected:
  void BeforeStart() override {
    // "B64:" of "s3cret!" and a plain text: both decoded before sending.
    ini = "ArchiveUserName=PLAIN:archivist\nArchivePassword=B64:czNjcmV0IQ==\nPWSecurityLevel=4\n";
  }
};

TEST_F(ArchiveLogon, NameAndPasswordEachScrambledFromTheSeed) {
  // The keystream of seed 83 begins 29 14 0A 05 02 01 80 C0 60 30: each
  // item starts it afresh.
  const std::string key = "\x29\x14\x0A\x05\x02\x01\x80\xC0\x60\x30";
  std::string name = Sz("archivist"), password = Sz("s3cret!");
  std::string expectName = name, expectPassword = password;
  for (size_t i = 0; i < name.size(); ++i) expectName[i] = char(name[i] ^ key[i]);
  for (size_t i = 0; i < password.size(); ++i) expectPassword[i] = char(password[i] ^ key[i]);
  EXPECT_EQ(Scrambled(name, 83), expectName);
  EXPECT_EQ(s.Request(s.Carol(), 8051, 0),
            Accepted() + Header(2, 10) + expectName + U32(8) + expectPassword);
  EXPECT_EQ(s.Request(s.Carol(), 8056, 0), Accepted() + Header(2, 4));
  // Neither secret is ever logged.
  EXPECT_EQ(s.Output().find("s3cret!"), std::string::npos);
}

class AdministratorMail : public AdminRequests {
 protected:
  void BeforeStart() override {
    records = s.Home() + "runs";
    s.server.SetEnv("FORMSENGINE_RECORD_DIR", records);
    ini = "administrator=root@example.invalid\n";
    args = {FORMSENGINE_STANDIN_BIN};
  }
  std::string records;
};

TEST_F(AdministratorMail, SubjectAndBodyReachTheMailJob) {
  std::string body = "line one\nline two";
  EXPECT_EQ(s.Request(s.Alice(), 8024, 7, "Trouble" + U32(uint32_t(body.size())) + body),
            Accepted() + Header(2, 0));
  std::string spool = orvixtest::ReadWholeFile(records + "/0001-adminmail.spool");
  EXPECT_NE(spool.find("root@example.invalid"), std::string::npos) << spool;
  EXPECT_NE(spool.find("Trouble"), std::string::npos) << spool;
  EXPECT_NE(spool.find("line two"), std::string::npos) << spool;
  // A body length beyond any mail is refused before anything is made.
  EXPECT_EQ(s.Request(s.Alice(), 8024, 1, "x" + U32(0xFFFFFFF0)),
            Accepted() + Header(4, uint32_t(-1)));
}

}  // namespace
