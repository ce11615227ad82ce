// Shared by the files of the connection layer and the server's listener,
// which reads each request's logon id and header.
#pragma once

#include "platform/sockets.h"

// The poll time-out that matches the client time-out; -1 for none.
int ClientTimeoutMillis(void);
// The deadline of the request being received (StartRequestReceipt); no
// limit before the first or without a time-out.
const SocketDeadline *RequestReceiptDeadline(void);
