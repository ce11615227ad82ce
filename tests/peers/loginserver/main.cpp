// loginserver-standin: serves the login-server protocol on 127.0.0.1.
//   loginserver-standin [--port N] [--demo] [--users file.xml]
// --port 0 (the default) picks a free port; the chosen port is printed on
// standard output as "port N". Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/peers/loginserver/engine.h"
#include "tests/peers/loginserver/tcp_adapter.h"

int main(int argc, char **argv) {
  long port = 0;
  bool demo = false;
  const char *usersFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--port") && i + 1 < argc) {
      char *end = nullptr;
      // The whole argument must be a decimal number from 0 to 65535, so "80x" or "70000" exits
      // with status 2.
      port = strtol(argv[++i], &end, 10);
      if (*end || port < 0 || port > 65535) {
        fprintf(stderr, "loginserver-standin: bad port %s\n", argv[i]);
        return 2;
      }
    } else if (!strcmp(argv[i], "--demo")) {
      demo = true;
    } else if (!strcmp(argv[i], "--users") && i + 1 < argc) {
      usersFile = argv[++i];
    } else {
      fprintf(stderr, "usage: loginserver-standin [--port N] [--demo] [--users file.xml]\n");
      return 2;
    }
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The stop signals are blocked before any thread is created, so the adapter's threads inherit
  // the mask and sigwait below receives the signal rather than the default action ending the
  // process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  loginserver::Engine engine;
  if (demo)
    for (const auto &u : loginserver::DemoUsers()) engine.AddUser(u);
  if (usersFile) {
    std::ifstream in(usersFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<loginserver::User> users;
    std::string error;
    // The open check comes after the read, so a file that cannot be opened reports that instead of
    // an XML error.
    if (!in) error = "cannot open the file";
    if (!in || !loginserver::ReadUsersXML(text.str(), users, error)) {
      fprintf(stderr, "loginserver-standin: cannot read %s: %s\n", usersFile, error.c_str());
      return 1;
    }
    for (const auto &u : users) engine.AddUser(u);
  }
  loginserver::TcpAdapter tcp(engine);
  // Start gives 0 only on failure, so a request for port 0 still prints the nonzero port it chose.
  uint16_t chosen = tcp.Start(static_cast<uint16_t>(port));
  if (!chosen) {
    fprintf(stderr, "loginserver-standin: cannot listen on port %ld\n", port);
    return 1;
  }
  printf("port %u\n", chosen);
  fflush(stdout);
  int signo = 0;
  // Blocks until SIGINT or SIGTERM arrives; Stop then shuts every connection and joins all threads
  // before exit.
  sigwait(&stopSignals, &signo);
  tcp.Stop();
  return 0;
}
