// The XML document exports: users' and applications' XML, schemas, server
// lists and groups, moved whole as texts. The last user XML read is kept
// per user until something changes that user's data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "client/api/request.h"
#include "client/api/text_fields.h"
#include "client/cache/names.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/login_commands.h"

namespace {

// Minimum server versions for the gated exports; the reading gate for server lists is strictly
// above its number, the others are at or above.
constexpr uint32_t kCurUserBranchVersion = 5;    // 5 or more
constexpr uint32_t kServerListVersionAbove = 5;  // reading: above 5
constexpr uint32_t kSetServerListVersion = 9;    // 9 or more
constexpr uint32_t kGroupsXMLVersion = 8;        // 8 or more
// The smallest buffers accepted, checked before anything is sent.
constexpr int kMinXMLSize = 100;
constexpr int kMinServerListSize = 256;
constexpr int kMinGroupsXMLSize = 1024;
// Given when the server is too old to list servers or answers with no list; its 25 characters fit
// any accepted buffer of 256 or more.
const char kEmptyServerList[] = "<SERVERLIST></SERVERLIST>";

// Documents are copied with the size kept; no text empties the buffer.
constexpr SizedCopy kDocument = {false, false, true};

// True means the arguments are refused: no buffer, no size pointer, or a size below the minimum.
bool SizeBelow(const char *buffer, const int *size, int minimum) {
  return buffer == nullptr || size == nullptr || *size < minimum;
}

// The three user XML setters share one routine.
int SetUserDocument(uint32_t command, const char *user, const char *xml) {
  if (EmptyText(user) || EmptyText(xml)) return RefuseArguments();
  // The session caches are dropped before sending, so a kept user XML cannot outlive the change,
  // even when the request then fails.
  FreeSessionCaches();
  return StatusRequest(command, {TextArg(user), TextArg(xml)});
}

// Copies the cached user XML: 0, or 13 with length + 1 written.
int CopyUserXML(char *buffer, int *size) {
  // The cached text stays owned by the cache; only a copy goes out.
  return StoreResult(CopyTextSized(g_client.caches.userXml, buffer, size, kDocument));
}

}  // namespace

extern "C" {

// The three texts are checked only for null; empty texts are sent as they are.
int OrvixGetUserAppSettingsXML(const char *a, const char *b, const char *c, char *buffer,
                               int size) {
  if (a == nullptr || b == nullptr || c == nullptr || buffer == nullptr || size < kMinXMLSize)
    return RefuseArguments();
  return RequestText(kGetUserAppSettingsXMLCmd, {TextArg(a), TextArg(b), TextArg(c)}, buffer, size);
}

int OrvixSetUserAppSettingsXML(const char *a, const char *b, const char *c, const char *xml) {
  if (a == nullptr || b == nullptr || c == nullptr || xml == nullptr) return RefuseArguments();
  // Only the user XML cache is dropped here, not all the session caches.
  FreeUserXMLCache();
  return StatusRequest(kSetUserAppSettingsXMLCmd,
                       {TextArg(a), TextArg(b), TextArg(c), TextArg(xml)});
}

// A user's XML is asked for once and kept until that user's data may have
// changed; a fetch for another user replaces the session caches.
int OrvixGetUserXML(const char *user, char *buffer, int *size) {
  if (EmptyText(user) || SizeBelow(buffer, size, kMinXMLSize)) return RefuseArguments();
  // The owner is compared ignoring case, so a name that differs only in case is served from the
  // cache.
  if (g_client.caches.userXml != nullptr && CompareNoCase(g_client.caches.userXmlOwner, user) == 0)
    return CopyUserXML(buffer, size);
  char *text = nullptr;
  // A failed request returns its stored code and leaves the cache as it was.
  int result = StatusTextRequest(kGetUserXMLCmd, {TextArg(user)}, &text);
  if (result != 0) return result;
  // An absent XML empties the buffer and is not cached, so the next call asks the server again.
  if (text == nullptr) {
    buffer[0] = '\0';
    return StoreResult(0);
  }
  // The owner copy is made before the old caches are freed, so a failed copy leaves the previous
  // cache in place and releases only the new text.
  char *owner = strdup(user);
  if (owner == nullptr) {
    free(text);
    return StoreResult(OrvixErrInsufficientMemory);
  }
  FreeSessionCaches();
  // The cache now owns the reply text; it is not freed here.
  g_client.caches.userXml = text;
  g_client.caches.userXmlOwner = owner;
  return CopyUserXML(buffer, size);
}

int OrvixGetUsersXML(char *buffer, int *size) {
  if (SizeBelow(buffer, size, kMinXMLSize)) return RefuseArguments();
  // Here an absent text writes 0 through size and leaves the buffer untouched, unlike kDocument.
  return RequestTextSized(kGetUsersXMLCmd, {}, buffer, size, SizedCopy{false, true, false});
}

int OrvixSetUsersXML(const char *xml) {
  if (EmptyText(xml)) return RefuseArguments();
  // Changing the XML of all users drops the session caches first.
  FreeSessionCaches();
  return StatusRequest(kSetUsersXMLCmd, {TextArg(xml)});
}

int OrvixSetUserXML(const char *user, const char *xml) {
  return SetUserDocument(kSetUserXMLCmd, user, xml);
}

int OrvixSetUserDetailsXML(const char *user, const char *xml) {
  return SetUserDocument(kSetUserDetailsXMLCmd, user, xml);
}

int OrvixSetUserOptionsXML(const char *user, const char *xml) {
  return SetUserDocument(kSetUserOptionsXMLCmd, user, xml);
}

int OrvixGetMasterEnvXML(char *buffer, int *size) {
  if (SizeBelow(buffer, size, kMinXMLSize)) return RefuseArguments();
  return RequestTextSized(kGetMasterEnvXMLCmd, {}, buffer, size, kDocument);
}

int OrvixGetEnvAppXML(const char *environment, const char *application, char *buffer, int *size) {
  if (EmptyText(environment) || EmptyText(application) || SizeBelow(buffer, size, kMinXMLSize))
    return RefuseArguments();
  return RequestTextSized(kGetEnvAppXMLCmd, {TextArg(environment), TextArg(application)}, buffer,
                          size, kDocument);
}

int OrvixSetEnvAppXML(const char *environment, const char *application, const char *xml) {
  if (EmptyText(environment) || EmptyText(application) || EmptyText(xml)) return RefuseArguments();
  return StatusRequest(kSetEnvAppXMLCmd,
                       {TextArg(environment), TextArg(application), TextArg(xml)});
}

int ImportApplicationSchema(const char *a, const char *b, const char *c) {
  // b may be an empty text but not null.
  if (EmptyText(a) || b == nullptr || EmptyText(c)) return RefuseArguments();
  return StatusRequest(kImportApplicationSchemaCmd, {TextArg(a), TextArg(b), TextArg(c)});
}

int SetApplicationSchema(const char *a, const char *b, const char *c) {
  // All three may be empty texts; only null is refused.
  if (a == nullptr || b == nullptr || c == nullptr) return RefuseArguments();
  return StatusRequest(kSetApplicationSchemaCmd, {TextArg(a), TextArg(b), TextArg(c)});
}

int GetApplicationSchema(const char *a, const char *b, char *buffer, int *size) {
  if (a == nullptr || b == nullptr || SizeBelow(buffer, size, kMinXMLSize))
    return RefuseArguments();
  return RequestTextSized(kGetApplicationSchemaCmd, {TextArg(a), TextArg(b)}, buffer, size,
                          kDocument);
}

int OrvixGetSchemaList(char *buffer, int *size) {
  if (SizeBelow(buffer, size, kMinXMLSize)) return RefuseArguments();
  return RequestTextSized(kGetSchemaListCmd, {}, buffer, size, kDocument);
}

// The number goes last on the wire, after the five texts.
int OrvixSetUserAppBranchXML(const char *a, const char *b, const char *c, const char *d, int n,
                             const char *e) {
  // b and d may be null; a null text goes on the wire as the length 0 alone.
  if (EmptyText(a) || EmptyText(c) || e == nullptr) return RefuseArguments();
  FreeUserXMLCache();
  return StatusRequest(kSetUserAppBranchXMLCmd, {TextArg(a), TextArg(b), TextArg(c), TextArg(d),
                                                 TextArg(e), IntArg(uint32_t(n))});
}

int OrvixSetCurUserAppBranchXML(const char *a, const char *b, const char *c, int n, const char *d) {
  if (EmptyText(b) || d == nullptr) return RefuseArguments();
  // Servers below version 5 give OrvixErrNotImplemented here, where the other gates give
  // OrvixErrInvalidVersion.
  if (OrvixGetServerVer() < kCurUserBranchVersion) return StoreResult(OrvixErrNotImplemented);
  FreeUserXMLCache();
  return StatusRequest(kSetCurUserAppBranchXMLCmd,
                       {TextArg(a), TextArg(b), TextArg(c), TextArg(d), IntArg(uint32_t(n))});
}

// Servers that cannot list their servers, and lists that are absent, read
// as the empty list.
int OrvixGetAppServerListXML(const char *a, const char *b, char *buffer, int *size) {
  if (a == nullptr || EmptyText(b) || SizeBelow(buffer, size, kMinServerListSize))
    return RefuseArguments();
  char *text = nullptr;
  // At version 5 or below nothing is sent and text stays null, so the empty list is copied;
  // free(nullptr) below does nothing.
  if (OrvixGetServerVer() > kServerListVersionAbove) {
    int result = StatusTextRequest(kGetAppServerListXMLCmd, {TextArg(a), TextArg(b)}, &text);
    if (result != 0) return result;
  }
  // With kDocument a copied list leaves *size as it was; a list too long for the buffer writes its
  // length + 1.
  int result = CopyTextSized(text != nullptr ? text : kEmptyServerList, buffer, size, kDocument);
  free(text);
  return StoreResult(result);
}

int OrvixSetAppServerListXML(const char *a, const char *b, const char *c) {
  if (a == nullptr || b == nullptr || EmptyText(c)) return RefuseArguments();
  if (OrvixGetServerVer() < kSetServerListVersion) return StoreResult(OrvixErrInvalidVersion);
  return StatusRequest(kSetAppServerListXMLCmd, {TextArg(a), TextArg(b), TextArg(c)});
}

int OrvixGetGroupsXML(char *buffer, int *size) {
  if (SizeBelow(buffer, size, kMinGroupsXMLSize)) return RefuseArguments();
  if (OrvixGetServerVer() < kGroupsXMLVersion) return StoreResult(OrvixErrInvalidVersion);
  // Absent groups empty the buffer and write 0 through size.
  return RequestTextSized(kGetGroupsXMLCmd, {}, buffer, size, SizedCopy{false, true, true});
}

int OrvixSetGroupsXML(const char *xml) {
  if (EmptyText(xml)) return RefuseArguments();
  // The version is checked before sending; OrvixGetServerVer asks the server only while no version
  // is known.
  if (OrvixGetServerVer() < kGroupsXMLVersion) return StoreResult(OrvixErrInvalidVersion);
  return StatusRequest(kSetGroupsXMLCmd, {TextArg(xml)});
}

}  // extern "C"
