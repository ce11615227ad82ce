// The client library's commands in the stand-in's command table, answered
// from a script: each "reply" line of a command queues one answer (the
// items after the leading status); the last one is repeated.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tests/peers/loginserver/engine.h"

namespace loginserver {

struct ClientScript {
  std::map<uint32_t, std::deque<std::vector<Item>>> replies;
};

// Adds 6502, 6503, 6609, 6610, 6617, 6622 and 6663 to the command table.
void RegisterClientCommands(ClientScript *script);

// One script item: i:<decimal>, s:<text> (counted; %20 for a blank),
// n: (no text), x:<hex> (raw bytes), b:<hex> (length item, then the bytes).
bool ParseScriptItem(const std::string &word, std::vector<Item> &items);

}  // namespace loginserver
