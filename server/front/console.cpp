#include "server/front/console.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "common/strings.h"
#include "platform/stopsignals.h"
#include "server/front/servermain.h"
#include "server/front/service.h"

namespace {

constexpr unsigned kServiceNameMax = 256;

std::string serviceName;
std::string displayName = "Quorv Server";
std::string description;
std::string account;
std::string password;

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

void ConsoleStop(int) {
  printf("Stopping %s.\n", displayName.c_str());
  fflush(stdout);
  StopServer();
}

int RunAsConsole(int argc, char **argv) {
  InstallStopSignals(ConsoleStop);
  int result = ServerMain(argc, argv);
  RemoveStopSignals();
  return result;
}

bool IsOptionStart(const char *arg) { return arg[0] == '-' || arg[0] == '/'; }

}  // namespace

void ServiceNameFromProgram(const char *programPath, char *name, unsigned size) {
  const char *base = strrchr(programPath, '/');
  base = base != nullptr ? base + 1 : programPath;
  SafeStringCopy(name, base, size);
  size_t n = strlen(name);
  if (n >= 4 && strcasecmp(name + n - 4, ".exe") == 0) name[n - 4] = '\0';
}

int ServerEntry(int argc, char **argv) {
  char name[kServiceNameMax];
  ServiceNameFromProgram(argc > 0 ? argv[0] : "", name, sizeof name);
  serviceName = name;
  int next = 1;
  while (argc - next > 2 && IsOptionStart(argv[next])) {
    const char *option = argv[next] + 1;
    std::string *target = nullptr;
    if (strcasecmp(option, "name") == 0) target = &serviceName;
    if (strcasecmp(option, "desc") == 0) target = &description;
    if (strcasecmp(option, "user") == 0) target = &account;
    if (strcasecmp(option, "pass") == 0) target = &password;
    if (target == nullptr) break;
    *target = argv[next + 1];
    next += 2;
  }
  if (!account.empty())
    printf("Service will run as user '%s'\n", account.c_str());
  else
    printf("Service will run as LOCAL SYSTEM\n");
  printf("Service name will be '%s'\n", serviceName.c_str());
  if (!description.empty()) printf("Description will be '%s'\n", description.c_str());
  fflush(stdout);

  if (next < argc && IsOptionStart(argv[next])) {
    const char *command = argv[next] + 1;
    if (strcasecmp(command, "debug") == 0) {
      SetConsoleMode(true);
      g_server.serviceMode = false;
      // The command word stands in the place of the program name.
      return RunAsConsole(argc - next, argv + next);
    }
  }
  // The service commands and the service dispatcher belong to the service
  // shell; without it the program can only be run with -debug.
  PrintUsage();
  printf("\nStartServiceCtrlDispatcher being called.\n");
  printf("This may take several seconds.  Please wait.\n");
  fflush(stdout);
  SetConsoleMode(true);  // no event source without the service shell
  ReportServiceEvent("!StartServiceCtrlDispatcher failed.");
  return 1;
}
