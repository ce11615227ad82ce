// The server's run routine and the process-wide values it settles.
#pragma once

#include <cstddef>
#include <string>

constexpr int kDefaultListenerPort = 31420;
constexpr int kDefaultListenBacklog = 10;
constexpr size_t kServerPathMax = 2047;

// Process-wide values settled from the registry (service mode) and the
// command line; written during start-up, read by the request thread.
struct ServerRunValues {
  int listenerPort = kDefaultListenerPort;
  std::string bindAddress;  // accepted, not used: the listener binds every address
  int listenBacklog = kDefaultListenBacklog;
  std::string homeDir;  // empty (current directory) or ending in "/"
  std::string formsEngineLocation;
  std::string gridDataDir;  // "<home>griddata/"
  std::string logPath;      // "<home>authserver.<port>.log"
  bool upgrade = false;     // -u
  bool import = false;      // -i
  bool create = false;      // -c
  bool serviceMode = false;
  std::string serviceName;  // read in service mode only
};

extern ServerRunValues g_server;

// The program's version and build texts (without their markers).
const char *GetServerVersionText(void);
const char *GetServerBuildText(void);

// Results of ServerMain.
enum ServerMainResult {
  kServerMainDone = 0,              // normal end, -i done or -c run
  kServerMainNoListener = 1,        // no listener; or -c with AuthInit failed
  kServerMainStartFailed = 2,       // AuthInit failed in a serving run
  kServerMainImportFailed = 5,      // -i: the import failed
  kServerMainImportStartBase = 10,  // -i: AuthInit failed with r gives 10 - r
};

// Runs the server (console or service); argv[0] is not read. Gives a
// ServerMainResult.
int ServerMain(int argc, char **argv);

// Ends the serving run from any thread: clears the running flag and shuts
// the listener down so that a waiting accept returns at once. A stop is
// never taken back, even one that comes before the loop has started, so a
// process serves at most once.
void StopServer(void);

// The running flag: on just before the request loop, cleared by StopServer
// and by the stop request. Safe to use from any thread.
bool IsServerRunning(void);
void SetServerRunning(bool running);

// "port[@address]": port is the leading decimal number (0 without one);
// address is the text behind an "@" right after the number, else "".
void ParsePortAndAddress(const char *text, int *port, std::string *address);

// Settles the arguments (argv[1] onwards) into values: the switches -u, -i,
// -l, -c in that order, then port[@address], home directory, forms-engine
// location and backlog; derives the home separator, griddata folder and log
// path. In service mode the registry's settings come first.
void ReadServerArguments(int argc, char **argv, ServerRunValues *values);

// "%d/%m/%y %H:%M:%S: " on standard output, no line end.
void PrintConsoleTimeStamp(void);

// The line that follows each served request, for its elapsed seconds.
const char *FinishedLineFormat(long seconds);
