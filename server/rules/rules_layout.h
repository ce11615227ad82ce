// The rules file authrules.dat, version 3: little-endian throughout.
//
//   header     u32 version (3), u32 routeCount
//   then, depth first, each route image followed by its states, each state
//   image by its actions, each action image by its conditions; children
//   follow their parent at once, in the count the parent gives, and the file
//   ends after the last condition of the last route.
//
// Each fixed image carries four bytes where the array link once was:
// written as 0, ignored on reading.
//
// The compressed companion authrules.dat.cmp has the same header and order,
// but writes each text as its characters and its NUL only, and only these
// fields:
//   route      name, stateCount u32, UDN1 .. UDN8
//   state      username, actionCount u32
//   action     cmd u32, conditionCount u32, params
//   condition  opType u32, op1 u32, comparator u32, isAndJoin u32, op2
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kRulesFileVersion = 3;
constexpr size_t kRulesHeaderSize = 8;
constexpr size_t kRulesHeaderVersion = 0;
constexpr size_t kRulesHeaderRouteCount = 4;

namespace RouteImage {
constexpr size_t size = 296;
constexpr size_t name = 0;  // char[32]
constexpr size_t nameSize = 32;
constexpr size_t link = 32;
constexpr size_t stateCount = 36;
constexpr size_t udn1 = 40;  // UDNn at udn1 + (n - 1) * udnSize
constexpr size_t udnSize = 32;
static_assert(udn1 + 8 * udnSize == size, "route image ends after UDN8");
static_assert(name + nameSize == link && link + 4 == stateCount, "route image fields");
}  // namespace RouteImage

namespace StateImage {
constexpr size_t size = 136;
constexpr size_t username = 0;  // char[128]
constexpr size_t usernameSize = 128;
constexpr size_t link = 128;
constexpr size_t actionCount = 132;
static_assert(username + usernameSize == link && actionCount + 4 == size, "state image fields");
}  // namespace StateImage

namespace ActionImage {
constexpr size_t size = 268;
constexpr size_t cmd = 0;
constexpr size_t link = 4;
constexpr size_t conditionCount = 8;
constexpr size_t params = 12;  // char[256]
constexpr size_t paramsSize = 256;
static_assert(params + paramsSize == size, "action image ends after params");
}  // namespace ActionImage

namespace ConditionImage {
constexpr size_t size = 272;
constexpr size_t opType = 0;
constexpr size_t op1 = 4;
constexpr size_t comparator = 8;
constexpr size_t isAndJoin = 12;
constexpr size_t op2 = 16;  // char[256]
constexpr size_t op2Size = 256;
static_assert(op2 + op2Size == size, "condition image ends after op2");
}  // namespace ConditionImage
