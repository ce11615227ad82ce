// Exports generated archives of 10,000 and 100,000 users and prints the rate
// next to the time it takes just to read the three input files, and the
// 10k -> 100k time ratio (near 10 when nothing grows faster than linearly).
//
// The input read time is measured right after the files are written, so it is
// a page-cache read: the floor under the export's own file reading.
//
// Usage: userexport_bench [work folder]   (default: a fresh folder in $TMPDIR or /tmp)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/common/bench_timing.h"
#include "common/checksum.h"
#include "common/logline.h"
#include "tools/userexport/user_export.h"

namespace {

using orvixbench::Clock;
using orvixbench::Seconds;

void PutU32(unsigned char *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void WriteArchiveFile(const char *name, std::vector<unsigned char> payload) {
  ScrambleData(payload.data(), static_cast<int>(payload.size()), kSeedArchiveUserFiles);
  FILE *file = fopen(name, "wb");
  unsigned char version[4] = {1, 0, 0, 0};
  if (file == nullptr || fwrite(version, 1, 4, file) != 4 ||
      fwrite(payload.data(), 1, payload.size(), file) != payload.size() || fclose(file) != 0) {
    perror(name);
    exit(1);
  }
}

// Names in a scrambled order so that the sort has work to do.
std::string UserName(unsigned i) {
  char name[32];
  snprintf(name, sizeof name, "user%08u", (i * 2654435761u) % 100000000u);
  return name;
}

void MakeArchive(unsigned users, unsigned levels) {
  std::vector<unsigned char> server(static_cast<size_t>(users) * 572, 0);
  std::vector<unsigned char> archive(static_cast<size_t>(users) * 104, 0);
  for (unsigned i = 0; i < users; ++i) {
    std::string name = UserName(i);
    unsigned char *s = &server[static_cast<size_t>(i) * 572];
    memcpy(s, name.data(), name.size());
    PutU32(s + 32, i * 7919u);
    snprintf(reinterpret_cast<char *>(s + 100), 128, "%s@example.com", name.c_str());
    snprintf(reinterpret_cast<char *>(s + 228), 64, "Company %u & Co", i % 97);
    PutU32(s + 292, i % 4);
    PutU32(s + 316, i % 3);
    for (int w = 0; w < 18; ++w) PutU32(s + 320 + 4 * w, i + static_cast<unsigned>(w));
    PutU32(s + 432, i + 1);

    unsigned char *a = &archive[static_cast<size_t>(i) * 104];
    memcpy(a, name.data(), name.size());
    snprintf(reinterpret_cast<char *>(a + 80), 20, "pw%u", i);
    PutU32(a + 100, i % levels);
  }
  std::vector<unsigned char> perms(static_cast<size_t>(levels) * 2644, 0);
  for (unsigned l = 0; l < levels; ++l)
    snprintf(reinterpret_cast<char *>(&perms[static_cast<size_t>(l) * 2644 + 1620]), 64, "Level %u",
             l);
  WriteArchiveFile("_AUUSERS.DAT", server);
  WriteArchiveFile("_USERS.DAT", archive);
  WriteArchiveFile("_PERMS.DAT", perms);
}

double ReadInputs() {
  auto start = Clock::now();
  std::vector<char> buffer(1 << 20);
  for (const char *name : {"_AUUSERS.DAT", "_USERS.DAT", "_PERMS.DAT"}) {
    FILE *file = fopen(name, "rb");
    if (file == nullptr) continue;
    while (fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {}
    fclose(file);
  }
  return Seconds(start);
}

double RunOnce(unsigned users, const std::string &folder) {
  std::string dir = folder + "/users" + std::to_string(users);
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) {
    perror(dir.c_str());
    exit(1);
  }
  MakeArchive(users, 16);
  double readTime = ReadInputs();
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    int code = RunUserExport();
    double took = Seconds(start);
    if (code != 0) {
      fprintf(stderr, "export failed with %d\n", code);
      exit(1);
    }
    best = took < best ? took : best;
  }
  // Each user is exported twice: once into each list.
  printf(
      "%7u users: export %.4f s (best of 3), %.0f users/s per list; reading the three inputs %.4f "
      "s\n",
      users, best, users / best, readTime);
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    const char *tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/userexport-bench.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      perror("mkdtemp");
      return 1;
    }
    folder = pattern;
  }
  // The archive export logs one line per run; keep the figures readable.
  FILE *quiet = fopen("/dev/null", "w");
  SetLogStream(quiet);
  std::string start = std::filesystem::current_path().string();
  double small = RunOnce(10000, folder);
  double large = RunOnce(100000, folder);
  printf("10k -> 100k time ratio: %.2f (10 is linear)\n", large / small);
  if (chdir(start.c_str()) != 0) return 1;
  if (argc <= 1) std::filesystem::remove_all(folder);
  SetLogStream(nullptr);
  if (quiet != nullptr) fclose(quiet);
  return 0;
}
