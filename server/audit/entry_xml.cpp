/*
 * Builds the AuthEntry XML fragment that goes into audit records, and names the recipient of a
 * route's state. A fragment holds optional PreAction and PostAction groups. For a non-null entry
 * it then holds the reference, document reference, current route group, comment, eight users and
 * the other field, each cut at its width and escaped. Every group carries the route name, the
 * state number and the recipient looked up for that pair.
 */
#include "server/audit/entry_xml.h"

#include <cstring>
#include <string>

#include "common/strings.h"
#include "server/model/authentry.h"
#include "server/model/route_states.h"

namespace {

// A fixed-width field as text, never beyond its width.
std::string Field(const char *field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// A null result from XMLEscape gives an empty element, not a failure.
std::string Escaped(const std::string &text) {
  const char *escaped = XMLEscape(text.c_str());
  return escaped != nullptr ? escaped : "";
}

void AppendValue(std::string *out, const char *name, const std::string &value) {
  *out += '<';
  *out += name;
  *out += '>';
  *out += Escaped(value);
  *out += "</";
  *out += name;
  *out += '>';
}

void AppendGroup(std::string *out, const std::string &route, int32_t state) {
  AppendValue(out, "RouteName", route);
  AppendValue(out, "StateNumber", std::to_string(state));
  AppendValue(out, "AssignedTo", AuditRecipientName(route.c_str(), state));
}

}  // namespace

// Looks up the name with 1 as the second argument; when no name is found, "*UNKNOWN*" stands in.
const char *AuditRecipientName(const char *routeName, int32_t stateNumber) {
  const char *recipient = GetStateUserName(routeName, 1, stateNumber);
  return recipient != nullptr ? recipient : "*UNKNOWN*";
}

std::string BuildAuthEntryXML(const AuthEntry *entry, const char *routeBefore, int32_t stateBefore,
                              const char *routeAfter, int32_t stateAfter) {
  std::string fragment = "<AuthEntry>";
  // A null route leaves its group out; AuditNewDocumentRecord passes nullptr for both routes.
  if (routeBefore != nullptr) {
    fragment += "<PreAction>";
    AppendGroup(&fragment, routeBefore, stateBefore);
    fragment += "</PreAction>";
  }
  if (routeAfter != nullptr) {
    fragment += "<PostAction>";
    AppendGroup(&fragment, routeAfter, stateAfter);
    fragment += "</PostAction>";
  }
  if (entry != nullptr) {
    AppendValue(&fragment, "Reference", Field(entry->reference, sizeof entry->reference));
    AppendValue(&fragment, "DocRef", Field(entry->docRef, sizeof entry->docRef));
    // The entry's present route and state form a group of their own, outside PreAction and
    // PostAction.
    AppendGroup(&fragment, Field(entry->routeName, sizeof entry->routeName), entry->stateNumber);
    AppendValue(&fragment, "Comment", Field(entry->comment, sizeof entry->comment));
    const char *users[8] = {entry->user1, entry->user2, entry->user3, entry->user4,
                            entry->user5, entry->user6, entry->user7, entry->user8};
    // Writes elements User1 through User8 in order; each user field is read with the width of
    // user1.
    for (int i = 0; i < 8; ++i) {
      std::string name = "User" + std::to_string(i + 1);
      AppendValue(&fragment, name.c_str(), Field(users[i], sizeof entry->user1));
    }
    AppendValue(&fragment, "Other", Field(entry->other, sizeof entry->other));
  }
  fragment += "</AuthEntry>";
  return fragment;
}
