// Shared between the files of the connection layer only.
#pragma once

#include "platform/sockets.h"

// The poll time-out that matches the client time-out; -1 for none.
int ClientTimeoutMillis(void);
// The deadline of the request being received: the client time-out from its
// accept, for the whole of its receipt (a client that trickles its bytes
// cannot stretch it). No limit outside a request or without a time-out.
const SocketDeadline *RequestReceiptDeadline(void);
