// The mail at a move for a recipient whose mail time is "outstanding",
// decided by asking the auth file server stand-in through the work-list
// look-up.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixedtext.h"
#include "server/entries/entry_state.h"
#include "server/store/auth_file_server.h"
#include "server/store/authgrouprow.h"
#include "server/users/groups.h"
#include "tests/peers/authfileserver/standin.h"
#include "tests/server/entries/engine_fixture.h"
#include "tests/support/hang_guard.h"
#include "tests/support/store_db.h"

namespace {

class EngineOutstanding : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetAuthFileServerTimeouts(orvixtest::kHangGuardMs, orvixtest::kHangGuardMs);
  }
  void TearDown() override {
    SetAuthFileServerTimeouts(0, 0);
    EngineTest::TearDown();
  }
  // Answers the entry at Desk's first state with accept: it moves to
  // state 2, whose recipient is olga.
  std::vector<std::string> MoveToOlga(const std::string &reference) {
    AddEntry(reference, "Desk");
    NewRuns();
    EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, kAlice, 1, 0), 0);
    EXPECT_EQ(StateOf(reference), 2);
    return NewRuns();
  }
};

const std::vector<std::string> kMailed = {"authmail olga@example.invalid"};

TEST_P(EngineOutstanding, OlgaIsMailedOnlyWhenTheEntryIsHerOnlyWork) {
  authFileServer_.AddRecord("olga", WorkListEntry("D-1"));  // the entry itself
  EXPECT_EQ(MoveToOlga("D-1"), kMailed) << Log();
  authFileServer_.AddRecord("olga", WorkListEntry("OTHER"));
  EXPECT_EQ(MoveToOlga("D-2"), std::vector<std::string>{}) << "she has other work";
  EXPECT_EQ(authFileServer_.HandlesOpened(), 1) << "one handle for every decision";
}

TEST_P(EngineOutstanding, NoAnswerMeansNoMail) {
  // Olga's work list is empty, but the first look at it breaks off.
  authFileServer_.SetFault(8, 1, authfileserver::Fault::kCloseBeforeReply);
  EXPECT_EQ(MoveToOlga("D-3"), std::vector<std::string>{}) << "a failed find is no empty list";
  // The next move asks again on a new connection, and olga is free.
  EXPECT_EQ(MoveToOlga("D-4"), kMailed) << Log();
  EXPECT_EQ(authFileServer_.Connections(), 2);

  // Without an auth file server nobody can say.
  NameAuthFileServer(false);
  EXPECT_EQ(MoveToOlga("D-5"), std::vector<std::string>{});
}

// A group whose members all want "outstanding" mail asks once per member;
// when the server stays silent, the move waits for it once, not once per
// member, and nobody is mailed.
TEST_P(EngineOutstanding, ASilentServerIsWaitedForOncePerMove) {
  std::vector<AuthGroupRow> rows(3);
  for (AuthGroupRow &row : rows) {
    PutFixedText(row.groupName, sizeof row.groupName, "Desk");
    PutFixedText(row.userName, sizeof row.userName, "olga");
  }
  ASSERT_EQ(BuildAuthGroups(rows.data(), static_cast<int>(rows.size())), 3);
  authFileServer_.SetFault(2, 1, authfileserver::Fault::kSilent, 3);
  AddEntry("D-6", "Desk");
  NewRuns();
  constexpr int kTimeoutMs = 2000;
  SetAuthFileServerTimeouts(kTimeoutMs, orvixtest::kHangGuardMs);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(SetEntryState("D-6", nullptr, kAlice, 2, 0), 0) << Log();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(StateOf("D-6"), 3);
  EXPECT_EQ(NewRuns(), std::vector<std::string>{}) << "nobody could say olga had no other work";
  // Once per member would be three waits.
  EXPECT_LT(seconds, 2 * kTimeoutMs / 1000.0)
      << "the move waited " << seconds << " s for a silent server";
}

INSTANTIATE_TEST_SUITE_P(Dialects, EngineOutstanding, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
