/*
 * Holds the process's one conversation: a singly linked list of request items that callers append
 * to, and a growable receive buffer that the parsed reply is written into and then read back from.
 * Items are added at the tail through last, so head and tail are always set and cleared together.
 * The buffer holds reply bytes from readPosition up to filled, and size is its allocated length.
 * Appends first reuse the read-out room in front of readPosition and only grow the buffer when
 * that is not enough. Reads advance readPosition, and a buffer above 1,000,000 bytes that has been
 * read to the end is swapped for a fresh zeroed one of that size.
 */
#include "client/transport/conversation.h"

#include <cstdlib>
#include <cstring>

#include "common/byteorder.h"
#include "common/logline.h"

// All pointers null and all counts zero, so the first append allocates the receive buffer from
// scratch.
Conversation g_conversation = {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0};
char g_connectionId[kConnectionIdSize] = "NewConection";

namespace {

// Each growth adds at least this many bytes, so a run of small appends does not call realloc every
// time.
constexpr int32_t kMinGrowth = 65536;
// A read-out prefix longer than this is compacted away before growing, so the dead bytes do not
// count against the new room.
constexpr int32_t kCompactAfter = 10000;
constexpr int32_t kBigBuffer = 1000000;

void AppendItem(ConversationItem *item) {
  item->next = nullptr;
  if (g_conversation.last == nullptr) {
    g_conversation.items = item;
  } else {
    g_conversation.last->next = item;
  }
  g_conversation.last = item;
}

// Leaves readPosition at 0 and filled equal to the unread count: with readPosition 30 and filled
// 90, the 60 unread bytes move to offset 0 and filled becomes 60.
void MoveUnreadToFront(Conversation *c) {
  int32_t unread = c->filled - c->readPosition;
  if (c->readPosition > 0 && unread > 0)
    memmove(c->buffer, c->buffer + c->readPosition, size_t(unread));
  c->filled = unread;
  c->readPosition = 0;
}

// Leaves no buffer and zero counts, the state from which AppendReplyBytes allocates anew.
void ReleaseBuffer(Conversation *c) {
  free(c->buffer);
  c->buffer = nullptr;
  c->size = c->readPosition = c->filled = 0;
}

// After a read: a large buffer that has been read out goes back to 1 MB.
void ShrinkWhenDone(Conversation *c) {
  if (c->readPosition == c->filled && c->size > kBigBuffer) {
    ReleaseBuffer(c);
    c->buffer = static_cast<unsigned char *>(calloc(kBigBuffer, 1));
    // If calloc fails, buffer stays null and size 0, so the next append starts again from no
    // buffer.
    if (c->buffer != nullptr) c->size = kBigBuffer;
  }
}

}  // namespace

int AppendIntItem(uint32_t value) {
  // calloc leaves data null, and a null data is what marks an int item for the JSON builder and
  // the size estimate.
  auto *item = static_cast<ConversationItem *>(calloc(1, sizeof(ConversationItem)));
  if (item == nullptr) return 4;
  item->value = int32_t(value);
  AppendItem(item);
  return 4;
}

int AppendDataItem(const void *bytes, int count, int) {
  // A negative count, or a null source with bytes to copy, appends nothing and still returns
  // count.
  if (count < 0 || (bytes == nullptr && count > 0)) return count;
  auto *item = static_cast<ConversationItem *>(calloc(1, sizeof(ConversationItem)));
  if (item == nullptr) return count;
  // One extra byte means a zero-length item still gets a non-null data pointer, so it is never
  // taken for an int item.
  item->data = static_cast<unsigned char *>(malloc(size_t(count) + 1));
  if (item->data == nullptr) {
    free(item);
    return count;
  }
  if (count > 0) memcpy(item->data, bytes, size_t(count));
  item->value = count;
  AppendItem(item);
  return count;
}

int32_t ReplyBytesLeft() { return g_conversation.filled - g_conversation.readPosition; }

int ReadReplyInt(uint32_t *value) {
  Conversation *c = &g_conversation;
  // Nothing moves on failure; the four bytes are read little-endian from the read position.
  if (value == nullptr || c->buffer == nullptr || c->size < 4 || ReplyBytesLeft() < 4) return 0;
  *value = GetLE32(c->buffer + c->readPosition);
  c->readPosition += 4;
  ShrinkWhenDone(c);
  return 4;
}

int ReadReplyBytes(void *dest, int count, int) {
  Conversation *c = &g_conversation;
  if (count < 0 || ReplyBytesLeft() < count) return 0;
  if (count > 0) {
    // A null dest skips the bytes without copying them, which is how DrainBytes discards.
    if (dest != nullptr) memcpy(dest, c->buffer + c->readPosition, size_t(count));
    c->readPosition += count;
  }
  ShrinkWhenDone(c);
  return count;
}

void FreeConversationItems(Conversation *conversation) {
  if (conversation == nullptr) return;
  ConversationItem *item = conversation->items;
  while (item != nullptr) {
    ConversationItem *next = item->next;
    free(item->data);
    free(item);
    item = next;
  }
  conversation->items = nullptr;
  conversation->last = nullptr;
}

// The buffer and its size are kept for reuse; only the two positions are reset.
void ClearReplyBuffer(Conversation *conversation) {
  conversation->readPosition = 0;
  conversation->filled = 0;
}

void ResetConversation(const char *proxyURL) {
  FreeConversationItems(&g_conversation);
  ClearReplyBuffer(&g_conversation);
  // The pointer is stored, not the text, so that text must outlive the requests that post to it.
  g_conversation.proxyURL = proxyURL;
}

// Appending only ever moves the unread bytes to the front (read position
// 0), so the first unread ones still start at the read position.
void DropReplyBytesAfter(Conversation *c, int32_t unread) {
  if (c->buffer == nullptr) return;
  // Only ever shortens filled; an unread count at or above what is present leaves the buffer as it
  // is.
  if (unread < c->filled - c->readPosition) c->filled = c->readPosition + unread;
}

bool AppendReplyBytes(Conversation *c, const void *bytes, size_t count) {
  if (count == 0) return true;
  // Keeps size plus count within INT32_MAX, so every int32 sum below stays in range.
  if (count > size_t(INT32_MAX) - size_t(c->size)) {
    WriteLogMessage(0, "Unable to allocate %zu more bytes for recv buffer", count);
    return false;
  }
  int32_t n = int32_t(count);
  int32_t freeTail = c->size - c->filled;
  // The test is >= so at least one byte beyond filled stays free after the copy.
  if (c->buffer == nullptr || n >= freeTail) {
    // Compacting is enough when the front room plus the tail, less that spare byte, holds n: size
    // 100, readPosition 40, filled 90 and n 30 give 40 + 10 - 1 = 49, so the bytes move and filled
    // becomes 50 before the copy.
    if (c->buffer != nullptr && c->readPosition + freeTail - 1 >= n) {
      MoveUnreadToFront(c);
    } else {
      if (c->readPosition > kCompactAfter) MoveUnreadToFront(c);
      // With no buffer and n 10, missing is 10 - 0 + 1 = 11, raised to 65536, so the new size is
      // 65536.
      int32_t missing = n - (c->size - c->filled) + 1;
      if (missing < kMinGrowth) missing = kMinGrowth;
      if (missing > INT32_MAX - c->size) missing = INT32_MAX - c->size;
      int32_t newSize = c->size + missing;
      auto *grown = static_cast<unsigned char *>(realloc(c->buffer, size_t(newSize)));
      if (grown == nullptr) {
        // On failure the old buffer and any unread reply bytes in it are released.
        ReleaseBuffer(c);
        WriteLogMessage(1, "Unable to allocate %d bytes for recv buffer", newSize);
        return false;
      }
      memset(grown + c->size, 0, size_t(newSize - c->size));
      c->buffer = grown;
      c->size = newSize;
    }
  }
  memcpy(c->buffer + c->filled, bytes, count);
  c->filled += n;
  return true;
}
