// TCP adapter of the login-server stand-in: the two-step exchange of the
// server's client (header, leading status, arguments, reply items) on a
// loopback listener. One thread per connection; Stop closes everything.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/peers/loginserver/engine.h"

namespace loginserver {

class TcpAdapter {
 public:
  explicit TcpAdapter(Engine &engine) : engine_(engine) {}
  ~TcpAdapter() { Stop(); }
  TcpAdapter(const TcpAdapter &) = delete;
  TcpAdapter &operator=(const TcpAdapter &) = delete;

  // Listens on 127.0.0.1:port (0 = pick one); returns the port, or 0.
  uint16_t Start(uint16_t port);
  // Closes the listener and every open connection, and waits for them.
  void Stop();
  uint16_t Port() const { return port_; }

 private:
  void AcceptLoop();
  void Serve(int fd);

  Engine &engine_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  std::mutex mu_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
};

}  // namespace loginserver
