// Shared by the files of the connection layer and the server's listener,
// which reads each request's logon id and header.
#pragma once

#include <cstddef>

#include <sys/types.h>

// recv with MSG_WAITALL, retried on EINTR.
ssize_t ReceiveAllRetrying(int socket, void *buffer, size_t n);
// The poll time-out that matches the client time-out; -1 for none.
int ClientTimeoutMillis(void);
