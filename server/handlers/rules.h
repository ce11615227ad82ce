// The requests of the state map: 8006 reads it, 8007 replaces it. Both
// carry the record size 356 in the header length.
//
// 8006: {2, count} and count records; {4, 0} another record size; {4, -1}
//   no state map.
// 8007 (administrators): u32 count, then count records; {2, result of
//   writing statemap.dat}; {4, 0} another record size; {4, -1} a count
//   above the limit (or no memory); others get {6000, 0}. A request
//   whose records do not all come ends without a reply, as every request
//   whose items cannot be read.
#pragma once

#include "server/handlers/request.h"

int IPGetStateMap(const RequestContext &request);
int IPPutStateMap(const RequestContext &request);
