// The green-statistics exports: document and page counters kept by the
// login server, and the last block of them fetched.
//
// GreenDataStore, 140 bytes, little-endian: four statistics types start at
// offsets 0, 32, 68 and 104; within a type, kind k (0-3) holds the
// document value (i32) at 8k and the page value (i32) at 8k + 4. The u32 at
// 64, 100 and 136 are not read here.
#include <cstddef>
#include <cstdint>

#include "client/api/request.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/conversation.h"
#include "client/transport/login_commands.h"
#include "common/byteorder.h"

namespace {

constexpr size_t kGreenDataStoreSize = 140;
constexpr int kGreenTypes = 4;
constexpr int kGreenKinds = 4;
constexpr size_t kGreenTypeOffset[kGreenTypes] = {0, 32, 68, 104};
constexpr size_t kGreenValueSize = 8;  // document value, page value
static_assert(kGreenTypeOffset[kGreenTypes - 1] + kGreenKinds * kGreenValueSize + 4 ==
                  kGreenDataStoreSize,
              "the last type's values and its trailing word end the block");
// The descriptor asks for the block as one data item of its size.
const char kGreenDataStoreDescriptor[] = "C0 D140";

unsigned char g_greenData[kGreenDataStoreSize];

// The i32 at the value of type and kind, plus 0 (document) or 4 (page).
int GreenValue(int type, int kind, size_t which) {
  if (type < 0 || type >= kGreenTypes || kind < 0 || kind >= kGreenKinds) return -1;
  const unsigned char *p =
      g_greenData + kGreenTypeOffset[type] + size_t(kind) * kGreenValueSize + which;
  return int(int32_t(GetLE32(p)));
}

}  // namespace

extern "C" {

int OrvixIncrementGreenDataValue(const char *name, uint32_t a, uint32_t b, uint32_t c) {
  return StatusRequest(kIncrementGreenDataValueCmd,
                       {IntArg(a), IntArg(b), IntArg(c), TextArg(name)});
}

int OrvixSetGreenDataValue(const char *name, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return StatusRequest(kSetGreenDataValueCmd,
                       {IntArg(a), IntArg(b), IntArg(c), IntArg(d), TextArg(name)});
}

// The block is taken whole or not at all: a short one leaves the last.
int OrvixGetGreenDataStore(const char *name) {
  int result =
      SendRequest(kGetGreenDataStoreCmd, {TextArg(name), IntArg(1)}, kGreenDataStoreDescriptor);
  if (result == 0) result = ReadStatus();
  if (result != 0) return result;
  if (ReadReplyBytes(g_greenData, int(kGreenDataStoreSize), 0) != int(kGreenDataStoreSize))
    return SetLastErrorCode(OrvixErrComms, OrvixErrComms);
  return 0;
}

int OrvixInitGreenData(void) { return StatusRequest(kInitGreenDataCmd, {}); }

int OrvixResetGreenAdHocValues(const char *name) {
  return StatusRequest(kResetGreenAdHocValuesCmd, {TextArg(name)});
}

int GetGreenDocValue(int type, int kind) { return GreenValue(type, kind, 0); }
int GetGreenPageValue(int type, int kind) { return GreenValue(type, kind, 4); }

}  // extern "C"
