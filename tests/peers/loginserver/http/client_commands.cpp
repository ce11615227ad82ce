/*
 * Turns script words into reply items and puts each directory-answered client command into the
 * shared command table. RegisterClientCommands wraps every command's directory answer in a handler
 * that first looks for a reply queued in the ClientScript under that command number, and falls
 * back to the directory only when none is queued. ParseScriptItem, with its percent-unescaping,
 * produces the item lists such queues hold.
 */
#include "tests/peers/loginserver/http/client_commands.h"

#include <cstdlib>
#include <utility>

namespace loginserver {

namespace {

// Two hex digits per byte; an odd length, or any pair strtol does not consume fully, fails and
// leaves bytes partly filled.
bool Hex(const std::string &text, std::string &bytes) {
  if (text.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char *end = nullptr;
    std::string pair = text.substr(i, 2);
    long v = strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    bytes += char(v);
  }
  return true;
}

std::string Unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two following characters that read as hex; otherwise it is copied as is, so
    // "50%" stays "50%".
    if (text[i] == '%' && i + 2 < text.size()) {
      std::string b;
      if (Hex(text.substr(i + 1, 2), b)) {
        out += b;
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The scripted reply of the command, when one is queued.
bool Scripted(ClientScript *script, const Request &req, Reply &reply) {
  auto it = script->replies.find(req.command);
  if (it == script->replies.end() || it->second.empty()) return false;
  // Only reply.items is set; reply.status is left as it was.
  reply.items = it->second.front();
  // The front entry is popped only while others follow, so the last queued reply answers every
  // later call.
  if (it->second.size() > 1) it->second.pop_front();
  return true;
}

}  // namespace

bool ParseScriptItem(const std::string &word, std::vector<Item> &items) {
  if (word.size() < 2 || word[1] != ':') return false;
  std::string rest = word.substr(2);
  std::string bytes;
  switch (word[0]) {
    case 'i':
      // The value is read as a 64-bit number and cut to 32 bits, so "i:-1" gives 0xFFFFFFFF.
      items.push_back(Item::MakeInt(uint32_t(strtoll(rest.c_str(), nullptr, 10))));
      return true;
    case 's': items.push_back(Item::MakeText(Unescape(rest))); return true;
    case 'n': items.push_back(Item::MakeNoText()); return true;
    case 'x':
      if (!Hex(rest, bytes)) return false;
      items.push_back(Item::MakeBytes(bytes));
      return true;
    case 'b':
      if (!Hex(rest, bytes)) return false;
      // b: yields two items, the byte count as an Int and then the bytes: "b:0a0b" gives 2, then
      // 0a 0b.
      items.push_back(Item::MakeInt(uint32_t(bytes.size())));
      items.push_back(Item::MakeBytes(bytes));
      return true;
    default: return false;
  }
}

void RegisterClientCommands(ClientScript *script, ClientDirectory *directory) {
  for (ClientCommand &c : DirectoryCommands(directory)) {
    CommandSpec spec;
    spec.command = c.command;
    spec.args = c.args;
    spec.needsLogon = c.needsLogon;
    Handler answer = std::move(c.answer);
    // script is held by pointer and read at every call, so it must outlive any use of the command
    // table.
    spec.handler = [script, answer](Engine &e, Context &ctx, const Request &req, Reply &reply) {
      if (!Scripted(script, req, reply)) answer(e, ctx, req, reply);
    };
    RegisterCommand(spec);
  }
}

}  // namespace loginserver
