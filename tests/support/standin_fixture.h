// An in-process login-server stand-in on a loopback port, with the server's
// login-server client reset around each test.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/keyvorn/keyvorn_client.h"
#include "tests/support/hang_guard.h"
#include "tests/support/login_standin.h"

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = standin_.Start();
    ASSERT_NE(port_, 0);
    portText_ = std::to_string(port_);
    ResetKeyvornClient();
    SetKeyvornClientID(kServerClientID);
    // A stand-in that misbehaves fails the test before the suite's
    // time-out does.
    SetKeyvornExchangeTimeout(kTestExchangeTimeoutMs);
  }
  void TearDown() override {
    ResetKeyvornClient();
    SetKeyvornExchangeTimeout(0);
    standin_.Stop();
  }
  static constexpr int kTestExchangeTimeoutMs = orvixtest::kHangGuardMs;
  // Connects and logs on as the server does at start-up.
  void ConnectAsServer() { ASSERT_NE(ConnectToKeyvornServer("127.0.0.1", portText_.c_str()), -1); }
  // A restart of the login server: every connection drops, sessions go.
  void RestartStandin() { ASSERT_TRUE(standin_.Restart()); }
  std::vector<uint32_t> Commands() {
    std::vector<uint32_t> out;
    for (const auto &r : engine_.Records()) out.push_back(r.command);
    return out;
  }

  orvixtest::LoginStandin standin_;
  loginserver::Engine &engine_ = standin_.Engine();
  uint16_t port_ = 0;
  std::string portText_;
};
