// Request rate of message 1 over loopback: the server's request loop
// against a bare accept/reply/close loop, measured in the same run; and the
// cost of one ring-log line against one raw open/pwrite/close of a block and
// against the two writes (slot and header) every line needs.
//
//   bench_requestloop [requests]      (default 5000)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "bench/common/bench_timing.h"
#include "common/logline.h"
#include "server/front/authinit.h"
#include "server/front/servermain.h"
#include "server/log/ringlog.h"
#include "tests/support/listener.h"
#include "tests/support/serverprocess.h"

namespace {

constexpr int kRounds = 9;
constexpr int kBenchCpu = 1;

using orvixbench::Clock;
using orvixbench::Seconds;

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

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
         recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply && reply[0] == 274 % 256 &&
         reply[1] == 1;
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
  pthread_t NativeHandle() { return thread_.native_handle(); }
  // CPU time the serving thread used, once it has served all requests.
  double CpuSeconds() {
    if (thread_.joinable()) thread_.join();
    return cpuSeconds_;
  }

 private:
  void Serve(int requests) {
    timespec t0 = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    for (int i = 0; i < requests; i++) {
      int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      unsigned char request[12];
      const unsigned char reply[8] = {274 % 256, 1, 0, 0, 0, 0, 0, 0};
      if (recv(c, request, sizeof request, MSG_WAITALL) == sizeof request)
        send(c, reply, sizeof reply, MSG_NOSIGNAL);
      shutdown(c, SHUT_RDWR);
      close(c);
    }
    timespec t1 = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    cpuSeconds_ = static_cast<double>(t1.tv_sec - t0.tv_sec) +
                  static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
  }
  int listener_ = -1;
  int port_ = 0;
  double cpuSeconds_ = 0;
  std::thread thread_;
};

// Pins a thread to one CPU (when the machine has it). The client and both
// serving threads share one CPU: where the scheduler puts three threads that
// wake each other swings the rates by a factor of three from run to run on a
// virtual machine, while on one CPU both loops pay the same for it.
void PinToCpu(pthread_t thread, int cpu) {
  if (cpu >= static_cast<int>(std::thread::hardware_concurrency())) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(thread, sizeof set, &set);
}

// CPU time a thread has used so far, in seconds.
double ThreadCpuSeconds(pthread_t thread) {
  clockid_t clock;
  timespec ts = {};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct RateFigures {
  double bareRate = 0;  // requests/s over the whole run
  double serverRate = 0;
  double medianRoundRatio = 0;  // server/bare, median over the rounds
  double bareCpuMicros = 0;     // CPU time of the serving thread per request
  double serverCpuMicros = 0;
};

// Runs the server in this process (start-up reduced to its settings) and a
// bare loop beside it, and sends the requests alternately to one and the
// other, so that a busy machine slows both alike. Wall-clock rates on a
// shared machine swing from run to run (scheduling of the three threads),
// so the run is cut into rounds and the median round ratio is given too,
// with the CPU time each serving thread spent per request.
void CompareRates(const std::string &home, int requests, int rounds, RateFigures *figures) {
  *figures = RateFigures();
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
  int perRound = requests / rounds > 0 ? requests / rounds : 1;
  int total = up ? perRound * rounds : 0;
  BareLoop loop(total);
  double bareSeconds = 0;
  double serverSeconds = 0;
  std::vector<double> ratios;
  PinToCpu(pthread_self(), kBenchCpu);
  PinToCpu(serverThread.native_handle(), kBenchCpu);
  PinToCpu(loop.NativeHandle(), kBenchCpu);
  double serverCpu0 = up ? ThreadCpuSeconds(serverThread.native_handle()) : 0;
  double serverCpu1 = serverCpu0;
  for (int r = 0; up && r < rounds; r++) {
    double roundBare = 0;
    double roundServer = 0;
    for (int i = 0; i < perRound; i++) {
      auto t0 = Clock::now();
      bool ok = OneRequest(loop.Port());
      auto t1 = Clock::now();
      ok = ok && OneRequest(port);
      auto t2 = Clock::now();
      if (!ok) {
        fprintf(stderr, "request %d of round %d failed\n", i, r);
        up = false;
        break;
      }
      roundBare += std::chrono::duration<double>(t1 - t0).count();
      roundServer += std::chrono::duration<double>(t2 - t1).count();
    }
    if (!up) break;
    bareSeconds += roundBare;
    serverSeconds += roundServer;
    ratios.push_back(roundBare / roundServer);
    if (r == rounds - 1) {
      serverCpu1 = ThreadCpuSeconds(serverThread.native_handle());
    }
  }
  StopServer();
  serverThread.join();
  if (up) {
    figures->bareRate = total / bareSeconds;
    figures->serverRate = total / serverSeconds;
    figures->medianRoundRatio = orvixbench::Median(ratios);
    figures->bareCpuMicros = loop.CpuSeconds() * 1e6 / total;
    figures->serverCpuMicros = (serverCpu1 - serverCpu0) * 1e6 / total;
  }
}

double RingLogLineMicros(const std::string &dir, int lines) {
  std::string path = dir + "/authserver.bench.log";
  SetLogPath(path.c_str());
  CreateLogFile(0, 512);
  auto start = Clock::now();
  for (int i = 0; i < lines; i++)
    AppendLogSlot(0, "Finished processing message, took approx 0 seconds");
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
    if (pwrite(fd, block, sizeof block, static_cast<off_t>(i % 511 + 1) * 1024) != sizeof block)
      return -1;
    close(fd);
  }
  return Seconds(start) * 1e6 / writes;
}

// The floor of a line that keeps its promises: a slot and the header, two
// 1024-byte writes to a file held open.
double TwoHeldWritesMicros(const std::string &dir, int writes) {
  std::string path = dir + "/held.bin";
  char block[1024] = {1};
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  auto start = Clock::now();
  for (int i = 0; i < writes; i++) {
    if (pwrite(fd, block, sizeof block, static_cast<off_t>(i % 511 + 1) * 1024) != sizeof block ||
        pwrite(fd, block, sizeof block, 0) != sizeof block) {
      close(fd);
      return -1;
    }
  }
  double micros = Seconds(start) * 1e6 / writes;
  close(fd);
  return micros;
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

  RateFigures rates;
  CompareRates(home, requests, kRounds, &rates);
  double ringLine = RingLogLineMicros(dir, 20000);
  double rawWrite = RawBlockWriteMicros(dir, 20000);
  double heldWrites = TwoHeldWritesMicros(dir, 20000);

  fflush(stdout);
  dup2(savedStdout, 1);
  SetLogStream(nullptr);
  fclose(quiet);
  close(devNull);
  close(savedStdout);

  printf(
      "message 1 over loopback, %d requests each in %d rounds, sent alternately, all on CPU %d\n",
      requests, kRounds, kBenchCpu);
  printf("  bare accept/reply/close loop: %10.0f requests/s  %6.1f us CPU/request\n",
         rates.bareRate, rates.bareCpuMicros);
  printf("  server request loop:          %10.0f requests/s  %6.1f us CPU/request\n",
         rates.serverRate, rates.serverCpuMicros);
  printf("  ratio server/bare:            %10.2f (goal >= 0.90)\n",
         rates.bareRate > 0 ? rates.serverRate / rates.bareRate : 0.0);
  printf("  median ratio of the rounds:   %10.2f\n", rates.medianRoundRatio);
  printf("ring log\n");
  printf("  one ring-log line:            %10.2f us\n", ringLine);
  printf("  raw open/pwrite 1024/close:   %10.2f us\n", rawWrite);
  printf("  two pwrites 1024, file open:  %10.2f us (slot and header: the floor of a line)\n",
         heldWrites);
  nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
