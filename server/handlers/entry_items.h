// Items of the entry requests: a reference whose length the
// handler tests, counted texts read into buffers one byte longer than
// announced (so a text always ends in a NUL, whether the client sent one or
// not), the limits on what a client may announce, and replies that carry a
// text.
#pragma once

#include <cstdint>

#include "server/connection/connection.h"
#include "server/handlers/request.h"

// The longest reference length (header length) of the handlers that test
// it; beyond it they reply {4, -9}.
constexpr uint32_t kMaxTestedReferenceLength = 32;
// The most a client may announce for a text of a request (comment, other
// data, user data, a recipient or route name, a mail's parts); beyond it
// the request is answered as when the memory cannot be had.
constexpr uint32_t kMaxRequestTextLength = 1024u * 1024u;
// The same for grid data.
constexpr uint32_t kMaxGridDataLength = kMaxClientDataLength;

// The reference of a handler that tests its length. A header length over
// kMaxTestedReferenceLength logs "<handler>:<tooLong>" and replies {4, -9};
// a reference that cannot be read logs "<handler>:<unreadable>". Both give
// nullptr with the connection closed. Otherwise a malloc'd text (free()).
char *ReceiveTestedReference(
    const RequestContext &request, const char *handler,
    const char *tooLong = "Reference passed from client longer than maximum allowed",
    const char *unreadable = "Unable to get reference from client");

// A zero-filled buffer of n + 1 bytes (free()), or nullptr when n is over
// the limit or the memory cannot be had.
char *AllocateRequestText(uint32_t n, uint32_t limit);

// Receives a u32 count and that many bytes into a buffer from
// AllocateRequestText. The outcome tells the caller what to answer.
enum class CountedTextRead {
  kRead,     // *text holds the bytes and a NUL; *length the count
  kNoCount,  // the count could not be read: connection closed
  kTooLong,  // over the limit or no memory: nothing more was read
  kNoText,   // the bytes could not be read: connection closed
};
CountedTextRead ReceiveCountedText(OrvixConnection *conn, uint32_t limit, char **text,
                                   uint32_t *length);

// u32 (length of text + 1) and the text with its NUL: 0 or -1.
int SendCountedText(OrvixConnection *conn, const char *text);
