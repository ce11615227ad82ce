// The ActionedBy line of the spools over the wire: every spool a request
// makes names the user of the request's logon session, whoever else the
// request acts as or for.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/peers/formsengine/records.h"
#include "tests/server/handlers/changing_fixture.h"
#include "tests/support/authclient.h"
#include "tests/support/serverprocess.h"
#include "tests/support/spool_text.h"
#include "tests/support/store_db.h"

namespace {

using Strings = std::vector<std::string>;

class RequestUserSpools : public ChangingServer {
 protected:
  // What NewRuns() tells of the runs since the last call, once every entry
  // record of their spools was checked to name user.
  Strings RunsNaming(const std::string &user) {
    size_t before = runsSeen_;
    Strings jobs = NewRuns();
    std::vector<formsengine::RecordedRun> runs = formsengine::ReadRecordedRuns(EngineRecordDir());
    for (size_t i = before; i < runs.size(); i++) {
      Strings names = orvixtest::ActionedByOfEachEntry(runs[i].spool);
      EXPECT_FALSE(names.empty()) << runs[i].job << ":\n" << runs[i].spool;
      EXPECT_EQ(names, Strings(names.size(), user)) << runs[i].job << ":\n" << runs[i].spool;
    }
    return jobs;
  }
  std::string WithReference(const std::string &user, uint32_t id, const std::string &reference,
                            const std::string &items = "") {
    return Ask(user, id, static_cast<uint32_t>(reference.size()), reference + items);
  }
  static std::string Done() { return Ok() + H(2, 0); }
};

// The mail of an add, an answer and a reminder; the completed forms; the
// mail after an auto-accept state answered at an add, at a route change
// and after a rule's route change; a validation, the allowed routes, a
// deletion and a clearing. An administrator answering as the user an
// address names (UseEmailForName) is named, not that user; a session
// logged on under another spelling is named as the user's record spells
// it.
TEST_P(RequestUserSpools, EverySpoolNamesTheUserOfTheRequestsLogon) {
  StartServer("AllowDelete=1\nUseEmailForName=1\n");
  for (const char *definition : {"authok.def", "authfail.def", "validatedata.def",
                                 "allowedRoutes.def", "authdelete.def", "authhistory.def"})
    PutHomeFile(definition);
  SetEngineControl("[validatedata]\ntag=VALID:1\\n\n[allowedRoutes]\ntag=Approval\\n\n");
  ids_["ALICE"] = orvixtest::LogOnOverWire(server_.Port(), "ALICE", "alice123");
  ASSERT_NE(ids_["ALICE"], 0u);

  ASSERT_EQ(Add(Entry("AB-1"), "carol"), "AB-1");
  EXPECT_EQ(RunsNaming("carol"), Strings{"authmail alice@example.invalid"});
  EXPECT_EQ(WithReference("alice", 8002, "AB-1", U(1) + U(0)), Done() + H(2, 0));
  EXPECT_EQ(RunsNaming("alice"), Strings{"authmail bob@example.invalid"});
  EXPECT_EQ(WithReference("carol", 8004, "AB-1"), Done());
  EXPECT_EQ(RunsNaming("carol"), Strings{"authmail bob@example.invalid"});
  EXPECT_EQ(WithReference("admin", 8015, "AB-1", U(1) + U(0) + Counted("bob@example.invalid")),
            Done() + H(2, 0));
  EXPECT_EQ(TextOf("AB-1", "username"), "bob") << "the administrator answered as bob";
  EXPECT_EQ(RunsNaming("admin"), Strings{"authok"});

  ASSERT_EQ(Add(Entry("AB-2"), "carol"), "AB-2");
  RunsNaming("carol");
  EXPECT_EQ(WithReference("ALICE", 8002, "AB-2", U(2) + U(0)), Done() + H(2, 0));
  EXPECT_EQ(RunsNaming("alice"), Strings{"authfail"});

  ASSERT_EQ(Add(Entry("AU-1", "Auto"), "alice"), "AU-1");
  EXPECT_EQ(RunsNaming("alice"), Strings{"authmail carol@example.invalid"});
  ASSERT_EQ(Add(Entry("AB-3"), "carol"), "AB-3");
  RunsNaming("carol");
  EXPECT_EQ(WithReference("admin", 8011, "AB-3", Counted("Auto") + U(1)), Done());
  EXPECT_EQ(RunsNaming("admin"), Strings{"authmail carol@example.invalid"});
  ASSERT_EQ(Add(Entry("RL-1", "Relay"), "carol"), "RL-1");
  RunsNaming("carol");
  EXPECT_EQ(WithReference("admin", 8015, "RL-1", U(1) + U(0) + Counted("alice@example.invalid")),
            Done() + H(2, 0));
  EXPECT_EQ(TextOf("RL-1", "routeName"), "Auto");
  EXPECT_EQ(TextOf("RL-1", "username"), "alice") << "the administrator answered as alice";
  EXPECT_EQ(RunsNaming("admin"), Strings{"authmail carol@example.invalid"});

  const std::string texts("u1\0u2\0u3\0u4\0u5\0u6\0u7\0u8\0", 24);
  EXPECT_EQ(WithReference("bob", 8022, "AB-3", Counted(texts)), Done());
  EXPECT_EQ(RunsNaming("bob"), Strings{"validatedata"});
  EXPECT_EQ(WithReference("bob", 8062, "AB-3"), Ok() + H(2, 10) + std::string("Approval\n", 10));
  EXPECT_EQ(RunsNaming("bob"), Strings{"allowedRoutes"});
  EXPECT_EQ(WithReference("admin", 8014, "AB-3"), Done());
  EXPECT_EQ(RunsNaming("admin"), Strings{"authdelete"});

  // Every history row of AB-1 and AB-2 goes into the clearing's record.
  EXPECT_EQ(Ask("admin", 8025, 2000000000u), Done());
  EXPECT_EQ(Count("QUORV", "AB-1") + Count("QUORV", "AB-2"), 0);
  EXPECT_EQ(RunsNaming("admin"), Strings{"authhistory"});
}

INSTANTIATE_TEST_SUITE_P(Dialects, RequestUserSpools, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
