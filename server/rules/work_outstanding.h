// Whether the recipient of an entry's state has other work waiting, asked
// of the auth file server: recipients whose mail time is "outstanding" are
// mailed only when they have nothing else in their work list.
#pragma once

#include <cstdint>

struct AuthEntry;

// 1 when the recipient's work list holds an entry whose reference differs
// (without regard to case) from the given entry's, 0 when it does not;
// negative when it could not be told: -1 no entry; -3 the state has no
// recipient; -4 no handle (no auth file server, or it could not open the
// file); -5 the position could not be read; -6 a find failed; -7 the
// position could not be restored. handle 0 uses the handle kept for work
// lists on the present connection. The handle's position is left where it
// was found.
int WorkOutstanding(const AuthEntry *entry, uint32_t handle);
