// Login-server stand-in: one engine over decoded request items, shared by
// every adapter (TCP two-step exchange, HTTP+JSON proxy). Written from the
// wire description alone; it links no product code.
//
// Request flow, for every adapter:
//   1. The adapter decodes the header (command number, or the whole logon
//      with its credential block) into a Request and calls Engine::Begin.
//   2. It sends Reply::status (and, for the logon, Reply::items) at once.
//   3. When Begin returned true it reads the argument items that
//      Engine::ArgumentsOf(command) lists, appends them to Request::args and
//      calls Engine::Finish, then sends the reply items.
//   Reply::close asks the adapter to drop the connection without sending.
//
// Other files extend the command table by number with RegisterCommand
// (before the first Engine is built, e.g. from a static initialiser).
// Every method of Engine takes its lock: adapters may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace loginserver {

// One item of a request or reply: a 32-bit integer or a run of bytes.
// A counted string on the wire is an Int (length with the NUL) followed by
// the Bytes (text and NUL); the engine keeps it as one Counted item.
struct Item {
  enum Kind { Int, Counted, Bytes };
  Kind kind = Int;
  uint32_t value = 0;    // Int: the value; Counted: the length as sent
  std::string bytes;     // Counted/Bytes: the bytes as sent (NUL kept)
  bool missing = false;  // Counted with length 0: no text

  static Item MakeInt(uint32_t v);
  static Item MakeText(const std::string &text);  // counted, NUL added
  static Item MakeNoText();                       // counted, length 0
  static Item MakeBytes(const std::string &raw);
  // The text of a Counted item: bytes up to the first NUL.
  std::string Text() const;
};

// Argument kinds a stream adapter reads after the leading status.
enum class ArgKind { Int, Counted };

constexpr uint32_t kLogonCmd = 6003;
constexpr uint32_t kLogoffCmd = 6004;
constexpr uint32_t kIncrementGreenDataValueCmd = 6631;
constexpr uint32_t kGetUserNameFromSIDStrCmd = 6636;
constexpr uint32_t kGetUserXMLCmd = 6649;
constexpr uint32_t kGetAppUsersXMLCmd = 6660;
constexpr uint32_t kSetUserAppValueCmd = 6661;
constexpr uint32_t kOtherLogoffCmd = 6662;
constexpr uint32_t kFindServerCmd = 6683;

constexpr int kCredentialSeed = 40973;
constexpr uint32_t kMaxSidLength = 1024;
constexpr uint32_t kMaxItemLength = 64u * 1024u * 1024u;  // adapters refuse more

// Statuses the stand-in answers with.
constexpr uint32_t kStatusOK = 0;
constexpr uint32_t kStatusInvalidParameter = 2;
constexpr uint32_t kStatusUserNotFound = 6;
constexpr uint32_t kStatusResendLogin = 27;
constexpr uint32_t kStatusAuthModeNotSupported = 28;
constexpr uint32_t kStatusNotLoggedOn = 29;
constexpr uint32_t kStatusAuthenticationFailed = 32;
constexpr uint32_t kStatusNotImplemented = 47;

struct Request {
  uint32_t command = 0;
  // Logon (6003) only: the header words and the credential block as it came
  // (scrambled for types 1, 2, 3, 6, 7) and unscrambled.
  uint32_t blockLength = 0;
  uint32_t logonType = 0;
  uint32_t clientId = 0;
  std::string rawBlock;
  std::string block;
  std::string newPassword;  // type 7: counted string after the block
  std::vector<Item> args;   // arguments read after the leading status
};

struct Reply {
  uint32_t status = kStatusOK;  // the leading status
  std::vector<Item> items;      // what follows the status (logon) or the args
  bool close = false;           // drop the connection, send nothing more
  bool silent = false;          // send nothing more, keep the connection open
  int trickleMs = 0;            // send the reply a byte at a time, this far apart
  void AddInt(uint32_t v) { items.push_back(Item::MakeInt(v)); }
  void AddText(const std::string &t) { items.push_back(Item::MakeText(t)); }
  void AddNoText() { items.push_back(Item::MakeNoText()); }
  void AddBytes(const std::string &b) { items.push_back(Item::MakeBytes(b)); }
};

// A scripted user. The user XML is built from these fields unless rawXml
// is set, in which case that USER element is served exactly as given.
struct User {
  std::string name;
  uint32_t passwordHash = 0;  // hash of the password (CRC-32 from 613)
  std::string forename, surname, email;
  uint32_t uid = 0;
  int adUser = 0;
  // Per environment, the values of the application Quorvane
  // (CompanyName, Administrator, Level, MailTime, PCO, Display...).
  std::map<std::string, std::map<std::string, std::string>> appValues;
  std::string rawXml;
};

struct Session {
  uint32_t sid = 0;  // the four bytes of the session id, LE
  std::string user;
  uint32_t logonType = 0;
};

// One entry per request the engine saw, credential block unscrambled.
struct RequestRecord {
  uint32_t command = 0;
  uint32_t logonType = 0;
  uint32_t clientId = 0;
  std::string user;      // logon: the name of the block
  std::string password;  // logon: the password of the block
  std::string newPassword;
  std::vector<Item> args;
  uint32_t status = 0;  // leading status sent (or would have been)
  bool closed = false;  // a fault switch dropped the connection
  bool silent = false;  // a fault switch left it unanswered
};

// One-shot fault switches; each clears itself once it has fired.
struct Faults {
  bool status27Once = false;  // next non-logon command gets 27
  bool closeAfterHeaderOnce = false;
  bool closeAfterArgsOnce = false;    // needs a command with an argument phase
  bool overlongSidOnce = false;       // next good logon sends a 1100-byte SID
  bool refuseLogonOnce = false;       // next logon is refused (status 32)
  bool omitAllowedTypesWord = false;  // next refusal lacks the AllowedConnectionTypes word
  int status27Count = 0;              // as status27Once, for the next N commands
  int closeAfterHeaderCount = 0;      // as closeAfterHeaderOnce, for the next N requests
  // A login server that reads and never answers (the connection stays open).
  bool silentAfterHeaderOnce = false;    // next request: not even its status
  int silentAfterHeaderCount = 0;        // as silentAfterHeaderOnce, for the next N requests
  bool silentAfterArgsOnce = false;      // next command with arguments: no reply to them
  int trickleReplyMsOnce = 0;            // next reply after arguments, a byte every N ms
  bool strayWordAfterReplyOnce = false;  // next reply after arguments has a u32 too many
  // The next reply after arguments is these items instead of its own.
  bool overrideReplyOnce = false;
  std::vector<Item> overrideItems;
};

// Per-connection state kept by an adapter (TCP: one per socket).
struct Context {
  uint32_t sid = 0;  // session of the last good logon here
};

class Engine;
using Handler = std::function<void(Engine &, Context &, const Request &, Reply &)>;

struct CommandSpec {
  uint32_t command = 0;
  std::vector<ArgKind> args;  // items read after a leading status 0
  bool needsLogon = true;
  Handler handler;  // runs in Finish, with the engine locked
};

// Adds or replaces a command of the table shared by every Engine.
void RegisterCommand(const CommandSpec &spec);

class Engine {
 public:
  Engine();

  // Step 1: decide the leading status (and, for the logon, the whole reply).
  // True when the adapter must read arguments and call Finish.
  bool Begin(Context &ctx, const Request &req, Reply &reply);
  // Step 2: run the command's handler on the request with its arguments.
  void Finish(Context &ctx, const Request &req, Reply &reply);
  // The argument kinds of a command; empty for unknown commands.
  std::vector<ArgKind> ArgumentsOf(uint32_t command) const;

  // Scripted state.
  void AddUser(const User &user);
  void ClearUsers();
  bool SetAppValue(const std::string &user, const std::string &env, const std::string &name,
                   const std::string &value);
  std::string AppValue(const std::string &user, const std::string &env,
                       const std::string &name) const;
  void SetFaults(const Faults &faults);
  Faults GetFaults() const;
  void SetAllowedConnectionTypes(uint32_t word);
  void SetAuditServer(const std::string &host, uint32_t port);
  std::vector<RequestRecord> Records() const;
  void ClearRecords();
  std::vector<Session> Sessions() const;
  void ClearSessions();  // as after a restart of the login server
  size_t UserCount() const;

  // For handlers (the engine's lock is held while they run).
  User *FindUserLocked(const std::string &name);
  std::vector<User> &UsersLocked() { return users_; }
  std::vector<Session> &SessionsLocked() { return sessions_; }
  const Session *FindSessionLocked(uint32_t sid) const;
  std::string UserXMLLocked(const User &u, bool withRoot = true) const;
  std::string AppUsersXMLLocked(const std::string &env) const;
  RequestRecord &CurrentRecordLocked() { return records_.back(); }
  uint32_t NewSidLocked();
  std::string auditHost_;
  uint32_t auditPort_ = 0;

 private:
  void BeginLogon(Context &ctx, const Request &req, Reply &reply);

  mutable std::mutex mu_;
  std::vector<User> users_;
  std::vector<Session> sessions_;
  std::vector<RequestRecord> records_;
  Faults faults_;
  uint32_t allowedTypes_ = 0x1;
  uint32_t nextSid_ = 0x1A2B3C01;
};

// Wire helpers written from the protocol's own definitions.
uint32_t StandinCRC32(const unsigned char *p, size_t n, uint32_t start);
uint32_t StandinPasswordHash(const std::string &password);
void StandinScramble(std::string &bytes, int seed);
// The SID text form: the bytes in order, each "%02X".
std::string SidText(uint32_t sid);

// Demo users with known passwords (see README and the stand-in's --demo).
std::vector<User> DemoUsers();
// Reads a USERS document (the user XML) into users; false on a parse error.
bool ReadUsersXML(const std::string &text, std::vector<User> &out, std::string &error);

}  // namespace loginserver
