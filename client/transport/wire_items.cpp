/*
 * Builds and reads length-prefixed strings over the conversation: on send a u32 length item
 * followed by a data item, on receive a length word then the bytes, with each length checked
 * against the unread bytes first.
 */
#include "client/transport/wire_items.h"

#include <cstdlib>
#include <cstring>

#include "client/include/zentrel.h"
#include "client/transport/conversation.h"

int SendCountedString(const char *text) {
  if (text == nullptr) {
    AppendIntItem(0);
    return 0;
  }
  size_t length = strlen(text) + 1;
  // The length counts the NUL: "abc" gives 4 and a four-byte data item.
  AppendIntItem(uint32_t(length));
  AppendDataItem(text, int(length), 0);
  return 0;
}

char *ReceiveCountedBuffer(int *error, uint32_t *length) {
  int ignored;
  if (error == nullptr) error = &ignored;
  uint32_t count = 0;
  if (ReadReplyInt(&count) != 4) {
    *error = OrvixErrComms;
    return nullptr;
  }
  // Read as signed, so 0 and any length with the top bit set both mean no text, with error 0.
  if (int32_t(count) <= 0) {
    *error = 0;
    return nullptr;
  }
  if (int64_t(count) > ReplyBytesLeft()) {
    // The rest of the reply is discarded, so no later read starts partway through this string.
    DrainBytes(uint32_t(ReplyBytesLeft()));
    *error = OrvixErrComms;
    return nullptr;
  }
  // One zeroed byte past count ends the text with a NUL.
  auto *buffer = static_cast<char *>(calloc(size_t(count) + 1, 1));
  if (buffer == nullptr) {
    DrainBytes(count);
    *error = OrvixErrInsufficientMemory;
    return nullptr;
  }
  ReadReplyBytes(buffer, int(count), 0);
  if (length != nullptr) *length = count;
  *error = 0;
  return buffer;
}

int DrainBytes(uint32_t count) {
  if (int64_t(count) > ReplyBytesLeft()) return OrvixErrComms;
  ReadReplyBytes(nullptr, int(count), 0);
  return 0;
}
