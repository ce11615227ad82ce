// Installing and removing the service: its table entry, event source,
// settings and Ostrel entry. Each prints its outcome; the int results are
// the process's exit status (0 when everything was done, else 1).
#pragma once

#include <string>

// The arguments after the display name: [port [home directory [forms-engine
// location]]].
int InstallService(int argc, char **argv);
int RemoveService(void);

// The Settings key of the service: "Listener Port" (the first argument or
// "31420"), "Home Dir" (the second or the current directory), "Plendra
// Location" (the third or "<home>/plendra.exe"), in that order; the first
// failure ends it. 0 or 1.
int WriteServiceSettings(int argc, char **argv);

// Gives the account the right (nothing to grant here, see
// platform/security.h), printing what was done. 0 or 1.
int GrantAccountRight(const char *account, const char *right);

// "Software\Talvane Limited\Ostrel\Services\<product>\<service>", with
// "User" set to the -user account when one was given: 0 or the error code.
int CreateOstrelEntry(void);
// Deletes the service's key there with every sub-key: 0 or the error code.
int RemoveOstrelEntry(void);

// "SYSTEM\CurrentControlSet\Services\<service>\Settings".
std::string ServiceSettingsKey(const char *serviceName);
