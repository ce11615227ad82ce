// The client library's commands in the stand-in's command table, answered
// from the directory, or from a script: each "reply" line of a command
// queues one answer (the items after the leading status); the last one is
// repeated.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tests/peers/loginserver/engine.h"
#include "tests/peers/loginserver/http/directory.h"

namespace loginserver {

struct ClientScript {
  std::map<uint32_t, std::deque<std::vector<Item>>> replies;
};

// A command of the client library: the argument items it sends after the
// header, and how the directory answers it.
struct ClientCommand {
  uint32_t command;
  std::vector<ArgKind> args;
  bool needsLogon;
  Handler answer;
};

// The commands answered from the directory (directory_commands.cpp).
std::vector<ClientCommand> DirectoryCommands(ClientDirectory *directory);

// Adds every client command to the command table. A reply scripted for a
// command answers it instead of the directory, for as long as one is
// queued (the last one stays).
void RegisterClientCommands(ClientScript *script, ClientDirectory *directory);

// One script item: i:<decimal>, s:<text> (counted; %20 for a blank),
// n: (no text), x:<hex> (raw bytes), b:<hex> (length item, then the bytes).
bool ParseScriptItem(const std::string &word, std::vector<Item> &items);

}  // namespace loginserver
