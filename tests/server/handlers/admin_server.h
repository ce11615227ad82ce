// The real server over loopback, with the login-server stand-in and its
// demo users (admin is the administrator at level 5; alice level 2, bob
// level 1, carol level 0), for the administration and file requests, and
// the suites' fixtures around it. Byte strings are built here from the
// wire layouts, never by product code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

namespace admintest {

// Little-endian pieces of the wire.
std::string U32(uint32_t value);
std::string Header(uint32_t code, uint32_t length);
// What the dispatcher sends before any handler's reply.
std::string Accepted();
// A text and its NUL.
std::string Sz(const std::string &text);
// Fixed-width text field: the text, NUL-padded to width bytes.
std::string Field(const std::string &text, size_t width);
// The little-endian word at an offset.
uint32_t WordAt(const std::string &bytes, size_t offset);
// The bytes scrambled (and, being its own inverse, unscrambled) with a seed
// of the scrambler, by the stand-in's own implementation.
std::string Scrambled(std::string bytes, int seed);

class AdminServer {
 public:
  AdminServer();
  ~AdminServer();

  // Starts the stand-in and the server: the database (a connection string;
  // empty for a SQLite file in the home), more quorv.ini lines, and the
  // arguments after the home. False with the reason in Why().
  bool Start(const std::string &odbc = "", const std::string &moreIni = "",
             const std::vector<std::string> &extraArgs = {});
  // Stops the server: its exit status.
  int Stop();
  std::string Why() const;

  // A logon: the logon id, 0 when refused; *code gets the result code.
  uint32_t Logon(const std::string &user, const std::string &password, uint32_t *code = nullptr);
  uint32_t Admin() { return Logon("admin", "admin123"); }
  uint32_t Alice() { return Logon("alice", "alice123"); }
  uint32_t Carol() { return Logon("carol", "carol123"); }

  // One request on a new connection: every byte the server sent before it
  // closed.
  std::string Request(uint32_t logonId, uint32_t id, uint32_t length,
                      const std::string &payload = "");
  // A request of a name in the header: its length, then the name.
  std::string NamedRequest(uint32_t logonId, uint32_t id, const std::string &name,
                           const std::string &more = "");

  const std::string &Home() const { return server.Home(); }
  std::string Output() const { return server.Stdout() + server.Stderr(); }
  // Output that came after a mark taken with Mark().
  size_t Mark() const { return Output().size(); }
  std::string OutputSince(size_t mark) const { return Output().substr(mark); }

  orvixtest::LoginStandin standin;
  orvixtest::ServerProcess server;
};

// Logs admin and alice on; a refusal is a fatal failure of the test.
void LogOnAdminAndAlice(AdminServer &s, uint32_t *admin, uint32_t *alice);

// The server on a SQLite file in its home, started before each test and
// stopped after it, with exit status 0.
class AdminServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // What a suite does before the start: files in the home, the stand-in's
  // data, the server's environment, ini and args.
  virtual void BeforeStart() {}

  // quorv.ini lines after the login server and database lines, and the
  // arguments after the home.
  std::string ini;
  std::vector<std::string> args;
  AdminServer s;
};

// The server on a fresh database of the dialect the parameter names (one
// this run cannot reach is skipped), started before each test with admin
// and alice logged on, and stopped after it with exit status 0.
class AdminDatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // What a suite does before the start, as AdminServerTest's.
  virtual void BeforeStart() {}

  std::string ini;
  std::unique_ptr<StoreDatabase> db;
  AdminServer s;
  uint32_t admin = 0, alice = 0;
};

// The dialect as the name of a parameterised test.
std::string DialectName(const ::testing::TestParamInfo<std::string> &info);

}  // namespace admintest
