// The server's client of the Keyvorn login server: the connection, the
// client state, the logon command with its credential block, and the
// command layer with its retry on status 27 and its reconnect-and-relogon
// after a communication failure.
//
// A request goes in two steps: the header (or the whole logon) is sent and
// the u32 leading status read at once; only on 0 are the arguments sent and
// the reply items read. One request thread uses all of this; no lock.
//
// The held credentials (which later re-logons repeat) are those of the last
// logon that the login server accepted; a refused logon leaves them alone.
//
// Every exchange has a deadline (kKeyvornExchangeTimeoutMs) and is ended
// by a stop signal, also one that came before it began; only the log-off at
// shut-down is still tried then, for a few seconds at most. An exchange
// that fails part-way (late, cut short, too long to take) drops the
// connection: the next command reconnects and logs on again before it is
// sent, so the stream never falls out of step.
#pragma once

#include <cstdint>
#include <vector>

#include "server/keyvorn/keyvorn_wire.h"

constexpr uint32_t LogonCmd = 6003;
constexpr uint32_t LogoffCmd = 6004;
constexpr uint32_t IncrementGreenDataValueCmd = 6631;
constexpr uint32_t GetUserNameFromSIDStrCmd = 6636;
constexpr uint32_t GetUserXMLCmd = 6649;
constexpr uint32_t GetAppUsersXMLCmd = 6660;
constexpr uint32_t SetUserAppValueCmd = 6661;
constexpr uint32_t OtherLogoffCmd = 6662;
constexpr uint32_t FindServerCmd = 6683;

enum LogonType : uint32_t {
  LogonTypeInternal = 1,
  LogonTypeADUP = 2,
  LogonTypeADToken = 3,
  LogonTypeUnsupported = 4,
  LogonTypeSID = 5,
  LogonTypeOther = 6,
  LogonTypeInternalWithChange = 7,
};

// ClientID bit that, with the marker as user name and password of a type-1
// logon, marks the server's own anonymous logon.
constexpr uint32_t kClientIdAnonymousBit = 0x10000;
// The ClientID the server supplies at start-up.
constexpr uint32_t kServerClientID = kClientIdAnonymousBit | 0x0001;
// User name and password of the server's own logon.
constexpr char AnonymousMarker[] = "*";

constexpr int kKeyvornTextMax = 255;  // host, port, user, password
constexpr uint32_t kMaxSIDLength = 1024;
constexpr int kConnectPasses = 10;
// The longest one exchange with the login server may take: a command with
// its arguments and whole reply (the user list included), or a connection
// with all its attempts. A silent login server then fails the command
// instead of holding the request thread; a stop signal ends it at once.
constexpr int kKeyvornExchangeTimeoutMs = 60000;
// The log-off at shut-down is tried even when a stop signal came (which
// ends every other exchange at once), but waits at most this long in all,
// its reconnection and logon again included.
constexpr int kKeyvornShutdownLogoffTimeoutMs = 3000;

struct KeyvornCredentials {
  char userName[kKeyvornTextMax + 1];
  char password[kKeyvornTextMax + 1];
  uint32_t logonType;
};

struct KeyvornClientState {
  char host[kKeyvornTextMax + 1];
  char port[kKeyvornTextMax + 1];
  int socket;               // -1 when not connected
  KeyvornCredentials held;  // last accepted logon
  uint32_t clientId;
  uint32_t sidType;  // the server's own session id
  uint32_t sidLength;
  uint32_t sid;  // its first four bytes, little-endian
  uint32_t allowedConnectionTypes;
  int anonymousLogonFlag;
  uint32_t lastResult;
  int exchangeTimeoutMs;  // SetKeyvornExchangeTimeout; a client reset keeps it
};

// The one client state of the process.
KeyvornClientState &KeyvornState();
// Back to the state at process start (tests), the exchange time-out
// excepted; closes any socket.
void ResetKeyvornClient();
void SetKeyvornClientID(uint32_t clientId);
// The exchange time-out in milliseconds (tests); 0 or less restores
// kKeyvornExchangeTimeoutMs.
void SetKeyvornExchangeTimeout(int milliseconds);

int StartIF();
int StopIF();
// The connected socket (also kept in the state), or -1 with the last result
// code set (2, 9, 10 or 11). A failed attempt closes its socket. The whole
// connection, all passes, is one exchange: at its deadline, or on a stop
// signal, it ends with 11.
int ConnectToKeyvornServer(const char *host, const char *port);
void CloseKeyvornSocket();

// The logon command's bytes (header words and credential block, scrambled
// as the type asks) for credentials, ClientID and held session id.
// 0, or 35 / 28 / 2 when nothing is to be sent.
uint32_t BuildLogonCommand(const KeyvornCredentials &creds, uint32_t clientId, uint32_t sidType,
                           uint32_t sidLength, uint32_t sid, std::vector<unsigned char> &out);

// Sends the logon with creds and reads its status; after a refusal that the
// login server sent, reads the AllowedConnectionTypes word (the one place).
// A status of 0 makes creds the held credentials.
uint32_t ISendLogonCmd(int socket, const KeyvornCredentials &creds);
// A logon command (6003) sends logon: the credentials of the logon in
// progress, or the held ones for a repeat.
uint32_t ISendCommand(int socket, uint32_t command, const KeyvornCredentials &logon, int retry);
// Before anything is sent, a connection whose stream is out of step (bytes
// nobody asked for, or closed by the peer) is dropped; a dropped connection
// is opened again and, when it was logged on, logged on again first. A
// communication failure closes the socket and (retry on) reconnects and
// repeats the command once, unless the exchange ran into its deadline or a
// stop signal: a silent peer is not asked again within the command.
uint32_t IPutCommand(uint32_t command, const KeyvornCredentials &logon, int retry);
// Begins the exchange (its deadline) and sends the command: IPutCommand
// with retry on, a logon command sending the held credentials.
uint32_t PutCommand(uint32_t command);
// The same for a logon with creds; only an accepted logon makes them the
// held ones.
uint32_t PutLogonCommand(const KeyvornCredentials &creds);
// The same within the shut-down exchange (KeyvornBeginShutdownExchange) of
// at most kKeyvornShutdownLogoffTimeoutMs.
uint32_t PutShutdownCommand(uint32_t command);
// Reads the session id after a good logon: type 1 keeps it as the server's
// own; type 6 writes its first four bytes as "%08X" into keyText (>= 9).
uint32_t ReadSessionID(int socket, uint32_t logonType, char *keyText);
