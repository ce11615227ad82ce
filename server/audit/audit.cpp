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

bool g_auditing = true;
AuditStore *g_store = nullptr;
int g_listenerPort = 0;
std::string g_homeDir;

std::string FixedText(const char *field, size_t width) {
  return std::string(field, strnlen(field, width));
}

std::string UserName(const AuthUser *user) {
  if (user == nullptr) return std::string();
  return FixedText(user->userName, sizeof user->userName);
}

}  // namespace

int IsAuditingOn(void) { return g_auditing ? 1 : 0; }

AuditStore *GetAuditStoreHandle(void) { return g_store; }

void ResetAuditing(void) {
  CloseAuditStore(g_store);
  g_store = nullptr;
  g_auditing = true;
}

int Audit(int code, const char *subaction, const char *message, const char *guid, const char *xml,
          const AuthUser *user) {
  if (!g_auditing) return 0;
  std::string name = UserName(user);
  int r = WriteAuditRecord(g_store, kAuditMessageType, kAuditComponent, name.c_str(), nullptr, code,
                           subaction, nullptr, ServerEnvironment(), message, guid, xml);
  if (r == 0) return 0;
  WriteLogMessage(0, "Failed to audit message >%s< audit last err=%d, sockErr=%d",
                  message != nullptr ? message : "", GetAuditLastError(g_store),
                  GetAuditSocketError(g_store));
  return -1;
}

void StartAuditing(const char *host, uint32_t port, int listenerPort, const char *homeDir) {
  CloseAuditStore(g_store);
  g_store = nullptr;
  if (!g_auditing) return;
  if (host == nullptr || host[0] == '\0') {
    g_auditing = false;
    return;
  }
  g_store = OpenAuditStore(host, port);
  if (g_store == nullptr) {
    WriteLogMessage(1, "Unable to connect to audit server on %s (%d), disabling auditing", host,
                    static_cast<int>(port));
    g_auditing = false;
    return;
  }
  g_listenerPort = listenerPort;
  g_homeDir = homeDir != nullptr ? homeDir : "";
  char message[4200];
  snprintf(message, sizeof message, "Quorvane server starting on port %d, homeDir=%s",
           g_listenerPort, g_homeDir.c_str());
  Audit(kAuditCodeServerStarting, nullptr, message, nullptr, nullptr, nullptr);
}

void AuditServerStopping(void) {
  if (!g_auditing) return;
  char message[4200];
  snprintf(message, sizeof message, "Quorvane server stopping on port %d, homeDir=%s",
           g_listenerPort, g_homeDir.c_str());
  Audit(kAuditCodeServerStopping, nullptr, message, nullptr, nullptr, nullptr);
  CloseAuditStore(g_store);
  g_store = nullptr;
}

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
  if (!g_auditing || entry == nullptr) return;
  std::string reference = FixedText(entry->reference, sizeof entry->reference);
  char guid[kDocGuidMax + 1];
  if (!ODBCGetDocGUID(reference.c_str(), guid)) return;
  std::string before = routeBefore != nullptr ? routeBefore : "";
  std::string after = FixedText(entry->routeName, sizeof entry->routeName);
  std::string recipientBefore = AuditRecipientName(before.c_str(), stateBefore);
  std::string recipientAfter = AuditRecipientName(after.c_str(), entry->stateNumber);
  std::string fragment =
      BuildAuthEntryXML(entry, before.c_str(), stateBefore, after.c_str(), entry->stateNumber);
  std::string message = std::string(actionText != nullptr ? actionText : "") + " on '" + reference +
                        "' from " + before + "(" + std::to_string(stateBefore) + ")[" +
                        recipientBefore + "] to " + after + "(" +
                        std::to_string(entry->stateNumber) + ")[" + recipientAfter + "]";
  Audit(AuditStateChangeCode(response), nullptr, message.c_str(), guid, fragment.c_str(),
        actingUser);
}

void ClearComplete(const char *reference, int byClearing, const AuthUser *actingUser) {
  if (!g_auditing || reference == nullptr) return;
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

void AuditClearCompleted(int code, const char *subaction, const char *message, const char *xml,
                         const AuthUser *actingUser) {
  Audit(code, subaction, message, nullptr, xml, actingUser);
}
