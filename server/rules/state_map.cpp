/*
 * Reads, writes and caches statemap.dat, turning each 356-byte little-endian record into a
 * StateMapEntry and back field by field. ReadStateMapFile checks the header, and checks the count
 * against the file size before it allocates anything. LoadStateMapCache and WriteStateMapFile then
 * install the entries as the one process-wide cache, which the getters expose only while it is
 * held. A cache is held only when it has at least one entry, so callers see a missing or empty map
 * as a null pointer.
 */
#include "server/rules/state_map.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "common/byteorder.h"
#include "common/logline.h"
#include "common/safefile.h"
#include "server/rules/replacement_file.h"
#include "server/rules/rules_options.h"

namespace {

// statemap.dat as last read or written, so a look-up does not read the file.
struct StateMapCache {
  // False both without a file and with an empty map; the getters return nullptr then.
  bool held = false;
  std::vector<StateMapEntry> entries;
};

StateMapCache g_cache;

// Reads the stored u32 as signed, so all-ones bytes give -1 and every value survives a round trip
// through PutInt.
int32_t GetInt(const unsigned char *image, int offset) {
  return static_cast<int32_t>(GetLE32(image + offset));
}

void PutInt(unsigned char *image, int offset, int32_t value) {
  PutLE32(image + offset, static_cast<uint32_t>(value));
}

// N - 1 bounds the scan: a 32-byte field with no NUL yields only its first 31 bytes.
template <size_t N>
std::string BoundedText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N - 1));
}

}  // namespace

// Reserved bytes are copied as they stand, so a record that is read and written again keeps them
// byte for byte.
void EncodeStateMapEntry(const StateMapEntry &e, unsigned char *image) {
  std::memcpy(image + StateMapOffset::routeName, e.routeName, sizeof e.routeName);
  PutInt(image, StateMapOffset::routeVersion, e.routeVersion);
  PutInt(image, StateMapOffset::stateNumber, e.stateNumber);
  std::memcpy(image + StateMapOffset::reserved1, e.reserved1, sizeof e.reserved1);
  std::memcpy(image + StateMapOffset::recipient, e.recipient, sizeof e.recipient);
  PutInt(image, StateMapOffset::acceptNext, e.acceptNext);
  PutInt(image, StateMapOffset::rejectNext, e.rejectNext);
  PutInt(image, StateMapOffset::queryNext, e.queryNext);
  std::memcpy(image + StateMapOffset::reserved2, e.reserved2, sizeof e.reserved2);
}

void DecodeStateMapEntry(const unsigned char *image, StateMapEntry *e) {
  std::memcpy(e->routeName, image + StateMapOffset::routeName, sizeof e->routeName);
  e->routeVersion = GetInt(image, StateMapOffset::routeVersion);
  e->stateNumber = GetInt(image, StateMapOffset::stateNumber);
  std::memcpy(e->reserved1, image + StateMapOffset::reserved1, sizeof e->reserved1);
  std::memcpy(e->recipient, image + StateMapOffset::recipient, sizeof e->recipient);
  e->acceptNext = GetInt(image, StateMapOffset::acceptNext);
  e->rejectNext = GetInt(image, StateMapOffset::rejectNext);
  e->queryNext = GetInt(image, StateMapOffset::queryNext);
  std::memcpy(e->reserved2, image + StateMapOffset::reserved2, sizeof e->reserved2);
}

std::string StateMapRouteName(const StateMapEntry &entry) { return BoundedText(entry.routeName); }

std::string StateMapRecipient(const StateMapEntry &entry) { return BoundedText(entry.recipient); }

std::string GetStateMapFileName(void) { return GetRulesOptions().homeDir + kStateMapFileName; }

int ReadStateMapFile(const std::string &path, std::vector<StateMapEntry> *entries) {
  entries->clear();
  // Opened without blocking, and read only when it is a regular file.
  FILE *file = OpenRegularFileForReading(path.c_str());
  // A missing file counts as an empty map, not an error; any other failure to open is logged
  // below.
  if (file == nullptr && errno == ENOENT) return 0;
  struct stat st;
  // The size from fstat is what bounds the record count further down.
  if (file != nullptr && fstat(fileno(file), &st) != 0) {
    std::fclose(file);
    file = nullptr;
  }
  if (file == nullptr) {
    WriteLogMessage(1, "ReadStateMapFile:Unable to read %s", path.c_str());
    return -1;
  }
  unsigned char header[kStateMapHeaderSize];
  // A header shorter than 8 bytes gives -1 without a log line.
  if (std::fread(header, 1, sizeof header, file) != sizeof header) {
    std::fclose(file);
    return -1;
  }
  uint32_t version = GetLE32(header);
  uint32_t count = GetLE32(header + 4);
  if (version != kStateMapVersion) {
    std::fclose(file);
    // Version 0 gives -1, like a short header; versions 2 and above give -2.
    return version < 2 ? -1 : -2;
  }
  if (count == 0) {
    std::fclose(file);
    return 0;
  }
  // The count is checked against the bytes present before anything is
  // allocated for it.
  uint64_t available = static_cast<uint64_t>(st.st_size) - kStateMapHeaderSize;
  // A count of 3 needs 1068 bytes after the header; a 1008-byte file has only 1000, so it gives -4
  // before anything is allocated.
  if (count > kStateMapMaxEntries ||
      static_cast<uint64_t>(count) * kStateMapEntrySize > available) {
    std::fclose(file);
    WriteLogMessage(0, "ReadStateMapFile:%s holds fewer than the %u records it counts",
                    path.c_str(), count);
    return -4;
  }
  try {
    // resize may throw bad_alloc even within the bound, which is reported as -3.
    entries->resize(count);
  } catch (const std::bad_alloc &) {
    std::fclose(file);
    return -3;
  }
  unsigned char image[kStateMapEntrySize];
  for (uint32_t i = 0; i < count; ++i) {
    if (std::fread(image, 1, sizeof image, file) != sizeof image) {
      std::fclose(file);
      // No partial map is returned: the entries read so far are dropped.
      entries->clear();
      return -4;
    }
    DecodeStateMapEntry(image, &(*entries)[i]);
  }
  std::fclose(file);
  // count is at most kStateMapMaxEntries here, so it fits in an int.
  return static_cast<int>(count);
}

int LoadStateMapCache(void) {
  // Dropped first, so after a failed read, an empty map or a missing file no cache is held.
  FreeStateMapCache();
  std::vector<StateMapEntry> entries;
  int count = ReadStateMapFile(GetStateMapFileName(), &entries);
  if (count <= 0) return count;
  g_cache.entries.swap(entries);
  g_cache.held = true;
  return 0;
}

// Taken by value so that, once written, the vector can be swapped into the cache without a copy.
int WriteStateMapFile(std::vector<StateMapEntry> entries) {
  const std::string path = GetStateMapFileName();
  ReplacementFile file(path.c_str());
  unsigned char header[kStateMapHeaderSize];
  PutLE32(header, kStateMapVersion);
  PutLE32(header + 4, static_cast<uint32_t>(entries.size()));
  // The header is written only if the file opened, and ok then gates every record write.
  bool ok = file.Open() && file.Write(header, sizeof header);
  unsigned char image[kStateMapEntrySize];
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    EncodeStateMapEntry(entries[i], image);
    ok = file.Write(image, sizeof image);
  }
  // Commit is tried only after every write has succeeded.
  if (!ok || !file.Commit()) {
    WriteLogMessage(1, "WriteStateMapFile:Unable to write %s", path.c_str());
    file.Discard();
    return -1;
  }
  // The cache is replaced only once the new file is in place, so a failed write keeps the old
  // cache.
  FreeStateMapCache();
  if (!entries.empty()) {
    g_cache.entries.swap(entries);
    g_cache.held = true;
  }
  return 0;
}

const std::vector<StateMapEntry> *GetStateMapCache(void) {
  return g_cache.held ? &g_cache.entries : nullptr;
}

// Returns the same vector as GetStateMapCache; ConvertRules sorts it in place through this.
std::vector<StateMapEntry> *GetMutableStateMapCache(void) {
  return g_cache.held ? &g_cache.entries : nullptr;
}

void FreeStateMapCache(void) {
  g_cache.entries.clear();
  // clear keeps the capacity, and shrink_to_fit asks to release it.
  g_cache.entries.shrink_to_fit();
  g_cache.held = false;
}
