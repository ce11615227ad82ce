// The shared steps of the cache-filling exports (fetch.h).
#include "client/api/fetch.h"

#include <cstdint>

#include "client/api/request.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/conversation.h"

// drop removes the name from the local cache only after a status has been read; a send failure or
// a short reply returns before it runs.
int DeleteThenDrop(uint32_t command, const char *name, void (*drop)(const char *name)) {
  int result = SendRequest(command, {TextArg(name)}, "I");
  if (result != 0) return result;
  uint32_t status = 0;
  if (ReadInt(&status) != 0) return SetLastErrorCode(OrvixErrComms, OrvixErrComms);
  drop(name);
  return SetLastErrorCode(int(status), int(status));
}

// The block has to go as a data item, which a RequestArg cannot carry, so the request is built
// step by step here instead of through SendRequest.
int SendBlock(uint32_t command, const unsigned char *block, size_t length) {
  int result = Begin(command);
  if (result != 0) return result;
  AppendIntItem(1);
  AppendIntItem(uint32_t(length));
  AppendDataItem(block, int(length), 0);
  result = Post("I");
  return result != 0 ? result : ReadStatus();
}
