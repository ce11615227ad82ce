#include "tests/peers/loginserver/http/client_commands.h"

#include <cstdlib>
#include <utility>

namespace loginserver {

namespace {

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

void Answer(ClientScript *script, const Request &req, Reply &reply) {
  auto it = script->replies.find(req.command);
  if (it == script->replies.end() || it->second.empty()) {
    reply.AddInt(kStatusNotImplemented);
    return;
  }
  reply.items = it->second.front();
  if (it->second.size() > 1) it->second.pop_front();
}

}  // namespace

bool ParseScriptItem(const std::string &word, std::vector<Item> &items) {
  if (word.size() < 2 || word[1] != ':') return false;
  std::string rest = word.substr(2);
  std::string bytes;
  switch (word[0]) {
    case 'i':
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
      items.push_back(Item::MakeInt(uint32_t(bytes.size())));
      items.push_back(Item::MakeBytes(bytes));
      return true;
    default: return false;
  }
}

void RegisterClientCommands(ClientScript *script) {
  using K = ArgKind;
  struct Entry {
    uint32_t command;
    std::vector<ArgKind> args;
    bool needsLogon;
  };
  const Entry entries[] = {
      {6502, {K::Int, K::Int}, true},                          // GetAllUsers
      {6503, {K::Counted, K::Int, K::Int}, true},              // GetNamedUser
      {6609, {K::Int, K::Int}, true},                          // GetAllGroups
      {6610, {K::Counted, K::Int, K::Int}, true},              // GetNamedGroup
      {6617, {K::Int, K::Int, K::Counted, K::Counted}, true},  // GetApp
      {6622, {K::Counted, K::Counted, K::Counted, K::Int, K::Int, K::Int, K::Int}, true},
      {6663, {}, false},  // GetPWRules
  };
  for (const Entry &e : entries) {
    CommandSpec spec;
    spec.command = e.command;
    spec.args = e.args;
    spec.needsLogon = e.needsLogon;
    spec.handler = [script](Engine &, Context &, const Request &req, Reply &reply) {
      Answer(script, req, reply);
    };
    RegisterCommand(spec);
  }
}

}  // namespace loginserver
