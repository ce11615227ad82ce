// What the request handlers take from the server's start-up: set once by
// the front before the first request, read by the request thread only. The
// handlers read no settings of their own.
#pragma once

#include <string>

#include "server/log/ini_defaults.h"

struct HandlerOptions {
  int allCanViewHistory = 0;        // AllCanViewHistory: every user may read history
  int allowDelete = 0;              // AllowDelete: administrators may delete entries
  std::string homeDir;              // empty (current directory) or ending in "/"
  std::string formsEngineLocation;  // as given; shown by the server information
  std::string versionText;          // the program's version, without its marker
  std::string buildText;            // the program's build, without its marker
  // The archive logon that clients are given (8051); secrets, never logged.
  std::string archiveUserName;
  std::string archivePassword;
  int pwSecurityLevel = kDefaultPWSecurityLevel;
};

void SetHandlerOptions(const HandlerOptions &options);
const HandlerOptions &GetHandlerOptions(void);
