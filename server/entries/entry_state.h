// A user's response to an entry: who may give it, recording it, and
// running the state's action program.
#pragma once

#include <cstdint>

struct AuthUser;
struct EntryWork;

// Auto-accept states answered one within another in one request; a route
// whose auto-accept states lead back into each other stops here.
constexpr int kAutoAcceptNestingLimit = 64;

// Applies a response to the current entry of that reference for the user
// uid and runs the action program of its state. The entry is read into the
// work's record, and every auto-accept state the program reaches is
// answered within the same work: afterwards the record holds the entry as
// the innermost answer left it, and audits name work->auditUser. recipientName is the
// recipient answered for (message 8015) or nullptr: it must be the
// recipient's e-mail address or that of a member of its group. With
// UseEmailForName set and an administrator calling, the user with that
// address acts instead of uid; anyone else acts as themselves.
// The audit records of this answer and of the auto-accept answers within
// it name actor (the caller's user; nullptr names nobody), or, when an
// administrator answers as the named user, that user (nobody when no user
// has the address). No answer reloads the users, so both records stay
// valid while it runs.
// The response is written (stamped, with a history row) before the
// program runs, so it stays written when the program fails. notify
// non-zero mails the response to the recipient (unless its mail time is
// never) and gives that mail's result.
// 0; -2 no such entry, or the response could not be written; -3 the
// entry is at 1024 or 2048 (nothing written); -7 no recipient, no
// permission, or a name that is not the recipient (the invalid-mail sent);
// -9 auto-accept nested beyond kAutoAcceptNestingLimit (nothing done);
// the action program's failure r as r - 20.
int SetEntryState(EntryWork *work, const char *reference, const char *recipientName, uint32_t uid,
                  int32_t response, int notify);
// The same in a work of its own whose audits name actor and whose spools
// name actionedBy (nullptr: nobody).
int SetEntryState(const char *reference, const char *recipientName, uint32_t uid, int32_t response,
                  int notify, const AuthUser *actor = nullptr, const char *actionedBy = nullptr);
