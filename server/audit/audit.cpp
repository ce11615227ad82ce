/*
 * Keeps one process-wide audit state: whether auditing is on, the open store, and the listener
 * port and home directory that the start and stop messages name. It turns server events into
 * single records through Audit. StartAuditing must come first. It closes any earlier store, then
 * either opens a new one or turns auditing off until ResetAuditing turns it on again. Every event
 * function funnels into Audit, which writes through WriteAuditRecord with the acting user's name
 * as internal user. State changes and removals first look up the document identifier for the
 * entry's reference, and write nothing when there is none.
 */
#include "server/audit/audit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/logline.h"
#include "server/audit/audit_store.h"
#include "server/audit/entry_xml.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"

namespace {

// auditing starts true so that the first StartAuditing can open a store. Only StartAuditing clears
// it, and only ResetAuditing sets it again.
struct AuditState {
  bool auditing = true;
  AuditStore *store = nullptr;
  int listenerPort = 0;
  std::string homeDir;
};

AuditState g_state;

// Reads a fixed-width char field that may fill its whole width with no terminator. strnlen stops
// at width, so a 10-byte field holding 10 letters yields exactly those 10 and nothing beyond.
std::string FixedText(const char *field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// A null user gives an empty name, and the record builder then leaves the iu element out.
std::string UserName(const AuthUser *user) {
  if (user == nullptr) return std::string();
  return FixedText(user->userName, sizeof user->userName);
}

}  // namespace

int IsAuditingOn(void) { return g_state.auditing ? 1 : 0; }

AuditStore *GetAuditStoreHandle(void) { return g_state.store; }

// CloseAuditStore does nothing for nullptr, so this also works before any start.
void ResetAuditing(void) {
  CloseAuditStore(g_state.store);
  g_state.store = nullptr;
  g_state.auditing = true;
}

// After AuditServerStopping the store is nullptr while auditing stays on; WriteAuditRecord then
// returns 0 for the missing handle, so nothing is written and 0 comes back. The external user and
// ri go as nullptr, and the store fills in the process account.
int Audit(int code, const char *subaction, const char *message, const char *guid, const char *xml,
          const AuthUser *user) {
  if (!g_state.auditing) return 0;
  std::string name = UserName(user);
  int r = WriteAuditRecord(g_state.store, kAuditMessageType, kAuditComponent, name.c_str(), nullptr,
                           code, subaction, nullptr, ServerEnvironment(), message, guid, xml);
  if (r == 0) return 0;
  WriteLogMessage(0, "Failed to audit message >%s< audit last err=%d, sockErr=%d",
                  message != nullptr ? message : "", GetAuditLastError(g_state.store),
                  GetAuditSocketError(g_state.store));
  return -1;
}

// The store is closed before the auditing check, so a second start never keeps an old handle, even
// once auditing is off.
void StartAuditing(const char *host, uint32_t port, int listenerPort, const char *homeDir) {
  CloseAuditStore(g_state.store);
  g_state.store = nullptr;
  if (!g_state.auditing) return;
  if (host == nullptr || host[0] == '\0') {
    g_state.auditing = false;
    return;
  }
  // OpenAuditStore gives nullptr only for a bad host or port or no memory. A store file that
  // cannot be opened still gives a handle, so auditing stays on and each later write retries the
  // open.
  g_state.store = OpenAuditStore(host, port);
  if (g_state.store == nullptr) {
    WriteLogMessage(1, "Unable to connect to audit server on %s (%d), disabling auditing", host,
                    static_cast<int>(port));
    g_state.auditing = false;
    return;
  }
  g_state.listenerPort = listenerPort;
  g_state.homeDir = homeDir != nullptr ? homeDir : "";
  // snprintf cuts a longer home directory, so the message never runs past the buffer.
  char message[4200];
  snprintf(message, sizeof message, "Quorvane server starting on port %d, homeDir=%s",
           g_state.listenerPort, g_state.homeDir.c_str());
  Audit(kAuditCodeServerStarting, nullptr, message, nullptr, nullptr, nullptr);
}

// Auditing stays on afterwards, but with the store gone later records write nothing.
void AuditServerStopping(void) {
  if (!g_state.auditing) return;
  char message[4200];
  snprintf(message, sizeof message, "Quorvane server stopping on port %d, homeDir=%s",
           g_state.listenerPort, g_state.homeDir.c_str());
  Audit(kAuditCodeServerStopping, nullptr, message, nullptr, nullptr, nullptr);
  CloseAuditStore(g_state.store);
  g_state.store = nullptr;
}

// For example, response 7 gives 3002, and an unlisted response such as 4 gives 103.
int AuditStateChangeCode(int32_t response) {
  switch (response) {
    case 1: return kAuditCodeAccept;
    case 7: return kAuditCodeAcceptWithChange;
    case 3: return kAuditCodeQuery;
    case 2: return kAuditCodeReject;
    case -1: return kAuditCodeRouteChange;
    case 5: return kAuditCodeCancel;
    default: return kAuditCodeOther;
  }
}

void AuditStateChange(const AuthEntry *entry, const char *actionText, const char *routeBefore,
                      int32_t stateBefore, int32_t response, const AuthUser *actingUser) {
  // entry already holds the route and state after the change; routeBefore and stateBefore hold
  // what it had before.
  if (!g_state.auditing || entry == nullptr) return;
  std::string reference = FixedText(entry->reference, sizeof entry->reference);
  char guid[kDocGuidMax + 1];
  if (!ODBCGetDocGUID(reference.c_str(), guid)) return;
  std::string before = routeBefore != nullptr ? routeBefore : "";
  std::string after = FixedText(entry->routeName, sizeof entry->routeName);
  std::string recipientBefore = AuditRecipientName(before.c_str(), stateBefore);
  std::string recipientAfter = AuditRecipientName(after.c_str(), entry->stateNumber);
  std::string fragment =
      BuildAuthEntryXML(entry, before.c_str(), stateBefore, after.c_str(), entry->stateNumber);
  // For example, action "Accept" on reference R1 from route A state 2 to route B state 3, with no
  // user on either state, gives "Accept on 'R1' from A(2)[*UNKNOWN*] to B(3)[*UNKNOWN*]".
  std::string message = std::string(actionText != nullptr ? actionText : "") + " on '" + reference +
                        "' from " + before + "(" + std::to_string(stateBefore) + ")[" +
                        recipientBefore + "] to " + after + "(" +
                        std::to_string(entry->stateNumber) + ")[" + recipientAfter + "]";
  Audit(AuditStateChangeCode(response), nullptr, message.c_str(), guid, fragment.c_str(),
        actingUser);
}

// byClearing nonzero audits a clearing removal; zero audits a deletion. Both need a document
// identifier for the reference.
void ClearComplete(const char *reference, int byClearing, const AuthUser *actingUser) {
  if (!g_state.auditing || reference == nullptr) return;
  char guid[kDocGuidMax + 1];
  if (!ODBCGetDocGUID(reference, guid)) return;
  std::string message;
  if (byClearing) {
    message = std::string("ClearComplete:Removing entry ") + reference;
    Audit(kAuditCodeOther, "Clear Completed", message.c_str(), guid, nullptr, actingUser);
  } else {
    message = std::string("Delete on entry ") + reference;
    Audit(kAuditCodeDelete, nullptr, message.c_str(), guid, nullptr, actingUser);
  }
}

// Does not test auditing itself, since Audit returns 0 when it is off. Unlike the other events, it
// returns Audit's result. Both routes are nullptr, so the fragment has no PreAction or PostAction.
int AuditNewDocumentRecord(const AuthEntry *entry, const char *docGuid,
                           const AuthUser *actingUser) {
  if (entry == nullptr) return 0;
  std::string fragment = BuildAuthEntryXML(entry, nullptr, 0, nullptr, 0);
  std::string message =
      "Added new document '" + FixedText(entry->reference, sizeof entry->reference) + "'";
  return Audit(kAuditCodeNewDocument, nullptr, message.c_str(), docGuid, fragment.c_str(),
               actingUser);
}

void AuditRulesUpdated(const AuthUser *actingUser) {
  Audit(kAuditCodeRulesUpdated, "RoutingRules", "Updated rules", nullptr, nullptr, actingUser);
}

// The caller chooses the code and fragment; no document identifier is attached.
void AuditClearCompleted(int code, const char *subaction, const char *message, const char *xml,
                         const AuthUser *actingUser) {
  Audit(code, subaction, message, nullptr, xml, actingUser);
}
