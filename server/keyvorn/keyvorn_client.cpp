/*
 * Keeps the process's single connection to the Keyvorn login server in g_state and runs commands
 * over it. Connect resolves the stored host and port and tries every address for up to
 * kConnectPasses passes within the exchange deadline. IPutCommand drops a connection whose stream
 * is out of step, reopens and logs on again when needed, and then calls ISendCommand. ISendCommand
 * answers OrvixErrResendLogin with one re-logon and one repeat. ISendLogonCmd is the only place
 * that sets the held credentials and the anonymous flag, which later re-logons repeat. Every
 * public entry begins an exchange deadline first, because all socket waits are bounded by it.
 */
#include "server/keyvorn/keyvorn_client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <netdb.h>
#include <strings.h>

#include "common/byteorder.h"
#include "common/checksum.h"
#include "common/logline.h"
#include "common/strings.h"
#include "platform/sockets.h"
#include "server/keyvorn/keyvorn_wire.h"

namespace {

// Not connected, nobody logged on, the exchange time-out at its default.
KeyvornClientState g_state = {{0}, {0}, -1, {{0}, {0}, LogonTypeInternal}, 0, 0, 0, 0,
                              0,   0,   0,  kKeyvornExchangeTimeoutMs};

// strcasecmp ignores case, so the marker pair is matched whatever the case.
bool EqualsNoCase(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// Both fields must equal the marker; a marker user name with any other password is an ordinary
// logon.
bool IsMarkerPair(const KeyvornCredentials &c) {
  return EqualsNoCase(c.userName, AnonymousMarker) && EqualsNoCase(c.password, AnonymousMarker);
}

KeyvornCredentials AnonymousCredentials() {
  // Value-initialised so the bytes after each text are zero; snprintf truncates to the buffer.
  KeyvornCredentials c{};
  snprintf(c.userName, sizeof c.userName, "%s", AnonymousMarker);
  snprintf(c.password, sizeof c.password, "%s", AnonymousMarker);
  c.logonType = LogonTypeInternal;
  return c;
}

// Only "4" or "6" pick a family; an unset or any other value gives kFamilyAny. Because atoi stops
// at the first non-digit, "6x" still selects IPv6.
int FamilyFromEnvironment() {
  const char *v = getenv("ZENTREL_IP");
  if (v == nullptr) return kFamilyAny;
  int n = atoi(v);
  return n == 4 ? kFamilyIPv4 : n == 6 ? kFamilyIPv6 : kFamilyAny;
}

// ConnectToKeyvornServer within the exchange in progress.
int Connect(const char *host, const char *port) {
  // A port must begin with a digit, so a service name such as "http" is refused. Texts up to
  // kKeyvornTextMax characters fit the 256-byte buffers.
  if (host == nullptr || port == nullptr || host[0] == '\0' || port[0] == '\0' ||
      strlen(host) > kKeyvornTextMax || strlen(port) > kKeyvornTextMax || port[0] < '0' ||
      port[0] > '9') {
    g_state.lastResult = OrvixErrInvalidParameter;
    return -1;
  }
  // Reopen passes g_state.host and g_state.port themselves; the copy is skipped then so snprintf
  // never copies a buffer onto itself.
  if (host != g_state.host) snprintf(g_state.host, sizeof g_state.host, "%s", host);
  if (port != g_state.port) snprintf(g_state.port, sizeof g_state.port, "%s", port);

  addrinfo *list = SocketResolve(g_state.host, g_state.port, FamilyFromEnvironment());
  if (list == nullptr) {
    g_state.lastResult = OrvixErrCannotResolveHost;
    return -1;
  }
  int result = OrvixErrCannotConnect;
  int fd = -1;
  bool gaveUp = false;  // the exchange's deadline passed, or a stop came
  // Each pass walks the whole address list. The passes end at the first connected socket, after
  // kConnectPasses passes, or when the deadline or a stop is hit.
  for (int pass = 1; pass <= kConnectPasses && fd == -1 && !gaveUp; ++pass) {
    for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
      int s = SocketCreate(a->ai_family);
      // An address whose socket cannot be created is skipped. If every creation fails, the result
      // stays OrvixErrCannotOpenSocket.
      if (s < 0) {
        result = OrvixErrCannotOpenSocket;
        WriteLogMessage(0, "Cannot open socket.  Errno=%d\n", errno);
        continue;
      }
      if (SocketConnectDeadline(s, a->ai_addr, a->ai_addrlen, KeyvornExchangeDeadline()) == 0) {
        // Requests go out as several small writes: without this each one
        // waits for the peer's delayed acknowledgement.
        SocketSetNoDelay(s);
        fd = s;
        result = OrvixOK;
        break;
      }
      int err = errno;
      SocketClose(&s);  // a failed attempt never leaks its socket
      result = OrvixErrCannotConnect;
      // A timeout or cancellation means the exchange itself is over, so further addresses and
      // passes would fail the same way.
      gaveUp = err == ETIMEDOUT || err == ECANCELED;
      if (pass == kConnectPasses || gaveUp)
        WriteLogMessage(0, "Unable to connect to Keyvorn server, socket error=%d", err);
      else
        WriteLogMessage(0, "Trying to connect to Keyvorn server again... (errno=%d)\n", err);
      if (gaveUp) break;
    }
  }
  SocketFreeAddresses(list);
  // The result is either OK or the last failure seen, and socket is left as -1 on failure.
  g_state.lastResult = static_cast<uint32_t>(result);
  g_state.socket = fd;
  // Only a fresh connection resets the stream state, so a new exchange does not inherit the old
  // stream's broken mark.
  if (fd != -1) KeyvornResetStream();
  return fd;
}

}  // namespace

KeyvornClientState &KeyvornState() { return g_state; }

// The socket is closed before the memset so no descriptor is lost. After the memset the socket is
// set back to -1 because zero would look like a live descriptor. The time-out is saved across the
// reset so tests keep their setting.
void ResetKeyvornClient() {
  CloseKeyvornSocket();
  int exchangeTimeoutMs = g_state.exchangeTimeoutMs;
  memset(&g_state, 0, sizeof g_state);
  g_state.socket = -1;
  g_state.held.logonType = LogonTypeInternal;
  g_state.exchangeTimeoutMs = exchangeTimeoutMs;
}

void SetKeyvornClientID(uint32_t clientId) { g_state.clientId = clientId; }

void SetKeyvornExchangeTimeout(int milliseconds) {
  // Zero or a negative value restores the default; for example 0 becomes 60000 ms.
  g_state.exchangeTimeoutMs = milliseconds > 0 ? milliseconds : kKeyvornExchangeTimeoutMs;
}

int StartIF() { return 0; }
int StopIF() { return 0; }

void CloseKeyvornSocket() {
  SocketClose(&g_state.socket);
  g_state.socket = -1;
}

int ConnectToKeyvornServer(const char *host, const char *port) {
  // Each connect call gets its own fresh deadline, covering all of its passes.
  KeyvornBeginExchange(g_state.exchangeTimeoutMs);
  return Connect(host, port);
}

uint32_t BuildLogonCommand(const KeyvornCredentials &creds, uint32_t clientId, uint32_t sidType,
                           uint32_t sidLength, uint32_t sid, std::vector<unsigned char> &out) {
  // Cleared first so every refusal returns an empty buffer.
  out.clear();
  if (clientId == 0) return OrvixErrClientIDNotSet;
  std::vector<unsigned char> block;
  bool scramble = true;
  switch (creds.logonType) {
    case LogonTypeUnsupported: return OrvixErrAuthModeNotSupported;
    case LogonTypeSID:
      // A SID logon is accepted only for type 1 with length 4. Its block is the three
      // little-endian words 1, 4, sid (12 bytes), sent unscrambled.
      if (sidType != 1 || sidLength != 4) return OrvixErrInvalidParameter;
      AppendLE32(block, 1);
      AppendLE32(block, 4);
      AppendLE32(block, sid);
      scramble = false;
      break;
    case LogonTypeADToken:
      if (creds.userName[0] == '\0') return OrvixErrInvalidParameter;
      // An AD token logon sends only the user-name text with its NUL, no password.
      block.insert(block.end(), creds.userName, creds.userName + strlen(creds.userName) + 1);
      break;
    case LogonTypeInternal:
    case LogonTypeADUP:
    case LogonTypeOther:
      if (creds.userName[0] == '\0') return OrvixErrInvalidParameter;
      // User name and password are sent each with its NUL. For example, the marker pair "*", "*"
      // gives a 4-byte block before scrambling.
      block.insert(block.end(), creds.userName, creds.userName + strlen(creds.userName) + 1);
      block.insert(block.end(), creds.password, creds.password + strlen(creds.password) + 1);
      break;
    default:
      // Unknown types (7 included: the server has no password change).
      AppendLE32(out, LogonCmd);
      AppendLE32(out, 0);
      AppendLE32(out, 0);
      return OrvixOK;
  }
  if (scramble) ScrambleData(block.data(), static_cast<int>(block.size()), kSeedCredentialBlock);
  // Four little-endian header words (command, block length, type, ClientID) come before the block.
  // For the marker pair that is 16 + 4 = 20 bytes.
  AppendLE32(out, LogonCmd);
  AppendLE32(out, static_cast<uint32_t>(block.size()));
  AppendLE32(out, creds.logonType);
  AppendLE32(out, clientId);
  out.insert(out.end(), block.begin(), block.end());
  return OrvixOK;
}

uint32_t ISendLogonCmd(int socket, const KeyvornCredentials &creds) {
  std::vector<unsigned char> bytes;
  uint32_t built = BuildLogonCommand(creds, g_state.clientId, g_state.sidType, g_state.sidLength,
                                     g_state.sid, bytes);
  if (built != OrvixOK) return built;  // nothing sent, nothing to read
  // The flag is set before sending, and whatever the server answers. Nothing in this file clears
  // it except ResetKeyvornClient.
  if (creds.logonType == LogonTypeInternal && (g_state.clientId & kClientIdAnonymousBit) &&
      IsMarkerPair(creds))
    g_state.anonymousLogonFlag = 1;
  // The whole command goes in one call, so any short count is a communication error.
  if (KeyvornSendAllBytes(socket, bytes.data(), bytes.size(), 0) != static_cast<long>(bytes.size()))
    return OrvixErrComms;
  uint32_t status = 0;
  if (KeyvornReceiveInt(socket, &status) != 4) return OrvixErrComms;
  if (status != OrvixOK) {
    // The login server refused: it sends the allowed connection types next.
    uint32_t word = 0;
    if (KeyvornReceiveInt(socket, &word) != 4) return OrvixErrComms;
    g_state.allowedConnectionTypes = word;
    return status;
  }
  // The self-check skips copying when the held credentials are being repeated.
  if (&creds != &g_state.held) g_state.held = creds;
  return OrvixOK;
}

uint32_t ReadSessionID(int socket, uint32_t logonType, char *keyText) {
  uint32_t type = 0, length = 0;
  if (KeyvornReceiveInt(socket, &type) != 4 || KeyvornReceiveInt(socket, &length) != 4)
    return OrvixErrComms;
  // An over-long id is read and discarded so the stream stays in step. The stored session id is
  // cleared, and the caller gets OrvixErrBufferTooSmall.
  if (length > kMaxSIDLength) {
    g_state.sidType = 0;
    g_state.sidLength = 0;
    if (DrainBytes(socket, length) != OrvixOK) return OrvixErrComms;
    return OrvixErrBufferTooSmall;
  }
  // The buffer is zeroed so an id shorter than four bytes reads as a zero-padded first word; a
  // length of 0 gives sid 0.
  unsigned char buffer[kMaxSIDLength] = {0};
  if (length > 0 && KeyvornReceiveAllBytes(socket, buffer, length, 0) != static_cast<long>(length))
    return OrvixErrComms;
  uint32_t first = GetLE32(buffer);
  // A type 6 logon only fills keyText and leaves the server's own session id alone. Every other
  // type overwrites it.
  if (logonType == LogonTypeOther) {
    // The first word is written as eight hex digits plus a NUL; for example 0x1A2B becomes
    // "00001A2B".
    if (keyText != nullptr) snprintf(keyText, 9, "%08X", first);
  } else {
    g_state.sidType = type;
    g_state.sidLength = length;
    g_state.sid = first;
  }
  return OrvixOK;
}

uint32_t ISendCommand(int socket, uint32_t command, const KeyvornCredentials &logon, int retry) {
  uint32_t status;
  if (command == LogonCmd) {
    status = ISendLogonCmd(socket, logon);
  } else {
    // Any other command is a 12-byte header: the command in little-endian order in the first four
    // bytes, whatever the host order, and eight zero bytes.
    unsigned char header[12] = {0};
    for (int i = 0; i < 4; ++i) header[i] = static_cast<unsigned char>(command >> (8 * i));
    if (KeyvornSendAllBytes(socket, header, sizeof header, 0) != static_cast<long>(sizeof header))
      return OrvixErrComms;
    if (KeyvornReceiveInt(socket, &status) != 4) return OrvixErrComms;
  }
  // Only OrvixErrResendLogin, and only with retry on, leads to the re-logon below.
  if (status != OrvixErrResendLogin || !retry) return status;

  // 27: log on again once, then repeat the command once.
  if (command == LogonCmd) return ISendLogonCmd(socket, logon);
  // A re-logon uses the marker pair when the server's anonymous logon is in force, and the held
  // credentials otherwise.
  KeyvornCredentials creds = g_state.anonymousLogonFlag ? AnonymousCredentials() : g_state.held;
  uint32_t relogon = ISendLogonCmd(socket, creds);
  if (relogon != OrvixOK) return relogon;
  uint32_t sidResult = ReadSessionID(socket, creds.logonType, nullptr);
  if (sidResult != OrvixOK) return sidResult;
  // The repeat is sent with retry off, so a second OrvixErrResendLogin is returned as is.
  return ISendCommand(socket, command, logon, 0);
}

namespace {

// A re-logon after a reconnect: 0, or the failure to return.
uint32_t Relogon(const KeyvornCredentials &creds) {
  uint32_t st = ISendLogonCmd(g_state.socket, creds);
  if (st != OrvixOK) return st;
  return ReadSessionID(g_state.socket, creds.logonType, nullptr);
}

// True when the peer sent something nobody asked for, or closed: what is
// read next would not be the answer to the next command.
bool StreamOutOfStep(int socket) { return SocketWait(socket, 0, 0) != 0; }

// Opens the connection again and, when the one it replaces was logged on,
// logs on again before the command: the server's own session first when
// the anonymous flag is set (unless the credentials about to be repeated
// are the marker themselves), then, for any command but the logon, the
// held credentials. 0, or the code to return.
uint32_t Reopen(uint32_t command, const KeyvornCredentials &logon) {
  // The connection counts as logged on when there are held credentials or the anonymous flag is
  // set; a fresh process reconnects without logging on.
  bool wasLoggedOn = g_state.held.userName[0] != '\0' || g_state.anonymousLogonFlag;
  // Connect uses the stored host and port and records lastResult, which becomes the return value.
  if (Connect(g_state.host, g_state.port) == -1) return g_state.lastResult;
  if (!wasLoggedOn) return OrvixOK;
  if (g_state.anonymousLogonFlag && !IsMarkerPair(logon)) {
    // An accepted anonymous re-logon makes the marker pair the held credentials, so the user's
    // credentials are saved and put back.
    KeyvornCredentials kept = g_state.held;
    uint32_t st = Relogon(AnonymousCredentials());
    g_state.held = kept;
    if (st != OrvixOK) return st;
  }
  // For a logon command the logon itself follows in ISendCommand, so logging on with the held
  // credentials first would be redundant.
  if (command != LogonCmd) {
    KeyvornCredentials held = g_state.held;
    uint32_t st = Relogon(held);
    if (st != OrvixOK) return st;
  }
  return OrvixOK;
}

uint32_t DropOnBrokenStream(uint32_t status) {
  if (KeyvornStreamBroken()) CloseKeyvornSocket();
  return status;
}

}  // namespace

uint32_t IPutCommand(uint32_t command, const KeyvornCredentials &logon, int retry) {
  // Checked before every command, so leftover or closed input never gets read as this command's
  // status.
  if (g_state.socket != -1 && StreamOutOfStep(g_state.socket)) CloseKeyvornSocket();
  if (g_state.socket == -1) {
    // An empty host means no connection was ever made, so there is nothing to reopen.
    if (g_state.host[0] == '\0') return OrvixErrNotConnected;
    uint32_t st = Reopen(command, logon);
    if (st != OrvixOK) return DropOnBrokenStream(st);
  }
  uint32_t status = ISendCommand(g_state.socket, command, logon, 1);
  // Any status except a communication failure, the server's refusals included, goes back to the
  // caller.
  if (status != OrvixErrComms) return DropOnBrokenStream(status);

  CloseKeyvornSocket();
  // A peer that went silent is not asked again within the same command:
  // the command fails, and the next one starts on a new connection.
  if (!retry || g_state.host[0] == '\0' || KeyvornExchangeTimedOut()) return OrvixErrComms;
  uint32_t st = Reopen(command, logon);
  if (st != OrvixOK) return DropOnBrokenStream(st);
  // The repeat runs with retry off, so one command reconnects at most once.
  return IPutCommand(command, logon, 0);
}

uint32_t PutCommand(uint32_t command) {
  KeyvornBeginExchange(g_state.exchangeTimeoutMs);
  return IPutCommand(command, g_state.held, 1);
}

uint32_t PutLogonCommand(const KeyvornCredentials &creds) {
  KeyvornBeginExchange(g_state.exchangeTimeoutMs);
  return IPutCommand(LogonCmd, creds, 1);
}

uint32_t PutShutdownCommand(uint32_t command) {
  // The shut-down deadline is the smaller of the two limits: a 60000 ms time-out gives 3000, and a
  // 1000 ms one stays 1000.
  KeyvornBeginShutdownExchange(g_state.exchangeTimeoutMs < kKeyvornShutdownLogoffTimeoutMs
                                   ? g_state.exchangeTimeoutMs
                                   : kKeyvornShutdownLogoffTimeoutMs);
  return IPutCommand(command, g_state.held, 1);
}
