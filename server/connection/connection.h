// The server's side of the client protocol at the byte level.
//
// Every request runs on its own TCP connection: the client sends a u32
// logon id and an OrvixMsgHeader, then the request's own items (u32 words
// and byte runs whose length was announced before); the server replies with
// reply headers, words and byte runs, and closes. All words little-endian.
//
// Unless said otherwise a primitive returns 0 on success and -1 on failure;
// on a failure it has already reported the error (ReportOrvixError) and
// closed the connection, so a handler only has to stop. Only the request
// thread uses these calls.
#pragma once

#include <cstdint>

#include <sys/socket.h>

// Reply codes (the id field of a reply header).
constexpr uint32_t ReplyAccepted = 2;
constexpr uint32_t ReplyRejected = 3;
constexpr uint32_t ReplyFailed = 4;
constexpr uint32_t ReplyNotPermitted = 6000;

// The longest byte run a client may announce for ReceiveString and
// ReceiveFile; a longer one is refused like a failed allocation.
constexpr uint32_t kMaxClientDataLength = 64u * 1024u * 1024u;

// Wire form: messageId at offset 0, length at offset 4.
constexpr unsigned kMsgHeaderSize = 8;
struct OrvixMsgHeader {
  uint32_t messageId;  // request id, or reply code
  uint32_t length;     // byte count that follows, or a value
};
void EncodeMsgHeader(const OrvixMsgHeader &header, unsigned char out[kMsgHeaderSize]);
OrvixMsgHeader DecodeMsgHeader(const unsigned char in[kMsgHeaderSize]);

struct OrvixConnection {
  char clientName[64];       // peer's numeric host address, cut to 63
  sockaddr_storage address;  // peer (listener: its own wildcard address)
  int socket;                // -1 when closed
  uint32_t userId;           // the logon id the client sent first
  char hostName[1025];       // numeric host text or "<<unknown>>"
};

int SendMsgHeader(OrvixConnection *conn, uint32_t code, uint32_t length);
int SendReplyAndClose(OrvixConnection *conn, uint32_t code);
int SendInt(OrvixConnection *conn, uint32_t value);
int SendBytes(OrvixConnection *conn, const void *buffer, uint32_t n);
int ReceiveBytes(OrvixConnection *conn, void *buffer, uint32_t n);
int ReceiveInt(OrvixConnection *conn, uint32_t *value);
// header.length bytes as a NUL-terminated malloc'd text the caller frees;
// nullptr on any failure (including a length above kMaxClientDataLength).
char *ReceiveString(OrvixConnection *conn, const OrvixMsgHeader &header);
// A second header inside one request: id 3 is a rejection (-1); length 0
// closes the connection and still gives 0.
int ReceiveMsgHeader(OrvixConnection *conn, OrvixMsgHeader *header);
int CloseConnection(OrvixConnection *conn);

// Replies {2, size} and the file's bytes; a missing file gives {2, 0}.
// The file is deleted (when asked) only after it was sent.
int SendFile(OrvixConnection *conn, const char *path, int deleteAfter, int closeAfter);
// Receives n bytes and stores them as the file; gives n, or -1.
int ReceiveFile(OrvixConnection *conn, const char *path, uint32_t n, int closeAfter);

// The connection layer's error reporter: one ring-log slot and, once an
// application name is set, "<name>: <text>" on standard output (before
// that, a message box).
void ReportOrvixError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void SetOrvixAppName(const char *name);
void DbgTraceFiles(int socket);

// Send and receive time-out of accepted connections, in seconds; 0 = none.
void SetClientTimeout(int seconds);
// Once the server is stopped (a stop signal), every wait on the client ends
// at most this long after the stop, time-out or not: a client that goes on
// sending or reading finishes the request in progress, a silent one does
// not hold up the stop.
constexpr int kClientStopGraceMs = 2000;
// Starts the one deadline of a request's receipt: the client time-out from
// now (none without a time-out). Every receive of the request shares it, so
// a client that trickles its bytes cannot stretch it. It grants the reply
// one allowance as well: all the sends of the request together wait for
// the client at most the client time-out, so neither can a slow reader.
// AcceptRequest calls this at each accept.
void StartRequestReceipt(void);
