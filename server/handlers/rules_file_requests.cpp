// The rules file over the wire: download (8032, and 8039 in its compressed
// form), its time (8037) and an administrator's upload (8033).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "common/logline.h"
#include "common/strings.h"
#include "server/audit/audit.h"
#include "server/connection/connection.h"
#include "server/handlers/files.h"
#include "server/handlers/request.h"
#include "server/handlers/request_items.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/rules/rules_save.h"
#include "server/rules/rules_tables.h"
#include "server/users/users.h"

namespace {

// The rules file name is taken from the rules options' home directory each time, not cached.
std::string RulesPath() { return GetRulesFileName(GetRulesOptions().homeDir.c_str()); }

}  // namespace

int IPGetRulesFile(const RequestContext &request) {
  if (SendFile(request.conn, RulesPath().c_str(), 0, 1) != 0) {
    WriteLogMessage(0, "IPGetRulesFile:Error during trying to send rules file");
    return -1;
  }
  return 0;
}

int IPGetRulesFileTime(const RequestContext &request) {
  // The modification time is sent as the header value, cast to a signed 32-bit value for
  // ReplyAndClose.
  uint32_t modified = GetFileModifiedTime(RulesPath().c_str());
  return ReplyAndClose(request.conn, ReplyAccepted, static_cast<int32_t>(modified));
}

int IPGetCompressedRulesFile(const RequestContext &request) {
  std::string compressed = GetCompressedRulesFileName();
  // The compressed file is built on demand when it is missing; IPPutRulesFile deletes a compressed
  // file that failed to save, so that the next download rebuilds it here.
  if (!DoesFileExist(compressed.c_str())) SaveCompressedRulesFile(compressed.c_str());
  if (SendFile(request.conn, compressed.c_str(), 0, 1) != 0) {
    WriteLogMessage(0, "IPGetCompressedRulesFile:Error during trying to send rules file");
    return -1;
  }
  return 0;
}

int IPPutRulesFile(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  // A non-administrator's connection is closed without a reply, and 0 is returned as though it was
  // served.
  if (IsAdministrator(request.uid) == 0) {
    WriteLogMessage(0, "IPPutRulesFile:Non administrator tried to update rules");
    CloseConnection(conn);
    return 0;
  }
  OrvixMsgHeader fileHeader = {0, 0};
  // The upload announces its file size in a second message header that follows the request header.
  if (ReceiveMsgHeader(conn, &fileHeader) != 0) {
    WriteLogMessage(0, "IPPutRulesFile:Cannot get file header");
    return -1;
  }
  const std::string rules = RulesPath();
  // A file that comes is kept beside the rules file until it has loaded:
  // one that does not load never replaces the rules in use. No file (size 0)
  // leaves the rules file as it is, and that is what loads.
  const std::string upload = rules + ".upload";
  std::string candidate = rules;
  if (fileHeader.length > 0) {
    // The data is received into the .upload file, never into the rules file itself.
    if (ReceiveFile(conn, upload.c_str(), fileHeader.length, 1) < 0) {
      WriteLogMessage(0, "IPPutRulesFile:Error during trying to get rules file");
      return -1;
    }
    candidate = upload;
  }
  // The connection is closed before the rules are loaded, so the client learns nothing of whether
  // its upload loaded or was rejected.
  CloseConnection(conn);

  Route *routes = nullptr;
  int count = 0;
  uint32_t modified = 0;
  int loaded = ReadRulesFileRoutes(candidate.c_str(), &routes, &count, &modified);
  // On a load failure only the upload is removed. When no file came, the candidate is the rules
  // file, which is left in place.
  if (loaded < 0) {
    WriteLogMessage(0, "IPPutRulesFile:Rules file received does not load (%d), rules in use kept",
                    loaded);
    if (candidate == upload) unlink(upload.c_str());
    return 0;
  }
  // The upload replaces the rules file only after it has loaded. If the rename fails, the routes
  // just read are freed and the rules in use stay active.
  if (candidate == upload && rename(upload.c_str(), rules.c_str()) != 0) {
    WriteLogMessage(1, "IPPutRulesFile:Error during trying to get rules file");
    for (int i = 0; i < count; ++i) FreeRoute(&routes[i]);
    free(routes);
    unlink(upload.c_str());
    return 0;
  }
  // After a successful replace, the steps run in this order: audit, install the new routes,
  // rewrite the rules tables, then regenerate the compressed copy.
  AuditRulesUpdated(request.user);
  InstallRulesFileRoutes(routes, count, modified);
  RewriteRulesTables();
  const char *compressed = GetCompressedRulesFileName();
  // A compressed copy that could not be saved is deleted rather than left stale, so
  // IPGetCompressedRulesFile rebuilds it on the next request.
  if (SaveCompressedRulesFile(compressed) < 0) unlink(compressed);
  return 0;
}
