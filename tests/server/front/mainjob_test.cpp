// The real server program as the main job runs it: against the login-server
// stand-in, with its entry store in a SQLite file in its home directory.
#include <cstdint>
#include <string>

#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/authclient.h"
#include "tests/support/hang_guard.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"

namespace {

using orvixtest::HeaderBytes;
using orvixtest::RoundTrip;
using orvixtest::U32Bytes;

TEST(MainJobTest, ServesAndStopsCleanly) {
  orvixtest::LoginStandin loginServer;
  uint16_t loginPort = loginServer.Start();
  ASSERT_NE(loginPort, 0);

  orvixtest::ServerProcess server;
  server.SetIni(orvixtest::LoginServerIni(
      loginPort, "Driver=SQLite3;Database=" + server.Home() + "quorv.sqlite"));
  ASSERT_TRUE(server.Start(ORVIX_SERVER_BIN)) << server.Stdout() << server.Stderr();

  EXPECT_EQ(RoundTrip(server.Port(), 0, 1, 0), HeaderBytes(274, 0));
  EXPECT_EQ(RoundTrip(server.Port(), 0, 6007, 0), U32Bytes(5) + std::string("Live", 5));
  EXPECT_TRUE(server.WaitForOutput("Finished processing message, took approx "));
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();
  const int took = orvixtest::SecondsAfter(server.Stdout() + server.Stderr(),
                                           "Finished processing message, took approx ");
  EXPECT_GE(took, 0);
  EXPECT_LE(took, orvixtest::kLoadMarginMs / 1000);
  loginServer.Stop();
}

}  // namespace
