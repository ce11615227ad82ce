#include "tests/peers/formsengine/records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace formsengine {

namespace {

// Loops until every byte is written, retrying when a signal interrupts the write. A failed or
// zero-length write gives false.
bool WriteAll(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A failure in create_directories is not checked here; it shows up as the claim open failing with
// an error other than EEXIST, which returns false.
bool RecordRun(const std::string &folder, const std::string &job,
               const std::vector<std::string> &argv, const std::string *spool) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string joined;
  for (const std::string &a : argv) {
    joined += a;
    joined += '\0';
  }
  // O_EXCL makes each claim atomic, so two runs at once never share a number. Once every number
  // below 100000 is taken, the function returns false.
  for (int number = 1; number < 100000; ++number) {
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%04d-", number);
    // A claim file takes the number for every job, so that runs side by
    // side never mix and the numbers give the order of all runs.
    int claim = open((folder + "/" + std::string(prefix, 4) + ".claim").c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (claim < 0 && errno == EEXIST) continue;
    if (claim < 0) return false;
    close(claim);
    std::string base = folder + "/" + prefix + job;
    int fd = open((base + ".argv").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, joined);
    // The close is counted even after a failed write, and any failure in either makes the result
    // false.
    ok = close(fd) == 0 && ok;
    if (spool != nullptr) {
      std::ofstream out(base + ".spool", std::ios::binary | std::ios::trunc);
      out.write(spool->data(), static_cast<std::streamsize>(spool->size()));
      ok = ok && out.good();
    }
    return ok;
  }
  return false;
}

// A missing folder leaves ec set and gives an empty list instead of throwing.
std::vector<RecordedRun> ReadRecordedRuns(const std::string &folder) {
  std::vector<RecordedRun> runs;
  std::error_code ec;
  for (const auto &item : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = item.path().filename().string();
    const std::string ext = ".argv";
    // Only ".argv" files are runs, so claim and spool files are skipped. A run needs at least
    // "NNNN-" before the extension.
    if (name.size() < 5 + ext.size() ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    RecordedRun run;
    // Example: "0003-authmail.argv" gives number 3 and job "authmail".
    run.number = atoi(name.substr(0, 4).c_str());
    run.job = name.substr(5, name.size() - 5 - ext.size());
    std::string joined = ReadFile(item.path());
    size_t pos = 0;
    // Every argument ends in a NUL, so the last one leaves no empty string behind.
    while (pos < joined.size()) {
      size_t end = joined.find('\0', pos);
      if (end == std::string::npos) end = joined.size();
      run.argv.push_back(joined.substr(pos, end - pos));
      pos = end + 1;
    }
    std::filesystem::path spoolPath = item.path();
    spoolPath.replace_extension(".spool");
    if (std::filesystem::exists(spoolPath, ec)) {
      run.hasSpool = true;
      run.spool = ReadFile(spoolPath);
    }
    runs.push_back(run);
  }
  // Directory order is unspecified, so runs are sorted by the number each one claimed.
  std::sort(runs.begin(), runs.end(),
            [](const RecordedRun &a, const RecordedRun &b) { return a.number < b.number; });
  return runs;
}

}  // namespace formsengine
