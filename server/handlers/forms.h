// The requests that run a forms-engine job: store mail (8009), mail to the
// administrator (8024), validation of user data (8052), grid combo lookup
// (8055), and whether the allowed-routes form exists (8061; the form itself
// is run by 8062, an entry-reading request).
// Not built yet: their rows in message_table.cpp hold no handler, so each
// is answered as an unknown request.
#pragma once

#include "server/handlers/request.h"
