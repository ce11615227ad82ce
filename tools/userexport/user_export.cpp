#include "tools/userexport/user_export.h"

#include "common/logline.h"
#include "common/strings.h"
#include "tools/userexport/archive_users.h"
#include "tools/userexport/exit_codes.h"
#include "tools/userexport/server_users.h"

int RunUserExport(void) {
  int haveServerUsers = DoesFileExist("_AUUSERS.DAT");
  int haveArchiveUsers = DoesFileExist("_USERS.DAT");
  if (!haveServerUsers && !haveArchiveUsers) {
    WriteLogMessage(1, "No _AUUSERS.DAT or _USERS.DAT found");
    return kExportFileFailed;
  }
  int result = 0;
  if (haveServerUsers) result = ExportServerUsers();
  if (!haveArchiveUsers) return result;
  // A failed server export does not stop the archive export, whose code wins.
  return ExportArchiveUsers();
}
