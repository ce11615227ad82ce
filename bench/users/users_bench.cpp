// bench_users: prints
//   1. the time and peak memory of loading the user list from the
//      login-server stand-in with 10,000 and 20,000 users, and the ratio of
//      the two times (near 2 when nothing in fetching, parsing or loading is
//      quadratic). The server keeps at most 1000 users; the whole list is
//      still fetched and parsed. ParseXML alone is timed too.
//   2. logon-request-logoff cycles per second against the real server with
//      the stand-in, next to the rate of connection-level message 1 in the
//      same run.
// Loopback only; every loop is bounded in count and time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/logline.h"
#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/users/users.h"
#include "server/users/xml_tree.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/peers/loginserver/tcp_adapter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time from a to b in seconds; points 1500 ms apart give 1.5.
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Sent from child to parent as raw bytes, which works since both are the same program after fork;
// loadSeconds is -1 when that exchange fails.
struct LoadFigures {
  double loadSeconds = 0;
  double parseSeconds = 0;
  long peakKiB = 0;
  int loaded = 0;
};

// Adds n distinct users. For i = 123: user123, password hash 0x107B, uid 124 (never 0), Company23,
// Level 3, Administrator 0, PCO 124; only multiples of 100 are administrators.
void FillEngine(loginserver::Engine &engine, int n) {
  for (int i = 0; i < n; ++i) {
    loginserver::User u;
    u.name = "user" + std::to_string(i);
    u.passwordHash = 0x1000u + uint32_t(i);
    u.forename = "Fore" + std::to_string(i);
    u.surname = "Surname";
    u.email = u.name + "@example.invalid";
    u.uid = uint32_t(i + 1);
    auto &q = u.appValues["Live"];
    q["CompanyName"] = "Company" + std::to_string(i % 50);
    q["Level"] = std::to_string(i % 4);
    q["Administrator"] = i % 100 == 0 ? "1" : "0";
    q["MailTime"] = "1";
    q["PCO"] = std::to_string(i + 1);
    engine.AddUser(u);
  }
}

// Runs in a child process so that each size has its own peak memory.
LoadFigures MeasureLoad(int n) {
  // The child is forked before the stand-in's table is built, so that its
  // peak memory is the server side's own.
  int go[2], back[2];
  if (pipe(go) != 0 || pipe(back) != 0) exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    // Each side closes the pipe ends it does not use, so a read gets end of file rather than
    // blocking if the other process dies.
    close(go[1]);
    close(back[0]);
    uint16_t port = 0;
    // Blocks until the parent has built the table and is listening.
    if (read(go[0], &port, sizeof port) != ssize_t(sizeof port)) _exit(1);
    SetLogStream(fopen("/dev/null", "w"));
    LoadFigures f;
    std::string portText = std::to_string(port);
    SetKeyvornClientID(kServerClientID);
    SetUsersOptions(UsersOptions());
    // A failed connect or logon ends the child with status 2; the parent then gets a short read
    // and sets loadSeconds to -1.
    if (ConnectToKeyvornServer("127.0.0.1", portText.c_str()) == -1 ||
        OrvixInternalLogon(AnonymousMarker, AnonymousMarker) != 0)
      _exit(2);
    // Best of three runs of each: the machine is shared.
    f.loadSeconds = f.parseSeconds = 1e9;
    for (int run = 0; run < 3; ++run) {
      auto t0 = Clock::now();
      LoadUsers();
      auto t1 = Clock::now();
      if (Seconds(t0, t1) < f.loadSeconds) f.loadSeconds = Seconds(t0, t1);
    }
    // The count the load kept, printed as kept; it can be below n.
    f.loaded = GetUserCount();
    uint32_t error = 0;
    // Fetched once and parsed three times, so the parse figure leaves out the transfer.
    char *text = OrvixGetAppUsersXML("Live", "Quorvane", &error);
    for (int run = 0; run < 3; ++run) {
      int perr = 0;
      auto t2 = Clock::now();
      XMLNode *root = ParseXML(text, &perr);
      auto t3 = Clock::now();
      FreeXMLNode(root);
      if (Seconds(t2, t3) < f.parseSeconds) f.parseSeconds = Seconds(t2, t3);
    }
    free(text);
    rusage ru{};
    // ru_maxrss is this child's peak resident size, in KiB on Linux.
    getrusage(RUSAGE_SELF, &ru);
    f.peakKiB = ru.ru_maxrss;
    // _exit skips exit handlers and stdio flushing, so buffers inherited from the parent are not
    // written twice.
    if (write(back[1], &f, sizeof f) != ssize_t(sizeof f)) _exit(3);
    _exit(0);
  }
  close(go[0]);
  close(back[1]);
  loginserver::Engine engine;
  FillEngine(engine, n);
  loginserver::TcpAdapter tcp(engine);
  // Port 0 lets the system choose; the chosen port goes to the child through go.
  uint16_t port = tcp.Start(0);
  LoadFigures f;
  if (write(go[1], &port, sizeof port) != ssize_t(sizeof port) ||
      read(back[0], &f, sizeof f) != ssize_t(sizeof f))
    f.loadSeconds = -1;
  close(go[1]);
  close(back[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  tcp.Stop();
  return f;
}

// ---- client side of the server's framing ----

int Dial(int port) {
  // The 5 s receive timeout bounds every recv in Exchange, and TCP_NODELAY sends small requests at
  // once; -1 when connect fails.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void PutU32(std::string &s, uint32_t v) {
  // Low byte first: 6003 (0x1773) becomes 0x73, 0x17, 0x00, 0x00.
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Sends the request and reads everything until the server closes.
std::string Exchange(int port, const std::string &request) {
  // A fresh connection per exchange; the result is empty when connect or send fails or nothing
  // comes back.
  int fd = Dial(port);
  if (fd < 0) return "";
  std::string out;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buf[256];
    ssize_t r;
    while ((r = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, size_t(r));
  }
  close(fd);
  return out;
}

// Inverse of PutU32 at offset at; 0 when fewer than four bytes are there.
uint32_t GetU32(const std::string &s, size_t at) {
  if (s.size() < at + 4) return 0;
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// Binds port 0 on loopback, reads back the port the system assigned and releases it for the
// server.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Starts the login-server peer with the demo users, points a quorv.ini in a fresh temporary
// directory at it, runs the server binary on a free port, times two bounded loops and removes the
// directory.
void Cycles() {
  loginserver::Engine engine;
  for (const auto &u : loginserver::DemoUsers()) engine.AddUser(u);
  loginserver::TcpAdapter tcp(engine);
  uint16_t standin = tcp.Start(0);
  char tmpl[] = "/tmp/bench_users.XXXXXX";
  if (standin == 0 || mkdtemp(tmpl) == nullptr) return;
  std::string home = std::string(tmpl) + "/";
  FILE *ini = fopen((home + "quorv.ini").c_str(), "w");
  if (!ini) return;
  fprintf(ini,
          "[quorv]\nKeyvornServerName=127.0.0.1\nKeyvornServerPort=%u\n"
          "ODBCConnectionName=Driver=SQLite3;Database=%sauth.db\n",
          standin, home.c_str());
  fclose(ini);
  int port = FreePort();
  pid_t pid = fork();
  if (pid == 0) {
    // Server output goes to /dev/null and its registry root into the temporary directory.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("ORVIX_REGISTRY_ROOT", (home + "registry").c_str(), 1);
    std::string p = std::to_string(port);
    execl(ORVIX_SERVER_BIN, ORVIX_SERVER_BIN, "-debug", p.c_str(), home.c_str(), (char *)nullptr);
    _exit(127);
  }
  int fd = -1;
  // Up to 200 tries 50 ms apart, about 10 s in all, until the server accepts.
  for (int i = 0; i < 200 && (fd = Dial(port)) < 0; ++i) usleep(50000);
  if (fd < 0) {
    printf("server did not start\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  close(fd);

  // Words 0, 1, 0; a good reply is exactly 8 bytes, and anything else ends the loop.
  std::string msg1;
  PutU32(msg1, 0);
  PutU32(msg1, 1);
  PutU32(msg1, 0);
  const int kMax = 20000;
  const double kBudget = 3.0;
  int n1 = 0;
  auto t0 = Clock::now();
  // Both loops stop at 20000 passes or 3 s; the rates divide by the time measured, not by the
  // budget.
  while (n1 < kMax && Seconds(t0, Clock::now()) < kBudget) {
    if (Exchange(port, msg1).size() != 8) break;
    ++n1;
  }
  double s1 = Seconds(t0, Clock::now());

  int cycles = 0, failures = 0;
  auto t1 = Clock::now();
  while (cycles < kMax && Seconds(t1, Clock::now()) < kBudget) {
    // 0, command 6003, then name and password each as a u32 length and its bytes: 5 for alice, 8
    // for alice123.
    std::string logon;
    PutU32(logon, 0);
    PutU32(logon, 6003);
    PutU32(logon, 5);
    logon += "alice";
    PutU32(logon, 8);
    logon += "alice123";
    std::string r = Exchange(port, logon);
    uint32_t id = GetU32(r, 8);
    // A good reply is 12 bytes, first word 0, nonzero id third; the first failure ends the loop,
    // so failures is 0 or 1.
    if (r.size() != 12 || GetU32(r, 0) != 0 || id == 0) {
      ++failures;
      break;
    }
    std::string req;
    // The id from logon leads the request, whose reply must be exactly 16 bytes.
    PutU32(req, id);
    PutU32(req, 8003);
    PutU32(req, 0);
    if (Exchange(port, req).size() != 16) {
      ++failures;
      break;
    }
    std::string off;
    PutU32(off, 0);
    // Logoff carries the id third and passes when the reply's second word is 0.
    PutU32(off, 6004);
    PutU32(off, id);
    if (GetU32(Exchange(port, off), 4) != 0) {
      ++failures;
      break;
    }
    ++cycles;
  }
  double s2 = Seconds(t1, Clock::now());
  // The server is stopped and reaped before the peer it talks to.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  tcp.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(tmpl, ignored);
  printf("message 1:                      %8.0f requests/s (%d in %.2f s)\n", n1 / s1, n1, s1);
  printf("logon-request-logoff:           %8.0f cycles/s   (%d in %.2f s, %d failed)\n",
         cycles / s2, cycles, s2, failures);
  printf(
      "  one cycle = 3 client connections and 3 login-server exchanges"
      " (user refresh, logon type 6, logoff)\n");
}

}  // namespace

int main() {
  // A write to a closed pipe or socket then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  printf("== user list load from the login-server stand-in\n");
  LoadFigures a = MeasureLoad(10000);
  LoadFigures b = MeasureLoad(20000);
  printf("10000 users: load %.3f s (parse alone %.3f s, best of 3), peak memory %ld KiB, %d kept\n",
         a.loadSeconds, a.parseSeconds, a.peakKiB, a.loaded);
  printf("20000 users: load %.3f s (parse alone %.3f s, best of 3), peak memory %ld KiB, %d kept\n",
         b.loadSeconds, b.parseSeconds, b.peakKiB, b.loaded);
  // Only the 10000 figures are checked: a failed first run (-1) or a zero time skips the ratio
  // line.
  if (a.loadSeconds > 0 && a.parseSeconds > 0)
    printf("ratio 20000/10000: load %.2f, parse %.2f (near 2 = linear)\n",
           b.loadSeconds / a.loadSeconds, b.parseSeconds / a.parseSeconds);
  printf("== logon cycles against the server\n");
  Cycles();
  return 0;
}
