// The client stand-in's requests: one TCP connection each, over the test
// framing helper. A request sends the logon id and the header, its items,
// then reads the logon check ({2, 1}, or {6000, 1} for no session) and the
// handler's reply header and whatever follows it.
//
// Independent of the product code: written from the protocol's
// description. New requests go beside the others as further methods of
// Session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/peers/client/entry_wire.h"

namespace authclient {

// How a request ended.
struct Outcome {
  bool delivered = false;  // the reply came whole, as the protocol has it
  std::string problem;     // when not: what went wrong
  bool loggedOn = false;   // the server knew the session
  uint32_t code = 0;       // the handler's reply code: 2 done, 4 failed, 6000 not permitted
  int32_t value = 0;       // and its value
  bool Accepted() const { return delivered && loggedOn && code == 2; }
};

enum class ListForm {
  kFull,          // 8001: 4700-byte images
  kPacked,        // 8038
  kPackedNoOther  // 8064: packed, other data left out
};

// The result of a logon: the code the server gives (0 success) and the
// logon id (0 when refused).
struct LogonResult {
  bool delivered = false;
  std::string problem;
  uint32_t code = 0;
  uint32_t logonId = 0;
};

LogonResult Logon(int port, const std::string &user, const std::string &password);

class Session {
 public:
  Session(int port, uint32_t logonId) : port_(port), logonId_(logonId) {}
  uint32_t logonId() const { return logonId_; }
  // The user who logged on, when known (an added entry names them).
  void SetUserName(const std::string &name) { userName_ = name; }
  const std::string &userName() const { return userName_; }

  // 6004: value = the server's result (0 when the session ended).
  Outcome Logoff();
  Outcome ListEntries(ListForm form, std::vector<Entry> *entries);
  Outcome History(const std::string &reference, std::vector<Entry> *rows);
  Outcome HistoryRange(uint32_t from, uint32_t to, std::vector<Entry> *rows);
  // The text with the scrambling undone and its NUL dropped.
  Outcome Other(const std::string &reference, std::string *text);
  Outcome Grid(const std::string &reference, std::string *bytes);
  Outcome UserDataNames(std::vector<std::string> *names);
  Outcome AllowedRoutes(const std::string &reference, std::string *text);
  Outcome CreateTables();

  // The entry-changing requests. The outcome's code and value are those of
  // the handler's first reply header.
  // 8000: the reference the server stored the entry under.
  Outcome AddEntry(const Entry &entry, std::string *reference);
  // 8002: value = the state change's result.
  Outcome Answer(const std::string &reference, int32_t response, bool notify);
  Outcome Remind(const std::string &reference);                         // 8004
  Outcome Move(const std::string &reference, const std::string &route,  // 8011
               uint32_t version);
  Outcome SetComment(const std::string &reference, const std::string &text);  // 8023
  Outcome Delete(const std::string &reference);                               // 8014

 private:
  int port_;
  uint32_t logonId_;
  std::string userName_;
};

}  // namespace authclient
