// A caller whose user record is gone (removed at the login server while its
// session lives on) signs an entry with an empty name: the handlers never
// read a missing record. Run in process over a socket pair, once per
// database dialect.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/connection/connection.h"
#include "server/handlers/entries.h"
#include "server/handlers/entry_reading.h"
#include "server/handlers/request.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "server/users/users.h"
#include "tests/support/authclient.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

constexpr uint32_t kGoneUid = 0x999;

class GoneUserTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FreeUserList();
    NewConnection();
  }
  // A fresh socket pair for the next request.
  void NewConnection() {
    if (fds_[0] >= 0 && conn_.socket == fds_[0]) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    std::memset(&conn_, 0, sizeof conn_);
    conn_.socket = fds_[0];
  }
  void TearDown() override {
    if (conn_.socket >= 0) close(conn_.socket);
    if (fds_[1] >= 0) close(fds_[1]);
    StoreTest::TearDown();
  }
  // Runs the handler on the items a client sent, then gives every byte of
  // its reply.
  std::string Run(RequestHandler handler, uint32_t id, uint32_t length, const std::string &items) {
    EXPECT_EQ(write(fds_[1], items.data(), items.size()), static_cast<ssize_t>(items.size()));
    handler(RequestContext{&conn_, OrvixMsgHeader{id, length}, 1, kGoneUid, nullptr, nullptr});
    std::string reply;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds_[1], buffer, sizeof buffer)) > 0) reply.append(buffer, size_t(n));
    return reply;
  }

  int fds_[2] = {-1, -1};
  OrvixConnection conn_;
};

TEST_P(GoneUserTest, SignsWithAnEmptyName) {
  StartStore();
  AuthEntry e = MakeEntry("GONE-1");
  ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &e), 0);
  std::string text = "a comment";
  EXPECT_EQ(Run(IPSetAuthComment, 8023, 6, "GONE-1" + orvixtest::U32Bytes(9) + text),
            orvixtest::HeaderBytes(2, 0));
  EXPECT_EQ(db().Text("SELECT comment FROM QUORV WHERE reference = 'GONE-1'"), "a comment");
  EXPECT_EQ(db().Text("SELECT username FROM QUORV WHERE reference = 'GONE-1'"), "");
  EXPECT_EQ(db().Int("SELECT action FROM AUTHHIST WHERE reference = 'GONE-1'"), 8);
}

TEST_P(GoneUserTest, HasNoRights) {
  StartStore();
  AuthEntry e = MakeEntry("GONE-2");
  ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &e), 0);
  std::string move = "GONE-2" + orvixtest::U32Bytes(9) + "Elsewhere" + orvixtest::U32Bytes(1);
  EXPECT_EQ(Run(IPSetAuthRoute, 8011, 6, move), orvixtest::HeaderBytes(6000, 0));
  EXPECT_EQ(db().Text("SELECT routeName FROM QUORV WHERE reference = 'GONE-2'"), "Invoices");
}

TEST_P(GoneUserTest, IsGivenNoList) {
  StartStore();
  AuthEntry e = MakeEntry("GONE-3");
  ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &e), 0);
  for (uint32_t id : {8001u, 8038u}) {
    SCOPED_TRACE(id);
    NewConnection();
    EXPECT_EQ(Run(id == 8001 ? IPGetCurrentAuths : IPGetCompressedCurrentAuths, id, 4700, ""),
              orvixtest::HeaderBytes(4, static_cast<uint32_t>(-5)));
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, GoneUserTest, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
