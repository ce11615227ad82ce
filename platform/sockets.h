// Socket helpers. Conventions for all of them:
//   - -1 (kNoSocket) is "no socket"; 0 is a valid descriptor.
//   - every socket made here is close-on-exec;
//   - sends use MSG_NOSIGNAL (a closed peer gives EPIPE, never SIGPIPE);
//   - EINTR is retried; failures give -1 with errno kept for the caller's
//     message.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/socket.h>
#include <sys/types.h>

constexpr int kNoSocket = -1;

// A deadline bounds a whole exchange rather than each wait in it. With
// stoppable set, a stop signal (platform/stopsignals) that arrives after
// stopMark was taken also ends its waits: at once, or, for a run deadline
// with a grace, stopGraceMs after the first stop of the run.
struct SocketDeadline {
  int64_t atMs;  // monotonic milliseconds (MonotonicMillis); < 0: no time limit
  bool stoppable;
  unsigned stopMark;  // the stop-signal count it was made against
  int stopGraceMs;    // 0: a stop ends the waits at once
};

// A deadline timeoutMs from now; timeoutMs <= 0: no time limit.
SocketDeadline SocketDeadlineAfter(int timeoutMs, bool stoppable);
// The same, cut short by the stop of the present run of the stop signals
// (StopSignalRunMark), also one that came before it was made: its waits end
// stopGraceMs after the first stop of the run (0: at once). For the waits
// of a process that, once told to stop, gives nobody more than that.
SocketDeadline SocketRunDeadlineAfter(int timeoutMs, int stopGraceMs);
// Milliseconds left before the deadline, or before a stop ends it (0 when
// passed); -1: no limit.
int SocketDeadlineLeftMs(const SocketDeadline *deadline);
// Waits until the socket is readable (forWrite 0) or writable (1): 1 ready;
// 0 the deadline passed (errno ETIMEDOUT); -1 an error, or a stop signal
// (errno ECANCELED). A null deadline waits without limit.
int SocketWaitDeadline(int fd, int forWrite, const SocketDeadline *deadline);

// Address family choice: 4 IPv4 only, 6 IPv6 only, anything else both.
constexpr int kFamilyAny = 0;
constexpr int kFamilyIPv4 = 4;
constexpr int kFamilyIPv6 = 6;

// A stream socket of AF_INET or AF_INET6, close-on-exec; -1 on failure.
int SocketCreate(int domain);

// One send call (MSG_NOSIGNAL): bytes sent, or -1.
ssize_t SocketSendSome(int fd, const void *data, size_t length);
// Sends everything: length, or -1 (with *sent, when given, the bytes that
// went before the failure). With a deadline, no send blocks past it: -1
// with ETIMEDOUT (or ECANCELED on a stop) when it passes first.
ssize_t SocketSendAll(int fd, const void *data, size_t length, size_t *sent = nullptr,
                      const SocketDeadline *deadline = nullptr);

// One receive call: bytes received, 0 when the peer has closed, or -1.
ssize_t SocketRecvSome(int fd, void *data, size_t length);
// Receives exactly length bytes: length; fewer (0 or more) when the peer
// closed first; -1 on an error (including a receive time-out) with *got,
// when given, the bytes that arrived before it. With a deadline, the whole
// receipt must be done by then: -1 with ETIMEDOUT (or ECANCELED on a stop).
ssize_t SocketRecvExact(int fd, void *data, size_t length, size_t *got = nullptr,
                        const SocketDeadline *deadline = nullptr);
// As SocketRecvExact for atLeast bytes, also taking what is already there
// beyond them, up to length (never more): the count received (atLeast to
// length), fewer than atLeast when the peer closed first, or -1.
ssize_t SocketRecvAtLeast(int fd, void *data, size_t atLeast, size_t length, size_t *got = nullptr,
                          const SocketDeadline *deadline = nullptr);

// Waits until the socket is readable (forWrite 0) or writable (forWrite 1).
// timeoutMs < 0 waits without limit. 1 ready, 0 time-out, -1 error.
int SocketWait(int fd, int forWrite, int timeoutMs);

// Whether a connected socket can carry a new exchange: the peer has not
// closed or reset it, and no bytes are waiting that nobody asked for.
// Does not wait.
bool SocketHasNoPendingInput(int fd);

// 1 when the address is loopback (127.0.0.0/8, ::1, or ::ffff:127.x.y.z),
// 0 for any other address or family.
int SocketAddressIsLoopback(const struct sockaddr_storage *address);

// The numeric host text of an address ("<<unknown>>" when it cannot be
// formed). Gives text.
const char *SocketNumericHost(const struct sockaddr *address, socklen_t length, char *text,
                              size_t size);

// Shuts the socket down both ways, closes it and sets *fd to -1. Nothing for
// a null pointer or -1.
void SocketClose(int *fd);
// Shuts the socket down both ways without closing it, so that a call
// blocked on it on another thread returns; nothing for -1.
void SocketShutdown(int fd);

// ---- listener ----

enum ListenerFailure {
  kListenerOk,
  kListenerSocketFailed,
  kListenerBindFailed,
  kListenerListenFailed,
};

// Opens a listening TCP socket on port with SO_REUSEADDR. With no bind
// address (nullptr or ""): an IPv6 wildcard socket with IPV6_V6ONLY off, so
// that it serves both families, or an IPv4 wildcard socket when the system
// has no IPv6. With a numeric bind address: that address only.
// Gives the socket, or -1 with errno and *failure (when given) telling which
// step failed; *dualStack (when given) is 1 for the dual-stack socket, set
// as soon as the socket is made (so also when bind or listen fails).
int SocketOpenListener(int port, const char *bindAddress, int backlog, int *dualStack = nullptr,
                       ListenerFailure *failure = nullptr);

// accept (close-on-exec, EINTR retried). The peer's address goes to address
// when given. A listener that was shut down makes it fail at once.
int SocketAccept(int listenFd, struct sockaddr_storage *address, socklen_t *length);

// ---- outgoing connections ----

// Connects an existing socket, waiting at most timeoutMs (< 0 or 0: no
// limit). 0, or -1 with errno (ETIMEDOUT on the time-out).
int SocketConnectTimeout(int fd, const struct sockaddr *address, socklen_t length, int timeoutMs);
// The same, waiting no later than the deadline (ETIMEDOUT; ECANCELED when a
// stop signal ends the wait).
int SocketConnectDeadline(int fd, const struct sockaddr *address, socklen_t length,
                          const SocketDeadline *deadline);

// Resolves host and port (port text is the service; nullptr: none) for
// stream sockets of the family (kFamilyIPv4, kFamilyIPv6, else both): the
// addresses in order, to be freed with SocketFreeAddresses; nullptr when
// nothing resolves, with *resolveError (when given) the resolver's code.
struct addrinfo *SocketResolve(const char *host, const char *port, int family,
                               int *resolveError = nullptr);
void SocketFreeAddresses(struct addrinfo *list);
// The first IPv4 address of host into *address; false when none resolves,
// with *resolveError (when given) the resolver's code.
bool SocketResolveIPv4(const char *host, struct in_addr *address, int *resolveError = nullptr);

// TCP_NODELAY: small writes go out at once. 0 or -1.
int SocketSetNoDelay(int fd);
