/*
 * Builds the XML text of one audit record from its fields. Elements go in a fixed order, empty or
 * null values are skipped, and only the code element always appears. Every value is escaped except
 * the fragment the server builds itself. The text is built in a local string and swapped in only
 * on success, so running out of memory leaves the output empty.
 */
#include "server/audit/audit_record.h"

#include <new>

namespace {

bool Empty(const char *text) { return text == nullptr || text[0] == '\0'; }

void AppendElement(std::string *out, const char *name, const char *value) {
  if (Empty(value)) return;
  *out += '<';
  *out += name;
  *out += '>';
  *out += EscapeAuditValue(value);
  *out += "</";
  *out += name;
  *out += '>';
}

}  // namespace

// A null text gives an empty string. For example, "a<b&c" becomes "a&lt;b&amp;c".
std::string EscapeAuditValue(const char *text) {
  std::string out;
  for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += *p;
    }
  }
  return out;
}

bool BuildAuditRecordText(const AuditRecordFields &fields, std::string *text) {
  try {
    std::string out = "<audit>";
    AppendElement(&out, "c", fields.component);
    AppendElement(&out, "iu", fields.internalUser);
    AppendElement(&out, "eu", fields.externalUser);
    out += "<a>" + std::to_string(fields.code) + "</a>";
    AppendElement(&out, "sa", fields.subaction);
    AppendElement(&out, "ri", fields.ri);
    AppendElement(&out, "env", fields.environment);
    AppendElement(&out, "msg", fields.message);
    // The identifier comes from a client: escaped like the other values,
    // so it cannot add elements of its own.
    AppendElement(&out, "guid", fields.guid);
    // The fragment goes in unescaped, because its own elements must stay markup.
    if (!Empty(fields.xml)) {
      out += "<xml>";
      out += fields.xml;
      out += "</xml>";
    }
    out += "</audit>";
    // swap hands over the built text without copying it again.
    text->swap(out);
    return true;
  } catch (const std::bad_alloc &) {
    text->clear();
    return false;
  }
}
