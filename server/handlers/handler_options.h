// What the request handlers take from the server's settings, handed over
// once at start-up by the front (this area reads no global settings). The
// request thread alone reads them afterwards.
#pragma once

struct HandlerOptions {
  int allCanViewHistory = 0;  // AllCanViewHistory: every user may read history
};

void SetHandlerOptions(const HandlerOptions &options);
const HandlerOptions &GetHandlerOptions(void);
