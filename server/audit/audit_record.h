// The text of one audit record (column xml of TEMPAUDIT): a small XML
// document without declaration or white space,
//   <audit><c>..</c><iu>..</iu><eu>..</eu><a>N</a><sa>..</sa><ri>..</ri>
//   <env>..</env><msg>..</msg><guid>..</guid><xml>..</xml></audit>
// where every element but a is left out when its value is empty. Values
// have "&", "<" and ">" escaped, other characters as they are; xml is a
// fragment the server built itself and goes in unchanged.
#pragma once

#include <string>

struct AuditRecordFields {
  const char *component = nullptr;
  const char *internalUser = nullptr;  // the user whose request is served
  const char *externalUser = nullptr;  // the account that runs the server
  int code = 0;
  const char *subaction = nullptr;
  const char *ri = nullptr;
  const char *environment = nullptr;
  const char *message = nullptr;
  const char *guid = nullptr;  // a document identifier a client sent
  const char *xml = nullptr;
};

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;".
std::string EscapeAuditValue(const char *text);

// False when memory runs out (*text is then empty).
bool BuildAuditRecordText(const AuditRecordFields &fields, std::string *text);
