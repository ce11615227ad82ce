// Rights questions the handlers and the state engine ask about users.
#pragma once

#include <cstdint>

// 1 when the user of uid may answer for the recipient, else 0.
int MayActForRecipient(uint32_t uid, const char *recipient);
// 0 new, 1 daily, 2 outstanding, 3 never.
int GetRecipientMailTime(const char *recipient);
