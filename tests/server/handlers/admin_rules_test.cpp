// The rules file over the wire, end to end with a real database: download,
// its time, the compressed form, and an administrator's upload, which is
// reloaded and mirrored into the tables, or refused whole when it does not
// load. Rules files are built here from their record layouts.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/peers/loginserver/engine.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/server/handlers/admin_server.h"
#include "tests/support/authclient.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

namespace {

using admintest::Accepted;
using admintest::Field;
using admintest::Header;
using admintest::Sz;
using admintest::U32;
using orvixtest::ReadWholeFile;
using orvixtest::WriteWholeFile;

// A record image: zero-filled, with words and texts put at offsets.
struct Image {
  explicit Image(size_t size) : bytes(size, '\0') {}
  Image &Word(size_t offset, uint32_t value) {
    bytes.replace(offset, 4, U32(value));
    return *this;
  }
  Image &Text(size_t offset, const std::string &text) {
    bytes.replace(offset, text.size(), text);
    return *this;
  }
  std::string bytes;
};

// route 296: name 0, stateCount 36, UDN1..8 at 40 + 32 k.
std::string RouteImage(const std::string &name, uint32_t states, const std::string &udn2 = "") {
  return Image(296).Text(0, name).Word(36, states).Text(72, udn2).bytes;
}
// state 136: username 0, actionCount 132.
std::string StateImage(const std::string &user, uint32_t actions) {
  return Image(136).Text(0, user).Word(132, actions).bytes;
}
// action 268: cmd 0, conditionCount 8, params 12.
std::string ActionImage(uint32_t cmd, uint32_t conditions, const std::string &params) {
  return Image(268).Word(0, cmd).Word(8, conditions).Text(12, params).bytes;
}
// condition 272: opType 0, op1 4, comparator 8, isAndJoin 12, op2 16.
std::string ConditionImage(uint32_t opType, uint32_t isAndJoin) {
  return Image(272).Word(0, opType).Word(12, isAndJoin).bytes;
}

std::string OldRules() { return U32(3) + U32(1) + RouteImage("Old", 1) + StateImage("carol", 0); }

// Purchase (bob: GOTO STATE 2 ALWAYS; then the group Buyers) before
// Default (alice, user-data name 2 "Supplier"): not in name order.
std::string NewRules() {
  return U32(3) + U32(2) + RouteImage("Purchase", 2) + StateImage("bob", 1) +
         ActionImage(1, 1, "2") + ConditionImage(4, 1) + StateImage("\\Buyers", 0) +
         RouteImage("Default", 1, "Supplier") + StateImage("alice", 0);
}

// The compressed form of NewRules, routes in name order.
std::string NewRulesCompressed() {
  return U32(3) + U32(2) + Sz("Default") + U32(1) + Sz("") + Sz("Supplier") + std::string(6, '\0') +
         Sz("alice") + U32(0) + Sz("Purchase") + U32(2) + std::string(8, '\0') + Sz("bob") +
         U32(1) + U32(1) + U32(1) + Sz("2") + U32(4) + U32(0) + U32(0) + U32(1) + Sz("") +
         Sz("\\Buyers") + U32(0);
}

void SetModifiedTime(const std::string &path, time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

class AdminRules : public admintest::AdminDatabaseTest {
 protected:
  void BeforeStart() override {
    rules = s.Home() + "authrules.dat";
    // An audit service, its store in a folder of the home, no digester.
    s.standin.Engine().SetAuditServer("127.0.0.1", 4000);
    ASSERT_EQ(mkdir((s.Home() + "appdata").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((s.Home() + "appdata/Talvane").c_str(), 0755), 0);
    s.server.SetEnv("ORVIX_COMMON_APPDATA", s.Home() + "appdata");
    s.server.SetEnv("ORVIX_PROGRAM_FILES", s.Home() + "appdata");
    auditStore = s.Home() + "appdata/Talvane/Tessaly.SQLite";
    WriteWholeFile(rules, OldRules());
    SetModifiedTime(rules, time(nullptr) - 1000);
    ini = "default_route=default\nODBCStoreRules=1\n";
  }

  // An upload: the second header's length is the file's size. No reply.
  std::string Upload(uint32_t who, const std::string &file) {
    return s.Request(who, 8033, 0, Header(8033, uint32_t(file.size())) + file);
  }
  std::vector<std::string> RuleRows() {
    return db->Column(
        "SELECT routeName || '/' || CAST(stateNumber AS varchar(10)) || '/' || assignedTo "
        "FROM AUTHRULES ORDER BY routeName, stateNumber");
  }
  bool RouteExists(const std::string &name) {
    return s.NamedRequest(alice, 8040, name) == Accepted() + Header(2, 1);
  }

  // The audit rows of rule updates.
  std::vector<AuditRow> RulesAudits() {
    std::vector<AuditRow> found;
    for (const AuditRow &row : ReadAuditRows(auditStore))
      if (row.action == 8) found.push_back(row);
    return found;
  }

  std::string rules, auditStore;
};

TEST_P(AdminRules, DownloadTimeAndCompressedForm) {
  std::string old = OldRules();
  EXPECT_EQ(s.Request(alice, 8032, 0), Accepted() + Header(2, uint32_t(old.size())) + old);
  struct stat st;
  ASSERT_EQ(stat(rules.c_str(), &st), 0);
  EXPECT_EQ(s.Request(alice, 8037, 0), Accepted() + Header(2, uint32_t(st.st_mtime)));
  // Built when missing, from the rules in use.
  std::string cmp =
      U32(3) + U32(1) + Sz("Old") + U32(1) + std::string(8, '\0') + Sz("carol") + U32(0);
  EXPECT_EQ(s.Request(alice, 8039, 0), Accepted() + Header(2, uint32_t(cmp.size())) + cmp);
  EXPECT_EQ(ReadWholeFile(rules + ".cmp"), cmp);
  // Without a rules file: {2, 0} and time 0.
  ASSERT_EQ(unlink(rules.c_str()), 0);
  EXPECT_EQ(s.Request(alice, 8032, 0), Accepted() + Header(2, 0));
  EXPECT_EQ(s.Request(alice, 8037, 0), Accepted() + Header(2, 0));
}

// 8039 serves the rules in use: the compressed file is made anew by every
// load, the reload before a request and the load at start-up included.
TEST_P(AdminRules, TheCompressedFormFollowsEveryLoad) {
  const std::string oldCmp =
      U32(3) + U32(1) + Sz("Old") + U32(1) + std::string(8, '\0') + Sz("carol") + U32(0);
  const std::string newCmp = NewRulesCompressed();
  const std::string noRoutes = U32(3) + U32(0);
  EXPECT_EQ(s.Request(alice, 8039, 0), Accepted() + Header(2, uint32_t(oldCmp.size())) + oldCmp);

  // Changed behind the server's back: reloaded before the next request.
  size_t mark = s.Mark();
  WriteWholeFile(rules, NewRules());
  SetModifiedTime(rules, time(nullptr) - 500);
  EXPECT_EQ(s.Request(alice, 8039, 0), Accepted() + Header(2, uint32_t(newCmp.size())) + newCmp);
  EXPECT_NE(s.OutputSince(mark).find("CheckUpdatedRules:Newer rules detected so loading them"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(rules + ".cmp"), newCmp);

  // A reload that fails leaves the server without routes, and so the form.
  mark = s.Mark();
  WriteWholeFile(rules, U32(4) + NewRules().substr(4));
  SetModifiedTime(rules, time(nullptr) - 400);
  EXPECT_EQ(s.Request(alice, 8039, 0),
            Accepted() + Header(2, uint32_t(noRoutes.size())) + noRoutes);
  EXPECT_NE(s.OutputSince(mark).find("Routes and rules file is version 4"), std::string::npos);

  // A start finds the form that an earlier run left beside other rules.
  admintest::AdminServer next;
  WriteWholeFile(next.Home() + "authrules.dat", OldRules());
  WriteWholeFile(next.Home() + "authrules.dat.cmp", newCmp);
  ASSERT_TRUE(next.Start()) << next.Why();
  uint32_t carol = next.Carol();
  ASSERT_NE(carol, 0u);
  EXPECT_EQ(next.Request(carol, 8039, 0), Accepted() + Header(2, uint32_t(oldCmp.size())) + oldCmp);
  EXPECT_EQ(next.Stop(), 0) << next.Why();
}

TEST_P(AdminRules, AnUploadReplacesTheFileTheRoutesAndTheTables) {
  EXPECT_EQ(RuleRows(), (std::vector<std::string>{"Old/1/carol"}));
  EXPECT_TRUE(RouteExists("Old"));
  size_t mark = s.Mark();
  EXPECT_EQ(Upload(admin, NewRules()), Accepted());
  EXPECT_TRUE(RouteExists("purchase")) << s.Why();
  EXPECT_FALSE(RouteExists("Old"));
  EXPECT_EQ(ReadWholeFile(rules), NewRules());
  EXPECT_EQ(RuleRows(),
            (std::vector<std::string>{"Default/1/alice", "Purchase/1/bob", "Purchase/2/\\Buyers"}));
  EXPECT_EQ(db->Text("SELECT udname FROM AUTHUDNAMES WHERE udpos = 2"), "Supplier");
  EXPECT_EQ(db->Column("SELECT name FROM ARM_RULES ORDER BY pos"),
            (std::vector<std::string>{"Default", "Purchase"}));
  EXPECT_EQ(db->Int("SELECT COUNT(*) FROM ARM_CONDITIONS"), 1);
  EXPECT_EQ(ReadWholeFile(rules + ".cmp"), NewRulesCompressed());
  std::string cmp = NewRulesCompressed();
  EXPECT_EQ(s.Request(alice, 8039, 0), Accepted() + Header(2, uint32_t(cmp.size())) + cmp);
  // Loaded once: the requests after it find the time stamp current.
  EXPECT_EQ(s.OutputSince(mark).find("Newer rules detected"), std::string::npos);
  std::vector<AuditRow> audits = RulesAudits();
  ASSERT_EQ(audits.size(), 1u);
  EXPECT_EQ(audits[0].subaction, "RoutingRules");
  EXPECT_NE(audits[0].xml.find("Updated rules"), std::string::npos) << audits[0].xml;
  EXPECT_NE(audits[0].xml.find("admin"), std::string::npos) << audits[0].xml;
  struct stat st;
  EXPECT_NE(stat((rules + ".upload").c_str(), &st), 0) << "no staged file is left behind";
}

TEST_P(AdminRules, AnUploadThatDoesNotLoadLeavesEverythingAsItWas) {
  std::string whole = NewRules();
  const std::string bad[] = {
      whole.substr(0, whole.size() - 100),               // cut short in the last route
      U32(2) + whole.substr(4),                          // another version
      U32(3) + U32(0),                                   // no routes
      U32(3) + U32(0x7FFFFFFF) + RouteImage("Huge", 0),  // more routes than bytes
  };
  for (const std::string &file : bad) {
    size_t mark = s.Mark();
    EXPECT_EQ(Upload(admin, file), Accepted());
    EXPECT_TRUE(RouteExists("Old"));
    EXPECT_FALSE(RouteExists("Purchase"));
    EXPECT_EQ(ReadWholeFile(rules), OldRules());
    EXPECT_EQ(RuleRows(), (std::vector<std::string>{"Old/1/carol"}));
    EXPECT_EQ(db->Column("SELECT name FROM ARM_RULES"), (std::vector<std::string>{"Old"}));
    EXPECT_NE(s.OutputSince(mark).find("does not load"), std::string::npos) << s.OutputSince(mark);
    struct stat st;
    EXPECT_NE(stat((rules + ".upload").c_str(), &st), 0) << "no staged file is left behind";
  }
  EXPECT_TRUE(RulesAudits().empty());
  // Someone who is not an administrator changes nothing either.
  size_t mark = s.Mark();
  EXPECT_EQ(Upload(alice, NewRules()), Accepted());
  EXPECT_TRUE(RouteExists("Old"));
  EXPECT_EQ(ReadWholeFile(rules), OldRules());
  EXPECT_NE(s.OutputSince(mark).find("IPPutRulesFile:Non administrator tried to update rules"),
            std::string::npos);
}

TEST_P(AdminRules, AnEmptyUploadReloadsTheFileAndRewritesTheTables) {
  ASSERT_TRUE(db->Exec("DELETE FROM AUTHRULES"));
  // Changed behind the server's back with the old time: not yet reloaded.
  WriteWholeFile(rules, NewRules());
  SetModifiedTime(rules, time(nullptr) - 1000);
  EXPECT_EQ(Upload(admin, ""), Accepted());
  EXPECT_TRUE(RouteExists("Purchase"));
  EXPECT_EQ(ReadWholeFile(rules), NewRules());
  EXPECT_EQ(RuleRows(),
            (std::vector<std::string>{"Default/1/alice", "Purchase/1/bob", "Purchase/2/\\Buyers"}));
}

TEST_P(AdminRules, ACutUploadChangesNothing) {
  // The client announces the whole file and sends half of it.
  std::string file = NewRules();
  {
    orvixtest::AuthClient c;
    ASSERT_TRUE(c.Connect(s.server.Port()));
    ASSERT_TRUE(c.SendRequest(admin, 8033, 0));
    ASSERT_TRUE(c.SendText(Header(8033, uint32_t(file.size())) + file.substr(0, file.size() / 2)));
    orvixtest::ReplyHeader h{0, 0};
    ASSERT_TRUE(c.ReadHeader(&h));
    EXPECT_EQ(h.code, 2u);
  }
  EXPECT_TRUE(RouteExists("Old"));
  EXPECT_EQ(ReadWholeFile(rules), OldRules());
}

INSTANTIATE_TEST_SUITE_P(Dialects, AdminRules, ::testing::ValuesIn(AvailableStoreDialects()),
                         admintest::DialectName);

}  // namespace
