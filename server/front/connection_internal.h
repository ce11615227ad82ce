// Shared between the files of the connection layer only.
#pragma once

#include "platform/sockets.h"

// The poll time-out that matches the client time-out; -1 for none.
int ClientTimeoutMillis(void);
// The deadline of the request being received (StartRequestReceipt); no
// limit before the first or without a time-out.
const SocketDeadline *RequestReceiptDeadline(void);
