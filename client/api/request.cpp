/*
 * Runs one request to the login server and reads its reply items in order, storing each step's
 * outcome as the last error code. Begin queues the command, AppendArgs adds the arguments, and
 * Post sends them with a descriptor of the expected reply. Only then may ReadInt, ReadBlock,
 * ReadCount, ReadStatus and ReadText take items, each consuming the next one. SendRequest,
 * StatusRequest and StatusTextRequest bundle these steps.
 */
#include "client/api/request.h"

#include <cstdint>
#include <vector>

#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/command_layer.h"
#include "client/transport/conversation.h"
#include "client/transport/exchange.h"
#include "client/transport/wire_items.h"

int StoreResult(int code) { return SetLastErrorCode(code, code); }

int RefuseArguments() { return StoreResult(OrvixErrInvalidParameter); }

int Begin(uint32_t command) {
  int result = PutCommand(command);
  return SetLastErrorCode(result, result);
}

void AppendArgs(std::initializer_list<RequestArg> args) {
  for (const RequestArg &arg : args) {
    if (arg.isText)
      SendCountedString(arg.text);
    else
      AppendIntItem(arg.value);
  }
}

int Post(const char *descriptor) {
  int result = SendKeyvornConversation(g_client.host, g_client.port, descriptor);
  return SetLastErrorCode(result, result);
}

int SendRequest(uint32_t command, std::initializer_list<RequestArg> args, const char *descriptor) {
  int result = Begin(command);
  if (result != 0) return result;
  AppendArgs(args);
  return Post(descriptor);
}

// Any result other than 4 bytes read, such as a reply that has run short, is a comms error.
int ReadInt(uint32_t *value) { return ReadReplyInt(value) == 4 ? 0 : OrvixErrComms; }

int ReadBlock(std::vector<unsigned char> *block) {
  uint32_t length = 0;
  if (ReadInt(&length) != 0) return OrvixErrComms;
  // The length is checked against the bytes left before the resize, so a length beyond the reply
  // is refused without allocating for it.
  if (int64_t(length) > ReplyBytesLeft()) return OrvixErrComms;
  block->resize(length);
  if (ReadReplyBytes(block->data(), int(length), 0) != int(length)) return OrvixErrComms;
  return 0;
}

int ReadCount() {
  uint32_t count = 0;
  if (ReadInt(&count) != 0) return SetLastErrorCode(OrvixErrComms, -1);
  // Counts above INT32_MAX are refused so the int returned stays non-negative; every failure
  // returns -1.
  if (count > uint32_t(INT32_MAX)) return SetLastErrorCode(OrvixErrInvalidParameter, -1);
  return int(count);
}

int ReadStatus() {
  uint32_t status = 0;
  int result = ReadInt(&status) != 0 ? OrvixErrComms : int(status);
  return SetLastErrorCode(result, result);
}

int ReadText(char **text) {
  int error = 0;
  *text = ReceiveCountedBuffer(&error);
  return SetLastErrorCode(error, error);
}

int StatusRequest(uint32_t command, std::initializer_list<RequestArg> args) {
  int result = SendRequest(command, args, "I");
  return result != 0 ? result : ReadStatus();
}

int StatusTextRequest(uint32_t command, std::initializer_list<RequestArg> args, char **text) {
  *text = nullptr;
  int result = SendRequest(command, args, "C0 L D-1");
  if (result == 0) result = ReadStatus();
  return result != 0 ? result : ReadText(text);
}
