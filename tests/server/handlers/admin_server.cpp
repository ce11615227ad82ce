#include "tests/server/handlers/admin_server.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/peers/loginserver/engine.h"
#include "tests/support/authclient.h"
#include "tests/support/store_db.h"

namespace admintest {

std::string U32(uint32_t value) { return orvixtest::U32Bytes(value); }

std::string Header(uint32_t code, uint32_t length) { return orvixtest::HeaderBytes(code, length); }

std::string Accepted() { return Header(2, 1); }

std::string Sz(const std::string &text) { return text + std::string(1, '\0'); }

// Cuts the text to width and then pads it with NULs, so "abc" at width 5 gives "abc\0\0" and
// "abcdef" at width 4 gives "abcd", with no NUL at all.
std::string Field(const std::string &text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, '\0');
  return field;
}

// Builds the word from its highest byte down, so bytes 01 02 00 00 give 0x0201, which is 513; at()
// throws when fewer than four bytes follow the offset.
uint32_t WordAt(const std::string &bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(offset + i));
  return v;
}

// The parameter is a copy, so the caller's bytes stay as they were.
std::string Scrambled(std::string bytes, int seed) {
  loginserver::StandinScramble(bytes, seed);
  return bytes;
}

AdminServer::AdminServer() = default;

AdminServer::~AdminServer() {
  if (server.Running()) server.Stop();
  standin.Stop();
}

bool AdminServer::Start(const std::string &odbc, const std::string &moreIni,
                        const std::vector<std::string> &extraArgs) {
  uint16_t port = standin.Start();
  if (port == 0) return false;
  // An empty connection string means a SQLite file named auth.sqlite in the server's home.
  std::string connection =
      odbc.empty() ? "Driver=SQLite3;Database=" + server.Home() + "auth.sqlite" : odbc;
  server.SetIni(orvixtest::LoginServerIni(port, connection) + moreIni);
  server.SetExtraArgs(extraArgs);
  return server.Start(ORVIX_SERVER_BIN);
}

int AdminServer::Stop() {
  int status = server.Stop();
  standin.Stop();
  return status;
}

// Cut to 4000 characters to keep failure messages short.
std::string AdminServer::Why() const { return Output().substr(0, 4000); }

uint32_t AdminServer::Logon(const std::string &user, const std::string &password, uint32_t *code) {
  return orvixtest::LogOnOverWire(server.Port(), user, password, code);
}

std::string AdminServer::Request(uint32_t logonId, uint32_t id, uint32_t length,
                                 const std::string &payload) {
  return orvixtest::RoundTrip(server.Port(), logonId, id, length, payload);
}

std::string AdminServer::NamedRequest(uint32_t logonId, uint32_t id, const std::string &name,
                                      const std::string &more) {
  // The header's length covers only the name, so any extra bytes come after that announced length.
  return Request(logonId, id, uint32_t(name.size()), name + more);
}

void LogOnAdminAndAlice(AdminServer &s, uint32_t *admin, uint32_t *alice) {
  *admin = s.Admin();
  *alice = s.Alice();
  // A failed assertion here returns only from this function, so each caller calls it last.
  ASSERT_NE(*admin, 0u);
  ASSERT_NE(*alice, 0u);
}

void AdminServerTest::SetUp() {
  BeforeStart();
  // An assertion that fails inside BeforeStart returns only from BeforeStart, so the check here
  // keeps the server from starting after it.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s.Start("", ini, args)) << s.Why();
}

void AdminServerTest::TearDown() { EXPECT_EQ(s.Stop(), 0) << s.Why(); }

void AdminDatabaseTest::SetUp() {
  if (!StoreDialectAvailable(GetParam())) GTEST_SKIP() << "ORVIX_TEST_PG is not set";
  db = std::make_unique<StoreDatabase>(GetParam());
  ASSERT_TRUE(db->ok()) << db->lastError();
  BeforeStart();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s.Start(db->connectionString(), ini)) << s.Why();
  LogOnAdminAndAlice(s, &admin, &alice);
}

void AdminDatabaseTest::TearDown() {
  // db is empty only when SetUp skipped this dialect before anything started, so there is then no
  // exit status to check.
  if (db) {
    EXPECT_EQ(s.Stop(), 0) << s.Why();
  }
}

std::string DialectName(const ::testing::TestParamInfo<std::string> &info) { return info.param; }

}  // namespace admintest
