// Security authority stand-in: accounts are the system's users, and a
// service may run as any of them, so there is no right to grant; an
// account holds no recorded rights and adding one succeeds.
#pragma once

#include <string>
#include <vector>

// Gives 0 when the account names a user of this system, else
// kErrorNoneMapped. A leading ".\" (this machine) is dropped first.
int SecurityLookupAccount(const char *account);

// Gives 0 and the account's recorded rights (always none here).
int SecurityListAccountRights(const char *account, std::vector<std::string> *rights);

// Gives 0: nothing needs granting here.
int SecurityAddAccountRight(const char *account, const char *right);

// The account name as the system knows it: without a leading ".\".
std::string SecurityLocalAccountName(const char *account);
