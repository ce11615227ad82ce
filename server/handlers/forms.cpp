#include "server/handlers/forms.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/logline.h"
#include "common/strings.h"
#include "server/connection/connection.h"
#include "server/forms/job_files.h"
#include "server/forms/mail_jobs.h"
#include "server/handlers/request_items.h"

int IPSendAdministratorEmail(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *subject = ReceiveString(conn, request.header);
  if (subject == nullptr) return -1;
  uint32_t n = 0;
  if (ReceiveInt(conn, &n) != 0) {
    free(subject);
    return -1;
  }
  // The announced length is capped before anything is made for it; the
  // body gets its NUL.
  char *body =
      n <= kMaxAdministratorMailLength ? static_cast<char *>(calloc(size_t(n) + 1, 1)) : nullptr;
  if (body == nullptr) {
    free(subject);
    return ReplyAndClose(conn, ReplyFailed, -1);
  }
  if (ReceiveBytes(conn, body, n) != 0) {
    free(body);
    free(subject);
    return -1;
  }
  int result = SendAdministratorEmail(subject, body);
  free(body);
  free(subject);
  return ReplyAndClose(conn, ReplyAccepted, result);
}

int IPAllowedRoutesAvailable(const RequestContext &request) {
  int exists = DoesFileExist(JobDefinitionName(kJobAllowedRoutes).c_str());
  return ReplyAndClose(request.conn, ReplyAccepted, exists != 0 ? 1 : 0);
}
