// Test helper: runs work that must not block on a FIFO. When the work has
// not ended within the time given, the FIFO is opened from both sides, so
// that an open (or read) blocked on it returns, the work is waited for, and
// false is given: the test fails with a message instead of hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/hang_guard.h"

namespace orvixtest {

inline bool EndsWithoutBlockingOn(const std::string &fifo, const std::function<void()> &work,
                                  int waitMs = kHangGuardMs) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    work();
    done = true;
  });
  for (int waited = 0; waited < waitMs && !done; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool ended = done;
  int reader = -1;
  int writer = -1;
  if (!ended) {
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);  // a blocked reader then sees the end
  }
  runner.join();
  if (reader >= 0) close(reader);
  return ended;
}

}  // namespace orvixtest
