// The server's run routine and the process-wide values it settles.
#pragma once

// The running flag: on just before the request loop, cleared by StopServer
// and by the stop request. Safe to use from any thread.
bool IsServerRunning(void);
void SetServerRunning(bool running);
