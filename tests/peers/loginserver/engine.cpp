#include "tests/peers/loginserver/engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "tests/peers/wire/scramble.h"

namespace loginserver {

namespace {

// The one fixed character the server logs itself on with.
const char kAnonymousMarker[] = "*";
// Anonymous logon needs this bit in the client id together with type 1 and "*" as both name and
// password.
constexpr uint32_t kClientIdAnonymousBit = 0x10000;

// A function-local static is built on first use whatever order files start up in. It is shared by
// every Engine.
std::map<uint32_t, CommandSpec> &Table() {
  static std::map<uint32_t, CommandSpec> table;
  return table;
}

// Folds ASCII letters only; other bytes must match exactly.
bool EqualNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Replaces the four characters that would break an XML element's text or an attribute quoted with
// '"'.
std::string Escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Example: 0x1A gives "0000001A".
std::string Hex8(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// Splits "name NUL password NUL" (missing parts read as empty).
void SplitBlock(const std::string &block, std::string &user, std::string &password) {
  // Example: "ann\0pw\0" gives "ann" and "pw", and "ann" alone gives an empty password. Anything
  // after the second NUL is ignored.
  size_t nul = block.find('\0');
  user = block.substr(0, nul);
  if (nul == std::string::npos) {
    password.clear();
    return;
  }
  size_t end = block.find('\0', nul + 1);
  password = block.substr(nul + 1, end == std::string::npos ? std::string::npos : end - nul - 1);
}

// strtoul stops at the first non-hex character, and its result is cut to 32 bits.
uint32_t PasswordHashOf(const std::string &password) {
  // A text that starts with byte 8 carries the hash itself, in hex.
  if (!password.empty() && password[0] == '\x08')
    return static_cast<uint32_t>(strtoul(password.c_str() + 1, nullptr, 16));
  return StandinPasswordHash(password);
}

// Defined at the bottom of this file and run by the Engine constructor.
void RegisterBuiltins();

}  // namespace

Item Item::MakeInt(uint32_t v) {
  Item i;
  i.kind = Int;
  i.value = v;
  return i;
}
// The value counts the added NUL, so "abc" gives bytes "abc\0" and value 4.
Item Item::MakeText(const std::string &text) {
  Item i;
  i.kind = Counted;
  i.bytes = text;
  i.bytes.push_back('\0');
  i.value = static_cast<uint32_t>(i.bytes.size());
  return i;
}
// A counted item flagged as missing, with no bytes and value 0.
Item Item::MakeNoText() {
  Item i;
  i.kind = Counted;
  i.missing = true;
  return i;
}
// Unlike MakeText, no NUL is added; the value is the raw length.
Item Item::MakeBytes(const std::string &raw) {
  Item i;
  i.kind = Bytes;
  i.bytes = raw;
  i.value = static_cast<uint32_t>(raw.size());
  return i;
}
// Returns the bytes up to the first NUL, or all of them if there is none.
std::string Item::Text() const { return bytes.substr(0, bytes.find('\0')); }

// Replaces any entry for the command, built-in ones included.
void RegisterCommand(const CommandSpec &spec) { Table()[spec.command] = spec; }

// A bitwise reflected CRC starting from the given value, with no final inversion. Empty input
// returns 0 whatever the start.
uint32_t StandinCRC32(const unsigned char *p, size_t n, uint32_t start) {
  uint32_t crc = start;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
  }
  return n ? crc : 0;
}

uint32_t StandinPasswordHash(const std::string &password) {
  return StandinCRC32(reinterpret_cast<const unsigned char *>(password.data()), password.size(),
                      613);
}

void StandinScramble(std::string &bytes, int seed) {
  peerwire::ScrambleBytes(reinterpret_cast<unsigned char *>(&bytes[0]), bytes.size(),
                          static_cast<uint32_t>(seed));
}

// The four bytes are printed lowest first; for example, 0x04030201 gives "01020304".
std::string SidText(uint32_t sid) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02X%02X%02X%02X", sid & 0xFF, (sid >> 8) & 0xFF, (sid >> 16) & 0xFF,
           sid >> 24);
  return buf;
}

// call_once inside RegisterBuiltins keeps later engines from registering again.
Engine::Engine() { RegisterBuiltins(); }

// An unregistered command gives an empty list.
std::vector<ArgKind> Engine::ArgumentsOf(uint32_t command) const {
  auto it = Table().find(command);
  return it == Table().end() ? std::vector<ArgKind>{} : it->second.args;
}

// Every header gets a record before any check. The checks run in this order: close fault, silent
// fault, logon, unknown command, resend fault, logon required. The result is true only for OK,
// meaning the arguments should be read and Finish called.
bool Engine::Begin(Context &ctx, const Request &req, Reply &reply) {
  std::lock_guard<std::mutex> lock(mu_);
  records_.emplace_back();
  RequestRecord &rec = records_.back();
  rec.command = req.command;
  reply = Reply();
  // A pending one-shot flag is used before the count is decremented.
  if (faults_.closeAfterHeaderOnce || faults_.closeAfterHeaderCount > 0) {
    if (faults_.closeAfterHeaderOnce)
      faults_.closeAfterHeaderOnce = false;
    else
      --faults_.closeAfterHeaderCount;
    rec.closed = true;
    reply.close = true;
    return false;
  }
  if (faults_.silentAfterHeaderOnce || faults_.silentAfterHeaderCount > 0) {
    if (faults_.silentAfterHeaderOnce)
      faults_.silentAfterHeaderOnce = false;
    else
      --faults_.silentAfterHeaderCount;
    rec.silent = true;
    // A silenced logon still keeps the name and password sent, so tests can see them.
    if (req.command == kLogonCmd) {
      rec.logonType = req.logonType;
      SplitBlock(req.block, rec.user, rec.password);
    }
    reply.silent = true;
    return false;
  }
  // Logon has no argument stage, so it always returns false and Finish is never needed for it.
  if (req.command == kLogonCmd) {
    BeginLogon(ctx, req, reply);
    rec.status = reply.status;
    return false;
  }
  auto it = Table().find(req.command);
  if (it == Table().end()) {
    // Unknown commands neither use up a status-27 fault nor check the session.
    reply.status = kStatusNotImplemented;
  } else if (faults_.status27Once || faults_.status27Count > 0) {
    if (faults_.status27Once)
      faults_.status27Once = false;
    else
      --faults_.status27Count;
    // Only the connection forgets its session; the session stays in sessions_.
    ctx.sid = 0;
    reply.status = kStatusResendLogin;
  } else if (it->second.needsLogon && (ctx.sid == 0 || !FindSessionLocked(ctx.sid))) {
    reply.status = kStatusNotLoggedOn;
  }
  rec.status = reply.status;
  return reply.status == kStatusOK;
}

// Relies on records_.back() still being the record Begin appended for this request.
void Engine::Finish(Context &ctx, const Request &req, Reply &reply) {
  std::lock_guard<std::mutex> lock(mu_);
  reply = Reply();
  RequestRecord &rec = records_.back();
  rec.args = req.args;
  if (faults_.closeAfterArgsOnce) {
    faults_.closeAfterArgsOnce = false;
    rec.closed = true;
    reply.close = true;
    return;
  }
  if (faults_.silentAfterArgsOnce) {
    faults_.silentAfterArgsOnce = false;
    rec.silent = true;
    reply.silent = true;
    return;
  }
  auto it = Table().find(req.command);
  // Without a handler, the reply stays empty.
  if (it != Table().end() && it->second.handler) it->second.handler(*this, ctx, req, reply);
  // Replaces only the items the handler added; other reply fields stay as set.
  if (faults_.overrideReplyOnce) {
    faults_.overrideReplyOnce = false;
    reply.items = faults_.overrideItems;
  }
  if (faults_.strayWordAfterReplyOnce) {
    faults_.strayWordAfterReplyOnce = false;
    reply.AddInt(0x0BADF00Du);
  }
  if (faults_.trickleReplyMsOnce > 0) {
    reply.trickleMs = faults_.trickleReplyMsOnce;
    faults_.trickleReplyMsOnce = 0;
  }
}

// The request is recorded before any check, so refused logons are recorded too.
void Engine::BeginLogon(Context &ctx, const Request &req, Reply &reply) {
  RequestRecord &rec = records_.back();
  rec.logonType = req.logonType;
  rec.clientId = req.clientId;
  rec.newPassword = req.newPassword;
  std::string user, password;
  SplitBlock(req.block, user, password);
  rec.user = user;
  rec.password = password;

  // The omit fault applies to the next refusal only and is cleared on every refusal.
  auto refuse = [&](uint32_t status) {
    reply.status = status;
    if (!faults_.omitAllowedTypesWord) reply.AddInt(allowedTypes_);
    faults_.omitAllowedTypesWord = false;
  };
  if (faults_.refuseLogonOnce) {
    faults_.refuseLogonOnce = false;
    refuse(kStatusAuthenticationFailed);
    return;
  }
  // A client id of 0 is refused before the logon type is looked at.
  if (req.clientId == 0) {
    refuse(kStatusInvalidParameter);
    return;
  }
  Session session;
  session.logonType = req.logonType;
  switch (req.logonType) {
    case 1:
    case 2:
    case 6:
    case 7: {
      bool anonymous = req.logonType == 1 && (req.clientId & kClientIdAnonymousBit) &&
                       EqualNoCase(user, kAnonymousMarker) &&
                       EqualNoCase(password, kAnonymousMarker);
      if (!anonymous) {
        User *u = FindUserLocked(user);
        // The check compares hashes; a stored hash can be matched by sending byte 8 and the hash
        // in hex.
        if (!u || u->passwordHash != PasswordHashOf(password)) {
          refuse(kStatusUserNotFound);
          return;
        }
        // Type 7 sets the new password only after the old one has been checked.
        if (req.logonType == 7) u->passwordHash = PasswordHashOf(req.newPassword);
        session.user = u->name;
      } else {
        session.user = kAnonymousMarker;
      }
      break;
    }
    case 3: {
      // A token logon names the user alone.
      User *u = FindUserLocked(user);
      if (!u) {
        refuse(kStatusUserNotFound);
        return;
      }
      session.user = u->name;
      break;
    }
    // The first eight bytes are not checked; bytes 8 to 11 hold the session id, lowest first. It
    // joins an existing session without making a new one.
    case 5: {
      // u32 1, u32 4, u32 session id, unscrambled.
      if (req.block.size() != 12) {
        refuse(kStatusInvalidParameter);
        return;
      }
      uint32_t sid = 0;
      for (int i = 0; i < 4; ++i)
        sid |= uint32_t(static_cast<unsigned char>(req.block[8 + i])) << (8 * i);
      const Session *s = FindSessionLocked(sid);
      if (!s) {
        refuse(kStatusUserNotFound);
        return;
      }
      ctx.sid = sid;
      reply.status = kStatusOK;
      return;  // a SID logon reads no new session id
    }
    default: refuse(kStatusAuthModeNotSupported); return;
  }
  session.sid = NewSidLocked();
  sessions_.push_back(session);
  // A type 6 session is created and returned but not bound to this connection.
  if (req.logonType != 6) ctx.sid = session.sid;
  reply.status = kStatusOK;
  // Reply items: 1, the length, then the id bytes lowest first. The overlong form sends a length
  // of 1100, with the id in the first four bytes.
  reply.AddInt(1);
  if (faults_.overlongSidOnce) {
    faults_.overlongSidOnce = false;
    reply.AddInt(1100);
    std::string bytes(1100, '\x5A');
    for (int i = 0; i < 4; ++i) bytes[i] = char((session.sid >> (8 * i)) & 0xFF);
    reply.AddBytes(bytes);
    return;
  }
  reply.AddInt(4);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = char((session.sid >> (8 * i)) & 0xFF);
  reply.AddBytes(bytes);
}

// Example: from 0x01010101 it gives that id and moves to 0x02020202. It skips 0 and any id still
// in use.
uint32_t Engine::NewSidLocked() {
  for (;;) {
    uint32_t sid = nextSid_;
    nextSid_ += 0x01010101u;
    if (sid != 0 && !FindSessionLocked(sid)) return sid;
  }
}

// Names match without regard to case, so adding "ANN" replaces "ann".
void Engine::AddUser(const User &user) {
  std::lock_guard<std::mutex> lock(mu_);
  for (User &u : users_) {
    if (EqualNoCase(u.name, user.name)) {
      u = user;
      return;
    }
  }
  users_.push_back(user);
}

void Engine::ClearUsers() {
  std::lock_guard<std::mutex> lock(mu_);
  users_.clear();
}

// Returns false for an unknown user. Values are stored by environment, then by name.
bool Engine::SetAppValue(const std::string &user, const std::string &env, const std::string &name,
                         const std::string &value) {
  std::lock_guard<std::mutex> lock(mu_);
  User *u = FindUserLocked(user);
  if (!u) return false;
  u->appValues[env][name] = value;
  return true;
}

// An unknown user, environment or name all give "", the same as an empty stored value.
std::string Engine::AppValue(const std::string &user, const std::string &env,
                             const std::string &name) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const User &u : users_) {
    if (!EqualNoCase(u.name, user)) continue;
    auto e = u.appValues.find(env);
    if (e == u.appValues.end()) return "";
    auto v = e->second.find(name);
    return v == e->second.end() ? "" : v->second;
  }
  return "";
}

// Replaces the whole set, including counts not yet used up.
void Engine::SetFaults(const Faults &faults) {
  std::lock_guard<std::mutex> l(mu_);
  faults_ = faults;
}
Faults Engine::GetFaults() const {
  std::lock_guard<std::mutex> l(mu_);
  return faults_;
}
void Engine::SetAllowedConnectionTypes(uint32_t word) {
  std::lock_guard<std::mutex> l(mu_);
  allowedTypes_ = word;
}
void Engine::SetAuditServer(const std::string &host, uint32_t port) {
  std::lock_guard<std::mutex> l(mu_);
  auditHost_ = host;
  auditPort_ = port;
}
std::vector<RequestRecord> Engine::Records() const {
  std::lock_guard<std::mutex> l(mu_);
  return records_;
}
void Engine::ClearRecords() {
  std::lock_guard<std::mutex> l(mu_);
  records_.clear();
}
std::vector<Session> Engine::Sessions() const {
  std::lock_guard<std::mutex> l(mu_);
  return sessions_;
}
void Engine::ClearSessions() {
  std::lock_guard<std::mutex> l(mu_);
  sessions_.clear();
}
size_t Engine::UserCount() const {
  std::lock_guard<std::mutex> l(mu_);
  return users_.size();
}

// The caller must hold mu_. The pointer is valid only until users_ changes.
User *Engine::FindUserLocked(const std::string &name) {
  for (User &u : users_)
    if (EqualNoCase(u.name, name)) return &u;
  return nullptr;
}

const Session *Engine::FindSessionLocked(uint32_t sid) const {
  for (const Session &s : sessions_)
    if (s.sid == sid) return &s;
  return nullptr;
}

// rawXml, when set, is returned as it stands. Otherwise the password appears as its hash in hex,
// and empty names or email are left out.
std::string Engine::UserXMLLocked(const User &u, bool) const {
  if (!u.rawXml.empty()) return u.rawXml;
  std::string x = "<USER>";
  x += "<USERNAME>" + Escape(u.name) + "</USERNAME>";
  x += "<PASSWORD>" + Hex8(u.passwordHash) + "</PASSWORD>";
  if (!u.forename.empty()) x += "<FORENAME>" + Escape(u.forename) + "</FORENAME>";
  if (!u.surname.empty()) x += "<SURNAME>" + Escape(u.surname) + "</SURNAME>";
  if (!u.email.empty()) x += "<EMAIL>" + Escape(u.email) + "</EMAIL>";
  x += "<UID>" + Hex8(u.uid) + "</UID>";
  x += "<ADUSER>" + std::to_string(u.adUser) + "</ADUSER>";
  x += "<USERDATA>";
  for (const auto &env : u.appValues) {
    x += "<" + env.first + "><Quorvane>";
    for (const auto &kv : env.second)
      x += "<" + kv.first + ">" + Escape(kv.second) + "</" + kv.first + ">";
    x += "</Quorvane></" + env.first + ">";
  }
  x += "</USERDATA></USER>";
  return x;
}

std::string Engine::AppUsersXMLLocked(const std::string &) const {
  std::string x = "<USERS>\n";
  // One user per line between the <USERS> lines.
  for (const User &u : users_) x += UserXMLLocked(u) + "\n";
  x += "</USERS>";
  return x;
}

namespace {

// Because add skips commands already in the table, a RegisterCommand made before the first Engine
// is built keeps its handler.
void RegisterBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto add = [](uint32_t cmd, std::vector<ArgKind> args, Handler h) {
      if (Table().count(cmd)) return;  // another file's handler wins
      CommandSpec s;
      s.command = cmd;
      s.args = std::move(args);
      s.handler = std::move(h);
      Table()[cmd] = s;
    };
    // Removes only this connection's session and unbinds the connection. The reply has no items.
    add(kLogoffCmd, {}, [](Engine &e, Context &ctx, const Request &, Reply &) {
      auto &ss = e.SessionsLocked();
      for (auto it = ss.begin(); it != ss.end(); ++it)
        if (it->sid == ctx.sid) {
          ss.erase(it);
          break;
        }
      ctx.sid = 0;
    });
    add(kIncrementGreenDataValueCmd, {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Counted},
        [](Engine &, Context &, const Request &, Reply &r) { r.AddInt(kStatusOK); });
    add(kGetUserNameFromSIDStrCmd, {ArgKind::Counted},
        [](Engine &e, Context &, const Request &q, Reply &r) {
          std::string text = q.args.at(0).Text();
          for (const Session &s : e.SessionsLocked()) {
            // The text is matched against SidText, so case does not matter.
            if (EqualNoCase(SidText(s.sid), text)) {
              r.AddInt(kStatusOK);
              r.AddText(s.user);
              return;
            }
          }
          r.AddInt(kStatusUserNotFound);
        });
    add(kGetUserXMLCmd, {ArgKind::Counted}, [](Engine &e, Context &, const Request &q, Reply &r) {
      User *u = e.FindUserLocked(q.args.at(0).Text());
      if (!u) {
        r.AddInt(kStatusUserNotFound);
        return;
      }
      r.AddInt(kStatusOK);
      r.AddText(e.UserXMLLocked(*u));
    });
    add(kGetAppUsersXMLCmd, {ArgKind::Counted, ArgKind::Counted},
        [](Engine &e, Context &, const Request &q, Reply &r) {
          r.AddInt(kStatusOK);
          r.AddText(e.AppUsersXMLLocked(q.args.at(0).Text()));
        });
    add(kSetUserAppValueCmd,
        {ArgKind::Counted, ArgKind::Counted, ArgKind::Counted, ArgKind::Counted, ArgKind::Counted},
        [](Engine &e, Context &, const Request &q, Reply &r) {
          User *u = e.FindUserLocked(q.args.at(0).Text());
          if (!u) {
            r.AddInt(kStatusUserNotFound);
            return;
          }
          // Argument 0 names the user, 1 the environment, 3 the value name and 4 the value.
          u->appValues[q.args.at(1).Text()][q.args.at(3).Text()] = q.args.at(4).Text();
          r.AddInt(kStatusOK);
        });
    // Ends any session whose SidText matches, without touching this connection's own binding, and
    // sends no items.
    add(kOtherLogoffCmd, {ArgKind::Counted}, [](Engine &e, Context &, const Request &q, Reply &) {
      std::string text = q.args.at(0).Text();
      auto &ss = e.SessionsLocked();
      for (auto it = ss.begin(); it != ss.end(); ++it)
        if (EqualNoCase(SidText(it->sid), text)) {
          ss.erase(it);
          break;
        }
    });
    add(kFindServerCmd, {ArgKind::Counted, ArgKind::Counted, ArgKind::Counted},
        [](Engine &e, Context &, const Request &, Reply &r) {
          r.AddInt(kStatusOK);
          // With no audit server set, the reply is OK, port 0 and a missing text.
          if (e.auditHost_.empty()) {
            r.AddInt(0);
            r.AddNoText();
          } else {
            r.AddInt(e.auditPort_);
            r.AddText(e.auditHost_);
          }
        });
  });
}

}  // namespace

}  // namespace loginserver
