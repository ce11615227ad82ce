// orvix-client: a small client of the authorisation server for trying it
// by hand and in the README's walk. No client program of this protocol
// exists on a fresh machine, so this stand-in takes its place; it speaks
// the protocol as described, over the test framing helper, and shares no
// code with the server. Only 127.0.0.1 is reached.
//
//   orvix-client [-p PORT] -u USER -w PASSWORD COMMAND [ARGUMENTS]
//       logs on, runs the command, logs off
//   orvix-client [-p PORT] -i LOGONID COMMAND [ARGUMENTS]
//       runs the command in a session opened before with "logon"
//   orvix-client [-p PORT] -u USER -w PASSWORD logon     prints the logon id
//   orvix-client [-p PORT] -i LOGONID logoff
//
// Exit status: 0 done, 1 refused or failed by the server, 2 a wrong
// command line, 3 no connection or a reply that did not come whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/peers/client/commands.h"
#include "tests/peers/client/requests.h"

namespace {

using authclient::kExitOk;
using authclient::kExitRefused;
using authclient::kExitTransport;
using authclient::kExitUsage;

int Usage() {
  std::fprintf(stderr,
               "usage: orvix-client [-p PORT] (-u USER -w PASSWORD | -i LOGONID) COMMAND "
               "[ARGUMENTS]\n"
               "  PORT is the server's port on 127.0.0.1 (default 31420). With -u and -w the\n"
               "  command runs in a session of its own; with -i in one opened by \"logon\".\n"
               "commands:\n"
               "  logon                              log on and print the logon id (the session "
               "stays)\n"
               "  logoff                             end the session of -i\n");
  for (const authclient::Command &c : authclient::Commands()) {
    std::string head = std::string(c.name) + (c.arguments[0] ? " " : "") + c.arguments;
    std::fprintf(stderr, "  %-34s %s\n", head.c_str(), c.summary);
  }
  return kExitUsage;
}

bool ParseNumber(const char *text, unsigned long max, unsigned long *value) {
  char *end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || v > max) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long port = 31420;
  unsigned long logonId = 0;
  std::string user, password;
  bool haveUser = false, havePassword = false, haveId = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const char *value = argv[++i];
    if (option == "-p") {
      if (!ParseNumber(value, 65535, &port) || port == 0) return Usage();
    } else if (option == "-u") {
      user = value;
      haveUser = true;
    } else if (option == "-w") {
      password = value;
      havePassword = true;
    } else if (option == "-i") {
      if (!ParseNumber(value, 0xFFFFFFFFul, &logonId) || logonId == 0) return Usage();
      haveId = true;
    } else {
      return Usage();
    }
  }
  if (i >= argc || haveUser != havePassword || haveUser == haveId) return Usage();
  std::string name = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);
  int portNumber = static_cast<int>(port);

  if (name == "logoff") {
    if (!haveId || !args.empty()) return Usage();
    authclient::Outcome o = authclient::Session(portNumber, logonId).Logoff();
    if (!o.delivered) {
      std::fprintf(stderr, "orvix-client: logoff: %s\n", o.problem.c_str());
      return kExitTransport;
    }
    if (o.value != 0) {
      std::fprintf(stderr, "orvix-client: logoff: no such session (%d)\n", o.value);
      return kExitRefused;
    }
    std::printf("logged off\n");
    return kExitOk;
  }
  const authclient::Command *command = name == "logon" ? nullptr : authclient::FindCommand(name);
  if (name != "logon" && command == nullptr) return Usage();
  if (command != nullptr && (args.size() < command->minArgs || args.size() > command->maxArgs))
    return Usage();
  if (name == "logon" && (!haveUser || !args.empty())) return Usage();

  if (haveUser) {
    authclient::LogonResult r = authclient::Logon(portNumber, user, password);
    if (!r.delivered) {
      std::fprintf(stderr, "orvix-client: logon: %s\n", r.problem.c_str());
      return kExitTransport;
    }
    if (r.code != 0 || r.logonId == 0) {
      std::fprintf(stderr, "orvix-client: logon refused (code %u)\n", r.code);
      return kExitRefused;
    }
    logonId = r.logonId;
  }
  if (command == nullptr) {
    std::printf("logon id %lu\n", logonId);
    return kExitOk;
  }
  authclient::Session session(portNumber, static_cast<uint32_t>(logonId));
  if (haveUser) session.SetUserName(user);
  int status = command->run(session, args, stdout);
  if (haveUser) session.Logoff();
  return status;
}
