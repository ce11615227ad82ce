// Users loaded from the login server's user XML (served by the stand-in).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/model/route_model.h"
#include "server/store/authgrouprow.h"
#include "server/users/auth_user.h"
#include "server/users/groups.h"
#include "server/users/rights.h"
#include "server/users/users.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/support/login_standin.h"
#include "tests/support/standin_fixture.h"

namespace {

loginserver::User Raw(const std::string &name, const std::string &xml) {
  loginserver::User u;
  u.name = name;
  u.rawXml = xml;
  return u;
}

// Quorvane("<Level>1</Level>") gives
// "<USERDATA><Live><Quorvane><Level>1</Level></Quorvane></Live></USERDATA>"; Live is the
// environment that LoadUsers and UpdateUserDetails read here.
std::string Quorvane(const std::string &inner, const std::string &env = "Live") {
  return "<USERDATA><" + env + "><Quorvane>" + inner + "</Quorvane></" + env + "></USERDATA>";
}

class UserXml : public StandinTest {
 protected:
  static void ConfigureDefaultUser(const char *name) {
    UsersOptions options;
    options.defaultUser = name;
    SetUsersOptions(options);
  }
  void SetUp() override {
    StandinTest::SetUp();
    engine_.ClearUsers();
    SetUsersOptions(UsersOptions());
    FreeUserList();
    ConnectAsServer();
    ASSERT_EQ(OrvixInternalLogon(AnonymousMarker, AnonymousMarker), 0u);
  }
  void TearDown() override {
    FreeUserList();
    // Resets the options so that a default user set by one test does not carry into the next.
    SetUsersOptions(UsersOptions());
    StandinTest::TearDown();
  }
};

// One expected user per case; a null text field is not checked in the loop, and the long-text case
// is checked after it.
struct OddUser {
  const char *what;
  std::string xml;
  const char *userName, *fullName, *email, *company;
  uint32_t hash, uid;
  int level, admin, mailTime, pco, adUser;
  uint32_t display0, display17;
};

TEST_F(UserXml, OddValuesAreReadAsTheFormatSays) {
  const std::string longName(45, 'N'), longCompany(80, 'C'), longMail(140, 'm');
  std::string display = "1";
  // Builds "1" followed by 18 groups ",%08X" of 0x100*i, so the last word is 0x100*17 = 0x1100,
  // the expected display17.
  for (int i = 0; i < 18; ++i) {
    char group[16];
    snprintf(group, sizeof group, ",%08X", 0x100u * unsigned(i));
    display += group;
  }
  // A user without a pco (or one that reads as 0) gets the next free
  // usage-counter slot once the list is loaded: 1, 2, ... beside plain's 7.
  const OddUser cases[] = {
      {"plain user, names joined with one blank",
       "<USER><USERNAME>plain</USERNAME><PASSWORD>e094446d</PASSWORD><FORENAME>Ann</FORENAME>"
       "<SURNAME>Lee</SURNAME><EMAIL>a@b.c</EMAIL><UID>1F</UID><ADUSER>1</ADUSER>" +
           Quorvane(
               "<CompanyName>Acme</CompanyName><Level>2</Level><Administrator>0</Administrator>"
               "<MailTime>1</MailTime><PCO>7</PCO>") +
           "</USER>",
       "plain", "Ann Lee", "a@b.c", "Acme", 0xE094446D, 0x1F, 2, 0, 1, 7, 1, 0, 0},
      {"long texts are cut to their fields; lower-case element names match",
       "<user><username>" + longName + "</username><forename>" + std::string(70, 'F') +
           "</forename><email>" + longMail + "</email><uid>2</uid>" +
           Quorvane("<companyname>" + longCompany + "</companyname>") + "</user>",
       nullptr, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 1, 0, 0, 0},
      {"numbers that are not plain decimals read as 0; only a surname",
       "<USER><USERNAME>odd</USERNAME><SURNAME>Solo</SURNAME><UID>3</UID>" +
           Quorvane("<Level>12a</Level><Administrator> 1</Administrator><MailTime>-2</MailTime>"
                    "<PCO>+4</PCO>") +
           "</USER>",
       "odd", "Solo", "", "", 0, 3, 0, 0, -2, 2, 0, 0, 0},
      {"display words in hexadecimal, other environments and elements skipped",
       "<USER><USERNAME>disp</USERNAME><UID>4</UID><HOBBY>chess</HOBBY><USERDATA><Test><Quorvane>"
       "<Level>9</Level></Quorvane></Test><Live><Other/><Quorvane><Display>" +
           display + "</Display><Level>3</Level></Quorvane></Live></USERDATA></USER>",
       "disp", "", "", "", 0, 4, 3, 0, 0, 3, 0, 0x0, 0x1100},
      {"a short display text leaves the remaining words 0; escaped text",
       "<USER><USERNAME>a&amp;b</USERNAME><UID>5</UID>" +
           Quorvane("<Display>1,0000000A,B</Display><CompanyName>X &lt;Y&gt;</CompanyName>") +
           "</USER>",
       "a&b", "", "", "X <Y>", 0, 5, 0, 0, 0, 4, 0, 0xA, 0},
      {"an unknown display form leaves every word 0",
       "<USER><USERNAME>bad</USERNAME><UID>6</UID>" + Quorvane("<Display>2,00000001</Display>") +
           "</USER>",
       "bad", "", "", "", 0, 6, 0, 0, 0, 5, 0, 0, 0},
  };
  // Users u0 to u5 are added in case order, and the loop below relies on loading keeping that
  // order (case i at index i).
  int n = 0;
  for (const OddUser &c : cases) engine_.AddUser(Raw("u" + std::to_string(n++), c.xml));
  ASSERT_EQ(LoadUsers(), 0);
  ASSERT_EQ(GetUserCount(), n);
  for (int i = 0; i < n; ++i) {
    const OddUser &c = cases[i];
    const AuthUser &u = GetUserArray()[i];
    SCOPED_TRACE(c.what);
    if (c.userName) {
      EXPECT_STREQ(u.userName, c.userName);
    }
    if (c.fullName) {
      EXPECT_STREQ(u.fullName, c.fullName);
    }
    if (c.email) {
      EXPECT_STREQ(u.email, c.email);
    }
    if (c.company) {
      EXPECT_STREQ(u.companyName, c.company);
    }
    // PASSWORD and UID are read as hexadecimal ("e094446d" becomes 0xE094446D, "1F" becomes 0x1F),
    // while Level, Administrator, MailTime and PCO must be plain decimals: "12a", " 1" and "+4"
    // read as 0, and "-2" stays -2.
    EXPECT_EQ(u.passwordHash, c.hash);
    EXPECT_EQ(u.uid, c.uid);
    EXPECT_EQ(u.level, c.level);
    EXPECT_EQ(u.administrator, c.admin);
    EXPECT_EQ(u.mailTime, c.mailTime);
    // Plain keeps its pco 7; every other user reads as 0 and is given the next free slot in load
    // order, 1 to 5.
    EXPECT_EQ(u.pco, c.pco);
    EXPECT_EQ(u.adUser, c.adUser);
    EXPECT_EQ(u.display[0], c.display0);
    EXPECT_EQ(u.display[17], c.display17);
  }
  const AuthUser &cut = GetUserArray()[1];
  // Over-long texts keep 31, 63, 127 and 63 characters respectively.
  EXPECT_EQ(std::string(cut.userName), std::string(31, 'N'));
  EXPECT_EQ(std::string(cut.fullName), std::string(63, 'F'));
  EXPECT_EQ(strlen(cut.email), 127u);
  EXPECT_EQ(std::string(cut.companyName), std::string(63, 'C'));
  // The disp user sits at index 3; each of its 18 words is 0x100 times its position.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(GetUserArray()[3].display[i], 0x100u * uint32_t(i));
}

// The second user has only a Test environment, so the load stops there with -1; the users before
// it stay and the users after it are never read.
TEST_F(UserXml, UserWithoutServerEnvironmentStopsTheLoadAndLeavesNoTrace) {
  engine_.AddUser(
      Raw("first", "<USER><USERNAME>first</USERNAME><UID>1</UID>" + Quorvane("") + "</USER>"));
  engine_.AddUser(Raw("broken",
                      "<USER><USERNAME>broken</USERNAME><EMAIL>leak@x.y</EMAIL>"
                      "<FORENAME>Leaky</FORENAME><UID>2</UID>" +
                          Quorvane("<Level>4</Level>", "Test") + "</USER>"));
  engine_.AddUser(
      Raw("never", "<USER><USERNAME>never</USERNAME><UID>3</UID>" + Quorvane("") + "</USER>"));
  EXPECT_EQ(LoadUsers(), -1);
  ASSERT_EQ(GetUserCount(), 1);
  EXPECT_STREQ(GetUserArray()[0].userName, "first");
  // A user added later takes the failed user's slot without its fields.
  engine_.AddUser(Raw("newbie", "<USER><USERNAME>newbie</USERNAME><UID>9</UID>" +
                                    Quorvane("<Level>1</Level>") + "</USER>"));
  // The refresh appends newbie at index 1, and its empty email and full name show that broken's
  // partly read fields were not left in that slot.
  EXPECT_EQ(UpdateUserDetails("newbie", "Live"), 0);
  ASSERT_EQ(GetUserCount(), 2);
  EXPECT_STREQ(GetUserArray()[1].userName, "newbie");
  EXPECT_STREQ(GetUserArray()[1].email, "");
  EXPECT_STREQ(GetUserArray()[1].fullName, "");
}

// The 1001st user does not fit: the load reports -1 but keeps the first kUserCapacity users, index
// 999 being user999.
TEST_F(UserXml, ThousandAndOneUsersLoadAThousand) {
  for (int i = 0; i < 1001; ++i) {
    loginserver::User u;
    u.name = "user" + std::to_string(i);
    u.uid = uint32_t(i + 1);
    u.appValues["Live"]["Level"] = "1";
    engine_.AddUser(u);
  }
  EXPECT_EQ(LoadUsers(), -1);
  EXPECT_EQ(GetUserCount(), kUserCapacity);
  EXPECT_STREQ(GetUserArray()[999].userName, "user999");
}

// A reload that cannot parse the list, or cannot reach the login server, leaves the four loaded
// users untouched.
TEST_F(UserXml, FailedReloadKeepsTheLoadedUsers) {
  for (const auto &u : loginserver::DemoUsers()) engine_.AddUser(u);
  ASSERT_EQ(LoadUsers(), 0);
  ASSERT_EQ(GetUserCount(), 4);
  engine_.AddUser(Raw("broken", "<USER><USERNAME>broken"));  // the list no longer parses
  EXPECT_EQ(LoadUsers(), -1);
  EXPECT_EQ(GetUserCount(), 4);
  EXPECT_TRUE(IsKnownUser("alice"));
  standin_.Stop();  // nor when the login server is gone
  EXPECT_EQ(LoadUsers(), -1);
  EXPECT_EQ(GetUserCount(), 4);
}

// Even the first failed load leaves an array, with no users in it, and there is then no default
// user to choose.
TEST_F(UserXml, FirstFailedLoadLeavesAnEmptyList) {
  standin_.Stop();
  EXPECT_EQ(LoadUsers(), -1);
  EXPECT_NE(GetUserArray(), nullptr);
  EXPECT_EQ(GetUserCount(), 0);
  EXPECT_EQ(ChooseDefaultUser(), -1);
}

// Dave copies a demo user but gets his own name, uid, email, mail time 2 and a company name in
// other case. "nobody" is not loaded, so the first administrator becomes the default.
TEST_F(UserXml, LookupsRightsAndDefaultUser) {
  for (const auto &u : loginserver::DemoUsers()) engine_.AddUser(u);
  loginserver::User dave = loginserver::DemoUsers()[2];
  dave.name = "dave";
  dave.uid = 0x105;
  dave.email = "dave@example.invalid";
  dave.appValues["Live"]["CompanyName"] = "acme";  // same company, other case
  dave.appValues["Live"]["MailTime"] = "2";
  engine_.AddUser(dave);
  ConfigureDefaultUser("nobody");
  ASSERT_EQ(LoadUsers(), 0);
  ASSERT_EQ(ChooseDefaultUser(), 0);
  EXPECT_STREQ(GetDefaultUserName(), "admin") << "the first administrator";
  // Name lookups ignore case, and an unknown uid, or 0, finds no user.
  EXPECT_EQ(FindUserIndexByName("ALICE", GetUserArray()), 1);
  EXPECT_EQ(GetUIDByName("Bob"), 0x103u);
  EXPECT_EQ(FindUserByUID(0), nullptr);
  EXPECT_EQ(FindUserByUID(0x999), nullptr);
  EXPECT_EQ(GetUserLevel(0x102), 2);
  EXPECT_EQ(IsAdministrator(0x101), 1);
  EXPECT_STREQ(GetUserFullName("alice"), "Alice Archer");
  EXPECT_STREQ(GetUserFullName(kAutoAcceptRecipient), kAutoAcceptRecipient);
  // Email lookup ignores case; when nothing matches, the user of the given uid is returned.
  EXPECT_EQ(FindUserByEmail(0x103, "DAVE@example.invalid")->uid, 0x105u);
  EXPECT_EQ(FindUserByEmail(0x103, "none@x")->uid, 0x103u);

  struct Right {
    uint32_t uid;
    const char *recipient;
    int may;
  } rights[] = {
      {0x101, "carol", 1},  // administrator
      {0x102, "dave", 1},   // level 2, same company (case ignored)
      {0x102, "carol", 0},  // level 2, other company
      {0x103, "dave", 0},   // level 1: only himself
      {0x103, "bob", 1},       {0x104, "##autoaccept##", 1}, {0x999, "bob", 0},  // unknown user
      {0x102, "nobody", 0},     // unknown recipient
      {0x102, "\\nogroup", 0},  // no such group
  };
  // The comments in the table give the rule behind each expected answer: administrators may act
  // for anyone, level 2 for the same company, level 1 only for itself, and unknown users,
  // recipients or groups get 0.
  for (const Right &r : rights)
    EXPECT_EQ(MayActForRecipient(r.uid, r.recipient), r.may) << r.uid << " for " << r.recipient;
  // A user's own MailTime is returned (dave 2); an address or an unknown name gives 0, and an
  // empty recipient or a group gives 3.
  EXPECT_EQ(GetRecipientMailTime("dave", nullptr), 2);
  EXPECT_EQ(GetRecipientMailTime("x@y.z", nullptr), 0);
  EXPECT_EQ(GetRecipientMailTime("", nullptr), 3);
  EXPECT_EQ(GetRecipientMailTime("\\group", nullptr), 3);
  EXPECT_EQ(GetRecipientMailTime("nobody", nullptr), 0);
}

// No administrator is loaded here: a loaded configured default is kept, and an empty one falls to
// the first user in the list, bob, added first.
TEST_F(UserXml, DefaultUserWithoutAdministratorIsTheFirstUser) {
  auto demo = loginserver::DemoUsers();
  engine_.AddUser(demo[2]);
  engine_.AddUser(demo[1]);
  ConfigureDefaultUser("alice");
  ASSERT_EQ(LoadUsers(), 0);
  ASSERT_EQ(ChooseDefaultUser(), 0);
  EXPECT_STREQ(GetDefaultUserName(), "alice") << "a loaded default user is kept";
  ConfigureDefaultUser("");
  ASSERT_EQ(ChooseDefaultUser(), 0);
  EXPECT_STREQ(GetDefaultUserName(), "bob");
}

TEST_F(UserXml, DisplayPreferencesAreStoredAtTheLoginServer) {
  for (const auto &u : loginserver::DemoUsers()) engine_.AddUser(u);
  ASSERT_EQ(LoadUsers(), 0);
  uint32_t prefs[18];
  // prefs[i] = 0x10*i + 1, so word 17 is 0x111 and word 5 is 0x51, the values checked below.
  for (int i = 0; i < 18; ++i) prefs[i] = 0x10u * uint32_t(i) + 1;
  ASSERT_EQ(SetDisplayPreferences(&GetUserArray()[1], prefs, 0), 0);
  std::string expected = "1";
  for (int i = 0; i < 18; ++i) {
    char g[16];
    snprintf(g, sizeof g, ",%08X", 0x10u * unsigned(i) + 1);
    expected += g;
  }
  EXPECT_EQ(engine_.AppValue("alice", "Live", "Display"), expected);
  EXPECT_EQ(GetUserArray()[1].display[17], 0x111u);
  // A null user with the all-users flag at 0 is refused.
  EXPECT_EQ(SetDisplayPreferences(nullptr, prefs, 0), -1);
  // Read back through a refresh.
  ASSERT_EQ(UpdateUserDetails("alice", "Live"), 0);
  EXPECT_EQ(GetUserArray()[1].display[5], 0x51u);
}

// A null user with the flag set covers every loaded user. The in-memory copies all change, but the
// stores stop at the first failure and return the login server's status, 6.
TEST_F(UserXml, DisplayPreferencesForEveryoneReachEveryLoadedUserEvenWhenAStoreFails) {
  auto demo = loginserver::DemoUsers();
  for (const auto &u : demo) engine_.AddUser(u);
  ASSERT_EQ(LoadUsers(), 0);
  ASSERT_EQ(GetUserCount(), 4);
  // The login server no longer knows the second user: its store fails.
  engine_.ClearUsers();
  engine_.AddUser(demo[0]);
  engine_.AddUser(demo[2]);
  engine_.AddUser(demo[3]);
  uint32_t prefs[18];
  for (int i = 0; i < 18; ++i) prefs[i] = 0xA0000000u + uint32_t(i);
  EXPECT_EQ(SetDisplayPreferences(nullptr, prefs, 1), 6) << "the login server's status";
  for (int u = 0; u < 4; ++u)
    for (int i = 0; i < 18; ++i)
      EXPECT_EQ(GetUserArray()[u].display[i], 0xA0000000u + uint32_t(i)) << "user " << u;
  // Stored in order up to the failing user only.
  EXPECT_EQ(engine_.AppValue(demo[0].name, "Live", "Display").substr(0, 10), "1,A0000000");
  // demo[2] comes after the failing user, so nothing was stored for it.
  EXPECT_EQ(engine_.AppValue(demo[2].name, "Live", "Display"), "");
}

TEST_F(UserXml, GroupsAreRunsOfRowsAndAnswerForTheirMembers) {
  for (const auto &u : loginserver::DemoUsers()) engine_.AddUser(u);
  ASSERT_EQ(LoadUsers(), 0);
  // "Buyers" and "BUYERS" fold into one group, and a row with an empty member still makes a group,
  // so four rows give three groups while the build returns 4.
  AuthGroupRow rows[4] = {
      {"Buyers", "alice"}, {"BUYERS", "carol"}, {"empty", ""}, {"sales", "bob"}};
  ASSERT_EQ(BuildAuthGroups(rows, 4), 4);
  ASSERT_EQ(GetAuthGroupCount(), 3) << "group names compare without regard to case";
  AuthGroup *buyers = FindAuthGroup("buyers");
  ASSERT_NE(buyers, nullptr);
  EXPECT_EQ(buyers->memberCount, 2);
  EXPECT_STREQ(buyers->members[1], "carol");
  // A recipient names a group only with a leading backslash, and the group name then matches
  // without regard to case.
  EXPECT_EQ(GetGroupOfRecipient("buyers"), nullptr) << "a recipient without the backslash";
  EXPECT_EQ(GetGroupOfRecipient("\\Sales"), FindAuthGroup("sales"));
  EXPECT_EQ(MayActForRecipient(0x104, "\\buyers"), 1);
  EXPECT_EQ(MayActForRecipient(0x103, "\\buyers"), 0);
  EXPECT_EQ(MayActForRecipient(0x101, "\\nobody"), 1) << "administrators answer for anyone";
  // Membership is tested by email address, ignoring case.
  EXPECT_EQ(IsGroupMember("CAROL@example.invalid", "\\buyers"), 1);
  EXPECT_EQ(IsGroupMember("bob@example.invalid", "\\buyers"), 0);
  EXPECT_STREQ(GetUserEmailByName("\\buyers", "carol"), "carol@example.invalid");
  EXPECT_EQ(GetRecipientMailTime("\\buyers", "carol"), 0);
  // A null user name finds no email.
  EXPECT_EQ(GetUserEmailByName("\\buyers", nullptr), nullptr);
  // Once the groups are freed, no group can be found.
  FreeAuthGroups();
  EXPECT_EQ(FindAuthGroup("sales"), nullptr);
}

}  // namespace
