// What the user-data requests share (8022, 8036, 8047, 8052, 8055): their
// items (reference, user-data text, grid data), the entry they name and the
// reply to a failed validation.
#pragma once

#include <cstdint>
#include <string>

#include "server/handlers/request.h"

struct AuthEntry;

// The shortest user-data text a client may send is 8 bytes (eight empty
// texts); a count of this or less is refused.
constexpr uint32_t kMinUserDataLength = 7;

enum class GridItem {
  kNone,      // no grid follows the user data
  kRequired,  // u32 s and s bytes follow (s may be 0: an empty grid)
  kOptional,  // as kRequired, but s = 0 means no grid
};

struct UserDataItems {
  UserDataItems() = default;
  ~UserDataItems();
  UserDataItems(const UserDataItems &) = delete;
  UserDataItems &operator=(const UserDataItems &) = delete;

  char *reference = nullptr;
  char *userData = nullptr;  // userDataLength bytes and a NUL
  uint32_t userDataLength = 0;
  char *grid = nullptr;  // malloc'd text with a NUL; nullptr: no grid
  uint32_t gridLength = 0;
};

enum class UserDataRead {
  kRead,
  kEnded,            // the connection is closed: {4, -9} was sent, or a read failed
  kUserDataRefused,  // count of 7 or less, or over the limit: refusal holds the text logged
  kGridRefused,      // grid count over the limit: refusal holds the text logged
};

// Reads the reference (at most 32 bytes), the user-data text and, as grid
// says, the grid. A refusal leaves the reply to the caller; the texts after
// the handler's name are those of every user-data request.
UserDataRead ReceiveUserDataItems(const RequestContext &request, const char *handler, GridItem grid,
                                  UserDataItems *items, std::string *refusal);

// ReceiveUserDataItems, then the current entry the reference names, read
// into *into: into, or nullptr when the request has ended: the connection
// closed, or {4, -1} (items refused) or {4, -3} (no such entry) sent and
// closed; *result is then what the handler gives.
AuthEntry *ReceiveUserDataOfEntry(const RequestContext &request, const char *handler, GridItem grid,
                                  UserDataItems *items, AuthEntry *into, int *result);

// {4, code + 50}, then u32 and the validation's error text with its NUL;
// closes.
int SendValidationFailure(const RequestContext &request, int code, const char *message);
