/*
 * Works out the service name, reads service options, then either runs one command or hands the
 * process to the service dispatcher. The service name comes from the program's path, and option
 * pairs (-name, -desc, -user, -pass) are read from argv[1] into g_service before any command word,
 * so -install sees them. With a recognized command word, RunCommand installs, removes, controls
 * the service or runs it in the console. Otherwise usage is printed and ServiceDispatcherRun calls
 * ServiceMain. The -debug console run installs stop signals whose handler calls StopServer.
 */
#include "server/front/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "common/strings.h"
#include "platform/eventlog.h"
#include "platform/servicedispatcher.h"
#include "platform/stopsignals.h"
#include "server/front/servermain.h"
#include "server/front/service.h"
#include "server/front/service_control.h"
#include "server/front/service_install.h"

namespace {

// Size of the buffer that takes the derived service name, terminator included.
constexpr unsigned kServiceNameMax = 256;

void PrintUsage(void) {
  printf(
      "\n"
      "Main commands:\n"
      "   -install <displayname>  to install the service\n"
      "   -remove [internalname]  to remove the service\n"
      "   -debug <params>         to run as a console app for debugging\n"
      "Optional parameters that may appear before '-install':\n"
      "   -name <internalname>    Set the internal name of service\n"
      "   -desc <description>     Set the service's description\n"
      "   -user <username>        Set the username for the service to run under\n"
      "   -pass <password>        Set the password for above user\n");
}

// Ctrl-C and Ctrl-Break of the console, and the stop signals.
void ConsoleCtrlHandler(int) {
  // Flushed at once so the message reaches the console before the stop begins.
  printf("Stopping %s.\n", g_service.displayName.c_str());
  fflush(stdout);
  StopServer();
}

int RunAsConsole(int argc, char **argv) {
  // Stop signals are installed only around the console run and removed once ServerMain returns,
  // whatever its result.
  InstallStopSignals(ConsoleCtrlHandler);
  int result = ServerMain(argc, argv);
  RemoveStopSignals();
  return result;
}

// Either '-' or '/' opens an option or command word.
bool IsOptionStart(const char *arg) { return arg[0] == '-' || arg[0] == '/'; }

// Runs the command word argv[0] with its arguments after it; false when
// it is no command.
bool RunCommand(int argc, char **argv, int *exitStatus) {
  // Skips the '-' or '/' and matches case-insensitively, so "/Install" and "-install" both select
  // install.
  const char *command = argv[0] + 1;
  if (strcasecmp(command, "install") == 0) {
    int next = 1;
    if (argc > 1) {
      // An empty display name keeps the current one but still uses up its argument, so the install
      // options begin after it.
      if (argv[1][0] != '\0') g_service.displayName = argv[1];
      next = 2;
    }
    printf("Display name will be '%s'\n", g_service.displayName.c_str());
    *exitStatus = InstallService(argc - next, argv + next);
  } else if (strcasecmp(command, "remove") == 0) {
    // A name given here replaces the one taken from the program path or from -name.
    if (argc > 1) g_service.serviceName = argv[1];
    *exitStatus = RemoveService();
  } else if (strcasecmp(command, "debug") == 0) {
    SetConsoleMode(true);
    g_server.serviceMode = false;
    // The command word stands in the place of the program name.
    *exitStatus = RunAsConsole(argc, argv);
  } else if (strcasecmp(command, "start") == 0) {
    *exitStatus = ControlServiceCommand(true, false);
  } else if (strcasecmp(command, "stop") == 0) {
    *exitStatus = ControlServiceCommand(false, false);
  } else if (strcasecmp(command, "check") == 0) {
    *exitStatus = ControlServiceCommand(true, true);
  } else {
    // An unknown word makes the caller fall through to the usage text and the service dispatcher.
    return false;
  }
  fflush(stdout);
  return true;
}

}  // namespace

void ServiceNameFromProgram(const char *programPath, char *name, unsigned size) {
  const char *base = strrchr(programPath, '/');
  base = base != nullptr ? base + 1 : programPath;
  SafeStringCopy(name, base, size);
  size_t n = strlen(name);
  // Example: "/opt/bin/Auth.EXE" gives "Auth". Only '/' separates directories, and a name shorter
  // than four characters is kept whole.
  if (n >= 4 && strcasecmp(name + n - 4, ".exe") == 0) name[n - 4] = '\0';
}

int ServerEntry(int argc, char **argv) {
  char name[kServiceNameMax];
  ServiceNameFromProgram(argc > 0 ? argv[0] : "", name, sizeof name);
  g_service.serviceName = name;
  int next = 1;
  // Pairs are read only while at least three arguments remain, so each pair must have something
  // after it. For "prog -name svc -install Disp", -name is taken, then the loop stops with
  // "-install Disp" left as the command.
  while (argc - next > 2 && IsOptionStart(argv[next])) {
    const char *option = argv[next] + 1;
    if (strcasecmp(option, "name") == 0) {
      g_service.serviceName = argv[next + 1];
    } else if (strcasecmp(option, "desc") == 0) {
      g_service.description = argv[next + 1];
      g_service.descriptionGiven = true;
    } else if (strcasecmp(option, "user") == 0) {
      g_service.account = argv[next + 1];
    } else if (strcasecmp(option, "pass") != 0) {
      break;
    }
    // The password is taken and dropped: it is never stored or shown, and
    // the service is started as its account without one.
    next += 2;
  }
  if (!g_service.account.empty())
    printf("Service will run as user '%s'\n", g_service.account.c_str());
  else
    printf("Service will run as LOCAL SYSTEM\n");
  printf("Service name will be '%s'\n", g_service.serviceName.c_str());
  if (g_service.descriptionGiven)
    printf("Description will be '%s'\n", g_service.description.c_str());
  fflush(stdout);

  int exitStatus = 0;
  // If no command word follows, or the word is not recognized, the process goes on to the service
  // run.
  if (next < argc && IsOptionStart(argv[next]) && RunCommand(argc - next, argv + next, &exitStatus))
    return exitStatus;

  PrintUsage();
  printf("\nStartServiceCtrlDispatcher being called.\n");
  printf("This may take several seconds.  Please wait.\n");
  fflush(stdout);
  // These run values are set before the dispatcher starts so that ServiceMain finds them.
  g_server.serviceMode = true;
  g_server.serviceName = g_service.serviceName;
  EventLogOpen(g_service.serviceName.c_str(), 1);
  int r = ServiceDispatcherRun(g_service.serviceName.c_str(), ServiceMain);
  if (r != 0) {
    errno = r;
    ReportServiceEvent("!StartServiceCtrlDispatcher failed.");
    return 1;
  }
  return 0;
}
