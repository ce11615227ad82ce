/*
 * Serves the login protocol as JSON over HTTP on a loopback port, handling one connection and one
 * request at a time. Serve accepts each connection and HandleConnection reads the head and a
 * Content-Length body. Answer decodes the body into an Engine Request, runs Begin and, when asked,
 * Finish, and writes the reply items back as a JSON "result" list. Record then logs the body and
 * the engine's latest record, and Deliver sends the text in the chosen mode. Faults queued by
 * AddFault alter one matching request each. Contexts are kept by connection id across connections,
 * so a client that echoes the returned connectionId keeps its session.
 */
#include "tests/peers/loginserver/http/http_adapter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/peers/loginserver/http/json_value.h"
#include "tests/peers/wire/base64_text.h"
#include "tests/peers/wire/socket_io.h"
#include "tests/support/hang_guard.h"

namespace loginserver {

namespace {

// One entry of a "data" or "result" list: isInt selects {"i": value}; otherwise it is {"d": Base64
// of bytes}. The default is integer 0.
struct WireItem {
  bool isInt = true;
  uint32_t value = 0;
  std::string bytes;
};

using peerwire::SendAll;

// Lowercases a copy of the head, so name must be lowercase; offsets still match head because
// lowercasing keeps the length. The key needs a leading CRLF, so only the first match after the
// request line counts. Only leading spaces are trimmed.
bool HeaderValue(const std::string &head, const char *name, std::string &value) {
  std::string lower;
  for (char c : head) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string key = std::string("\r\n") + name + ":";
  size_t at = lower.find(key);
  if (at == std::string::npos) return false;
  size_t start = at + key.size();
  size_t end = head.find("\r\n", start);
  value = head.substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return true;
}

// Each entry must be an object with exactly one member. Numbers go through strtoll and are then
// cut to 32 bits, so "4294967297" becomes 1 and "-1" becomes 4294967295. On failure, items may
// already hold the earlier entries.
bool DecodeItems(const JsonValue &data, std::vector<WireItem> &items, std::string &error) {
  if (data.kind != JsonValue::Array) return error = "data is not a list", false;
  for (const auto &entry : data.items) {
    if (entry.kind != JsonValue::Object || entry.members.size() != 1)
      return error = "bad item", false;
    const auto &m = entry.members[0];
    WireItem item;
    if (m.first == "i" && m.second.kind == JsonValue::Number) {
      item.value = uint32_t(strtoll(m.second.text.c_str(), nullptr, 10));
    } else if (m.first == "d" && m.second.kind == JsonValue::String) {
      item.isInt = false;
      if (!peerwire::Base64Bytes(m.second.text, item.bytes)) return error = "bad Base64", false;
    } else {
      return error = "unknown item " + m.first, false;
    }
    items.push_back(item);
  }
  return true;
}

// Builds the engine's request from the flat items.
bool BuildRequest(const Engine &engine, const std::vector<WireItem> &items, Request &req) {
  // The first item must be an integer command. Items left over at the end are ignored for every
  // command.
  if (items.empty() || !items[0].isInt) return false;
  req.command = items[0].value;
  size_t at = 1;
  // Consumes the next item only if it is an integer, advancing at.
  auto nextInt = [&](uint32_t &v) {
    if (at >= items.size() || !items[at].isInt) return false;
    v = items[at++].value;
    return true;
  };
  // Logon layout: command, blockLength, logonType, clientId, then a data item if blockLength is
  // nonzero, and for type 7 a length plus new-password bytes.
  if (req.command == kLogonCmd) {
    if (!nextInt(req.blockLength) || !nextInt(req.logonType)) return false;
    if (req.logonType < 1 || req.logonType > 7) return true;  // 6003, 0, 0 alone
    if (!nextInt(req.clientId)) return false;
    if (req.blockLength > 0) {
      // The data item's size is not compared with blockLength. rawBlock keeps the bytes as sent,
      // while block is transformed only for types 1, 2, 3, 6 and 7.
      if (at >= items.size() || items[at].isInt) return false;
      req.rawBlock = items[at++].bytes;
      req.block = req.rawBlock;
      uint32_t t = req.logonType;
      if (t == 1 || t == 2 || t == 3 || t == 6 || t == 7)
        StandinScramble(req.block, kCredentialSeed);
    }
    uint32_t length = 0;
    // The new password is optional: a missing or zero length leaves it empty and still succeeds.
    // It is cut at the first NUL, so "abc\0\0" gives "abc".
    if (req.logonType == 7 && nextInt(length) && length > 0 && at < items.size()) {
      const std::string &b = items[at++].bytes;
      req.newPassword = b.substr(0, b.find('\0'));
    }
    return true;
  }
  // Other commands carry two integers whose values are not checked. Then one integer per argument
  // kind from ArgumentsOf follows. For a text argument, a zero count means no data item follows; a
  // nonzero count needs a data item, and the count is kept without checking it against the byte
  // length.
  uint32_t zero = 0;
  if (!nextInt(zero) || !nextInt(zero)) return false;
  for (ArgKind kind : engine.ArgumentsOf(req.command)) {
    uint32_t v = 0;
    if (!nextInt(v)) return false;
    if (kind == ArgKind::Int) {
      req.args.push_back(Item::MakeInt(v));
    } else if (v == 0) {
      req.args.push_back(Item::MakeNoText());
    } else {
      if (at >= items.size() || items[at].isInt) return false;
      Item item;
      item.kind = Item::Counted;
      item.value = v;
      item.bytes = items[at++].bytes;
      req.args.push_back(item);
    }
  }
  return true;
}

// Flattens the reply into wire items. A Counted item becomes its count and then its bytes, or a
// lone 0 when missing.
void AppendReplyItems(const Reply &reply, std::vector<WireItem> &out) {
  for (const Item &item : reply.items) {
    WireItem w;
    switch (item.kind) {
      case Item::Int:
        w.value = item.value;
        out.push_back(w);
        break;
      case Item::Counted:
        w.value = item.missing ? 0 : item.value;
        out.push_back(w);
        if (!item.missing) {
          WireItem d;
          d.isInt = false;
          d.bytes = item.bytes;
          out.push_back(d);
        }
        break;
      case Item::Bytes:
        w.isInt = false;
        w.bytes = item.bytes;
        out.push_back(w);
        break;
    }
  }
}

// Escapes only quotes and backslashes; control characters pass through unchanged.
std::string EscapeJson(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool ParseHttpFault(const std::string &name, HttpFault &fault, int &status) {
  static const std::map<std::string, HttpFault> names = {{"http500", HttpFault::Http500},
                                                         {"notjson", HttpFault::NotJson},
                                                         {"emptyresult", HttpFault::EmptyResult},
                                                         {"badbase64", HttpFault::BadBase64},
                                                         {"drop", HttpFault::Drop},
                                                         {"merged", HttpFault::Merged},
                                                         {"cut", HttpFault::Cut},
                                                         {"strayitem", HttpFault::StrayItem},
                                                         {"trailing", HttpFault::Trailing},
                                                         {"bigint", HttpFault::BigInt},
                                                         {"smallint", HttpFault::SmallInt},
                                                         {"silent", HttpFault::Silent},
                                                         {"trickle", HttpFault::Trickle},
                                                         {"oversize", HttpFault::Oversize},
                                                         {"endless", HttpFault::Endless}};
  // "status" plus exactly three digits selects StatusWithJson; "status404" gives 404. "status099"
  // still sets fault but returns false.
  status = 0;
  if (name.size() == 9 && name.compare(0, 6, "status") == 0 &&
      name.find_first_not_of("0123456789", 6) == std::string::npos) {
    fault = HttpFault::StatusWithJson;
    status = atoi(name.c_str() + 6);
    return status >= 100;
  }
  auto it = names.find(name);
  if (it == names.end()) return false;
  fault = it->second;
  return true;
}

HttpAdapter::HttpAdapter(Engine &engine, const std::string &recordDir)
    : engine_(engine), recordDir_(recordDir) {}

HttpAdapter::~HttpAdapter() {
  if (listener_ >= 0) close(listener_);
}

// Returns the port reported as bound, or 0 when no listener opened, with a backlog of 16.
uint16_t HttpAdapter::Listen(uint16_t port) {
  uint16_t bound = 0;
  listener_ = peerwire::OpenLoopbackListener(port, 16, &bound);
  return listener_ < 0 ? 0 : bound;
}

// Command 0 matches any request. Faults fire in the order they were added.
void HttpAdapter::AddFault(HttpFault fault, uint32_t command, int status) {
  faults_.push_back(PendingFault{fault, command, status});
}

void HttpAdapter::Serve() {
  for (;;) {
    // Blocks and handles connections one after another. Any accept error other than EINTR ends
    // Serve. Each connection is closed after its single request.
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    HandleConnection(fd);
    close(fd);
  }
}

void HttpAdapter::Record(const std::string &body) {
  if (recordDir_.empty()) return;
  // Appends the body verbatim as one line, then the engine's most recent record, when a record
  // directory is set.
  if (FILE *f = fopen((recordDir_ + "/requests.jsonl").c_str(), "ab")) {
    fprintf(f, "%s\n", body.c_str());
    fclose(f);
  }
  auto records = engine_.Records();
  if (records.empty()) return;
  const RequestRecord &r = records.back();
  if (FILE *f = fopen((recordDir_ + "/records.txt").c_str(), "ab")) {
    fprintf(f, "command=%u type=%u client=%u user=%s password=%s new=%s status=%u args=%zu\n",
            r.command, r.logonType, r.clientId, r.user.c_str(), r.password.c_str(),
            r.newPassword.c_str(), r.status, r.args.size());
    fclose(f);
  }
}

void HttpAdapter::HandleConnection(int fd) {
  std::string data;
  char chunk[65536];
  size_t headEnd = std::string::npos;
  bool continued = false;
  size_t want = 0;
  for (;;) {
    // The head is searched only until found, so Content-Length and Expect are read once.
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        // Keeping the final CRLF lets HeaderValue find the end of the last header.
        std::string head = data.substr(0, headEnd + 2);
        std::string value;
        if (HeaderValue(head, "content-length", value))
          want = size_t(strtoull(value.c_str(), nullptr, 10));
        // 100 Continue is sent for any Expect value, and only if no body bytes have arrived yet.
        // Without Content-Length, want stays 0 and the body is empty.
        if (!continued && HeaderValue(head, "expect", value) && data.size() == headEnd + 4) {
          SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
          continued = true;
        }
      }
    }
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + want) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout, error or early close returns without answering or recording anything.
    if (poll(&p, 1, orvixtest::kHangGuardMs) <= 0) return;
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.append(chunk, size_t(n));
  }
  // Exactly want bytes form the body; anything sent beyond that is ignored.
  std::string body = data.substr(headEnd + 4, want);
  Answered answer;
  // Answer runs before Record so the engine's latest record belongs to this request, and Deliver
  // comes last.
  Answer(body, answer);
  Record(body);
  Deliver(fd, answer);
}

namespace {

const char *ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Waits until the client closes the connection, at most the given time.
void WaitForClose(int fd, int milliseconds) {
  char chunk[4096];
  // Reads and discards whatever arrives in 100 ms steps until end of stream or an error. Each step
  // counts as 100 ms even when data wakes it early.
  for (int waited = 0; waited < milliseconds; waited += 100) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
  }
}

}  // namespace

void HttpAdapter::Deliver(int fd, const Answered &answer) {
  char head[256];
  switch (answer.delivery) {
    case Delivery::None: return;
    // None sends nothing at all. Silent also sends nothing but keeps the connection open up to 60
    // s.
    case Delivery::Silent: WaitForClose(fd, 60000); return;
    case Delivery::Endless: {
      SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
      std::string text = "{\"connectionId\" : \"" + EscapeJson(answer.connection) +
                         "\", \"result\" : [{\"i\" : 0}";
      // Pieces of 11 bytes reach 65536 after 5958 of them, giving 65538 bytes; 8192 such chunks
      // make about 512 MiB. The JSON is never closed and no Content-Length is sent.
      std::string more;
      while (more.size() < 65536) more += ", {\"i\" : 0}";
      if (!SendAll(fd, text)) return;
      // Ends when the client gives up, or after 512 MiB.
      for (int i = 0; i < 8192; ++i)
        if (!SendAll(fd, more)) return;
      return;
    }
    default: break;
  }
  // Oversize announces 1 GiB but sends only the real body, then waits for the client to give up.
  size_t announced =
      answer.delivery == Delivery::Oversize ? size_t(1) << 30 : answer.response.size();
  snprintf(head, sizeof head,
           "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"
           "Connection: close\r\n\r\n",
           answer.httpStatus, ReasonPhrase(answer.httpStatus), announced);
  std::string all = head + answer.response;
  // Trickle sends head and body one byte per 100 ms, so 300 bytes take about 30 s.
  if (answer.delivery == Delivery::Trickle) {
    for (char c : all) {
      if (!SendAll(fd, std::string(1, c))) return;
      usleep(100000);
    }
    return;
  }
  SendAll(fd, all);
  if (answer.delivery == Delivery::Oversize) WaitForClose(fd, 60000);
}

// Returns whether the request was understood. A reply is built either way, with an empty result
// when it was not.
bool HttpAdapter::Answer(const std::string &body, Answered &answered) {
  JsonValue root;
  std::string error;
  std::vector<WireItem> items;
  Request req;
  const JsonValue *data = nullptr, *id = nullptr;
  // Short-circuiting leaves id null when "data" is missing, so such a request gets a fresh
  // connection id even if it sent one.
  bool ok = ParseJson(body, root, error) && (data = root.Find("data")) != nullptr &&
            (id = root.Find("connectionId")) != nullptr && DecodeItems(*data, items, error) &&
            BuildRequest(engine_, items, req);
  std::string connection = id != nullptr ? id->text : "";
  // An empty, unknown or "NewConection" id gets a fresh numbered id, and operator[] then creates
  // its context.
  if (connection.empty() || connection == "NewConection" || !contexts_.count(connection))
    connection = "standin-" + std::to_string(nextConnection_++);
  Context &ctx = contexts_[connection];
  answered.connection = connection;
  std::string &response = answered.response;

  std::vector<WireItem> out;
  if (ok) {
    Reply reply;
    // The reply status leads the result, followed by Begin's items and then Finish's. A close
    // request from either phase suppresses the reply, though a later fault may still set another
    // delivery.
    bool more = engine_.Begin(ctx, req, reply);
    WireItem lead;
    lead.value = reply.status;
    out.push_back(lead);
    AppendReplyItems(reply, out);
    bool drop = reply.close;
    if (more && !drop) {
      Reply rest;
      engine_.Finish(ctx, req, rest);
      if (rest.close) drop = true;
      AppendReplyItems(rest, out);
    }
    if (drop) answered.delivery = Delivery::None;
  } else {
    fprintf(stderr, "http stand-in: request not understood: %s\n", error.c_str());
  }

  // A fault fires on the first request that matches it; some change the
  // text built below.
  bool cut = false, stray = false, trailing = false, bigInt = false, smallInt = false;
  // Erasing invalidates it, which is why every path ends in a return or the break below, so at
  // most one fault fires per request.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->command != 0 && it->command != req.command) continue;
    PendingFault pending = *it;
    faults_.erase(it);
    switch (pending.fault) {
      // Http500, NotJson, BadBase64 and Drop return early and skip the JSON built below.
      case HttpFault::Http500:
        answered.httpStatus = 500;
        response = "Internal Server Error";
        return ok;
      case HttpFault::StatusWithJson: answered.httpStatus = pending.status; break;
      case HttpFault::NotJson: response = "<html>not json</html>"; return ok;
      case HttpFault::EmptyResult: out.clear(); break;
      case HttpFault::BadBase64:
        response = "{\"connectionId\" : \"" + EscapeJson(connection) +
                   "\", \"result\" : [{\"d\" : \"AAA*\"}]}";
        return ok;
      case HttpFault::Drop: answered.delivery = Delivery::None; return ok;
      // Packs every item into one data item, with integers as 4 bytes little-endian. Status 5
      // followed by "ab" becomes 05 00 00 00 'a' 'b'.
      case HttpFault::Merged: {
        WireItem merged;
        merged.isInt = false;
        for (const WireItem &w : out) {
          if (w.isInt) {
            for (int k = 0; k < 4; ++k) merged.bytes += char((w.value >> (8 * k)) & 0xFF);
          } else {
            merged.bytes += w.bytes;
          }
        }
        out.assign(1, merged);
        break;
      }
      case HttpFault::Cut: cut = true; break;
      case HttpFault::StrayItem: stray = true; break;
      case HttpFault::Trailing: trailing = true; break;
      case HttpFault::BigInt: bigInt = true; break;
      case HttpFault::SmallInt: smallInt = true; break;
      case HttpFault::Silent: answered.delivery = Delivery::Silent; break;
      case HttpFault::Trickle: answered.delivery = Delivery::Trickle; break;
      case HttpFault::Oversize: answered.delivery = Delivery::Oversize; break;
      case HttpFault::Endless: answered.delivery = Delivery::Endless; break;
    }
    break;
  }

  const uint64_t wrap = uint64_t(1) << 32;
  bool firstInt = true;
  response = "{\"connectionId\" : \"" + EscapeJson(connection) + "\", \"result\" : [";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) response += ", ";
    if (!out[i].isInt) {
      response += "{\"d\" : \"" + peerwire::Base64Text(out[i].bytes) + "\"}";
      continue;
    }
    // Written so that a reader that wraps at 32 bits gets the value back.
    std::string number = std::to_string(out[i].value);
    // Only the first integer, normally the status, is altered. BigInt turns 1 into "4294967297".
    if (firstInt && bigInt) number = std::to_string(out[i].value + wrap);
    // SmallInt writes a negative number equal to the value modulo 2^32. For example, 1 becomes
    // "-4294967295" and 3000000000 becomes "-5589934592".
    if (firstInt && smallInt)
      number = "-" + std::to_string(out[i].value < (1u << 31) ? wrap - out[i].value
                                                              : 2 * wrap - out[i].value);
    firstInt = false;
    response += "{\"i\" : " + number + "}";
  }
  // Adds a bare number that is not wrapped in an item object.
  if (stray) response += ", 7";
  response += "]}";
  // Removes the closing "]}", leaving the JSON unterminated.
  if (cut) response.resize(response.size() - 2);
  // Adds text after the closing brace.
  if (trailing) response += " {\"i\" : 0}";
  return ok;
}

}  // namespace loginserver
