/*
 * Answers the requests that read entries: the current list, history by reference or by time range,
 * grid and other data, default user-data names, allowed routes, and table creation. Each handler
 * reads its items, tests sizes and the caller's rights, fetches from the store, then sends a
 * header and its payload and closes. The list handlers share ReadListForCaller, which checks the
 * stated record size and that the caller is known before reading. SendEntryList and
 * SendPackedEntryList both turn a failed image send into {4, -5}. Reference look-ups go through
 * FindEntryByClientReference, so a reference too long for its field matches nothing.
 */
#include "server/handlers/entry_reading.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/checksum.h"
#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/entries/entry_find.h"
#include "server/entries/entry_reads.h"
#include "server/forms/entry_jobs.h"
#include "server/forms/grid_files.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
#include "server/handlers/administration.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/handler_options.h"
#include "server/handlers/message_table.h"
#include "server/handlers/request_items.h"
#include "server/model/authentry.h"
#include "server/model/compressed_entries.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/rules_options.h"
#include "server/users/users.h"

namespace {

// The latest entry time the tables can hold.
constexpr uint32_t kLatestStoredTime = INT32_MAX;

// What 8062 answers while no allowed-routes form is installed.
const char kAllowedRoutesDefault[] = "~~LIFETIME:ALWAYS\n";

// Whole seconds since start, cut to int, for the timing log lines.
int SecondsSince(time_t start) { return static_cast<int>(time(nullptr) - start); }

// The current entries the caller may see, packed, for 8001, 8038 and
// 8064 (without their other data for 8064): true, or false after the
// refusal was sent.
bool ReadListForCaller(const RequestContext &request, bool withOther, PackedEntries *list,
                       const char *timingName, time_t start) {
  OrvixConnection *conn = request.conn;
  // Here the header length carries the client's record size, not a payload length; any value but
  // 4700 is refused before any store work.
  if (request.header.length != kEntryRecordSize) {
    ReplyAndClose(conn, ReplyFailed, kRefuseRecordSize);
    return false;
  }
  // A uid with no loaded user gets {4, -5} without a read.
  if (FindUserByUID(request.uid) == nullptr) {
    ReplyAndClose(conn, ReplyFailed, kRefuseUnknownCaller);
    return false;
  }
  bool read = ReadVisibleCurrentEntries(request.uid, withOther, list);
  // A null timing name writes no timing lines. Both lines are written after the read and measure
  // from the same start, so they report nearly the same figure.
  if (timingName != nullptr) {
    WriteLogMessage(0, "%s:Time taken to get entries from SQL approx %d seconds", timingName,
                    SecondsSince(start));
    WriteLogMessage(0, "%s:Total time taken to filter entries approx %d seconds", timingName,
                    SecondsSince(start));
  }
  if (!read) {
    ReplyAndClose(conn, ReplyFailed, kRefuseListRead);
    return false;
  }
  return true;
}

// {2, n} and the n images, then close; a failed send answers {4, -5} where
// it still can.
int SendEntryList(OrvixConnection *conn, const AuthEntry *entries, int n) {
  // The header's length field carries the image count, so the client knows how many 4700-byte
  // images follow.
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(n)) != 0) return -1;
  // Once the header is out, a failed image send still tries {4, -5}; a failed header send returns
  // with no reply.
  if (SendEntryImages(conn, entries, n) != 0) {
    ReplyAndClose(conn, ReplyFailed, kRefuseUnknownCaller);
    return -1;
  }
  CloseConnection(conn);
  return 0;
}

// The same from packed records, expanded a few images at a time.
int SendPackedEntryList(OrvixConnection *conn, const PackedEntries &list) {
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(list.count)) != 0) return -1;
  if (SendPackedEntryImages(conn, list.bytes, list.length, list.count) != 0) {
    ReplyAndClose(conn, ReplyFailed, kRefuseUnknownCaller);
    return -1;
  }
  CloseConnection(conn);
  return 0;
}

// The entry a client's reference names, read into *into: into, or nullptr.
// A reference too long for its field names none, rather than the entry of
// its first 31 characters.
AuthEntry *FindEntryByClientReference(const char *reference, AuthEntry *into,
                                      int *searchFailed = nullptr) {
  // Callers that need not tell a failed search from a missing entry leave searchFailed out.
  return FitsReferenceField(reference) ? FindCurrentEntry(reference, into, searchFailed) : nullptr;
}

}  // namespace

// For 8001 the list keeps its other data; an empty list is answered by a bare {2, 0} with no
// images.
int IPGetCurrentAuths(const RequestContext &request) {
  PackedEntries list;
  if (!ReadListForCaller(request, true, &list, nullptr, time(nullptr))) return -1;
  int result = list.count == 0 ? ReplyAndClose(request.conn, ReplyAccepted, 0)
                               : SendPackedEntryList(request.conn, list);
  // The packed list is freed after either reply.
  FreePackedEntries(&list);
  return result;
}

// For 8038 and 8064 the packed records go out as one block instead of images: {2, count}, u32 0,
// u32 packed length, then the bytes.
int IPGetCompressedCurrentAuths(const RequestContext &request) {
  static const char kName[] = "IPGetCompressedCurrentAuths";
  OrvixConnection *conn = request.conn;
  time_t start = time(nullptr);
  PackedEntries list;
  // Only the 8064 id drops the other data; any other id that reaches here keeps it.
  const bool withOther = request.header.messageId != kMsgGetCompressedCurrentAuthsNoOther;
  if (!ReadListForCaller(request, withOther, &list, kName, start)) return -1;
  if (list.count == 0) {
    FreePackedEntries(&list);
    return ReplyAndClose(conn, ReplyAccepted, 0);
  }
  // The packed length goes out as a u32, so a list over 4 GiB is refused with {4, -3} rather than
  // sent with a cut length.
  if (list.length > UINT32_MAX) {
    FreePackedEntries(&list);
    return ReplyAndClose(conn, ReplyFailed, kRefuseListRead);
  }
  const uint32_t packed = static_cast<uint32_t>(list.length);
  int result = -1;
  // The three sends are chained, so the first failure skips the rest and result stays -1.
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(list.count)) == 0 &&
      SendInt(conn, 0) == 0 && SendInt(conn, packed) == 0) {
    // A failed block send after the header tries {4, -5}.
    if (SendBytes(conn, list.bytes, packed) != 0) {
      ReplyAndClose(conn, ReplyFailed, kRefuseUnknownCaller);
    } else {
      CloseConnection(conn);
      WriteLogMessage(0, "%s:Total time taken to send entries back to client approx %d seconds",
                      kName, SecondsSince(start));
      result = 0;
    }
  }
  FreePackedEntries(&list);
  return result;
}

// For 8008 both the reference and the client's record size are read before any refusal is sent.
int IPGetAuthHistory(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *reference = ReceiveReference(conn, request.header);
  if (reference == nullptr) return -1;
  // A reference that does not fit the field gets {4, -6} instead of a look-up of its cut form.
  if (!FitsReferenceField(reference)) {
    WriteLogMessage(0, "IPGetAuthHistory:Reference is too long (%s)", reference);
    free(reference);
    return ReplyAndClose(conn, ReplyFailed, kRefuseReferenceTooLong);
  }
  uint32_t recordSize = 0;
  if (ReceiveInt(conn, &recordSize) != 0) {
    free(reference);
    return -1;
  }
  int result = 0;
  // A non-administrator at user level 0 is refused only while allCanViewHistory is off.
  if (!IsAdministrator(request.uid) && GetUserLevel(request.uid) < 1 &&
      !GetHandlerOptions().allCanViewHistory) {
    result = ReplyAndClose(conn, ReplyNotPermitted, kRefuseHistoryRight);
  } else if (recordSize != kEntryRecordSize) {
    result = ReplyAndClose(conn, ReplyFailed, kRefuseRecordSize);
  } else {
    // n goes in as the most rows wanted (1024) and comes back as the count read, or negative on
    // failure.
    int32_t n = kMaxHistoryRows;
    AuthEntry *rows = ReadEntryHistory(reference, &n);
    if (n < 0) {
      result = ReplyAndClose(conn, ReplyFailed, kRefuseHistoryRead);
    } else {
      // An n of 0 sends {2, 0} and closes with no images.
      result = SendEntryList(conn, rows, n);
    }
    // rows is freed on both branches; if it is nullptr, free accepts that.
    free(rows);
  }
  free(reference);
  return result;
}

// For 8010 the header length carries the record size; the from and to times are read before the
// rights test, so both are consumed even when the request is refused.
int IPGetAuthHistoryRange(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  if (request.header.length != kEntryRecordSize)
    return ReplyAndClose(conn, ReplyFailed, kRefuseRecordSize);
  uint32_t from = 0, to = 0;
  if (ReceiveInt(conn, &from) != 0 || ReceiveInt(conn, &to) != 0) return -1;
  // Unlike 8008, a user level does not grant this request; only an administrator or
  // allCanViewHistory does.
  if (!IsAdministrator(request.uid) && !GetHandlerOptions().allCanViewHistory)
    return ReplyAndClose(conn, ReplyNotPermitted, 0);
  // The tables hold entry times as 32-bit signed integers, and a bound past
  // the largest one fails or matches nothing in the database: "up to the
  // end of time" is up to the largest time, and a range that starts past it
  // holds no rows.
  if (from > kLatestStoredTime) return SendEntryList(conn, nullptr, 0);
  // For example, from 100 and to 0xFFFFFFFF read the rows timed from 100 to 2147483647.
  if (to > kLatestStoredTime) to = kLatestStoredTime;
  PackedEntries rows;
  // A failed read is a failure, not a count: {2, -1} would read as four
  // billion records.
  int result = !ReadHistoryRange(from, to, &rows)
                   ? ReplyAndClose(conn, ReplyFailed, kRefuseHistoryRead)
                   : SendPackedEntryList(conn, rows);
  FreePackedEntries(&rows);
  return result;
}

// For 8016 the reply's length word carries CreateAuthTables' result (0 or the store's negative
// code) under an accepted header.
int IPCreateAuthTables(const RequestContext &request) {
  if (!IsAdministrator(request.uid)) return ReplyAndClose(request.conn, ReplyNotPermitted, 0);
  return ReplyAndClose(request.conn, ReplyAccepted, CreateAuthTables());
}

// For 8042 the reply holds eight 32-byte slots, each with a name of at most 31 bytes and zero
// padding, so every slot ends in a NUL.
int IPGetDefaultUserDataNames(const RequestContext &request) {
  constexpr int kSlot = 32;
  unsigned char block[8 * kSlot] = {};
  // The default route is looked up once; n runs from 1 to 8 over its user-data names.
  const Route *route = FindRoute(GetRulesOptions().defaultRoute.c_str());
  for (int n = 1; n <= 8; n++) {
    char name[kSlot];
    DefaultUserDataName(route ? RouteUserDataName(route, n) : nullptr, n, name, sizeof name);
    // At most 31 bytes are copied without a NUL; the zero-filled block supplies the terminator.
    std::memcpy(block + (n - 1) * kSlot, name, strnlen(name, kSlot - 1));
  }
  // The whole 256-byte block goes out as one reply; a failed send is logged at level 1.
  if (SendBufferReplyAndClose(request.conn, ReplyAccepted, block, sizeof block) != 0) {
    WriteLogMessage(1, "IPGetDefaultUserDataNames:Error sending user data names to client");
    return -1;
  }
  return 0;
}

// The grid is scrambled with the same seed that 8063 unscrambles with; a length of 0 sends only
// the {2, 0} header.
int IPGetAuthGridData(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *reference = ReceiveTestedReference(request, "IPGetAuthGridData");
  if (reference == nullptr) return -1;
  unsigned length = 0;
  char *grid = GetGridData(reference, &length);
  free(reference);
  WriteLogMessage(0, "IPGetAuthGridData:bufLen=%d", static_cast<int>(length));
  int result = SendMsgHeader(conn, ReplyAccepted, length);
  if (result == 0 && length > 0) {
    // The grid is scrambled in place just before sending and is only freed afterwards.
    ScrambleData(reinterpret_cast<unsigned char *>(grid), static_cast<int>(length), kSeedGridData);
    if (SendBytes(conn, grid, length) != 0) {
      WriteLogMessage(0, "IPGetGridData:Unable to send grid data.");
      result = -1;
    }
  }
  free(grid);
  // The connection is closed only when both the header and the bytes went out.
  if (result == 0) CloseConnection(conn);
  return result;
}

int IPGetAuthOther(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *reference = ReceiveTestedReference(request, "IPGetAuthOther");
  if (reference == nullptr) return -1;
  int searchFailed = 0;
  AuthEntry found;
  // searchFailed only picks the log line; the client gets {4, -8} whether the search failed or
  // found nothing.
  const AuthEntry *entry = FindEntryByClientReference(reference, &found, &searchFailed);
  if (entry == nullptr) {
    ReplyAndClose(conn, ReplyFailed, kRefuseEntryNotFound);
    WriteLogMessage(0,
                    searchFailed ? "IPGetAuthOther:Cannot search the database for %s"
                                 : "IPGetAuthOther:Cannot find entry by reference %s",
                    reference);
    free(reference);
    return -1;
  }
  free(reference);
  unsigned char other[sizeof entry->other] = {};
  // length counts the text plus its NUL, at most the field size: a 5-character text sends 6 bytes.
  size_t length = strnlen(entry->other, sizeof entry->other - 1) + 1;
  // Copying into a zeroed local buffer keeps the NUL in place and leaves the found entry
  // unscrambled.
  std::memcpy(other, entry->other, length - 1);
  // The NUL is scrambled too, since length includes it.
  ScrambleData(other, static_cast<int>(length), kSeedGridData);
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(length)) != 0) return -1;
  if (SendBytes(conn, other, static_cast<uint32_t>(length)) != 0) {
    WriteLogMessage(0, "IPGetAuthOther:Unable to send other data.");
    return -1;
  }
  CloseConnection(conn);
  return 0;
}

// For 8062, while no allowed-routes form file exists, the fixed default text is sent with no entry
// look-up.
int IPGetAllowedRoutes(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *reference = ReceiveReference(conn, request.header);
  if (reference == nullptr) {
    WriteLogMessage(1, "IPGetAllowedRoutes:Error getting reference from client");
    return -1;
  }
  std::string definition = JobDefinitionName(kJobAllowedRoutes);
  if (!JobFileExists(definition)) {
    free(reference);
    return SendTextReplyAndClose(conn, ReplyAccepted, kAllowedRoutesDefault);
  }
  AuthEntry found;
  // A reference that finds no entry still runs the form, with nullptr as the entry.
  const AuthEntry *entry = FindEntryByClientReference(reference, &found);
  free(reference);
  char *routes = RunAllowedRoutesForm(definition.c_str(), entry, request.logonUserName);
  // A form that gives no text is answered {4, -101}.
  if (routes == nullptr) return ReplyAndClose(conn, ReplyFailed, kRefuseNoAllowedRoutes);
  int result = SendTextReplyAndClose(conn, ReplyAccepted, routes);
  free(routes);
  return result;
}
