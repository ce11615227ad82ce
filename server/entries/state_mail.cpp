#include "server/entries/state_mail.h"

#include <cstring>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/entries/engine_results.h"
#include "server/forms/mail_jobs.h"
#include "server/model/authentry.h"
#include "server/model/route_states.h"
#include "server/rules/work_outstanding.h"
#include "server/users/auth_user.h"
#include "server/users/groups.h"
#include "server/users/rights.h"
#include "server/users/users.h"

namespace {

bool IsGroup(const char *recipient) { return recipient != nullptr && recipient[0] == '\\'; }

const char *RecipientOf(const AuthEntry *entry, int32_t state) {
  char route[sizeof entry->routeName];
  GetFixedText(route, sizeof route, entry->routeName, sizeof entry->routeName);
  return GetStateUserName(route, entry->routeVersion, state);
}

// Whether the recipient (for a group, its member) is mailed about a move
// to newState. "Outstanding" asks about the new state's recipient, who is
// the one to be mailed. Once the auth file server could not be asked in a
// move, it is not asked again in that move (*askable goes false), so that
// a silent server is waited for once per move, not once per member.
bool WantsMoveMail(const AuthEntry *entry, int32_t newState, const char *recipient,
                   const char *member, bool *askable) {
  int mailTime = GetRecipientMailTime(recipient, member);
  if (mailTime == kMailTimeDaily || mailTime == kMailTimeNever) return false;
  if (mailTime != kMailTimeOutstanding) return true;
  if (!*askable) return false;
  AuthEntry probe;
  std::memcpy(&probe, entry, sizeof probe);
  probe.stateNumber = newState;
  int outstanding = WorkOutstanding(&probe, 0u);
  if (outstanding < 0) *askable = false;
  return outstanding == 0;
}

}  // namespace

int SendGroupMailIfNeeded(AuthEntry *entry, int32_t newState, const char *failText,
                          const char *actionedBy) {
  if (entry == nullptr) return kEngineBadArgument;
  if (failText == nullptr) failText = "";
  const char *recipient = RecipientOf(entry, newState);
  bool askable = true;
  if (!IsGroup(recipient)) {
    if (!WantsMoveMail(entry, newState, recipient, nullptr, &askable)) return kEngineOk;
    int32_t oldState = entry->stateNumber;
    entry->stateNumber = newState;
    if (SendAuthMail(entry, 0, nullptr, actionedBy) != 0) {
      entry->stateNumber = oldState;
      WriteLogMessage(0, "%s", failText);
      return kEngineMailFailed;
    }
    return kEngineOk;
  }
  const AuthGroup *group = GetGroupOfRecipient(recipient);
  if (group == nullptr) {
    WriteLogMessage(0, "SendGroupMailIfNeeded:Unable to find group %s", recipient + 1);
    WriteLogMessage(0, "%s", failText);
    return kEngineNoSuchGroup;
  }
  for (int i = 0; i < group->memberCount; ++i) {
    const char *name = group->members[i];
    if (!IsKnownUser(name)) continue;
    if (!WantsMoveMail(entry, newState, recipient, name, &askable)) continue;
    entry->stateNumber = newState;
    if (SendAuthMail(entry, 0, name, actionedBy) != 0) WriteLogMessage(0, "%s", failText);
  }
  return kEngineOk;
}

int SendReminderMail(AuthEntry *entry, const char *actionedBy) {
  if (entry == nullptr) return kEngineBadArgument;
  const char *recipient = RecipientOf(entry, entry->stateNumber);
  if (!IsGroup(recipient)) return SendAuthMail(entry, 1, nullptr, actionedBy);
  const AuthGroup *group = GetGroupOfRecipient(recipient);
  if (group == nullptr) {
    WriteLogMessage(0, "SendReminderMail:Unable to find group %s", recipient + 1);
    return kEngineNoSuchGroup;
  }
  for (int i = 0; i < group->memberCount; ++i) {
    const char *name = group->members[i];
    if (!IsKnownUser(name)) continue;
    if (SendAuthMail(entry, 1, name, actionedBy) != 0)
      WriteLogMessage(0, "Error sending reminder mail to user %s in group %s", name, group->name);
  }
  return kEngineOk;
}
