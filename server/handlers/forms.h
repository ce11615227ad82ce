// The requests that run a forms-engine job: store mail (8009), mail to the
// administrator (8024), validation of user data (8052), grid combo lookup
// (8055), and whether the allowed-routes form exists (8061; the form itself
// is run by 8062, an entry-reading request).
// Not built yet: 8009, 8052 and 8055; their rows in message_table.cpp hold no
// handler, so each is answered as an unknown request.
#pragma once

#include <cstdint>

#include "server/handlers/request.h"

// The longest mail body a client may announce (8024).
constexpr uint32_t kMaxAdministratorMailLength = 1024u * 1024u;

int IPSendAdministratorEmail(const RequestContext &request);
// 8061 answers {2, 1} when the allowed-routes form exists in the home
// directory, else {2, 0}.
int IPAllowedRoutesAvailable(const RequestContext &request);
