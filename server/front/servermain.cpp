#include "server/front/servermain.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/logline.h"
#include "common/strings.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/process.h"
#include "platform/servicestatus.h"
#include "server/connection/connection.h"
#include "server/front/authinit.h"
#include "server/front/dispatch.h"
#include "server/front/listener.h"
#include "server/front/service.h"
#include "server/front/wiring.h"
#include "server/log/ini_defaults.h"
#include "server/log/ringlog.h"
#include "server/store/auth_file_server.h"

ServerRunValues g_server;

namespace {

// Each text sits behind a 15-character marker so that it can be found in
// the program file.
const char kVersionString[] = "VeRsIoN_StRiNg:4.6";
const char kBuildString[] = "BuIlDnO_StRiNg:003.000";
constexpr int kMarkerLength = 15;

const char *kAppName = "QuorvServer";

// A stop comes from another thread (the stop-signal watcher or the service
// control handler) while the request loop reads the flags.
struct RunFlags {
  std::atomic<bool> serverRunning{false};
  // Set by StopServer only; unlike the running flag it is never set back,
  // so a stop that comes before the loop starts is not lost.
  std::atomic<bool> stopRequested{false};
};

RunFlags g_run;

int RunImport(void) {
  int r = AuthInit(g_server.upgrade);
  if (r < 0) {
    WriteLogMessage(0, "Error initialising ODBC system");
    return kServerMainImportStartBase - r;
  }
  return RunImportAuthFiles() == 0 ? kServerMainDone : kServerMainImportFailed;
}

int RunCreate(void) {
  if (AuthInit(g_server.upgrade) < 0) {
    WriteLogMessage(0, "Failed to init, no attempt to create auth tables");
    return kServerMainNoListener;
  }
  int r = RunCreateAuthTables();
  if (r == 0)
    WriteLogMessage(0, "Created Auth tables");
  else
    WriteLogMessage(0, "Error %d creating auth tables", r);
  return kServerMainDone;
}

void ServeRequests(OrvixConnection *listener) {
  OrvixConnection conn = {};
  conn.socket = -1;
  OrvixMsgHeader header = {0, 0};
  std::string logonUserName;
  while (IsServerRunning() && !g_run.stopRequested.load()) {
    if (!AcceptRequest(listener, &conn, &header, &logonUserName)) continue;
    int64_t t0 = ClockNow();
    DispatchRequest(&conn, conn.userId, header, logonUserName.c_str());
    // A handler that gave up without closing must not leak the socket.
    CloseConnection(&conn);
    long elapsed = static_cast<long>(ClockNow() - t0);
    WriteLogMessage(0, FinishedLineFormat(elapsed), static_cast<int>(elapsed));
  }
}

}  // namespace

const char *GetServerVersionText(void) { return kVersionString + kMarkerLength; }

const char *GetServerBuildText(void) { return kBuildString + kMarkerLength; }

bool IsServerRunning(void) { return g_run.serverRunning.load(); }

void SetServerRunning(bool running) { g_run.serverRunning.store(running); }

void StopServer(void) {
  g_run.stopRequested.store(true);
  g_run.serverRunning.store(false);
  ShutdownListener();
  // A forms-engine job in progress is given up, and none waits after this;
  // nor does an exchange with the auth file server.
  StopProcessWaits();
  InterruptTagServer();
}

const char *FinishedLineFormat(long seconds) {
  if (seconds >= 60) return "<-<- Finished processing message, took approx %d seconds";
  if (seconds >= 10) return "<< Finished processing message, took approx %d seconds";
  return "Finished processing message, took approx %d seconds";
}

void PrintConsoleTimeStamp(void) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char text[64];
  strftime(text, sizeof text, "%d/%m/%y %H:%M:%S", &local);
  printf("%s: ", text);
  fflush(stdout);
}

int ServerMain(int argc, char **argv) {
  SetOrvixAppName(kAppName);
  InstallAreaHooks();
  ReadServerArguments(argc, argv, &g_server);
  MakeSureDirectoryPathExists(g_server.gridDataDir.c_str());
  SetLogPath(g_server.logPath.c_str());
  // A log that is missing, or whose header does not fit it, is made anew.
  if (GetLogSlotCount() < 0) CreateLogFile(0, kDefaultLogSlots);
  WriteLogMessage(0, "*               QUORVANE R%s Build %s                 *",
                  GetServerVersionText(), GetServerBuildText());
  WriteLogMessage(0, "** ODBC Version **");

  if (g_server.import) return RunImport();
  if (g_server.create) return RunCreate();

  ReportServiceStatus(kServiceStartPending, 0, 30000);
  OrvixConnection *listener = CreateListener(g_server.listenerPort, g_server.listenBacklog);
  if (listener == nullptr) return kServerMainNoListener;
  if (AuthInit(g_server.upgrade) < 0) {
    CloseListener(listener);
    return kServerMainStartFailed;
  }
  if (g_server.serviceMode) {
    ReportServiceEvent("-Serving files from: %s (port %d)", g_server.homeDir.c_str(),
                       g_server.listenerPort);
    ReportServiceEvent("-Plendra location: %s", g_server.formsEngineLocation.c_str());
  } else {
    printf("Serving files from: %s (port %d)\n", g_server.homeDir.c_str(), g_server.listenerPort);
    printf("Plendra location: %s\n", g_server.formsEngineLocation.c_str());
  }
  PrintConsoleTimeStamp();
  printf("\nListening for authorise client requests...\n");
  fflush(stdout);
  ReportServiceStatus(kServiceRunning, 0, 3000);

  SetServerRunning(true);
  ServeRequests(listener);

  AuthShutdown(listener);
  errno = 0;
  if (g_server.serviceMode) ReportServiceEvent("=QuorvServer service stopped");
  return kServerMainDone;
}
