// The AuthEntry fragment of an audit record:
//   <AuthEntry>[<PreAction>group</PreAction>][<PostAction>group</PostAction>]
//   <Reference>..</Reference><DocRef>..</DocRef>group<Comment>..</Comment>
//   <User1>..</User1> ... <User8>..</User8><Other>..</Other></AuthEntry>
// where a group is <RouteName>..</RouteName><StateNumber>n</StateNumber>
// <AssignedTo>..</AssignedTo> and the bare group is the entry's own route
// and state. Every value is escaped (XMLEscape).
#pragma once

#include <cstdint>
#include <string>

struct AuthEntry;

// The recipient of a route's state in the loaded routes (looked up with
// route version 1) as audit records name it: "*UNKNOWN*" when there is none
// (the finishing states 1024 and 2048 have the empty text).
const char *AuditRecipientName(const char *routeName, int32_t stateNumber);

// The fragment. The PreAction group is written when routeBefore is given,
// the PostAction group when routeAfter is.
std::string BuildAuthEntryXML(const AuthEntry *entry, const char *routeBefore, int32_t stateBefore,
                              const char *routeAfter, int32_t stateAfter);
