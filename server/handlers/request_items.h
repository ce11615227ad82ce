// Items that several request handlers read and send: a reference that
// arrives in the header's length, reply headers on a connection that may
// already be closed, and AuthEntry images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/connection/connection.h"

struct AuthEntry;

// The longest reference length a client may announce in the header. A
// reference is at most 31 characters; anything up to this limit is read
// and then judged by the handler, a longer length is refused like a failed
// allocation (the connection closed without a reply).
constexpr uint32_t kMaxReferenceRequestLength = 4096;

// The header's length bytes as a NUL-terminated malloc'd text (free()), or
// nullptr after the connection was closed.
char *ReceiveReference(OrvixConnection *conn, const OrvixMsgHeader &header);

// Sends {code, value} while the connection is still open, then closes it:
// 0, or -1 when the reply could not be sent.
int ReplyAndClose(OrvixConnection *conn, uint32_t code, int32_t value);

// {code, length} and the length bytes, then close: 0, or -1 when they
// could not be sent.
int SendBufferReplyAndClose(OrvixConnection *conn, uint32_t code, const void *bytes,
                            uint32_t length);

// {code, length of text + 1}, the text with its NUL, then close: 0, or -1
// when it could not be sent.
int SendTextReplyAndClose(OrvixConnection *conn, uint32_t code, const char *text);

// Sends the n records as 4700-byte images, field by field, a few at a time:
// 0, or -1 after the connection was closed.
int SendEntryImages(OrvixConnection *conn, const AuthEntry *entries, int n);

// The same images expanded from n packed records (length bytes), a few at
// a time: 0, or -1 when a send failed or the records do not parse.
int SendPackedEntryImages(OrvixConnection *conn, const unsigned char *packed, size_t length, int n);
