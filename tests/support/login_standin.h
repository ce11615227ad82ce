// Test helper: the login-server stand-in, by default with its demo users,
// served over TCP on a loopback port the system chose. Header only, so that
// the support library does not depend on the stand-in: a test that uses it
// links loginserver_standin itself.
#pragma once

#include <cstdint>
#include <memory>

#include "tests/peers/loginserver/engine.h"
#include "tests/peers/loginserver/tcp_adapter.h"

namespace orvixtest {

class LoginStandin {
 public:
  explicit LoginStandin(bool withDemoUsers = true) {
    if (withDemoUsers)
      for (const auto &u : loginserver::DemoUsers()) engine_.AddUser(u);
  }

  // Starts serving: the port, or 0 when it could not listen.
  uint16_t Start() {
    tcp_.reset(new loginserver::TcpAdapter(engine_));
    port_ = tcp_->Start(0);
    return port_;
  }
  // Closes the listener and every connection.
  void Stop() {
    if (tcp_) tcp_->Stop();
  }
  // As a restart of the login server: every connection drops, the sessions
  // go (what runs between is up to the caller), and the same port is served
  // again. False when that port could not be had back.
  template <typename Between>
  bool Restart(Between between) {
    Stop();
    engine_.ClearSessions();
    between();
    tcp_.reset(new loginserver::TcpAdapter(engine_));
    return tcp_->Start(port_) == port_;
  }
  bool Restart() {
    return Restart([] {});
  }

  loginserver::Engine &Engine() { return engine_; }
  uint16_t Port() const { return port_; }

 private:
  loginserver::Engine engine_;
  std::unique_ptr<loginserver::TcpAdapter> tcp_;
  uint16_t port_ = 0;
};

}  // namespace orvixtest
