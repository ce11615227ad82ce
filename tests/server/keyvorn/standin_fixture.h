// An in-process login-server stand-in on a loopback port, with the server's
// login-server client reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/keyvorn/keyvorn_client.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/peers/loginserver/tcp_adapter.h"

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto &u : loginserver::DemoUsers()) engine_.AddUser(u);
    tcp_.reset(new loginserver::TcpAdapter(engine_));
    port_ = tcp_->Start(0);
    ASSERT_NE(port_, 0);
    portText_ = std::to_string(port_);
    ResetKeyvornClient();
    SetKeyvornClientID(kServerClientID);
  }
  void TearDown() override {
    ResetKeyvornClient();
    tcp_->Stop();
  }
  // Connects and logs on as the server does at start-up.
  void ConnectAsServer() {
    ASSERT_NE(ConnectToKeyvornServer("127.0.0.1", portText_.c_str()), -1);
  }
  // A restart of the login server: every connection drops, sessions go.
  void RestartStandin() {
    tcp_->Stop();
    engine_.ClearSessions();
    tcp_.reset(new loginserver::TcpAdapter(engine_));
    ASSERT_EQ(tcp_->Start(port_), port_);
  }
  std::vector<uint32_t> Commands() {
    std::vector<uint32_t> out;
    for (const auto &r : engine_.Records()) out.push_back(r.command);
    return out;
  }

  loginserver::Engine engine_;
  std::unique_ptr<loginserver::TcpAdapter> tcp_;
  uint16_t port_ = 0;
  std::string portText_;
};
