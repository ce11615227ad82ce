// Shell folder stand-ins, without a trailing "/":
//   common application data: env ORVIX_COMMON_APPDATA, else /var/lib
//   program files:           env ORVIX_PROGRAM_FILES,  else /opt
#pragma once

#include <string>

std::string GetCommonAppDataFolder(void);
std::string GetProgramFilesFolder(void);
