// The real server over loopback with entries put into its database
// beforehand: the login-server stand-in with its demo users (admin; alice,
// Acme, level 2; bob, Acme, level 1; carol, Zenith, level 0), the
// forms-engine stand-in, a rules file and a store on each dialect.
//
//   routes:  Purchase: 1 bob, 2 \Buyers, 3 carol, 4 alice
//            Default:  1 admin; user-data names 1 "Cost centre", 3 "Supplier"
//   group:   Buyers = carol
//   entries: PO-100 (state 1, every field set), PO-200 (2), PO-300 (3),
//            PO-400 (1024), PO-500 (4097: state 1 queried), PO-600 (4),
//            R x 31 (3), in that order
//   history: PO-100 at 3000, 1000, 2000 (in that order); R x 31 at 4000
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/handlers/entry_layout.h"
#include "tests/support/authclient.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_fixture.h"

class EntryReadingServer : public StoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server with these quorv.ini lines after the login server and
  // database lines.
  void StartServer(const std::string &moreIni = "default_route=Default\n");
  // Logs the demo user on (password <name>123): the logon id, 0 on failure.
  uint32_t Logon(const std::string &user);
  // The logon id of a demo user, logged on at the first call.
  uint32_t Id(const std::string &user);

  // Every byte of one request's reply.
  std::string Ask(const std::string &user, uint32_t id, uint32_t length,
                  const std::string &items = "");
  // The references of a list reply (8001, or packed for 8038 and 8064), in
  // order; empty with *ok false when the reply does not parse.
  static std::vector<std::string> References(const std::string &reply, bool packed, bool *ok);

  std::string Output() const { return server_.Stdout() + server_.Stderr(); }
  std::string Home() const { return server_.Home(); }
  // The forms-engine stand-in's control file and record folder.
  void SetEngineControl(const std::string &text);
  std::string EngineRecordDir() const { return server_.Home() + "engine-runs"; }

  static std::string H(uint32_t code, int32_t value) {
    return orvixtest::HeaderBytes(code, static_cast<uint32_t>(value));
  }
  static std::string U(uint32_t value) { return orvixtest::U32Bytes(value); }
  // The logon check every dispatched request reads first.
  static std::string Ok() { return H(2, 1); }

  // The entries as put into the database, by reference.
  std::map<std::string, TestEntry> entries_;
  std::map<std::string, std::vector<TestEntry>> history_;
  const std::string longReference_ = std::string(31, 'R');

  orvixtest::LoginStandin standin_;
  orvixtest::ServerProcess server_;
  uint16_t loginPort_ = 0;
  std::map<std::string, uint32_t> ids_;
};

// EXPECT_EQ for long byte strings: the first difference, not the bytes.
::testing::AssertionResult SameBytes(const std::string &actual, const std::string &expected);
