// The address and display name of the recipient of an entry's current
// state (the state look-ups themselves are in server/model/route_states.h).
//
// The texts handed out belong to the route list or the user list and stay
// valid until either is reloaded. A "\group" recipient stands for the
// member a group mail-out is walking (member); without a member (nullptr)
// a group has no address and no name.
#pragma once

struct AuthEntry;

// The recipient's e-mail address: "##AUTOACCEPT##" and texts holding "@"
// as they stand, else the user's address (a group: its member's);
// the empty text at 1024 and 2048; nullptr for an unknown route, state or
// user.
const char *GetRecipientEmail(const AuthEntry *entry, const char *member);
// The recipient's display name: the full name of the user (a group: of its
// member); texts holding "@" and "##AUTOACCEPT##" as they stand;
// the empty text at 1024 and 2048; nullptr for an unknown route, state or
// user.
const char *GetRecipientName(const AuthEntry *entry, const char *member);
