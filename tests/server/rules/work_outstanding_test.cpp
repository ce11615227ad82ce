// The mail decision for "outstanding" recipients: whether the recipient of
// an entry's state has other work in the auth file server's work list.
#include "server/rules/work_outstanding.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/route_builders.h"
#include "server/store/auth_file_server.h"
#include "tests/peers/authfileserver/standin.h"
#include "tests/support/entry_image.h"
#include "tests/support/hang_guard.h"
#include "tests/support/log_capture.h"

namespace {

using authfileserver::Fault;

std::string Image(const std::string &reference) {
  orvixtest::EntryFields f;
  f.routeName = "Approval";
  f.reference = reference;
  return orvixtest::EntryImage(f);
}

AuthEntry Entry(const char *reference, int state = 1) {
  AuthEntry e;
  std::memset(&e, 0, sizeof e);
  std::strcpy(e.routeName, "Approval");
  e.routeVersion = 1;
  e.stateNumber = state;
  std::strcpy(e.reference, reference);
  return e;
}

class WorkOutstandingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeRouteList();
    Route *route = AddRoute("Approval");
    ASSERT_NE(route, nullptr);
    ASSERT_NE(AddRouteState(route, "alice"), nullptr);
    ASSERT_NE(AddRouteState(route, "bob"), nullptr);
    SetAuthFileServerTimeouts(orvixtest::kHangGuardMs, orvixtest::kHangGuardMs);
  }
  void TearDown() override {
    SetAuthFileServer("", kDefaultAuthFileServerPort);
    SetAuthFileServerTimeouts(0, 0);
    standin_.Stop();
    FreeRouteList();
  }
  void Serve() {
    uint16_t port = standin_.Start();
    ASSERT_NE(port, 0);
    SetAuthFileServer("127.0.0.1", std::to_string(port).c_str());
  }

  authfileserver::Standin standin_;
  LogCapture log_;
};

TEST_F(WorkOutstandingTest, OnlyAnotherReferenceCountsAsWork) {
  standin_.AddRecord("alice", Image("inv-1"));  // the entry itself, in other case
  standin_.AddRecord("bob", Image("INV-2"));
  standin_.AddRecord("bob", Image("INV-1"));
  Serve();
  AuthEntry first = Entry("INV-1", 1);
  AuthEntry second = Entry("INV-1", 2);
  EXPECT_EQ(WorkOutstanding(&first, 0), 0) << log_.Text();
  EXPECT_EQ(WorkOutstanding(&second, 0), 1);
  AuthEntry nobody = Entry("INV-1", 3);
  EXPECT_EQ(WorkOutstanding(&nobody, 0), -3) << "no such state";
  EXPECT_NE(log_.Text().find("WorkOutstanding:Unable get recipient name from state"),
            std::string::npos);
  EXPECT_EQ(WorkOutstanding(nullptr, 0), -1);
}

TEST_F(WorkOutstandingTest, AskingManyTimesOpensOneHandleAndLeavesItsPlace) {
  standin_.AddRecord("bob", Image("INV-2"));
  Serve();
  AuthEntry entry = Entry("INV-1", 2);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(WorkOutstanding(&entry, 0), 1) << i;
  EXPECT_EQ(standin_.HandlesOpened(), 1) << "no handle left behind per decision";
  EXPECT_EQ(standin_.Connections(), 1);
  // Each walk is bracketed by a tell and a seek back to where it began.
  auto requests = standin_.Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[1].command, 16u);
  EXPECT_EQ(requests[2].command, 8u);
  EXPECT_EQ(requests[2].text, "bob");
  EXPECT_EQ(requests[3].command, 15u);
  EXPECT_EQ(requests[3].words, (std::vector<uint32_t>{requests[1].words[0], 4, 0}));
}

// A find that fails says nothing about the work list: the answer is a
// failure (no mail), never "nothing outstanding" (mail).
TEST_F(WorkOutstandingTest, AFailedFindIsAFailureNotAnEmptyList) {
  standin_.AddRecord("bob", Image("INV-1"));
  standin_.AddRecord("bob", Image("INV-7"));
  standin_.SetFault(9, 1, Fault::kCloseBeforeReply);
  Serve();
  AuthEntry entry = Entry("INV-1", 2);
  EXPECT_LT(WorkOutstanding(&entry, 0), 0);
  // The next decision runs on a new connection with a new handle.
  EXPECT_EQ(WorkOutstanding(&entry, 0), 1) << log_.Text();
  EXPECT_EQ(standin_.Connections(), 2);
  EXPECT_EQ(standin_.HandlesOpened(), 2);
}

// A handle belongs to the connection that opened it. When the server drops
// the connection and another command makes a new one, the next decision
// opens a new handle; the old one would be unknown there (its seek fails)
// on every decision from then on.
TEST_F(WorkOutstandingTest, AfterTheServerDroppedTheConnectionANewHandleIsOpened) {
  standin_.AddRecord("bob", Image("INV-2"));
  Serve();
  AuthEntry entry = Entry("INV-1", 2);
  ASSERT_EQ(WorkOutstanding(&entry, 0), 1) << log_.Text();
  uint16_t port = standin_.Port();
  standin_.Stop();
  ASSERT_EQ(standin_.Start(port), port);
  EXPECT_EQ(LockAFS(), 0);  // notices the drop and connects again
  EXPECT_EQ(UnlockAFS(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WorkOutstanding(&entry, 0), 1) << i << log_.Text();
  EXPECT_EQ(standin_.Connections(), 2);
  EXPECT_EQ(standin_.HandlesOpened(), 2);
}

TEST_F(WorkOutstandingTest, WithoutAServerThereIsNoHandle) {
  SetAuthFileServer("", kDefaultAuthFileServerPort);
  AuthEntry entry = Entry("INV-1", 2);
  EXPECT_EQ(WorkOutstanding(&entry, 0), -4);
  EXPECT_NE(log_.Text().find("RemoteOpenCurrentAuthDB:Socket not setup"), std::string::npos);
}

}  // namespace
