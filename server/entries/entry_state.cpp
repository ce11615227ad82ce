/*
 * Applies one user's response to a current entry. It finds the entry, refuses completed ones,
 * decides who acts, checks that user against the state's recipient, writes the action, runs the
 * route state program and audits. An EntryWork carries the entry, the audit user and a nesting
 * depth across calls made on the same work record, which NestingScope counts and the limit check
 * bounds.
 */
#include "server/entries/entry_state.h"

#include <string>

#include <strings.h>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/audit/audit.h"
#include "server/entries/engine_results.h"
#include "server/entries/entry_fields.h"
#include "server/entries/entry_work.h"
#include "server/entries/state_program.h"
#include "server/forms/mail_jobs.h"
#include "server/model/authentry.h"
#include "server/model/route_states.h"
#include "server/rules/recipients.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "server/users/groups.h"
#include "server/users/rights.h"
#include "server/users/users.h"

namespace {

// Raises work->nesting for the life of one SetEntryState call and lowers it on every return, so
// the depth check sees how many calls on that EntryWork are active.
class NestingScope {
 public:
  explicit NestingScope(EntryWork *work) : work_(work) { ++work_->nesting; }
  ~NestingScope() { --work_->nesting; }
  NestingScope(const NestingScope &) = delete;
  NestingScope &operator=(const NestingScope &) = delete;

 private:
  EntryWork *work_;
};

void Progress(const char *text) {
  if (GetRulesOptions().detailedDebugging) WriteLogMessage(0, "%s", text);
}

struct ResponseWording {
  int32_t response;
  EntryAction action;
  const char *audit;
};

// Maps each known response to its entry action and audit wording; WordingOf falls back to
// kUnknownWording, so an unlisted response is still written and audited as Unknown.
const ResponseWording kWordings[] = {
    {EntryResponseAccept, EntryActionAccepted, "Change state (Accept)"},
    {EntryResponseReject, EntryActionRejected, "Change state (Reject)"},
    {EntryResponseQuery, EntryActionQueried, "Change state (Query)"},
    {EntryResponseCancel, EntryActionCancelled, "Change state (Cancel)"},
    {EntryResponseAcceptWithChange, EntryActionAcceptedWithChange,
     "Change state (Accept with change)"},
};

const ResponseWording kUnknownWording = {0, EntryActionUnknown, "Change state (Unknown)"};

const ResponseWording &WordingOf(int32_t response) {
  for (const ResponseWording &w : kWordings)
    if (w.response == response) return w;
  return kUnknownWording;
}

// Who acts. Only an administrator may answer as the user that a
// name names, who the audits then name too; anyone else answers as
// themselves.
uint32_t ChooseActingUser(EntryWork *work, const char *name, uint32_t uid) {
  AuthEntry *entry = &work->entry;
  // When no user has that email, or the named user has no uid, the caller's uid acts even though
  // the entry is signed with the named, or empty, name.
  if (GetRulesOptions().useEmailForName && name != nullptr && IsAdministrator(uid)) {
    AuthUser *named = FindUserByEmail(uid, name);
    work->auditUser = named;
    PutFixedText(entry->username, sizeof entry->username, named != nullptr ? named->userName : "");
    uint32_t namedUid = named != nullptr ? GetUIDByName(named->userName) : 0;
    return namedUid != 0 ? namedUid : uid;
  }
  SignEntryByUid(entry, uid);
  return uid;
}

const char *NameOrUnknown(uint32_t uid) {
  const AuthUser *user = FindUserByUID(uid);
  return user != nullptr ? user->userName : "Unknown";
}

}  // namespace

int SetEntryState(EntryWork *work, const char *reference, const char *recipientName, uint32_t uid,
                  int32_t response, int notify) {
  NestingScope nesting(work);
  // The reference is cut to fit this 32-byte buffer before any lookup or log line uses it.
  char ref[32];
  PutFixedText(ref, sizeof ref, reference);
  // Checked after NestingScope has counted this call, so the limit includes it; the destructor
  // still undoes the count on this early return.
  if (work->nesting > kAutoAcceptNestingLimit) {
    WriteLogMessage(
        0, "SetEntryState:Auto-accept of %s nested more than %d deep, it stays where it is", ref,
        kAutoAcceptNestingLimit);
    return kEngineNestedTooDeep;
  }
  Progress("SetEntryState:Entered");
  int searchFailed = 0;
  AuthEntry *entry = ODBCFindCurrentAuthEntry(ref, &work->entry, &searchFailed);
  Progress("SetEntryState:done find reference");
  if (entry == nullptr) {
    WriteLogMessage(0,
                    searchFailed ? "Cannot alter state of %s as the database could not be searched"
                                 : "Cannot alter state of %s as cannot find it in the database",
                    ref);
    return kEngineNotFound;
  }
  if (entry->stateNumber == CompletedOkState) {
    WriteLogMessage(0, "Cannot alter state of %s as it is at the OK state", ref);
    return kEngineCompleted;
  }
  // A refused entry is final too: refused before anything is written.
  if (entry->stateNumber == CompletedFailState) {
    WriteLogMessage(0, "Cannot alter state of %s as it is at the failed state", ref);
    return kEngineCompleted;
  }
  uint32_t acting = ChooseActingUser(work, recipientName, uid);
  const ResponseWording &wording = WordingOf(response);
  entry->action = wording.action;
  // Accept with change also flags the entry; other responses leave the flag as it was read.
  if (response == EntryResponseAcceptWithChange) entry->changeNeeded = 1;

  char routeName[sizeof entry->routeName];
  // A terminated copy of the route name, used to find the state's recipient and, as routeBefore,
  // for the audit.
  GetFixedText(routeName, sizeof routeName, entry->routeName, sizeof entry->routeName);
  const char *recipient = GetStateUserName(routeName, entry->routeVersion, entry->stateNumber);
  if (recipient == nullptr) {
    WriteLogMessage(0, "***SetEntryState:NULL curUserName***");
    return kEngineNotPermitted;
  }
  WriteLogMessage(0, "SetEntryState:curUserName=%s", recipient);
  // A refused answer mails the recipient of record and logs the acting user's name, or Unknown
  // when no loaded user has that uid.
  if (!MayActForRecipient(acting, recipient)) {
    SendInvalidMail(GetUserEmailByName(recipient, nullptr), ref, response, recipientName);
    WriteLogMessage(0, "Cannot alter state of %s as %s does not have permission\n", ref,
                    NameOrUnknown(acting));
    return kEngineNotPermitted;
  }
  // Mail time and email are read before the write and the state program, so the notify mail below
  // goes to the recipient of the state being answered.
  int mailTime = GetRecipientMailTime(recipient, nullptr);
  const char *email = GetRecipientEmail(entry, nullptr);
  bool hasEmail = email != nullptr;
  std::string recipientEmail = hasEmail ? email : "";

  if (recipientName != nullptr) {
    // A recipient that starts with a backslash is a group, and the given name must be a member;
    // otherwise it must equal the recipient's email, ignoring case, and with no email on file
    // nothing matches.
    bool matches = recipient[0] == '\\'
                       ? IsGroupMember(recipientName, recipient) != 0
                       : hasEmail && strcasecmp(recipientName, recipientEmail.c_str()) == 0;
    if (!matches) {
      SendInvalidMail(GetUserEmailByName(recipient, nullptr), ref, response, recipientName);
      WriteLogMessage(0,
                      recipient[0] == '\\'
                          ? "Cannot alter state of %s as %s does not match any recipients in group"
                          : "Cannot alter state of %s as %s does not match current recipient",
                      ref, recipientName);
      return kEngineNotPermitted;
    }
  }
  std::string routeBefore = routeName;
  int32_t stateBefore = entry->stateNumber;

  Progress("SetEntryState:About to update entry in database");
  // The action and signer are written first; a failed write stops before the state program runs
  // and before any audit.
  if (ODBCWriteAuthEntry(entry) < 0) {
    WriteLogMessage(1, "ChangeRoute:Unable to write updated entry to database");
    return kEngineNotFound;
  }
  Progress("SetEntryState:Done update, about to execute route state program");
  int r = ExecuteRouteStateProgram(work, response, acting);
  Progress("SetEntryState:done execute route state program");
  // A program failure is shifted by kEngineProgramOffset and returns with no audit, while the
  // action written above stays stored.
  if (r < 0) return r - kEngineProgramOffset;
  // The record holds the entry as the innermost auto-accept left it.
  AuditStateChange(entry, wording.audit, routeBefore.c_str(), stateBefore, response,
                   work->auditUser);

  Progress("SetEntryState:looking at notify user before quitting");
  // Notifies only when asked and when the recipient's mail time is not kMailTimeNever; the mail's
  // result then becomes the return value.
  if (notify != 0 && mailTime != kMailTimeNever) {
    r = SendNotifyMail(recipientEmail.c_str(), ref, response);
    if (GetRulesOptions().detailedDebugging)
      WriteLogMessage(0, "SetEntryState:done notify user (result=%d), about to return", r);
    return r;
  }
  return kEngineOk;
}

int SetEntryState(const char *reference, const char *recipientName, uint32_t uid, int32_t response,
                  int notify, const AuthUser *actor, const char *actionedBy) {
  EntryWork work;
  work.auditUser = actor;
  work.actionedBy = actionedBy;
  return SetEntryState(&work, reference, recipientName, uid, response, notify);
}
