/*
 * Converts between the conversation and the JSON texts exchanged with the proxy.
 * BuildJSONConversation writes a server object with type, name and port, a data array with {"i" :
 * n} for each int item and {"d" : "Base64"} for each data item, then the descriptor as response
 * and the current connection id. ConvertJSONResponseToBuffer runs a small parser that accepts only
 * the shape {"connectionId" : "...", "result" : [items]}, writing each int as four little-endian
 * bytes and each data item as its decoded bytes into the receive buffer. A reply that fails
 * part-way is cut back with DropReplyBytesAfter.
 */
#include "client/transport/json_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "client/transport/base64.h"
#include "common/byteorder.h"
#include "common/logline.h"
#include "common/strings.h"

namespace {

// Every text placed between quotes is escaped, so that a host name or a
// descriptor cannot change the shape of the request.
void AppendEscaped(std::string &out, const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (*p < 0x20) {
          char code[8];
          snprintf(code, sizeof code, "\\u%04x", *p);
          out += code;
        } else {
          out += char(*p);
        }
    }
  }
}

// Walks a NUL-terminated text; Take and Quoted skip whitespace first and advance p only on
// success.
struct Parser {
  const char *p;
  void SkipSpace() {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  }
  bool Take(char c) {
    SkipSpace();
    if (*p != c) return false;
    ++p;
    return true;
  }
  // A quoted text without escapes; the span is [start, start + length).
  bool Quoted(const char **start, size_t *length) {
    SkipSpace();
    if (*p != '"') return false;
    // The first quote ends the span, so backslashes are kept as they are and an escaped quote ends
    // the text early.
    const char *end = strchr(p + 1, '"');
    if (end == nullptr) return false;
    *start = p + 1;
    *length = size_t(end - (p + 1));
    p = end + 1;
    return true;
  }
};

bool KeyIs(const char *start, size_t length, const char *key) {
  // Case-insensitive and whole: "Result" matches "result", "results" does not.
  return length == strlen(key) && strncasecmp(start, key, length) == 0;
}

// An int item is read as an unsigned 32-bit number, or a negative one
// down to INT32_MIN in two's complement; anything beyond is malformed, never
// wrapped into a number that could pass for a status or a count.
bool ParseIntItem(Parser &in, Conversation *c) {
  in.SkipSpace();
  bool negative = false;
  if (*in.p == '+' || *in.p == '-') {
    negative = *in.p == '-';
    ++in.p;
  }
  if (*in.p < '0' || *in.p > '9') {
    WriteLogMessage(0, "Error parsing integer value from JSON");
    return false;
  }
  // Negative values may reach 2^31, so -2147483648 is accepted; checking after each digit stops
  // before the uint64 can overflow.
  const uint64_t limit = negative ? uint64_t(1) << 31 : UINT32_MAX;
  uint64_t value = 0;
  while (*in.p >= '0' && *in.p <= '9') {
    value = value * 10 + uint64_t(*in.p++ - '0');
    if (value > limit) {
      WriteLogMessage(0, "Error parsing integer value from JSON");
      return false;
    }
  }
  // Two's complement for negatives: -1 gives value 1 and the word 0xFFFFFFFF.
  uint32_t word = negative ? 0u - uint32_t(value) : uint32_t(value);
  in.SkipSpace();
  // The number must be the only thing in its object; the '}' is only checked here and consumed by
  // the caller's Take.
  if (*in.p != '}') {
    WriteLogMessage(0, "Error parsing integer value from JSON");
    return false;
  }
  unsigned char bytes[4];
  PutLE32(bytes, word);
  return AppendReplyBytes(c, bytes, 4);
}

bool ParseDataItem(Parser &in, Conversation *c) {
  const char *start;
  size_t length;
  if (!in.Quoted(&start, &length)) return false;
  // Decoding works on a copy, and count receives the decoded length.
  std::string text(start, length);
  size_t count = 0;
  if (Base64Decode(&text[0], &count) != 0) return false;
  return AppendReplyBytes(c, text.data(), count);
}

bool ParseResponse(Parser &in, Conversation *c) {
  const char *key;
  size_t keyLength;
  if (!in.Take('{') || !in.Quoted(&key, &keyLength) || !KeyIs(key, keyLength, "connectionId"))
    return false;
  const char *id;
  size_t idLength;
  if (!in.Take(':') || !in.Quoted(&id, &idLength)) return false;
  // An id that does not fit its buffer is refused, not cut.
  if (idLength >= kConnectionIdSize) return false;
  // Stored before any item is checked, so a reply that fails later still updates the id.
  memcpy(g_connectionId, id, idLength);
  g_connectionId[idLength] = '\0';
  if (!in.Take(',') || !in.Quoted(&key, &keyLength)) return false;
  // Any other second key is logged under its own name and fails the reply.
  if (!KeyIs(key, keyLength, "result")) {
    std::string name(key, keyLength);
    WriteLogMessage(1, "inerror=%s", name.c_str());
    return false;
  }
  if (!in.Take(':') || !in.Take('[')) return false;
  in.SkipSpace();
  if (*in.p != ']') {
    for (;;) {
      // Each item is an object with a single one-letter key, 'i' or 'd'.
      if (!in.Take('{') || !in.Quoted(&key, &keyLength) || keyLength != 1 || !in.Take(':'))
        return false;
      if (*key == 'i') {
        if (!ParseIntItem(in, c)) return false;
      } else if (*key == 'd') {
        if (!ParseDataItem(in, c)) return false;
      } else {
        return false;
      }
      if (!in.Take('}')) return false;
      if (in.Take(',')) continue;
      break;
    }
  }
  if (!in.Take(']') || !in.Take('}')) return false;
  in.SkipSpace();
  // Anything but whitespace after the closing brace fails the reply.
  return *in.p == '\0';
}

}  // namespace

int EstimateConversationSize(const Conversation *conversation, const char *descriptor) {
  if (conversation == nullptr || conversation->items == nullptr) return 0;
  // The base of 1000 covers the framing and fixed texts: one int item and a 30-byte data item give
  // 1000 + 20 + (40 + 10) = 1070.
  long long size = 1000;
  for (const ConversationItem *item = conversation->items; item; item = item->next) {
    if (item->data == nullptr) {
      size += 20;
    } else {
      size += 4LL * item->value / 3 + 10;
    }
  }
  if (descriptor != nullptr) size += static_cast<long long>(strlen(descriptor));
  return size > INT32_MAX ? INT32_MAX : int(size);
}

char *BuildJSONConversation(Conversation *conversation, const char *type, const char *host,
                            int port, const char *descriptor) {
  if (conversation == nullptr || type == nullptr || host == nullptr) return nullptr;
  int estimate = EstimateConversationSize(conversation, descriptor);
  // Zero only when there are no items, so an empty request is never built.
  if (estimate == 0) {
    WriteLogMessage(0, "Error calculating conversation size");
    return nullptr;
  }
  std::string text;
  text.reserve(size_t(estimate));
  text += "{ \"server\" : { \"type\" : \"";
  AppendEscaped(text, type);
  text += "\", \"name\" : \"";
  AppendEscaped(text, host);
  text += "\", \"port\" : " + std::to_string(port) + " }, \"data\" : [";
  std::string encoded;
  for (const ConversationItem *item = conversation->items; item; item = item->next) {
    if (item != conversation->items) text += ", ";
    if (item->data == nullptr) {
      text += "{\"i\" : " + std::to_string(item->value) + "}";
      continue;
    }
    // The estimate bounds the Base64 texts as the request buffer did.
    size_t room = text.size() < size_t(estimate) ? size_t(estimate) - text.size() : 0;
    size_t need = Base64EncodedSize(size_t(item->value));
    if (need > room) {
      WriteLogMessage(1, "Error converting data to Base64");
      return nullptr;
    }
    encoded.resize(need);
    Base64Encode(&encoded[0], need, item->data, size_t(item->value));
    text += "{\"d\" : \"";
    // append of c_str stops at the first NUL in encoded, so only the encoded characters are added.
    text.append(encoded.c_str());
    text += "\"}";
  }
  text += "], \"response\" : \"";
  AppendEscaped(text, descriptor != nullptr ? descriptor : "");
  text += "\" , \"connectionId\" : \"";
  AppendEscaped(text, g_connectionId);
  text += "\" }";
  // A malloc copy, so the caller releases it with free() as the header says.
  char *result = static_cast<char *>(malloc(text.size() + 1));
  if (result == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for JSON conversation", int(text.size() + 1));
    return nullptr;
  }
  memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

int ConvertJSONResponseToBuffer(Conversation *conversation, char *response) {
  if (conversation == nullptr) {
    free(response);
    return -1;
  }
  if (response == nullptr) {
    WriteLogMessage(0, "ConvertJSONResponseToBuffer:NULL response passed");
    return -1;
  }
  char head[300];
  SafeStringCopy(head, nullptr, sizeof head);
  // The first 299 characters are kept for the failure log, because the response is freed before
  // that line is written.
  strncpy(head, response, sizeof head - 1);
  // A reply is taken whole or not at all: the items of a reply that fails
  // part-way leave the receive buffer again.
  int32_t unread = conversation->filled - conversation->readPosition;
  Parser in{response};
  bool ok = ParseResponse(in, conversation);
  free(response);
  if (!ok) {
    DropReplyBytesAfter(conversation, unread);
    WriteLogMessage(1, "Failed to convert json response to buffer: %s", head);
    return -1;
  }
  return 0;
}
