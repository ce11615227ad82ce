// Shared by the files of the connection layer and the server's listener,
// which reads each request's logon id and header.
#pragma once

#include <cstddef>

#include <sys/types.h>

#include "platform/sockets.h"

// The poll time-out that matches the client time-out; -1 for none.
int ClientTimeoutMillis(void);
// The deadline of the request being received (StartRequestReceipt); no
// limit before the first or without a time-out.
const SocketDeadline *RequestReceiptDeadline(void);
// Sends the bytes whole within what is left of the reply's one allowance:
// all the sends of a request together wait for the client at most the
// client time-out (StartRequestReceipt grants it anew), and no later than
// kClientStopGraceMs after a stop of the server. As SocketSendAll.
ssize_t SendToClient(int socket, const void *bytes, size_t n, size_t *sent);
