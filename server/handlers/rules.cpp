/*
 * Serves the state map. 8006 encodes the cached map and sends a header carrying the record count,
 * followed by all the images. 8007 checks that the caller is an administrator, then the record
 * size, then a capped count, before it allocates, receives and decodes the records. The decoded
 * records are then handed to WriteStateMapFile, whose result goes back as the reply value.
 */
#include "server/handlers/rules.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/handlers/request_items.h"
#include "server/rules/state_map.h"
#include "server/users/users.h"

int IPGetStateMap(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  // The header length acts as a record-size check; a client built with another StateMapEntry
  // layout is refused before anything is sent.
  if (request.header.length != kStateMapEntrySize) return ReplyAndClose(conn, ReplyFailed, 0);
  const std::vector<StateMapEntry> *map = GetStateMapCache();
  if (map == nullptr) return ReplyAndClose(conn, ReplyFailed, -1);
  // The whole map is encoded before the header goes out, so the count in the header always matches
  // the bytes that follow.
  std::vector<unsigned char> images(map->size() * kStateMapEntrySize);
  for (size_t i = 0; i < map->size(); ++i)
    EncodeStateMapEntry((*map)[i], &images[i * kStateMapEntrySize]);
  // The header carries the number of records, not a byte length; the client multiplies by the
  // record size itself.
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(map->size())) != 0) return -1;
  if (!images.empty() &&
      SendBytes(conn, images.data(), static_cast<uint32_t>(images.size())) != 0) {
    WriteLogMessage(0, "Couldn't send statemap");
    return -1;
  }
  CloseConnection(conn);
  return 0;
}

int IPPutStateMap(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  // Only an administrator may replace the map, as for the rules file.
  if (!IsAdministrator(request.uid)) {
    ReportOrvixError(
        "IPPutStateMap:A user without administrator priviledge tried to replace the state map");
    return ReplyAndClose(conn, ReplyNotPermitted, 0);
  }
  if (request.header.length != kStateMapEntrySize) return ReplyAndClose(conn, ReplyFailed, 0);
  uint32_t count = 0;
  if (ReceiveInt(conn, &count) != 0) return -1;
  // The count is capped before anything is allocated for it.
  if (count > kStateMapMaxEntries) {
    ReportOrvixError("IPPutStateMap:A state map of %u records is refused", count);
    return ReplyAndClose(conn, ReplyFailed, -1);
  }
  std::vector<unsigned char> images;
  std::vector<StateMapEntry> entries;
  try {
    // Both resizes sit inside the try, so running out of memory in either one gives the {failed,
    // -1} reply instead of ending the thread.
    images.resize(size_t(count) * kStateMapEntrySize);
    entries.resize(count);
  } catch (const std::bad_alloc &) {
    return ReplyAndClose(conn, ReplyFailed, -1);
  }
  // A count of 0 skips the receive, so an empty map is written as an empty file.
  if (count > 0 && ReceiveBytes(conn, images.data(), static_cast<uint32_t>(images.size())) != 0)
    return -1;
  for (uint32_t i = 0; i < count; ++i)
    DecodeStateMapEntry(&images[size_t(i) * kStateMapEntrySize], &entries[i]);
  // The entries are moved into the writer, and its return value becomes the value of the accepted
  // reply.
  return ReplyAndClose(conn, ReplyAccepted, WriteStateMapFile(std::move(entries)));
}
