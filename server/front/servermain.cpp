#include "server/front/servermain.h"

#include <atomic>

namespace {
std::atomic<bool> serverRunning{false};
}

bool IsServerRunning(void) { return serverRunning.load(); }

void SetServerRunning(bool running) { serverRunning.store(running); }
