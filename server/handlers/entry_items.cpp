/*
 * Reads and sends the items the entry handlers share: a length-tested reference, counted texts
 * that always end in a NUL, and counted text replies.
 */
#include "server/handlers/entry_items.h"

#include <cstdlib>
#include <cstring>

#include "common/logline.h"
#include "server/handlers/request_items.h"

char *ReceiveTestedReference(const RequestContext &request, const char *handler,
                             const char *tooLong, const char *unreadable) {
  // Tested before any bytes are read, so an oversized reference is never received.
  if (request.header.length > kMaxTestedReferenceLength) {
    WriteLogMessage(0, "%s:%s", handler, tooLong);
    ReplyAndClose(request.conn, ReplyFailed, -9);
    return nullptr;
  }
  char *reference = ReceiveString(request.conn, request.header);
  if (reference == nullptr) WriteLogMessage(0, "%s:%s", handler, unreadable);
  return reference;
}

char *AllocateRequestText(uint32_t n, uint32_t limit) {
  if (n > limit) return nullptr;
  // The extra zero byte ends the text whatever the client sent; n + 1 is taken in size_t, so it
  // cannot wrap.
  return static_cast<char *>(calloc(static_cast<size_t>(n) + 1, 1));
}

CountedTextRead ReceiveCountedText(OrvixConnection *conn, uint32_t limit, char **text,
                                   uint32_t *length) {
  *text = nullptr;
  *length = 0;
  uint32_t n = 0;
  if (ReceiveInt(conn, &n) != 0) return CountedTextRead::kNoCount;
  *length = n;
  char *buffer = AllocateRequestText(n, limit);
  if (buffer == nullptr) return CountedTextRead::kTooLong;
  if (ReceiveBytes(conn, buffer, n) != 0) {
    free(buffer);
    return CountedTextRead::kNoText;
  }
  *text = buffer;
  return CountedTextRead::kRead;
}

int SendCountedText(OrvixConnection *conn, const char *text) {
  // The count includes the NUL: "ab" sends 3, then 'a', 'b', NUL.
  uint32_t n = static_cast<uint32_t>(strlen(text) + 1);
  if (SendInt(conn, n) != 0) return -1;
  return SendBytes(conn, text, n);
}
