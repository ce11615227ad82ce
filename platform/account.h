// The account the process runs as, as other systems are told who we are.
// Linux has no domain part, so the SAM form (domain\user) of an account is
// its login name alone.
#pragma once

#include <string>

// The login name of the effective user, or "" when it cannot be found.
std::string GetProcessAccountName(void);
