/*
 * Socket helpers that retry EINTR, create sockets close-on-exec and send with MSG_NOSIGNAL, with
 * blocking work bounded by a SocketDeadline. A deadline holds a monotonic end time and a
 * stop-signal mark; EndMs combines the two. SocketWaitDeadline polls the socket, together with the
 * stop-signal wake descriptor, until the socket is ready, the end passes or a stop ends the wait.
 * The send, receive and connect helpers first try without blocking and call SocketWaitDeadline
 * only when they would block, so one deadline covers a whole exchange. Listener, accept, resolve
 * and address helpers follow the same conventions.
 */
#include "platform/sockets.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/stopsignals.h"

namespace {

// A stop counts only for a stoppable deadline, and only when the stop-signal count has moved since
// stopMark was taken.
bool StopArrived(const SocketDeadline *deadline) {
  return deadline != nullptr && deadline->stoppable && StopSignalCount() != deadline->stopMark;
}

// When the stop that arrived ends the deadline's waits.
int64_t StopEndMs(const SocketDeadline *deadline) {
  // With no grace the end is 0, a time already past, so LeftMs gives 0 at once. With a grace, e.g.
  // a stop at 10000 ms and a grace of 2000, the end is 12000. A negative stop time also gives 0.
  if (deadline->stopGraceMs <= 0) return 0;
  int64_t stoppedAt = StopSignalRunStopMillis();
  return stoppedAt < 0 ? 0 : stoppedAt + deadline->stopGraceMs;
}

// The end of the deadline's waits (< 0: none), and whether a stop set it.
int64_t EndMs(const SocketDeadline *deadline, bool *byStop) {
  *byStop = false;
  int64_t end = deadline->atMs;
  if (StopArrived(deadline)) {
    int64_t stopEnd = StopEndMs(deadline);
    // The stop end replaces the time limit only when there is none or the stop end comes no later.
    // E.g. atMs 15000 and stop end 12000 give 12000 with *byStop set, while atMs 11000 keeps
    // 11000, whose passing reads as a time-out.
    if (end < 0 || stopEnd <= end) {
      end = stopEnd;
      *byStop = true;
    }
  }
  return end;
}

// -1 tells poll to wait without limit. A passed end gives 0, and a far end is clamped to INT_MAX
// to fit poll's int timeout.
int LeftMs(int64_t endMs) {
  if (endMs < 0) return -1;
  int64_t left = endMs - MonotonicMillis();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

SocketDeadline SocketDeadlineAfter(int timeoutMs, bool stoppable) {
  SocketDeadline d;
  // timeoutMs <= 0 gives atMs -1, no time limit. stopMark is the present count, so only stops that
  // arrive after this call end the waits.
  d.atMs = timeoutMs > 0 ? MonotonicMillis() + timeoutMs : -1;
  d.stoppable = stoppable;
  d.stopMark = StopSignalCount();
  d.stopGraceMs = 0;
  return d;
}

SocketDeadline SocketRunDeadlineAfter(int timeoutMs, int stopGraceMs) {
  SocketDeadline d = SocketDeadlineAfter(timeoutMs, true);
  // The run mark replaces the present count, so a stop of this run that came before the call still
  // ends the waits. A negative grace counts as 0.
  d.stopMark = StopSignalRunMark();
  d.stopGraceMs = stopGraceMs > 0 ? stopGraceMs : 0;
  return d;
}

int SocketDeadlineLeftMs(const SocketDeadline *deadline) {
  if (deadline == nullptr) return -1;
  bool byStop = false;
  return LeftMs(EndMs(deadline, &byStop));
}

int SocketWaitDeadline(int fd, int forWrite, const SocketDeadline *deadline) {
  for (;;) {
    bool byStop = false;
    // The time left is worked out again on every pass, so interrupted polls and wake-ups never
    // stretch the deadline. A null deadline polls with -1.
    int timeoutMs = deadline != nullptr ? LeftMs(EndMs(deadline, &byStop)) : -1;
    // An end set by a stop gives -1 with ECANCELED; an end set by the time limit gives 0 with
    // ETIMEDOUT.
    if (timeoutMs == 0) {
      errno = byStop ? ECANCELED : ETIMEDOUT;
      return byStop ? -1 : 0;
    }
    struct pollfd pfd[2];
    pfd[0].fd = fd;
    pfd[0].events = forWrite ? POLLOUT : POLLIN;
    pfd[0].revents = 0;
    nfds_t count = 1;
    int wake = StopSignalWakeDescriptor();
    // The wake descriptor joins the poll only for stoppable deadlines, so a stop wakes the wait
    // before its end.
    if (deadline != nullptr && deadline->stoppable && wake >= 0) {
      pfd[1].fd = wake;
      pfd[1].events = POLLIN;
      pfd[1].revents = 0;
      count = 2;
    }
    int n = poll(pfd, count, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // POLLNVAL means fd is not an open descriptor; it becomes -1 with EBADF rather than a ready
    // result.
    if (pfd[0].revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    // Errors and hang-ups count as ready: the next call reports them.
    if (pfd[0].revents != 0) return 1;
    // A wake-up alone returns nothing. The loop goes round, and the recomputed end decides whether
    // the stop ends the wait now or a grace still runs.
    if (count == 2 && pfd[1].revents != 0) DrainStopSignalWake();
    // Time-out or wake-up: the top of the loop tells which.
  }
}

int SocketCreate(int domain) { return socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Retries only on EINTR; a partial send is returned as it is.
ssize_t SocketSendSome(int fd, const void *data, size_t length) {
  for (;;) {
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Without a deadline each send may block. With one, sends use MSG_DONTWAIT, and a full socket
// waits in SocketWaitDeadline. A send of 0 bytes becomes EPIPE. On any failure *sent still holds
// the bytes that went.
ssize_t SocketSendAll(int fd, const void *data, size_t length, size_t *sent,
                      const SocketDeadline *deadline) {
  const char *p = static_cast<const char *>(data);
  size_t done = 0;
  while (done < length) {
    ssize_t n;
    if (deadline == nullptr) {
      n = SocketSendSome(fd, p + done, length - done);
    } else {
      // Tried first, waited for only when the socket has no room: a
      // send that can go at once costs one call.
      do {
        n = send(fd, p + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Both a time-out (0) and an error or stop (-1) end the loop, with the errno that
        // SocketWaitDeadline left.
        if (SocketWaitDeadline(fd, 1, deadline) <= 0) break;
        continue;
      }
    }
    if (n <= 0) {
      if (n == 0) errno = EPIPE;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (sent != nullptr) *sent = done;
  return done == length ? static_cast<ssize_t>(done) : -1;
}

ssize_t SocketRecvSome(int fd, void *data, size_t length) {
  for (;;) {
    ssize_t n = recv(fd, data, length, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ssize_t SocketRecvExact(int fd, void *data, size_t length, size_t *got,
                        const SocketDeadline *deadline) {
  return SocketRecvAtLeast(fd, data, length, length, got, deadline);
}

// Loops until atLeast bytes have come, but each call asks for up to length - done, so bytes
// already waiting beyond atLeast are taken too. E.g. atLeast 4, length 64 and 10 bytes waiting
// give 10. A peer close (recv 0) ends the loop early and returns the count, not -1.
ssize_t SocketRecvAtLeast(int fd, void *data, size_t atLeast, size_t length, size_t *got,
                          const SocketDeadline *deadline) {
  char *p = static_cast<char *>(data);
  size_t done = 0;
  ssize_t result = 0;
  // atLeast is capped at length, so the loop never waits for more than the buffer holds.
  if (atLeast > length) atLeast = length;
  while (done < atLeast) {
    ssize_t n;
    if (deadline == nullptr) {
      n = SocketRecvSome(fd, p + done, length - done);
    } else {
      // Bytes already there are taken at once; the wait (which also
      // tells the deadline and a stop) comes only when there are none.
      // A peer that never pauses is bounded by the length.
      do {
        n = recv(fd, p + done, length - done, MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A time-out or stop sets result to -1, so the caller gets -1 with ETIMEDOUT or ECANCELED
        // and *got holds the partial count.
        if (SocketWaitDeadline(fd, 0, deadline) <= 0) {
          result = -1;
          break;
        }
        continue;
      }
    }
    if (n < 0) {
      result = -1;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (got != nullptr) *got = done;
  return result < 0 ? -1 : static_cast<ssize_t>(done);
}

int SocketWait(int fd, int forWrite, int timeoutMs) {
  struct pollfd pfd;
  pfd.fd = fd;
  pfd.events = forWrite ? POLLOUT : POLLIN;
  pfd.revents = 0;
  for (;;) {
    // After EINTR the poll starts again with the full timeoutMs.
    int n = poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (pfd.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    // Errors and hang-ups count as ready: the next call reports them.
    return 1;
  }
}

// With no readable event the socket is idle. A readable socket is idle only when a non-blocking
// peek still finds nothing (EAGAIN). Waiting data (peek 1), a close by the peer (peek 0) or
// another error all give false.
bool SocketHasNoPendingInput(int fd) {
  struct pollfd pfd = {fd, POLLIN, 0};
  if (poll(&pfd, 1, 0) == 0) return true;
  char byte;
  ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

int SocketAddressIsLoopback(const struct sockaddr_storage *address) {
  if (address->ss_family == AF_INET) {
    const struct sockaddr_in *in4 = reinterpret_cast<const struct sockaddr_in *>(address);
    // The top byte of the host-order address must be 127.
    return (ntohl(in4->sin_addr.s_addr) >> 24) == 127 ? 1 : 0;
  }
  if (address->ss_family == AF_INET6) {
    const struct sockaddr_in6 *in6 = reinterpret_cast<const struct sockaddr_in6 *>(address);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return 1;
    // For an IPv4-mapped address, byte 12 is the first byte of the IPv4 part.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127 ? 1 : 0;
  }
  return 0;
}

const char *SocketNumericHost(const struct sockaddr *address, socklen_t length, char *text,
                              size_t size) {
  // A null or empty buffer is given back untouched. A null address or any getnameinfo failure
  // writes the placeholder, cut to size by snprintf.
  if (text == nullptr || size == 0) return text;
  if (address == nullptr || getnameinfo(address, length, text, static_cast<socklen_t>(size),
                                        nullptr, 0, NI_NUMERICHOST) != 0) {
    snprintf(text, size, "%s", "<<unknown>>");
  }
  return text;
}

void SocketClose(int *fd) {
  if (fd == nullptr || *fd < 0) return;
  // shutdown before close makes calls blocked on the socket in other threads return. *fd then
  // becomes kNoSocket, so a second call does nothing.
  shutdown(*fd, SHUT_RDWR);
  close(*fd);
  *fd = kNoSocket;
}

void SocketShutdown(int fd) {
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

static int FailListener(int fd, ListenerFailure step, ListenerFailure *failure) {
  // errno is saved before close, which may change it, so the caller sees the error of the step
  // that failed.
  int err = errno;
  if (fd >= 0) close(fd);
  if (failure != nullptr) *failure = step;
  errno = err;
  return -1;
}

int SocketOpenListener(int port, const char *bindAddress, int backlog, int *dualStack,
                       ListenerFailure *failure) {
  if (dualStack != nullptr) *dualStack = 0;
  if (failure != nullptr) *failure = kListenerOk;
  // A port out of range is reported as a bind failure with EINVAL.
  if (port < 0 || port > 65535) {
    errno = EINVAL;
    return FailListener(-1, kListenerBindFailed, failure);
  }

  struct sockaddr_storage ss;
  memset(&ss, 0, sizeof ss);
  socklen_t len = 0;
  int fd = -1;
  bool dual = false;

  // With no bind address the IPv6 wildcard comes first, and dual is true only when clearing
  // IPV6_V6ONLY succeeds. Only EAFNOSUPPORT falls back to IPv4; any other socket failure reaches
  // the check below with fd -1.
  if (bindAddress == nullptr || bindAddress[0] == '\0') {
    fd = SocketCreate(AF_INET6);
    if (fd >= 0) {
      struct sockaddr_in6 *in6 = reinterpret_cast<struct sockaddr_in6 *>(&ss);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_any;
      in6->sin6_port = htons(static_cast<uint16_t>(port));
      len = sizeof *in6;
      int off = 0;
      dual = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0;
    } else if (errno == EAFNOSUPPORT) {
      fd = SocketCreate(AF_INET);
      struct sockaddr_in *in4 = reinterpret_cast<struct sockaddr_in *>(&ss);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = htonl(INADDR_ANY);
      in4->sin_port = htons(static_cast<uint16_t>(port));
      len = sizeof *in4;
    }
  } else {
    struct sockaddr_in *in4 = reinterpret_cast<struct sockaddr_in *>(&ss);
    struct sockaddr_in6 *in6 = reinterpret_cast<struct sockaddr_in6 *>(&ss);
    // The numeric text picks the family, IPv4 tried first. A host name is not resolved; it gives
    // EINVAL as a bind failure.
    if (inet_pton(AF_INET, bindAddress, &in4->sin_addr) == 1) {
      in4->sin_family = AF_INET;
      in4->sin_port = htons(static_cast<uint16_t>(port));
      len = sizeof *in4;
    } else if (inet_pton(AF_INET6, bindAddress, &in6->sin6_addr) == 1) {
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(static_cast<uint16_t>(port));
      len = sizeof *in6;
    } else {
      errno = EINVAL;
      return FailListener(-1, kListenerBindFailed, failure);
    }
    fd = SocketCreate(ss.ss_family);
  }
  if (fd < 0) return FailListener(-1, kListenerSocketFailed, failure);

  if (dualStack != nullptr) *dualStack = dual ? 1 : 0;
  int on = 1;
  // A failure here is ignored. The option lets a restarted listener bind a port whose old
  // connections still linger.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&ss), len) != 0)
    return FailListener(fd, kListenerBindFailed, failure);
  if (listen(fd, backlog) != 0) return FailListener(fd, kListenerListenFailed, failure);
  return fd;
}

int SocketAccept(int listenFd, struct sockaddr_storage *address, socklen_t *length) {
  struct sockaddr_storage local;
  socklen_t localLen = sizeof local;
  // A null address or length uses a local buffer. When only address is given, its full size is
  // passed as the length.
  struct sockaddr_storage *addr = address != nullptr ? address : &local;
  socklen_t *len = length != nullptr ? length : &localLen;
  if (address != nullptr && length == nullptr) localLen = sizeof *address;
  for (;;) {
    int fd = accept4(listenFd, reinterpret_cast<struct sockaddr *>(addr), len, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    return fd;
  }
}

int SocketConnectTimeout(int fd, const struct sockaddr *address, socklen_t length, int timeoutMs) {
  // timeoutMs <= 0 gives no time limit, and the deadline is not stoppable.
  SocketDeadline deadline = SocketDeadlineAfter(timeoutMs, false);
  return SocketConnectDeadline(fd, address, length, &deadline);
}

int SocketConnectDeadline(int fd, const struct sockaddr *address, socklen_t length,
                          const SocketDeadline *deadline) {
  // The socket is non-blocking only for the connect call; the old flags come back at once, so
  // later I/O blocks as before.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  int rc = connect(fd, address, length);
  int err = errno;
  fcntl(fd, F_SETFL, flags);
  if (rc == 0) return 0;
  // An interrupted connect goes on in the background; wait for it too.
  if (err != EINPROGRESS && err != EINTR) {
    errno = err;
    return -1;
  }
  int ready = SocketWaitDeadline(fd, 1, deadline);
  if (ready == 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  // -1 keeps the errno of SocketWaitDeadline, ECANCELED for a stop.
  if (ready < 0) return -1;
  int soError = 0;
  socklen_t soLen = sizeof soError;
  // The outcome of the connect is read from SO_ERROR, e.g. a refused connection gives -1 with
  // ECONNREFUSED.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLen) != 0) return -1;
  if (soError != 0) {
    errno = soError;
    return -1;
  }
  return 0;
}

struct addrinfo *SocketResolve(const char *host, const char *port, int family, int *resolveError) {
  // A null host gives nullptr with *resolveError 0. Family 4 maps to AF_INET, 6 to AF_INET6, and
  // anything else to AF_UNSPEC.
  if (resolveError != nullptr) *resolveError = 0;
  if (host == nullptr) return nullptr;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = family == kFamilyIPv4 ? AF_INET : family == kFamilyIPv6 ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *list = nullptr;
  int r = getaddrinfo(host, port, &hints, &list);
  if (r != 0) {
    if (resolveError != nullptr) *resolveError = r;
    return nullptr;
  }
  return list;
}

void SocketFreeAddresses(struct addrinfo *list) {
  if (list != nullptr) freeaddrinfo(list);
}

bool SocketResolveIPv4(const char *host, struct in_addr *address, int *resolveError) {
  struct addrinfo *list = SocketResolve(host, nullptr, kFamilyIPv4, resolveError);
  if (list == nullptr) return false;
  *address = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr;
  SocketFreeAddresses(list);
  return true;
}

int SocketSetNoDelay(int fd) {
  int one = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
