/*
 * Serves the login-server protocol over TCP: an accept thread starts one worker thread per
 * connection, and each worker keeps its own engine Context. A request is a command word followed
 * by either the logon fields or two zero words. Engine::Begin yields a status and items, which are
 * sent as little-endian words and counted strings. When Begin asks for more, the worker reads the
 * command's arguments by kind and Finish yields a second reply without a status. Stop shuts down
 * the listener and client sockets so that the blocking accept and receive calls return before the
 * threads are joined.
 */
#include "tests/peers/loginserver/tcp_adapter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/peers/wire/socket_io.h"

namespace loginserver {

namespace {

using peerwire::DrainUntilClosed;
using peerwire::RecvAll;
using peerwire::RecvWord;
using peerwire::SendAll;

// Lengths above kMaxItemLength are refused before anything is allocated; n of 0 gives an empty
// string without a read.
bool ReadBytes(int fd, uint32_t n, std::string &out) {
  if (n > kMaxItemLength) return false;
  out.assign(n, '\0');
  return n == 0 || RecvAll(fd, &out[0], n);
}

// Writes little-endian, so 0x01020304 becomes the bytes 04 03 02 01.
void PutU32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

std::string Encode(const std::vector<Item> &items) {
  std::string out;
  for (const Item &it : items) {
    switch (it.kind) {
      case Item::Int: PutU32(out, it.value); break;
      case Item::Counted:
        // A missing counted string goes out as length 0 with no bytes.
        PutU32(out, it.missing ? 0 : static_cast<uint32_t>(it.bytes.size()));
        if (!it.missing) out += it.bytes;
        break;
      case Item::Bytes: out += it.bytes; break;
    }
  }
  return out;
}

// Sends one byte per call with gapMs between bytes and stops at the first failed send.
// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool WriteTrickled(int fd, const std::string &s, int gapMs) {
  for (char c : s) {
    if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
  }
  return true;
}

// Reads the rest of a logon after its command word.
bool ReadLogon(int fd, Request &req) {
  if (!RecvWord(fd, &req.blockLength) || !RecvWord(fd, &req.logonType)) return false;
  if (req.logonType < 1 || req.logonType > 7) return true;  // 6003, 0, 0 alone
  if (!RecvWord(fd, &req.clientId)) return false;
  if (!ReadBytes(fd, req.blockLength, req.rawBlock)) return false;
  req.block = req.rawBlock;
  // For every logon type but 5, the block goes through StandinScramble with kCredentialSeed;
  // rawBlock keeps the bytes as received.
  if (req.logonType != 5) StandinScramble(req.block, kCredentialSeed);
  if (req.logonType == 7) {
    uint32_t n = 0;
    std::string text;
    if (!RecvWord(fd, &n)) return false;
    if (n > 0 && !ReadBytes(fd, n, text)) return false;
    // The new password is cut at its first NUL; text without a NUL is kept whole.
    req.newPassword = text.substr(0, text.find('\0'));
  }
  return true;
}

}  // namespace

uint16_t TcpAdapter::Start(uint16_t port) {
  listener_ = peerwire::OpenLoopbackListener(port, 64, &port_);
  if (listener_ < 0) return 0;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return port_;
}

void TcpAdapter::Stop() {
  // shutdown, rather than close, wakes the blocked accept4 so that AcceptLoop returns; the
  // descriptor is closed only after the join.
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : clients_) shutdown(fd, SHUT_RDWR);
    // Workers are taken out under the lock and joined outside it, because each worker locks mu_ as
    // it ends and would otherwise block forever.
    workers.swap(workers_);
  }
  for (auto &t : workers) t.join();
}

void TcpAdapter::AcceptLoop() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // EINTR and ECONNABORTED are retried; any other error, such as the one after Stop's
      // shutdown, ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // listener shut down
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The fd is recorded under the lock before its worker starts, so Stop can shut down every open
    // connection.
    std::lock_guard<std::mutex> lock(mu_);
    clients_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TcpAdapter::Serve(int fd) {
  Context ctx;
  for (;;) {
    Request req;
    if (!RecvWord(fd, &req.command)) break;
    if (req.command == kLogonCmd) {
      if (!ReadLogon(fd, req)) break;
    } else {
      uint32_t zero1 = 0, zero2 = 0;
      if (!RecvWord(fd, &zero1) || !RecvWord(fd, &zero2)) break;
    }
    Reply reply;
    bool more = engine_.Begin(ctx, req, reply);
    // close drops the connection without a reply. silent reads until the client closes and sends
    // nothing.
    if (reply.close) break;
    if (reply.silent) {
      DrainUntilClosed(fd);
      break;
    }
    std::string out;
    PutU32(out, reply.status);
    out += Encode(reply.items);
    if (!SendAll(fd, out)) break;
    if (!more) continue;
    bool ok = true;
    for (ArgKind kind : engine_.ArgumentsOf(req.command)) {
      uint32_t v = 0;
      if (!RecvWord(fd, &v)) {
        ok = false;
        break;
      }
      if (kind == ArgKind::Int) {
        req.args.push_back(Item::MakeInt(v));
        continue;
      }
      Item item;
      item.kind = Item::Counted;
      item.value = v;
      // A length of 0, or one with the top bit set, marks the string as missing and reads no
      // bytes; the raw word stays in value.
      if (v == 0 || v > 0x7FFFFFFFu) {
        item.missing = true;
      } else if (!ReadBytes(fd, v, item.bytes)) {
        ok = false;
        break;
      }
      req.args.push_back(item);
    }
    if (!ok) break;
    engine_.Finish(ctx, req, reply);
    if (reply.close) break;
    if (reply.silent) {
      DrainUntilClosed(fd);
      break;
    }
    // The second reply has no status word and may be trickled one byte every trickleMs.
    if (reply.trickleMs > 0 ? !WriteTrickled(fd, Encode(reply.items), reply.trickleMs)
                            : !SendAll(fd, Encode(reply.items)))
      break;
  }
  // The fd leaves clients_ under the lock before it is closed, so Stop never shuts down a
  // descriptor number that a new socket may reuse.
  shutdown(fd, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(mu_);
  clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
  close(fd);
}

}  // namespace loginserver
