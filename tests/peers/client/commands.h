// The client stand-in's commands: one row each in a table, so that a new
// command (adding an entry, answering one) is a function and a row.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/peers/client/requests.h"

namespace authclient {

// Exit statuses of the program.
enum ExitStatus {
  kExitOk = 0,
  kExitRefused = 1,    // the server refused or failed the request
  kExitUsage = 2,      // the command line is wrong
  kExitTransport = 3,  // no connection, or a reply that did not come whole
};

struct Command {
  const char *name;
  const char *arguments;  // synopsis of what follows the name
  const char *summary;
  size_t minArgs;
  size_t maxArgs;
  // Runs with a session: prints to out, problems to standard error.
  int (*run)(Session &session, const std::vector<std::string> &args, FILE *out);
};

// The command of that name, or nullptr.
const Command *FindCommand(const std::string &name);
// Every command, for the usage text.
const std::vector<Command> &Commands();

// "dd/mm/yyyy hh:mm:ss" in local time.
std::string TimeText(uint32_t seconds);
// A time given on the command line: seconds since 1970, or "dd/mm/yyyy"
// with an optional " hh:mm:ss" (local time). false when it is neither.
bool ParseTime(const std::string &text, uint32_t *seconds);

}  // namespace authclient
