// Rights questions the handlers and the state engine ask about users.
#pragma once

#include <cstdint>

// 1 when the user of uid may answer for the recipient, else 0.
int MayActForRecipient(uint32_t uid, const char *recipient);
// A MailTime value (auth_user.h): never for no recipient, the auto-accept
// marker and a group without a member (member nullptr); a group's is its
// member's; new for an e-mail address and an unknown user.
int GetRecipientMailTime(const char *recipient, const char *member);
