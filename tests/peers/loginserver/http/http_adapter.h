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
//   http500      status 500 with a text body
//   status<NNN>  status NNN with the JSON reply as its body
//   notjson, emptyresult, badbase64, merged: the reply's items or text
//   cut          the JSON reply without its last two characters
//   strayitem    a bare value after the last item of the result list
//   trailing     text after the reply's closing brace
//   bigint       the first int item written as itself plus 2^32
//   smallint     the first int item written as a negative below INT32_MIN
//                that wraps to itself
//   drop         the connection closed without an answer
//   silent       the request read, then nothing sent until the client
//                closes (at most 60 s)
//   trickle      the answer sent one byte every 100 ms
//   oversize     a Content-Length of 1 GiB announced, then the short reply
//   endless      no length announced; items sent until the client closes
//                (at most 512 MiB)
enum class HttpFault {
  Http500,
  StatusWithJson,
  NotJson,
  EmptyResult,
  BadBase64,
  Merged,
  Cut,
  StrayItem,
  Trailing,
  BigInt,
  SmallInt,
  Drop,
  Silent,
  Trickle,
  Oversize,
  Endless
};
// status is set for status<NNN>.
bool ParseHttpFault(const std::string &name, HttpFault &fault, int &status);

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
  void AddFault(HttpFault fault, uint32_t command, int status = 0);

 private:
  // How the answer of one request goes out.
  enum class Delivery { Whole, None, Silent, Trickle, Oversize, Endless };
  struct Answered {
    std::string response;
    int httpStatus = 200;
    Delivery delivery = Delivery::Whole;
    std::string connection;
  };
  struct PendingFault {
    HttpFault fault;
    uint32_t command;
    int status;
  };
  void HandleConnection(int fd);
  bool Answer(const std::string &body, Answered &out);
  void Deliver(int fd, const Answered &answer);
  void Record(const std::string &body);

  Engine &engine_;
  std::string recordDir_;
  int listener_ = -1;
  std::map<std::string, Context> contexts_;
  std::deque<PendingFault> faults_;
  unsigned nextConnection_ = 1;
};

}  // namespace loginserver
