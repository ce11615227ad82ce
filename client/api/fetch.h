// The steps the cache-filling exports share: start a request, post it,
// read its reply items, and install what a full or named fetch brought.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/api/request.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/conversation.h"

// A delete by name answered by one status: once the status is read, drop
// runs whatever it is (a reply without one drops nothing). The status, or
// the failure of a step; stored.
int DeleteThenDrop(uint32_t command, const char *name, void (*drop)(const char *name));
// Sends u32 1, the block's length and the block as one data item, and reads
// the status: the status, or the failure of a step; stored.
int SendBlock(uint32_t command, const unsigned char *block, size_t length);

// The part of a full fetch after the request: status, time stamp, unused
// word, count, blocks. The old cache stays unless every record decoded.
template <typename Record, typename Convert, typename Install>
int ReadFullFetch(uint32_t *timeStamp, int currentCount, Convert convert, Install install) {
  uint32_t status = 0, unused = 0, count = 0;
  if (ReadInt(&status) != 0) return SetLastErrorCode(OrvixErrComms, -1);
  SetLastErrorCode(int(status), 0);
  if (status == OrvixErrUpToDate) return currentCount;
  if (status != 0) return -1;
  if (ReadInt(timeStamp) != 0 || ReadInt(&unused) != 0 || ReadInt(&count) != 0)
    return SetLastErrorCode(OrvixErrComms, -1);
  // Each record brings at least its length item.
  if (count > uint32_t(ReplyBytesLeft()) / 4) return SetLastErrorCode(OrvixErrComms, -1);
  auto *records = static_cast<Record *>(calloc(count > 0 ? count : 1, sizeof(Record)));
  if (records == nullptr) return SetLastErrorCode(OrvixErrInsufficientMemory, -1);
  std::vector<unsigned char> block;
  uint32_t done = 0;
  int error = 0;
  for (; done < count && error == 0; ++done) {
    error = ReadBlock(&block);
    if (error == 0) error = convert(block.data(), long(block.size()), &records[done], 1);
  }
  if (error != 0) {
    for (uint32_t i = 0; i < done; ++i) install.free(&records[i]);
    free(records);
    return SetLastErrorCode(error, -1);
  }
  install.replace(records, int(count));
  return int(count);
}

// The part of a fetch-one after the request: status, length, block,
// decoded into slot. 0 or the code.
template <typename Record, typename Convert>
int ReadOne(Record *slot, Convert convert) {
  uint32_t status = 0;
  if (ReadInt(&status) != 0) return OrvixErrComms;
  if (status != 0) return int(status);
  std::vector<unsigned char> block;
  int error = ReadBlock(&block);
  if (error != 0) return error;
  error = convert(block.data(), long(block.size()), slot, 1);
  if (error != 0) memset(slot, 0, sizeof *slot);
  return error;
}

// A named record from the cache, or fetched from the login server into a
// new slot of it (the cache then sorted again); nullptr with the code kept.
template <typename Array, typename Convert, typename Install>
auto FetchNamed(uint32_t command, const char *name, Array &cache, Convert convert, Install install)
    -> decltype(cache.records) {
  if (auto *cached = install.find(name)) return cached;
  if (cache.count >= cache.capacity) {
    int result = install.resize(cache.capacity + 10);
    if (result != 0) return SetLastErrorCode(result, 0), nullptr;
  }
  if (SendRequest(command, {TextArg(name), IntArg(1), IntArg(cache.timeStamp)}, "I L D-1") != 0)
    return nullptr;
  int error = ReadOne(&cache.records[cache.count], convert);
  SetLastErrorCode(error, 0);
  if (error != 0) return nullptr;
  ++cache.count;
  install.sort();
  return install.find(name);
}
