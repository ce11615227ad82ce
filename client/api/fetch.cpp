// The shared steps of the cache-filling exports (fetch.h).
#include "client/api/fetch.h"

#include <cstdint>
#include <vector>

#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/command_layer.h"
#include "client/transport/conversation.h"
#include "client/transport/exchange.h"

int Begin(uint32_t command) {
  int result = PutCommand(command);
  return SetLastErrorCode(result, result);
}

int Post(const char *descriptor) {
  int result = SendKeyvornConversation(g_client.host, g_client.port, descriptor);
  return SetLastErrorCode(result, result);
}

int ReadInt(uint32_t *value) { return ReadReplyInt(value) == 4 ? 0 : OrvixErrComms; }

int ReadBlock(std::vector<unsigned char> *block) {
  uint32_t length = 0;
  if (ReadInt(&length) != 0) return OrvixErrComms;
  if (int64_t(length) > ReplyBytesLeft()) return OrvixErrComms;
  block->resize(length);
  if (ReadReplyBytes(block->data(), int(length), 0) != int(length)) return OrvixErrComms;
  return 0;
}
