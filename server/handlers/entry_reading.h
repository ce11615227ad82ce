// The entry-reading requests: current entries (8001; packed 8038 and 8064,
// which the header's id tells apart), history (8008, 8010), other data
// (8065), grid data (8049), default user-data names (8042), the routes a
// client may offer for an entry (8062), and the creation of the entry
// tables (8016). Each replies and closes; nothing here changes an entry.
#pragma once

#include <cstdint>

#include "server/handlers/request.h"

// The record size a client states for entry images.
constexpr uint32_t kEntryRecordSize = 4700;
// The most history rows one 8008 reply holds.
constexpr int kMaxHistoryRows = 1024;

// The values of the refusals these requests answer ({4, value}, or {6000,
// value} for the rights).
enum EntryReadingRefusal : int32_t {
  kRefuseRecordSize = -1,         // a record size other than 4700
  kRefuseHistoryRead = -2,        // the history could not be read
  kRefuseHistoryRight = -2,       // {6000, -2}: 8008 without the right
  kRefuseListRead = -3,           // the current entries could not be read or filtered
  kRefuseUnknownCaller = -5,      // also: the images could not be sent
  kRefuseReferenceTooLong = -6,   // 8008: 32 characters or more
  kRefuseEntryNotFound = -8,      // 8065
  kRefuseReferenceOverMax = -9,   // 8049, 8065: header length above 32
  kRefuseNoAllowedRoutes = -101,  // 8062: the form gave no text
};

int IPGetCurrentAuths(const RequestContext &request);
// 8038, and 8064 with every entry's other data emptied.
int IPGetCompressedCurrentAuths(const RequestContext &request);
int IPGetAuthHistory(const RequestContext &request);
int IPGetAuthHistoryRange(const RequestContext &request);
int IPCreateAuthTables(const RequestContext &request);
int IPGetDefaultUserDataNames(const RequestContext &request);
int IPGetAuthGridData(const RequestContext &request);
int IPGetAuthOther(const RequestContext &request);
int IPGetAllowedRoutes(const RequestContext &request);
