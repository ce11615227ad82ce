/*
 * Reads a reference whose length the header announces, sends reply headers or buffers and then
 * closes the connection, and streams AuthEntry records as fixed-size images. The image senders
 * encode at most kImagesPerSend records into one reused buffer per SendBytes call, so memory stays
 * bounded whatever n is.
 */
#include "server/handlers/request_items.h"

#include <cstring>
#include <vector>

#include "server/model/authentry.h"
#include "server/model/compressed_entries.h"

namespace {

// Images encoded per send: large enough for few calls, small enough that a
// list never needs a second copy of itself.
constexpr int kImagesPerSend = 32;

}  // namespace

char *ReceiveReference(OrvixConnection *conn, const OrvixMsgHeader &header) {
  // The announced length is checked before ReceiveString allocates, and a larger one closes the
  // connection without any reply.
  if (header.length > kMaxReferenceRequestLength) {
    ReportOrvixError("Cannot allocate buffer");
    CloseConnection(conn);
    return nullptr;
  }
  return ReceiveString(conn, header);
}

int ReplyAndClose(OrvixConnection *conn, uint32_t code, int32_t value) {
  int result = -1;
  // A negative socket means the connection is already closed. Nothing is sent then, but
  // CloseConnection still runs and -1 is returned.
  if (conn->socket >= 0) result = SendMsgHeader(conn, code, static_cast<uint32_t>(value));
  CloseConnection(conn);
  return result;
}

int SendBufferReplyAndClose(OrvixConnection *conn, uint32_t code, const void *bytes,
                            uint32_t length) {
  // The result stays -1 unless both the header and the bytes went out, and the connection is
  // closed either way.
  int result = -1;
  if (conn->socket >= 0 && SendMsgHeader(conn, code, length) == 0 &&
      SendBytes(conn, bytes, length) == 0)
    result = 0;
  CloseConnection(conn);
  return result;
}

int SendTextReplyAndClose(OrvixConnection *conn, uint32_t code, const char *text) {
  return SendBufferReplyAndClose(conn, code, text, static_cast<uint32_t>(strlen(text) + 1));
}

int SendEntryImages(OrvixConnection *conn, const AuthEntry *entries, int n) {
  if (n <= 0) return 0;
  // One buffer of kImagesPerSend images is reused for every send. For example, n = 70 goes out as
  // 32, 32 and then 6 images.
  std::vector<unsigned char> chunk(static_cast<size_t>(kImagesPerSend) * kAuthEntrySize);
  for (int i = 0; i < n; i += kImagesPerSend) {
    int count = n - i < kImagesPerSend ? n - i : kImagesPerSend;
    for (int k = 0; k < count; k++)
      EncodeAuthEntry(&entries[i + k], chunk.data() + static_cast<size_t>(k) * kAuthEntrySize);
    if (SendBytes(conn, chunk.data(), static_cast<uint32_t>(count) * kAuthEntrySize) != 0)
      return -1;
  }
  return 0;
}

int SendPackedEntryImages(OrvixConnection *conn, const unsigned char *packed, size_t length,
                          int n) {
  if (n <= 0) return 0;
  std::vector<unsigned char> chunk(static_cast<size_t>(kImagesPerSend) * kAuthEntrySize);
  AuthEntry entry;
  size_t at = 0;
  for (int i = 0; i < n; i += kImagesPerSend) {
    int count = n - i < kImagesPerSend ? n - i : kImagesPerSend;
    for (int k = 0; k < count; k++) {
      // Each packed record is read at the running offset `at`. A return of 0 means the record
      // would not parse in the bytes that remain, and the send stops with -1.
      size_t used = UnpackAuthEntry(packed + at, length - at, &entry);
      if (used == 0) return -1;
      at += used;
      EncodeAuthEntry(&entry, chunk.data() + static_cast<size_t>(k) * kAuthEntrySize);
    }
    if (SendBytes(conn, chunk.data(), static_cast<uint32_t>(count) * kAuthEntrySize) != 0)
      return -1;
  }
  return 0;
}
