#include "tests/peers/authfileserver/standin.h"

#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/peers/wire/socket_io.h"

namespace authfileserver {

namespace {

// A find's length word must be from 1 to this; anything else ends the connection.
constexpr uint32_t kMaxText = 4096;
// The offset of record 0, and the position of every new handle.
constexpr uint32_t kFirstOffset = 4;
// The answer to a seek or tell on an unknown handle, or to a seek whose mode is not 0.
constexpr uint32_t kNoAnswer = 0xFFFFFFFFu;

using peerwire::DrainUntilClosed;
using peerwire::RecvAll;
using peerwire::RecvWord;
using peerwire::SendAll;

// Sends the value as four little-endian bytes.
bool WriteWord(int fd, uint32_t value) {
  unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                        static_cast<unsigned char>(value >> 16),
                        static_cast<unsigned char>(value >> 24)};
  return SendAll(fd, b, 4);
}

// position is a byte offset into the record list: 4 + i * 4700 points at record i.
struct Handle {
  int connection;
  uint32_t position;
};

}  // namespace

// Joins the thread before the members go away; a thread still joinable when destroyed would call
// std::terminate.
Standin::~Standin() { Stop(); }

uint16_t Standin::Start(uint16_t port) {
  uint16_t bound = 0;
  int fd = peerwire::OpenLoopbackListener(port, 8, &bound);
  if (fd < 0) return 0;
  listener_ = fd;
  port_ = bound;
  stopping_ = false;
  thread_ = std::thread(&Standin::AcceptLoop, this);
  return port_;
}

void Standin::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    // shutdown wakes a thread blocked in accept or in a receive on the client, so the join below
    // returns. The listener is closed only after the join, so AcceptLoop never uses a closed
    // descriptor; the client socket is closed by AcceptLoop itself.
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (client_ >= 0) shutdown(client_, SHUT_RDWR);
  }
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

void Standin::AddRecord(const std::string &user, const std::string &image) {
  std::lock_guard<std::mutex> lock(mu_);
  // Cut or padded to exactly kEntryImageSize, so record i always lies at 4 + i * 4700.
  std::string fixed = image.substr(0, kEntryImageSize);
  fixed.resize(kEntryImageSize, '\0');
  records_.push_back({user, fixed});
}

void Standin::SetFault(uint32_t command, int occurrence, Fault fault, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  faultCommand_ = command;
  faultOccurrence_ = occurrence;
  faultTimes_ = times;
  fault_ = fault;
}

std::vector<Request> Standin::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

int Standin::Connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connections_;
}

int Standin::HandlesOpened() const {
  std::lock_guard<std::mutex> lock(mu_);
  return handles_;
}

int Standin::LockDepth() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lockDepth_;
}

// Counts every command number below 32 over all connections; higher numbers are never counted or
// faulted. With occurrence 2 and times 3, the 2nd, 3rd and 4th commands of that number get the
// fault.
Fault Standin::TakeFault(uint32_t command) {
  std::lock_guard<std::mutex> lock(mu_);
  if (command >= 32) return Fault::kNone;
  int n = ++seen_[command];
  bool hit =
      command == faultCommand_ && n >= faultOccurrence_ && n < faultOccurrence_ + faultTimes_;
  return hit ? fault_ : Fault::kNone;
}

void Standin::AcceptLoop() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // accept fails once Stop shuts the listener down, which ends the loop; only EINTR is retried.
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    int connection;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Covers a connection accepted while Stop was running.
      if (stopping_) {
        close(fd);
        return;
      }
      // Published under mu_ so that Stop can shut this connection down.
      client_ = fd;
      connection = ++connections_;
      int one = 1;
      // Sends each small reply at once instead of holding it back.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    Serve(fd, connection);
    {
      std::lock_guard<std::mutex> lock(mu_);
      client_ = -1;
    }
    close(fd);
  }
}

void Standin::Serve(int fd, int connection) {
  std::map<uint32_t, Handle> handles;
  for (;;) {
    uint32_t command = 0;
    if (!RecvWord(fd, &command)) return;
    Fault fault = TakeFault(command);
    // Returns before the request is read or recorded.
    if (fault == Fault::kCloseAfterCommand) return;
    Request request{connection, command, {}, {}};
    auto readWords = [&](int n) {
      for (int i = 0; i < n; ++i) {
        uint32_t w = 0;
        if (!RecvWord(fd, &w)) return false;
        request.words.push_back(w);
      }
      return true;
    };
    auto record = [&] {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(request);
    };
    // Whether to go on answering: the faults that end or stall the exchange
    // here, once the request is read.
    auto proceed = [&] {
      record();
      // Reads and drops whatever comes until the client closes; proceed then gives false, so
      // nothing is answered.
      if (fault == Fault::kSilent) DrainUntilClosed(fd);
      return fault != Fault::kCloseBeforeReply && fault != Fault::kSilent;
    };
    switch (command) {
      case 2: {
        // The handle number comes from the shared handles_ count, so handles stay distinct across
        // connections; its position starts at the first record.
        if (!readWords(1) || !proceed()) return;
        uint32_t handle;
        {
          std::lock_guard<std::mutex> lock(mu_);
          handle = static_cast<uint32_t>(++handles_);
        }
        handles[handle] = {connection, kFirstOffset};
        if (!WriteWord(fd, handle)) return;
        break;
      }
      case 8:
      case 9: {
        uint32_t n = 0;
        // A handle word, a length word n (length plus 1) and n bytes follow; the text is cut at
        // its first NUL.
        if (!readWords(1) || !RecvWord(fd, &n) || n == 0 || n > kMaxText) return;
        std::string text(n, '\0');
        if (!RecvAll(fd, &text[0], n)) return;
        request.text = text.substr(0, text.find('\0'));
        if (!proceed()) return;
        auto h = handles.find(request.words[0]);
        std::string found;
        if (h != handles.end()) {
          std::lock_guard<std::mutex> lock(mu_);
          // Find first (8) starts at record 0. Find next (9) starts at the handle's position, so 4
          // + 2 * 4700 gives record 2. A match at i moves the position to 4 + (i + 1) * 4700, and
          // the next find next begins after it.
          uint32_t from = command == 8 ? 0 : (h->second.position - kFirstOffset) / kEntryImageSize;
          for (uint32_t i = from; i < records_.size(); ++i) {
            if (strcasecmp(records_[i].user.c_str(), request.text.c_str()) == 0) {
              found = records_[i].image;
              h->second.position = kFirstOffset + (i + 1) * static_cast<uint32_t>(kEntryImageSize);
              break;
            }
          }
        }
        // An unknown handle or no matching record gives result 0 and no image.
        if (found.empty()) {
          if (!WriteWord(fd, 0)) return;
          break;
        }
        if (!WriteWord(fd, 1)) return;
        // These find faults act only after result 1 has been sent.
        if (fault == Fault::kCloseAfterResult) return;
        if (fault == Fault::kHalfEntry) {
          SendAll(fd, found.data(), kEntryImageSize / 2);
          return;
        }
        if (fault == Fault::kGarbageResult) {
          // Sends only 100 bytes, then holds the connection until the client closes.
          SendAll(fd, found.data(), 100);
          DrainUntilClosed(fd);
          return;
        }
        if (!SendAll(fd, found.data(), found.size())) return;
        break;
      }
      case 15: {
        if (!readWords(3) || !proceed()) return;
        auto h = handles.find(request.words[0]);
        uint32_t result = kNoAnswer;
        // Seek: the words are handle, offset and mode, and only mode 0 moves the position,
        // answering 0.
        if (h != handles.end() && request.words[2] == 0) {
          h->second.position = request.words[1];
          result = 0;
        }
        if (!WriteWord(fd, result)) return;
        break;
      }
      case 16: {
        if (!readWords(1) || !proceed()) return;
        auto h = handles.find(request.words[0]);
        // Tell: the handle's position, or kNoAnswer for an unknown handle.
        if (!WriteWord(fd, h != handles.end() ? h->second.position : kNoAnswer)) return;
        break;
      }
      case 18:
      case 19: {
        if (!proceed()) return;
        std::lock_guard<std::mutex> lock(mu_);
        // Lock and unlock carry no words and get no reply; only the depth count changes.
        lockDepth_ += command == 18 ? 1 : -1;
        break;
      }
      default: record(); return;  // an unknown command: the stream cannot be followed further
    }
  }
}

}  // namespace authfileserver
