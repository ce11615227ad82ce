/*
 * Forms the digester's path under the program files folder and launches it detached, with no
 * arguments.
 */
#include "server/audit/digester.h"

#include "platform/process.h"
#include "platform/shellfolders.h"

std::string AuditDigesterPath(void) {
  return GetProgramFilesFolder() + "/Talvane/TessalyDigester.exe";
}

void StartAuditDigester(void) { StartDetachedProcess({AuditDigesterPath()}); }
