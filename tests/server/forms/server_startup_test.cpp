// The server program says once at start-up that mail is off when it has no
// forms-engine location, and not when it has one.
#include <cstdint>
#include <string>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"

namespace {

// Counts the occurrences of part in text, overlapping ones included, because each search restarts
// one character after the last match: "aaa" holds "aa" twice, at 0 and at 1.
size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Starts a login service, then the server binary against it with an SQLite database in the
// server's home, and stops the server with SIGTERM, expecting status 0. Its stdout and stderr are
// gathered into output; a failing ASSERT returns before that, which leaves output empty.
void StartAndStop(const std::vector<std::string> &extra, std::string *output) {
  orvixtest::LoginStandin loginServer;
  uint16_t loginPort = loginServer.Start();
  ASSERT_NE(loginPort, 0);
  orvixtest::ServerProcess server;
  server.SetIni(orvixtest::LoginServerIni(loginPort,
                                          "Driver=SQLite3;Database=" + server.Home() + "q.sqlite"));
  server.SetExtraArgs(extra);
  ASSERT_TRUE(server.Start(ORVIX_SERVER_BIN)) << server.Stdout() << server.Stderr();
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();
  *output = server.Stdout() + server.Stderr();
  loginServer.Stop();
}

TEST(FormsServerStartup, MailOffIsLoggedOnceWithoutALocation) {
  std::string output;
  StartAndStop({}, &output);
  EXPECT_EQ(Count(output, "No Plendra location set: mail is off"), 1u) << output;
}

TEST(FormsServerStartup, NothingSaidWithALocation) {
  std::string output;
  // The extra argument is logged as the engine location exactly as given, blank included.
  StartAndStop({"/opt/plendra dir/plendra"}, &output);
  EXPECT_EQ(Count(output, "mail is off"), 0u) << output;
  EXPECT_NE(output.find("Plendra location: /opt/plendra dir/plendra"), std::string::npos);
}

}  // namespace
