// The entry-changing requests: add an entry (8000, and 8063 with grid
// data), respond to it (8002, 8015 for a named recipient), remind (8004),
// move it to another route (8011), delete it (8014), change its user data,
// comment, other data, grid data and search fields (8022, 8023, 8035, 8036,
// 8047, 8048, 8058). Store mail (8009), validation with a response (8052)
// and the grid combo look-up (8055) are in forms.h.
//
// Each reads its items, replies and closes the connection; a failed read
// ends it without a reply. Work that follows the reply (the new entry's
// mail or auto-accept answer after 8000 and 8063, the auto-accept answer
// after 8011) runs after the close, before the next request is accepted.
#pragma once

#include "server/handlers/request.h"

// entries.cpp: adding.
int IPAddEntry(const RequestContext &request);
int IPAddEntryWithGrid(const RequestContext &request);

// entry_responses.cpp: responses, reminders, route changes, deletion.
int IPSetEntryState(const RequestContext &request);
int IPSetEntryStateByName(const RequestContext &request);
int IPIncReminderCount(const RequestContext &request);
int IPSetAuthRoute(const RequestContext &request);
int IPDeleteEntry(const RequestContext &request);

// entry_updates.cpp: the entry's texts and grid.
int IPSetAuthComment(const RequestContext &request);
int IPSetAuthOther(const RequestContext &request);
int IPSetAuthUserData(const RequestContext &request);
int IPSetAuthUserAndOtherData(const RequestContext &request);
int IPSetAuthData(const RequestContext &request);
int IPSetAuthGridData(const RequestContext &request);
int IPUpdateSearchData(const RequestContext &request);
