// Clearing completed entries as a request, end to end with a real database
// and the auth file server stand-in, which is locked around the clearing.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/peers/authfileserver/standin.h"
#include "tests/server/handlers/admin_server.h"
#include "tests/support/hang_guard.h"
#include "tests/support/store_db.h"

namespace {

using admintest::Accepted;
using admintest::Header;

class AdminClear : public admintest::AdminDatabaseTest {
 protected:
  void BeforeStart() override {
    uint16_t afsPort = fileServer.Start();
    ASSERT_NE(afsPort, 0);
    ini = "AFSNAME=127.0.0.1\nAFSPORT=" + std::to_string(afsPort) + "\n";
  }
  void SetUp() override {
    AdminDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Completed at 100 and at 5000 (accepted, failed), and still open.
    for (const char *row :
         {"'Done', 1024, 100", "'Failed', 2048, 100", "'Later', 1024, 5000", "'Open', 1, 100"})
      ASSERT_TRUE(db->Exec(
          std::string(
              "INSERT INTO QUORV(routeName, reference, stateNumber, entryTime) VALUES('R', ") +
          row + ")"))
          << db->lastError();
  }
  void TearDown() override {
    AdminDatabaseTest::TearDown();
    fileServer.Stop();
  }
  std::vector<std::string> Left() {
    return db->Column("SELECT reference FROM QUORV ORDER BY reference");
  }

  authfileserver::Standin fileServer;
};

TEST_P(AdminClear, TheAdministratorClearsUpToTheCutOffWithTheFileServerLocked) {
  EXPECT_EQ(s.Request(alice, 8025, 1000), Accepted() + Header(6000, 0));
  EXPECT_EQ(Left(), (std::vector<std::string>{"Done", "Failed", "Later", "Open"}));
  EXPECT_TRUE(fileServer.Requests().empty());
  EXPECT_NE(s.Output().find("A user without administrator priviledge tried to clear the "
                            "completed entries"),
            std::string::npos);

  EXPECT_EQ(s.Request(admin, 8025, 1000), Accepted() + Header(2, 0));
  EXPECT_EQ(Left(), (std::vector<std::string>{"Later", "Open"}));
  // The unlock follows the reply: wait for it to come in.
  std::vector<uint32_t> commands;
  for (int i = 0; i < orvixtest::kHangGuardMs / 10 && commands.size() < 2; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    commands.clear();
    for (const auto &r : fileServer.Requests()) commands.push_back(r.command);
  }
  EXPECT_EQ(commands, (std::vector<uint32_t>{18, 19}));
  EXPECT_EQ(fileServer.LockDepth(), 0);
  // Nothing left to clear is done as well.
  EXPECT_EQ(s.Request(admin, 8025, 1000), Accepted() + Header(2, 0));
}

INSTANTIATE_TEST_SUITE_P(Dialects, AdminClear, ::testing::ValuesIn(AvailableStoreDialects()),
                         admintest::DialectName);

}  // namespace
