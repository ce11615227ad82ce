// Request rate of message 1 over loopback: the server's request loop
// against a bare accept/reply/close loop, measured in the same run; and the
// cost of one ring-log line against one raw open/pwrite/close of a block.
//
//   bench_requestloop [requests]      (default 5000)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/logline.h"
#include "server/front/authinit.h"
#include "server/front/servermain.h"
#include "server/log/ringlog.h"
#include "tests/support/listener.h"
#include "tests/support/serverprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// One message-1 request as a client makes it; true when {274, 0} came back.
bool OneRequest(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
    const unsigned char request[12] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    unsigned char reply[8];
    ok = send(fd, request, sizeof request, MSG_NOSIGNAL) == sizeof request &&
         recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply && reply[0] == 274 % 256 && reply[1] == 1;
  }
  close(fd);
  return ok;
}

// A bare accept/reply/close loop on its own thread; serves exactly the
// given number of requests.
class BareLoop {
 public:
  explicit BareLoop(int requests) {
    listener_ = orvixtest::OpenAnyAddressListener(&port_);
    if (listener_ >= 0) thread_ = std::thread([this, requests] { Serve(requests); });
  }
  ~BareLoop() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  int Port() const { return listener_ >= 0 ? port_ : -1; }

 private:
  void Serve(int requests) {
    for (int i = 0; i < requests; i++) {
      int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      unsigned char request[12];
      const unsigned char reply[8] = {274 % 256, 1, 0, 0, 0, 0, 0, 0};
      if (recv(c, request, sizeof request, MSG_WAITALL) == sizeof request) send(c, reply, sizeof reply, MSG_NOSIGNAL);
      shutdown(c, SHUT_RDWR);
      close(c);
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Runs the server in this process (start-up reduced to its settings) and a
// bare loop beside it, and sends the requests alternately to one and the
// other, so that a busy machine slows both alike.
void CompareRates(const std::string &home, int requests, double *bare, double *server) {
  *bare = 0;
  *server = 0;
  int port = orvixtest::PickFreePort();
  std::string portText = std::to_string(port);
  const char *args[] = {"bench", portText.c_str(), home.c_str(), nullptr};
  SetAuthInitOverride(AuthInitSettingsOnly);
  std::thread serverThread([&] { ServerMain(3, const_cast<char **>(args)); });
  bool up = false;
  for (int i = 0; i < 500 && !up; i++) {
    up = OneRequest(port);
    if (!up) usleep(10000);
  }
  BareLoop loop(up ? requests : 0);
  double bareSeconds = 0;
  double serverSeconds = 0;
  for (int i = 0; up && i < requests; i++) {
    auto t0 = Clock::now();
    bool ok = OneRequest(loop.Port());
    auto t1 = Clock::now();
    ok = ok && OneRequest(port);
    auto t2 = Clock::now();
    if (!ok) {
      fprintf(stderr, "request %d failed\n", i);
      up = false;
      break;
    }
    bareSeconds += std::chrono::duration<double>(t1 - t0).count();
    serverSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  StopServer();
  serverThread.join();
  if (up) {
    *bare = requests / bareSeconds;
    *server = requests / serverSeconds;
  }
}

double RingLogLineMicros(const std::string &dir, int lines) {
  std::string path = dir + "/authserver.bench.log";
  SetLogPath(path.c_str());
  CreateLogFile(0, 512);
  auto start = Clock::now();
  for (int i = 0; i < lines; i++) AppendLogSlot(0, "Finished processing message, took approx 0 seconds");
  double micros = Seconds(start) * 1e6 / lines;
  SetLogPath(nullptr);
  return micros;
}

double RawBlockWriteMicros(const std::string &dir, int writes) {
  std::string path = dir + "/raw.bin";
  char block[1024] = {1};
  auto start = Clock::now();
  for (int i = 0; i < writes; i++) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (pwrite(fd, block, sizeof block, static_cast<off_t>(i % 511 + 1) * 1024) != sizeof block) return -1;
    close(fd);
  }
  return Seconds(start) * 1e6 / writes;
}

}  // namespace

int main(int argc, char **argv) {
  int requests = argc > 1 ? atoi(argv[1]) : 5000;
  if (requests < 1) requests = 5000;
  char pattern[] = "/tmp/orvixbenchXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::string dir = pattern;
  std::string home = dir + "/home/";
  mkdir(home.c_str(), 0755);
  FILE *ini = fopen((home + "quorv.ini").c_str(), "w");
  fputs("[quorv]\n", ini);
  fclose(ini);

  // The server's console and log lines would swamp the figures.
  fflush(stdout);
  int savedStdout = dup(1);
  int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  FILE *quiet = fopen("/dev/null", "w");
  SetLogStream(quiet);

  double bare = 0;
  double server = 0;
  CompareRates(home, requests, &bare, &server);
  double ringLine = RingLogLineMicros(dir, 20000);
  double rawWrite = RawBlockWriteMicros(dir, 20000);

  fflush(stdout);
  dup2(savedStdout, 1);
  SetLogStream(nullptr);
  fclose(quiet);
  close(devNull);
  close(savedStdout);

  printf("message 1 over loopback, %d requests each, sent alternately\n", requests);
  printf("  bare accept/reply/close loop: %10.0f requests/s\n", bare);
  printf("  server request loop:          %10.0f requests/s\n", server);
  printf("  ratio server/bare:            %10.2f (goal >= 0.80)\n", bare > 0 ? server / bare : 0.0);
  printf("ring log\n");
  printf("  one ring-log line:            %10.2f us\n", ringLine);
  printf("  raw open/pwrite 1024/close:   %10.2f us\n", rawWrite);
  nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
