// The proxy stand-in: HTTP+JSON on 127.0.0.1 in front of the login-server
// engine. One POST carries a whole request as items
//   {"server": {...}, "data": [{"i": n}, {"d": "<Base64>"}...],
//    "response": "...", "connectionId": "..."}
// and is answered {"connectionId": "...", "result": [items]}: the leading
// status, then the reply items (a counted string as its length item and a
// data item). Each connectionId keeps its own engine context.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "tests/peers/loginserver/engine.h"

namespace loginserver {

// One-shot faults of the HTTP side; each fires once, on the next request
// (of the given command, when one is given).
enum class HttpFault { Http500, NotJson, EmptyResult, BadBase64, Drop, Merged };
bool ParseHttpFault(const std::string &name, HttpFault &fault);

std::string Base64Text(const std::string &bytes);
bool Base64Bytes(const std::string &text, std::string &bytes);

class HttpAdapter {
 public:
  // recordDir: requests.jsonl (each request body, one a line) and
  // records.txt (each decoded request) are appended there; "" for none.
  HttpAdapter(Engine &engine, const std::string &recordDir);
  ~HttpAdapter();
  // The chosen port, or 0.
  uint16_t Listen(uint16_t port);
  // Serves one connection at a time until the process is stopped.
  void Serve();
  void AddFault(HttpFault fault, uint32_t command);

 private:
  void HandleConnection(int fd);
  bool Answer(const std::string &body, std::string &response, int &httpStatus, bool &drop);
  void Record(const std::string &body);

  Engine &engine_;
  std::string recordDir_;
  int listener_ = -1;
  std::map<std::string, Context> contexts_;
  std::deque<std::pair<HttpFault, uint32_t>> faults_;
  unsigned nextConnection_ = 1;
};

}  // namespace loginserver
