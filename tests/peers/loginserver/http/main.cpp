// loginserver-http-standin: the HTTP+JSON proxy in front of the
// login-server engine, on 127.0.0.1.
//   loginserver-http-standin [--port N] [--script file] [--record dir] [--demo]
// Prints "port N" on standard output once it listens. Script lines:
//   user <name> <password>
//   reply <command> <item>...      (see client_commands.h for items)
//   fault <name> [command]         (names: see http_adapter.h)
//   allowed <n>                    (AllowedConnectionTypes of a refusal)
//   refuse-logon                   (the next logon is refused with 32)
//   overlong-sid                   (the next good logon sends a 1100-byte SID)
// and the directory's verbs (userinfo, group, env, app, node, doc, green,
// server, serverinfo, version, pwrules: see directory.h). Scripted users
// get uids 10, 11, ... in their order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/peers/loginserver/engine.h"
#include "tests/peers/loginserver/http/client_commands.h"
#include "tests/peers/loginserver/http/directory.h"
#include "tests/peers/loginserver/http/http_adapter.h"

using namespace loginserver;

namespace {

bool ReadScript(const char *path, Engine &engine, HttpAdapter &http, ClientScript &script,
                ClientDirectory &directory) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb) || verb[0] == '#') continue;
    bool ok = true;
    if (verb == "user") {
      User u;
      std::string password;
      ok = bool(words >> u.name);
      words >> password;
      u.passwordHash = StandinPasswordHash(password);
      u.uid = uint32_t(10 + engine.UserCount());
      if (ok) engine.AddUser(u);
    } else if (verb == "reply") {
      uint32_t command = 0;
      ok = bool(words >> command);
      std::vector<Item> items;
      std::string word;
      while (ok && words >> word) ok = ParseScriptItem(word, items);
      if (ok) script.replies[command].push_back(items);
    } else if (verb == "fault") {
      std::string name;
      uint32_t command = 0;
      HttpFault fault;
      int status = 0;
      ok = bool(words >> name) && ParseHttpFault(name, fault, status);
      words >> command;
      if (ok) http.AddFault(fault, command, status);
    } else if (verb == "allowed") {
      uint32_t word = 0;
      ok = bool(words >> word);
      engine.SetAllowedConnectionTypes(word);
    } else if (verb == "refuse-logon" || verb == "overlong-sid") {
      Faults f = engine.GetFaults();
      if (verb == "refuse-logon")
        f.refuseLogonOnce = true;
      else
        f.overlongSidOnce = true;
      engine.SetFaults(f);
    } else {
      std::string error;
      ok = ReadDirectoryLine(verb, words, engine, directory, error);
      if (!ok) fprintf(stderr, "loginserver-http-standin: %s\n", error.c_str());
    }
    if (!ok) {
      fprintf(stderr, "loginserver-http-standin: %s:%d: cannot read: %s\n", path, number,
              line.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  long port = 0;
  const char *scriptPath = nullptr;
  std::string recordDir;
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--port") && i + 1 < argc) {
      port = strtol(argv[++i], nullptr, 10);
    } else if (!strcmp(argv[i], "--script") && i + 1 < argc) {
      scriptPath = argv[++i];
    } else if (!strcmp(argv[i], "--record") && i + 1 < argc) {
      recordDir = argv[++i];
    } else if (!strcmp(argv[i], "--demo")) {
      demo = true;
    } else {
      fprintf(
          stderr,
          "usage: loginserver-http-standin [--port N] [--script file] [--record dir] [--demo]\n");
      return 2;
    }
  }
  static ClientScript script;
  static ClientDirectory directory;
  RegisterClientCommands(&script, &directory);
  Engine engine;
  if (demo)
    for (const auto &u : DemoUsers()) engine.AddUser(u);
  HttpAdapter http(engine, recordDir);
  if (scriptPath && !ReadScript(scriptPath, engine, http, script, directory)) return 1;
  uint16_t chosen = http.Listen(uint16_t(port));
  if (!chosen) {
    fprintf(stderr, "loginserver-http-standin: cannot listen on port %ld\n", port);
    return 1;
  }
  printf("port %u\n", chosen);
  fflush(stdout);
  http.Serve();
  return 0;
}
