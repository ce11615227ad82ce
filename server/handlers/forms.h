// The requests that run a forms-engine job: store mail (8009), mail to the
// administrator (8024), validation of user data with a response (8052),
// grid combo lookup (8055), and whether the allowed-routes form exists
// (8061; the form itself is run by 8062, an entry-reading request).
#pragma once

#include <cstdint>

#include "server/handlers/request.h"

// The longest mail body a client may announce (8024).
constexpr uint32_t kMaxAdministratorMailLength = 1024u * 1024u;

int IPSendAdministratorEmail(const RequestContext &request);
// 8061 answers {2, 1} when the allowed-routes form exists in the home
// directory, else {2, 0}.
int IPAllowedRoutesAvailable(const RequestContext &request);

// 8009: the mail's parts go to the store-mail job; the sender is the
// caller's own address unless the caller is an administrator.
int IPStoreMail(const RequestContext &request);
// 8052: the response text first, then as 8047 with the grid optional.
int IPActionValidateUD(const RequestContext &request);
// 8055: the look-up text for the client's user data and grid; the entry is
// not changed.
int IPUDGridComboLookup(const RequestContext &request);
