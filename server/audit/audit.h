// What the server audits, and whether it does: server start and stop, new
// documents, state and route changes, deletions, rule updates and the
// clearing of completed entries, each as one row of the audit store
// (message type 1, component "Authorise Server", the acting user the
// caller names as internal user, the server's environment).
//
// Auditing is on when the server starts. It goes off for the rest of the
// run when the login server names no audit service or the store's handle
// cannot be made; a store file that cannot be opened leaves it on, and
// each record then tries to open the file again. Audit failures never stop
// what is being audited. Request thread only.
#pragma once

#include <cstdint>

struct AuditStore;
struct AuthEntry;
struct AuthUser;

constexpr const char *kAuditComponent = "Authorise Server";
constexpr int kAuditMessageType = 1;

// Audit codes (column action, element a).
enum AuditCode {
  kAuditCodeDelete = 2,
  kAuditCodeNewDocument = 3,
  kAuditCodeRulesUpdated = 8,
  kAuditCodeClearEnded = 9,
  kAuditCodeServerStarting = 101,
  kAuditCodeServerStopping = 102,
  kAuditCodeOther = 103,  // clearing progress, and a change of another response
  kAuditCodeClearFailed = 104,
  kAuditCodeAccept = 3001,
  kAuditCodeAcceptWithChange = 3002,
  kAuditCodeQuery = 3003,
  kAuditCodeReject = 3004,
  kAuditCodeRouteChange = 3005,
  kAuditCodeCancel = 3006,
};

int IsAuditingOn(void);

// Start-up, after the logon to the login server, with the host and port it
// named for the audit service: no host or an empty one turns auditing off
// silently; a handle that cannot be made logs "Unable to connect to audit
// server on %s (%d), disabling auditing" and turns it off; otherwise the
// start is audited (code 101) naming no user.
void StartAuditing(const char *host, uint32_t port, int listenerPort, const char *homeDir);
// The stop: with auditing on, audits it (code 102) naming no user, closes
// the store and forgets it.
void AuditServerStopping(void);

// One record naming user (nullptr: nobody) as its internal user: 0, or -1
// after logging "Failed to audit message >%s< audit last err=%d,
// sockErr=%d". With auditing off: 0, nothing written.
int Audit(int code, const char *subaction, const char *message, const char *guid, const char *xml,
          const AuthUser *user);
// The records below name actingUser (nullptr: nobody).

// The code of a state change by the response given: 1 accept, 7 accept
// with change, 3 query, 2 reject, -1 route change, 5 cancel; others 103.
int AuditStateChangeCode(int32_t response);
// A change of an entry's route or state (the entry as it is now, the
// route and state it had before): audited only when the reference has a
// document identifier, with the message "<action> on '<ref>' from
// <route>(<state>)[<recipient>] to <route>(<state>)[<recipient>]" and the
// entry's fragment with both PreAction and PostAction.
void AuditStateChange(const AuthEntry *entry, const char *actionText, const char *routeBefore,
                      int32_t stateBefore, int32_t response, const AuthUser *actingUser);
// The removal of an entry that has a document identifier: by clearing,
// code 103 "ClearComplete:Removing entry <ref>" (subaction "Clear
// Completed"); otherwise a deletion, code 2 "Delete on entry <ref>".
void ClearComplete(const char *reference, int byClearing, const AuthUser *actingUser);
// A new entry whose identifier pair was just stored: code 3, "Added new
// document '<ref>'", the identifier and the entry's fragment.
int AuditNewDocumentRecord(const AuthEntry *entry, const char *docGuid, const AuthUser *actingUser);
// A new rules file received: code 8, subaction "RoutingRules", "Updated
// rules".
void AuditRulesUpdated(const AuthUser *actingUser);
// A step of clearing completed entries, as the clearing words it (codes
// 103, 104 and 9 with subaction "ClearCompleted").
void AuditClearCompleted(int code, const char *subaction, const char *message, const char *xml,
                         const AuthUser *actingUser);

// For tests: the store of the run (nullptr when none), and back to the
// state of a new run (store closed, auditing on).
AuditStore *GetAuditStoreHandle(void);
void ResetAuditing(void);
