// Fills the user cache from transport blocks (as a full fetch does: decode
// each block, install, sort) and looks every user up by name, for 10,000
// and 100,000 users. Each size runs in its own child process so that its
// peak memory is its own.
//   zentrel_user_cache_bench [n ...]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <ratio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/cache/records.h"
#include "client/cache/user_block.h"
#include "client/cache/user_cache.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> MakeBlocks(int n, std::vector<std::string> &names) {
  std::mt19937 random(12345);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), random);  // the server's order
  std::vector<std::string> blocks;
  for (int i : order) {
    char name[32];
    snprintf(name, sizeof name, "user%06d", i);
    names.push_back(name);
    UserRecord r{};
    r.header[0] = uint32_t(i + 1);
    r.userName = name;
    r.foreName = const_cast<char *>("Fore");
    r.surName = const_cast<char *>("Surname");
    r.email = const_cast<char *>("user@example.com");
    r.groupList = const_cast<char *>("Staff");
    UserField field{const_cast<char *>("Dept"), const_cast<char *>("Ops")};
    r.fieldCount = 1;
    r.fields = &field;
    size_t length = 0;
    unsigned char *block = ConvertUserToTransportBlock(&r, &length);
    blocks.emplace_back(reinterpret_cast<char *>(block), length);
    free(block);
  }
  return blocks;
}

struct Times {
  double fillMs;
  double findMs;
};

// One fill of the cache from the blocks (decode, install, sort) and one
// lookup of every name.
Times FillAndFind(int n, const std::vector<std::string> &blocks,
                  const std::vector<std::string> &names) {
  auto start = Clock::now();
  auto *records = static_cast<UserRecord *>(calloc(size_t(n), sizeof(UserRecord)));
  for (int i = 0; i < n; ++i) {
    const std::string &b = blocks[size_t(i)];
    if (ConvertTransportBlockToUser(reinterpret_cast<const unsigned char *>(b.data()),
                                    long(b.size()), &records[i], 1) != 0) {
      fprintf(stderr, "decode failed at %d\n", i);
      exit(1);
    }
  }
  ReplaceUserArray(records, n);
  auto filled = Clock::now();
  int found = 0;
  for (const std::string &name : names) found += FindUser(name.c_str()) != nullptr;
  auto done = Clock::now();
  if (found != n) {
    fprintf(stderr, "found %d of %d\n", found, n);
    exit(1);
  }
  return Times{std::chrono::duration<double, std::milli>(filled - start).count(),
               std::chrono::duration<double, std::milli>(done - filled).count()};
}

// Prints the figures of one size (the best of several runs, since the
// machine may be busy); returns the fill + lookup time in ms.
double RunOne(int n) {
  std::vector<std::string> names;
  std::vector<std::string> blocks = MakeBlocks(n, names);
  Times best{1e300, 1e300};
  for (int run = 0; run < 5; ++run) {
    Times t = FillAndFind(n, blocks, names);
    if (t.fillMs + t.findMs < best.fillMs + best.findMs) best = t;
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("users %7d: fill %9.2f ms, lookups %9.2f ms, total %9.2f ms, peak RSS %7ld KB\n", n,
         best.fillMs, best.findMs, best.fillMs + best.findMs, usage.ru_maxrss);
  fflush(stdout);
  return best.fillMs + best.findMs;
}

double RunInChild(int n) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double ms = RunOne(n);
    if (write(fds[1], &ms, sizeof ms) != sizeof ms) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double ms = -1;
  if (read(fds[0], &ms, sizeof ms) != sizeof ms) ms = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return ms;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  std::vector<double> times;
  for (int n : sizes) times.push_back(RunInChild(n));
  if (times.size() == 2 && times[0] > 0)
    printf("time ratio %d -> %d users: %.2f (10x the users; n log n gives about 12)\n", sizes[0],
           sizes[1], times[1] / times[0]);
  return 0;
}
