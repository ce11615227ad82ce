/*
 * Implements the individual login-server commands on top of the command layer. PutCommand or
 * PutLogonCommand sends the header and reads the leading status. Only when that status is OrvixOK
 * are the arguments sent, as counted strings or u32 words, and the reply read. Every path ends in
 * Done, so lastResult always holds the value just returned, and a stream left half-read closes the
 * connection. Text replies come from ReceiveCountedBuffer and are released with free, as
 * GetUserNameFromSIDStr does.
 */
#include "server/keyvorn/keyvorn_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_wire.h"

namespace {

// Every command ends here. A reply that did not come whole (cut short, too
// long, late) leaves the stream out of step: the connection is dropped, and
// the next command opens a new one and logs on again.
uint32_t Done(uint32_t code) {
  if (KeyvornStreamBroken()) CloseKeyvornSocket();
  // lastResult is recorded on success too, so it always matches the most recent return value.
  KeyvornState().lastResult = code;
  return code;
}

// Up to kKeyvornTextMax characters fit; a 256-character text is refused.
bool TextFits(const char *text) { return strlen(text) <= static_cast<size_t>(kKeyvornTextMax); }

uint32_t Logon(uint32_t type, const char *user, const char *password, char *keyText) {
  // A null password is allowed and is sent as an empty text.
  if (user == nullptr || user[0] == '\0' || !TextFits(user) ||
      (password != nullptr && !TextFits(password)))
    return Done(OrvixErrInvalidParameter);
  KeyvornCredentials creds{};
  snprintf(creds.userName, sizeof creds.userName, "%s", user);
  snprintf(creds.password, sizeof creds.password, "%s", password ? password : "");
  creds.logonType = type;
  // Sent from here; only an accepted logon makes these the held ones.
  uint32_t status = PutLogonCommand(creds);
  if (status != OrvixOK) return Done(status);
  // After an accepted logon the session id must still be read off the stream; that read's result
  // becomes the logon's result.
  return Done(ReadSessionID(KeyvornState().socket, type, keyText));
}

// Reads the u32 reply status after the arguments.
uint32_t ReplyStatus() {
  uint32_t status = 0;
  // A short read becomes OrvixErrComms, so the reply status and the transport error share one code
  // space.
  if (KeyvornReceiveInt(KeyvornState().socket, &status) != 4) return OrvixErrComms;
  return status;
}

char *ReceiveText(uint32_t *error) {
  uint32_t e = 0;
  char *text = ReceiveCountedBuffer(KeyvornState().socket, &e);
  *error = e;
  return text;
}

}  // namespace

uint32_t OrvixInternalLogon(const char *user, const char *password) {
  return Logon(LogonTypeInternal, user, password, nullptr);
}

uint32_t OrvixOtherLogon(const char *user, const char *password, char *keyText) {
  return Logon(LogonTypeOther, user, password, keyText);
}

// The log-off goes through the shut-down exchange, so it is still tried after a stop signal,
// within its shorter deadline.
uint32_t OrvixLogoff() { return Done(PutShutdownCommand(LogoffCmd)); }

uint32_t OrvixIncrementGreenDataValue(const char *name, uint32_t a, uint32_t b, uint32_t c) {
  uint32_t st = PutCommand(IncrementGreenDataValueCmd);
  if (st != OrvixOK) return Done(st);
  int s = KeyvornState().socket;
  // The three words go before the name, in this order; the first failed send ends the command with
  // OrvixErrComms.
  if (KeyvornSendInt(s, a) != 4 || KeyvornSendInt(s, b) != 4 || KeyvornSendInt(s, c) != 4 ||
      SendCountedString(s, name) != OrvixOK)
    return Done(OrvixErrComms);
  return Done(ReplyStatus());
}

uint32_t GetUserNameFromSIDStr(const char *sidText, char *name, int size) {
  // Sizes under 16 are refused. The name is cleared first, so every failure leaves an empty
  // string.
  if (name == nullptr || size < 16) return Done(OrvixErrInvalidParameter);
  name[0] = '\0';
  uint32_t st = PutCommand(GetUserNameFromSIDStrCmd);
  if (st != OrvixOK) return Done(st);
  if (SendCountedString(KeyvornState().socket, sidText) != OrvixOK) return Done(OrvixErrComms);
  st = ReplyStatus();
  if (st != OrvixOK) return Done(st);
  uint32_t error = 0;
  char *text = ReceiveText(&error);
  if (text == nullptr) return Done(error);
  uint32_t result = OrvixOK;
  // The name must fit with its NUL. For example, a 20-character reply needs 21 bytes, which is
  // over 16, so the result is OrvixErrBufferTooSmall and name stays empty.
  if (strlen(text) + 1 > static_cast<size_t>(size))
    result = OrvixErrBufferTooSmall;
  else
    memcpy(name, text, strlen(text) + 1);
  // The received text is freed whether or not it was copied.
  free(text);
  return Done(result);
}

namespace {

char *FetchXML(uint32_t command, const char *a, const char *b, bool two, uint32_t *error) {
  uint32_t scratch = 0;
  // The scratch word lets callers pass a null error pointer.
  if (error == nullptr) error = &scratch;
  uint32_t st = PutCommand(command);
  if (st == OrvixOK) {
    int s = KeyvornState().socket;
    // The second text is sent only for the two-argument command.
    if (SendCountedString(s, a) != OrvixOK || (two && SendCountedString(s, b) != OrvixOK))
      st = OrvixErrComms;
    else
      st = ReplyStatus();
  }
  if (st != OrvixOK) {
    *error = Done(st);
    return nullptr;
  }
  char *text = ReceiveText(error);
  // ReceiveText's code is recorded even when a text arrived, so lastResult reflects the reply
  // read.
  Done(*error);
  return text;
}

}  // namespace

char *OrvixGetUserXML(const char *user, uint32_t *error) {
  return FetchXML(GetUserXMLCmd, user, nullptr, false, error);
}

char *OrvixGetAppUsersXML(const char *environment, const char *application, uint32_t *error) {
  return FetchXML(GetAppUsersXMLCmd, environment, application, true, error);
}

uint32_t OrvixSetUserAppValue(const char *user, const char *environment, const char *application,
                              const char *valueName, const char *value) {
  if (!user || !environment || !application || !valueName || !value)
    return Done(OrvixErrInvalidParameter);
  uint32_t st = PutCommand(SetUserAppValueCmd);
  if (st != OrvixOK) return Done(st);
  int s = KeyvornState().socket;
  // The five texts go in this fixed order, and the first failed send ends the command.
  for (const char *t : {user, environment, application, valueName, value})
    if (SendCountedString(s, t) != OrvixOK) return Done(OrvixErrComms);
  return Done(ReplyStatus());
}

uint32_t OrvixOtherLogoff(const char *sidText) {
  if (sidText == nullptr || sidText[0] == '\0') return Done(OrvixErrInvalidParameter);
  uint32_t st = PutCommand(OtherLogoffCmd);
  if (st != OrvixOK) return Done(st);
  if (SendCountedString(KeyvornState().socket, sidText) != OrvixOK) return Done(OrvixErrComms);
  // OK is returned once the id text has been sent; no reply status is read after it.
  return Done(OrvixOK);
}

char *OrvixFindServer(const char *environment, const char *application, const char *instance,
                      uint32_t *port, uint32_t *error) {
  uint32_t scratch = 0;
  if (error == nullptr) error = &scratch;
  if (port == nullptr) {
    *error = Done(OrvixErrInvalidParameter);
    return nullptr;
  }
  *port = 0;
  uint32_t st = PutCommand(FindServerCmd);
  if (st == OrvixOK) {
    int s = KeyvornState().socket;
    if (SendCountedString(s, environment) != OrvixOK ||
        SendCountedString(s, application) != OrvixOK || SendCountedString(s, instance) != OrvixOK)
      st = OrvixErrComms;
    else
      st = ReplyStatus();
  }
  uint32_t found = 0;
  // After a good status the port word comes first, then the host text.
  if (st == OrvixOK && KeyvornReceiveInt(KeyvornState().socket, &found) != 4) st = OrvixErrComms;
  if (st != OrvixOK) {
    *error = Done(st);
    return nullptr;
  }
  uint32_t e = 0;
  char *host = ReceiveText(&e);
  if (host == nullptr && e != OrvixOK) {
    *error = Done(e);
    return nullptr;
  }
  // A null host with no error means the server knows no host: the caller gets an empty text and
  // port 0 rather than null.
  if (host == nullptr) {
    host = static_cast<char *>(calloc(1, 1));  // no host known: empty, port 0
    found = 0;
    if (host == nullptr) {
      *error = Done(OrvixErrInsufficientMemory);
      return nullptr;
    }
  }
  *port = found;
  *error = Done(OrvixOK);
  return host;
}
