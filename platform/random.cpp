/*
 * Random bytes come from the kernel's getrandom unless a test has installed its own source;
 * RandomU32 draws its four bytes through the same path.
 */
#include "platform/random.h"

#include <atomic>
#include <cerrno>

#include <sys/random.h>
#include <sys/types.h>

namespace {

int KernelRandom(void *buffer, size_t length) {
  unsigned char *p = static_cast<unsigned char *>(buffer);
  size_t done = 0;
  while (done < length) {
    // getrandom may return fewer bytes than asked, so the loop goes on from done; EINTR retries,
    // and 0 or any other error gives -1.
    ssize_t n = getrandom(p + done, length - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::atomic<RandomSource> g_source{nullptr};

}  // namespace

int RandomBytes(void *buffer, size_t length) {
  RandomSource source = g_source.load();
  return source != nullptr ? source(buffer, length) : KernelRandom(buffer, length);
}

uint32_t RandomU32(void) {
  uint32_t value = 0;
  // A failure gives 0, the same value as a drawn 0.
  if (RandomBytes(&value, sizeof value) != 0) return 0;
  return value;
}

void SetRandomSource(RandomSource source) { g_source.store(source); }
