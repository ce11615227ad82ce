// A user's answer to an entry (8002, and 8015 for a named recipient).
#pragma once

#include <cstdint>

struct AuthUser;

// Applies the response of uid to the entry of that reference, as
// SetEntryState does, its audits naming actor and its spools actionedBy
// (the request's logon name). A reference longer than
// the entry's field names no entry: logged, and the engine's not-found
// code. SetEntryState's result otherwise.
int AnswerEntry(const char *reference, const char *recipientName, uint32_t uid, int32_t response,
                int notify, const AuthUser *actor, const char *actionedBy);
