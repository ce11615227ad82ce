// The forms-engine mail jobs. Each writes its spool, runs the engine and,
// after a run that succeeded, copies its files to the combined logs when
// its bit is set. With no forms-engine location set, mail is off: every
// mail job does nothing and succeeds (its argument checks still hold).
// Failures are reported through the connection layer's reporter.
#pragma once

#include "server/model/authentry.h"

// The mail about an entry to the recipient of its state (the entry spool,
// which needs the recipient's e-mail address). Nothing is sent, with 0, for
// an auto-accept state, at 1024 and 2048, and, unless reminder is set, for
// a queried state (4096). 0; -1 no entry or spool not created; -2 the
// recipient has no e-mail address or the engine run failed; another code
// of the entry spool when it fails. A group recipient is mailed at its
// member (nullptr: none, so no address). actionedBy: the spool's
// ActionedBy (entry_spool.h).
int SendAuthMail(AuthEntry *entry, int reminder, const char *member, const char *actionedBy);

// The response to an entry, mailed to an address. 0 also for no or an
// empty address and for "##AUTOACCEPT##"; -21 no or an empty reference, or
// spool not created; -22 engine run failed.
int SendNotifyMail(const char *address, const char *reference, int response);

// A response from the wrong person. 0 also without invalidmail.def and for
// "##AUTOACCEPT##"; -21 address or reference missing or empty, no sender,
// or spool not created; -22 engine run failed.
int SendInvalidMail(const char *address, const char *reference, int response,
                    const char *invalidFrom);

// A mail that a client asks to be stored. 0; -1 an argument missing; -20
// spool not created; -21 engine run failed.
int StoreMail(const char *reference, const char *from, const char *to, const char *subject,
              const char *body);

// A mail to the administrator address of the settings. 0; -1 an argument
// missing; -22 no administrator address; -20 spool not created; -21 engine
// run failed.
int SendAdministratorEmail(const char *subject, const char *body);
