#include "server/front/dispatch.h"

// Until the request handlers exist every such request is rejected.
void DispatchRequest(OrvixConnection *conn, uint32_t logonId, const OrvixMsgHeader &header) {
  (void)logonId;
  (void)header;
  SendReplyAndClose(conn, ReplyRejected);
}
