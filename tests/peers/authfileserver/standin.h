// Auth file server stand-in: serves a scripted auth file over TCP on
// 127.0.0.1, speaking the auth file server's protocol as the server's
// client uses it. Written from the protocol description alone; it shares
// no code with the product.
//
// Protocol: u32 little-endian words; a text is a word n (length + 1) and n
// bytes ending in a NUL. The client sends a command word and its words:
//   2  file mode                      -> handle (a new one each time)
//   8  handle, text user              -> result; 1 is followed by a
//   9  handle, text user              ->   4700-byte entry image
//   15 handle, offset, mode           -> result (0)
//   16 handle                         -> position
//   18 (lock) / 19 (unlock)           -> nothing
//
// The "file" is the list of records added, at offsets 4 + i * 4700. A work
// list walk keeps its place in the handle's position: find first searches
// from the start, find next from the position, and each found record moves
// the position past it. A handle belongs to the connection that opened it.
//
// Connections are served one at a time, in the order they come. Faults
// make the stand-in misbehave at a chosen command (counted over all
// connections), so that tests see what the client does then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace authfileserver {

constexpr size_t kEntryImageSize = 4700;

// One command as received.
struct Request {
  int connection;  // 1 for the first connection accepted
  uint32_t command;
  std::vector<uint32_t> words;  // the words after the command (not the text)
  std::string text;             // a find's user name, without its NUL
};

enum class Fault {
  kNone,
  kCloseAfterCommand,  // close as soon as the command word is read
  kCloseBeforeReply,   // read the whole request, then close
  kCloseAfterResult,   // (find) send result 1, then close
  kHalfEntry,          // (find) send result 1 and half the entry, then close
  kSilent,             // read the request, never answer, hold the connection
  kGarbageResult,      // (find) send result 1 and an entry of only 100 bytes, then wait
};

class Standin {
 public:
  Standin() = default;
  ~Standin();
  Standin(const Standin &) = delete;
  Standin &operator=(const Standin &) = delete;

  // Listens on 127.0.0.1 (port 0: the system chooses): the port, or 0.
  uint16_t Start(uint16_t port = 0);
  // Closes the listener and the connection being served; waits for both.
  void Stop();
  uint16_t Port() const { return port_; }

  // Appends a record to the file: an entry image (cut or padded to 4700
  // bytes) in the work list of user (compared without regard to case).
  void AddRecord(const std::string &user, const std::string &image);
  // Misbehaves at the n-th (1-based) command of that number, and at the
  // times - 1 commands of that number after it.
  void SetFault(uint32_t command, int occurrence, Fault fault, int times = 1);

  std::vector<Request> Requests() const;
  int Connections() const;
  int HandlesOpened() const;
  // Lock commands minus unlock commands.
  int LockDepth() const;

 private:
  struct Record {
    std::string user;
    std::string image;
  };
  void AcceptLoop();
  void Serve(int fd, int connection);
  Fault TakeFault(uint32_t command);

  mutable std::mutex mu_;
  std::vector<Record> records_;
  std::vector<Request> requests_;
  uint32_t faultCommand_ = 0;
  int faultOccurrence_ = 0;
  int faultTimes_ = 0;
  Fault fault_ = Fault::kNone;
  int seen_[32] = {0};
  int connections_ = 0;
  int handles_ = 0;
  int lockDepth_ = 0;
  int listener_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace authfileserver
