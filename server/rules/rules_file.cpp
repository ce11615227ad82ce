#include "server/rules/rules_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/byteorder.h"
#include "common/logline.h"
#include "common/safefile.h"
#include "common/strings.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/route_builders.h"
#include "server/rules/rules_image.h"
#include "server/rules/rules_layout.h"
#include "server/rules/rules_options.h"
#include "server/rules/rules_save.h"

namespace {

uint32_t g_timeStamp = 0;

// The open rules file and the bytes it had left when it was opened; nothing
// beyond them is read. Every count is checked against them before its array
// is made: an array never has more elements than the bytes left could fill
// (plus one), so a huge count costs no more memory than the file's size and
// still ends in the short read it would have met.
struct RulesReader {
  FILE *file;
  unsigned long long left;
};

bool ReadImage(RulesReader &reader, unsigned char *image, size_t size) {
  if (size > reader.left) {
    reader.left = 0;
    return false;
  }
  size_t n = std::fread(image, 1, size, reader.file);
  reader.left -= n;
  return n == size;
}

// The number of records of recordSize (at least) to make room for: the
// count itself when the bytes left could hold it, else one more than they
// could. Counts below 1 stay as they are, for the array makers to refuse.
int32_t ArrayLength(const RulesReader &reader, int32_t count, size_t recordSize) {
  unsigned long long fits = reader.left / recordSize;
  if (count < 1 || static_cast<unsigned long long>(count) <= fits) return count;
  return static_cast<int32_t>(fits + 1);
}

int ReadConditionFromFile(RulesReader &reader, Condition *condition) {
  unsigned char image[ConditionImage::size];
  if (!ReadImage(reader, image, sizeof image)) {
    std::memset(condition, 0, sizeof *condition);
    WriteLogMessage(1, "ReadConditionFromFile:Unable to read condition");
    return -1;
  }
  DecodeConditionImage(image, condition);
  return 0;
}

int ReadActionFromFile(RulesReader &reader, Action *action) {
  unsigned char image[ActionImage::size];
  action->conditions = nullptr;
  if (!ReadImage(reader, image, sizeof image)) {
    std::memset(action, 0, sizeof *action);
    WriteLogMessage(1, "ReadActionFromFile:Unable to read action");
    return -1;
  }
  DecodeActionImage(image, action);
  if (action->conditionCount == 0) return 0;
  action->conditionCount = ArrayLength(reader, action->conditionCount, ConditionImage::size);
  action->conditions = CreateConditionArray(action->conditionCount);
  if (action->conditions == nullptr) {
    action->conditionCount = 0;
    return -2;
  }
  for (int i = 0; i < action->conditionCount; ++i) {
    int r = ReadConditionFromFile(reader, &action->conditions[i]);
    if (r < 0) return r - 10;
  }
  return 0;
}

int ReadRouteStateFromFile(RulesReader &reader, RouteState *state) {
  unsigned char image[StateImage::size];
  state->actions = nullptr;
  if (!ReadImage(reader, image, sizeof image)) {
    std::memset(state, 0, sizeof *state);
    WriteLogMessage(1, "ReadRouteStateFromFile:Unable to read route state");
    return -1;
  }
  DecodeStateImage(image, state);
  if (state->actionCount == 0) return 0;
  state->actionCount = ArrayLength(reader, state->actionCount, ActionImage::size);
  state->actions = CreateActionArray(state->actionCount);
  if (state->actions == nullptr) {
    state->actionCount = 0;
    return -2;
  }
  for (int i = 0; i < state->actionCount; ++i) {
    int r = ReadActionFromFile(reader, &state->actions[i]);
    if (r < 0) return r - 10;
  }
  return 0;
}

int ReadRouteFromFile(RulesReader &reader, Route *route) {
  unsigned char image[RouteImage::size];
  route->states = nullptr;
  if (!ReadImage(reader, image, sizeof image)) {
    std::memset(route, 0, sizeof *route);
    WriteLogMessage(1, "Error reading route from rules and routes file");
    return -6;
  }
  DecodeRouteImage(image, route);
  if (route->stateCount == 0) return 0;
  route->stateCount = ArrayLength(reader, route->stateCount, StateImage::size);
  route->states = CreateRouteStateArray(route->stateCount);
  if (route->states == nullptr) {
    route->stateCount = 0;
    return -1;
  }
  for (int i = 0; i < route->stateCount; ++i) {
    int r = ReadRouteStateFromFile(reader, &route->states[i]);
    if (r < 0) return r - 10;
  }
  return 0;
}

// Only a regular file (a FIFO in its place must not block the open), with
// its size; nullptr with errno set otherwise.
FILE *OpenRulesFile(const char *path, unsigned long long *size) {
  FILE *file = OpenRegularFileForReading(path);
  if (file == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0) {
    int err = errno;
    fclose(file);
    errno = err;
    return nullptr;
  }
  *size = static_cast<unsigned long long>(st.st_size);
  return file;
}

uint32_t ModifiedTimeOf(FILE *file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_mtime);
}

// Frees a part-read array of routes whose counts match what was read.
void FreeRouteArray(Route *routes, int count) {
  if (routes == nullptr) return;
  for (int i = 0; i < count; ++i) FreeRoute(&routes[i]);
  std::free(routes);
}

// Clients download the compressed file, so it must hold the rules in use:
// rebuilt from them after a load, removed after a load that left none (its
// request builds it again from the empty list).
void RebuildCompressedRules(const char *path, bool loaded) {
  std::string compressed = std::string(path) + ".cmp";
  if (!loaded || SaveCompressedRulesFile(compressed.c_str()) < 0) unlink(compressed.c_str());
}

}  // namespace

// Both names are derived each call into a buffer of their own, which the
// caller holds as a plain pointer until the next call.
const char *GetRulesFileName(const char *home) {
  static std::string path;
  path = std::string(home != nullptr ? home : "") + "authrules.dat";
  return path.c_str();
}

const char *GetCompressedRulesFileName(void) {
  static std::string path;
  path = std::string(GetRulesFileName(GetRulesOptions().homeDir.c_str())) + ".cmp";
  return path.c_str();
}

int GetRulesFileVersion(const char *path) {
  if (path == nullptr) return -1;
  unsigned long long size = 0;
  FILE *file = OpenRulesFile(path, &size);
  if (file == nullptr) return -2;
  unsigned char word[4];
  bool ok = std::fread(word, 1, sizeof word, file) == sizeof word;
  std::fclose(file);
  if (!ok) return -3;
  return static_cast<int>(GetLE32(word));
}

int ReadRulesFileRoutes(const char *path, Route **routes, int *count, uint32_t *modified) {
  *routes = nullptr;
  *count = 0;
  *modified = 0;
  if (path == nullptr) {
    WriteLogMessage(0, "Unable to load routes and rules from file as no file specified");
    return -1;
  }
  unsigned long long size = 0;
  FILE *file = OpenRulesFile(path, &size);
  if (file == nullptr) {
    WriteLogMessage(1, "Unable to open routes and rules file %s", path);
    return -2;
  }
  RulesReader reader = {file, size};
  unsigned char header[kRulesHeaderSize];
  if (!ReadImage(reader, header, sizeof header)) {
    WriteLogMessage(1, "Error during reading header of routes and rules file %s", path);
    std::fclose(file);
    return -3;
  }
  int version = static_cast<int>(GetLE32(header + kRulesHeaderVersion));
  int n = static_cast<int>(GetLE32(header + kRulesHeaderRouteCount));
  if (version != static_cast<int>(kRulesFileVersion)) {
    WriteLogMessage(0, "Routes and rules file is version %d, this server only supports version 3",
                    version);
    std::fclose(file);
    return -4;
  }
  n = ArrayLength(reader, n, RouteImage::size);
  Route *read = CreateRouteArray(n);
  if (read == nullptr) {
    std::fclose(file);
    return -5;
  }
  for (int i = 0; i < n; ++i) {
    int r = ReadRouteFromFile(reader, &read[i]);
    if (r < 0) {
      std::fclose(file);
      FreeRouteArray(read, n);
      return r - 10;
    }
  }
  *modified = ModifiedTimeOf(file);
  std::fclose(file);
  *routes = read;
  *count = n;
  return 0;
}

void InstallRulesFileRoutes(Route *routes, int count, uint32_t modified) {
  ReplaceRouteList(routes, count);
  SortRouteList();
  g_timeStamp = modified;
}

int LoadRulesFile(const char *path) {
  FreeRouteList();
  Route *routes = nullptr;
  int count = 0;
  uint32_t modified = 0;
  int r = ReadRulesFileRoutes(path, &routes, &count, &modified);
  if (r == 0) InstallRulesFileRoutes(routes, count, modified);
  if (path != nullptr) RebuildCompressedRules(path, r == 0);
  return r;
}

uint32_t GetRulesFileTimeStamp(void) { return g_timeStamp; }

void ResetRulesFileTimeStamp(void) { g_timeStamp = 0; }

int CheckUpdatedRules(const char *home) {
  if (g_timeStamp == 0) return -1;
  const char *path = GetRulesFileName(home);
  if (GetFileModifiedTime(path) == g_timeStamp) return 0;
  WriteLogMessage(0, "CheckUpdatedRules:Newer rules detected so loading them");
  return LoadRulesFile(path);
}
