// The connection layer's one state record, read and written by its own
// files only (defined in connection.cpp).
#pragma once

#include <string>

#include "platform/sockets.h"

struct ConnectionState {
  // The client time-out in seconds (SetClientTimeout); 0: none.
  int clientTimeoutSeconds = 0;
  // The receipt deadline of the request in progress: set at each accept;
  // until the first, no limit.
  SocketDeadline requestDeadline = {-1, false, 0, 0};
  // What is left of the reply's allowance (-1: no limit), and the deadline
  // of the latest send: once nothing is left, that one has passed, and the
  // next send that would wait fails at once.
  int replyLeftMs = -1;
  SocketDeadline replyDeadline = {-1, false, 0, 0};
  // The name before the reporter's lines on standard output
  // (SetOrvixAppName); empty: a message box instead.
  std::string appName;
};

extern ConnectionState g_connection;
