// Shared between the client core and its command routines only.
#pragma once

#include "server/keyvorn/keyvorn_client.h"

// The credentials that a logon routine is sending (nullptr: the held ones).
void SetPendingLogon(const KeyvornCredentials *creds);
