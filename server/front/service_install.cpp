/*
 * Installs and removes the service and keeps its registry entries: the event-log source, the
 * Settings values (port, home directory, forms-engine location), and an entry under the Ostrel
 * product key that names the service and its account. InstallService returns 1 at the first
 * failure to find the program path, open the manager, create the service or write the Ostrel
 * entry. Failures in the event source, description, settings and logon right are printed but do
 * not stop it, and only the settings and the logon right change the result to 1. RemoveService
 * stops the service, deletes it and removes the Ostrel entry, trying each part and returning 1 if
 * any failed.
 */
#include "server/front/service_install.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/errortext.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/servicemanager.h"
#include "platform/servicestatus.h"
#include "server/front/service.h"
#include "server/front/service_control.h"

namespace {

constexpr size_t kProgramPathMax = 512;
constexpr const char *kOstrelServicesKey = "Software\\Talvane Limited\\Ostrel\\Services";
constexpr const char *kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
constexpr uint32_t kEventTypesSupported = 7;  // error, warning, information

// Falls back to EIO when errno is 0, so a failed registry call never returns 0, which callers take
// as success.
int LastError(void) { return errno != 0 ? errno : EIO; }

// The program's own path: 0 or the error code.
int ProgramPath(std::string *path) {
  // The extra byte tells an over-long path from one that fits: readlink fills at most the buffer,
  // so n of 513 gives ENAMETOOLONG while 512 is accepted.
  char buffer[kProgramPathMax + 1];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) return LastError();
  if (static_cast<size_t>(n) > kProgramPathMax) return ENAMETOOLONG;
  path->assign(buffer, static_cast<size_t>(n));
  return 0;
}

// The event source under the service's name; each failure is told and the
// installation goes on.
void RegisterEventSource(const std::string &programPath) {
  std::string key = std::string(kEventLogKey) + "\\" + g_service.serviceName;
  if (!RegistryCreateKey(kHiveLocalMachine, key.c_str())) {
    printf("Could not create the registry key.\n");
    return;
  }
  const char *k = key.c_str();
  // The program file is named as both the event and the category message file.
  if (!RegistryWriteString(kHiveLocalMachine, k, "EventMessageFile", programPath.c_str()))
    printf("Could not set the event message file.\n");
  if (!RegistryWriteDword(kHiveLocalMachine, k, "TypesSupported", kEventTypesSupported))
    printf("Could not set the supported types.\n");
  if (!RegistryWriteString(kHiveLocalMachine, k, "CategoryMessageFile", programPath.c_str()))
    printf("Could not set the category message file.\n");
  if (!RegistryWriteDword(kHiveLocalMachine, k, "CategoryCount", 0))
    printf("Could not set the category count.\n");
}

std::string OstrelProductKey(void) {
  return std::string(kOstrelServicesKey) + "\\" + kProductKeyName;
}

}  // namespace

std::string ServiceSettingsKey(const char *serviceName) {
  return ServiceKeyPath(serviceName) + "\\Settings";
}

int InstallService(int argc, char **argv) {
  const char *display = g_service.displayName.c_str();
  std::string programPath;
  // Nothing is registered when the program path cannot be read.
  int r = ProgramPath(&programPath);
  if (r != 0) {
    printf("Unable to install %s - %s\n", display, ServiceErrorText(r).c_str());
    return 1;
  }
  // Failures inside are only printed; the install goes on either way.
  RegisterEventSource(programPath);
  r = ServiceManagerOpen();
  if (r != 0) {
    printf("OpenSCManager failed - %s\n", ServiceErrorText(r).c_str());
    return 1;
  }
  ServiceConfig config;
  config.displayName = g_service.displayName;
  config.imagePath = programPath;
  // The -pass password goes nowhere: becoming the account needs none here.
  config.account = g_service.account;
  r = ServiceCreate(g_service.serviceName.c_str(), config);
  if (r != 0) {
    printf("CreateService failed - %s\n", ServiceErrorText(r).c_str());
    return 1;
  }
  printf("%s installed.\n", display);
  ServiceSetDescription(g_service.serviceName.c_str(), g_service.description.c_str());
  // argv[0] onwards are read as the port, the home directory and the forms-engine location.
  int status = WriteServiceSettings(argc, argv);
  // A settings or logon-right failure sets the result to 1, but the install still writes the
  // Ostrel entry.
  if (!g_service.account.empty() &&
      GrantAccountRight(g_service.account.c_str(), "SeServiceLogonRight") != 0)
    status = 1;
  r = CreateOstrelEntry();
  if (r != 0) {
    printf("CreateOstrelEntry failed - %s\n", ServiceErrorText(r).c_str());
    return 1;
  }
  printf("Created Ostrel entry '%s\\%s'\n", kProductKeyName, g_service.serviceName.c_str());
  return status;
}

int WriteServiceSettings(int argc, char **argv) {
  std::string key = ServiceSettingsKey(g_service.serviceName.c_str());
  if (!RegistryCreateKey(kHiveLocalMachine, key.c_str())) {
    printf("Failed to open/create registry: %s\n", key.c_str());
    return 1;
  }
  // Missing arguments fall back to port "31420", the current directory as home and
  // "<home>/plendra.exe" as the engine. If getcwd fails, home stays empty and the engine becomes
  // "/plendra.exe".
  std::string port = argc > 0 ? argv[0] : "31420";
  std::string home;
  if (argc > 1) {
    home = argv[1];
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) home = cwd;
  }
  std::string engine = argc > 2 ? argv[2] : home + "/plendra.exe";
  const char *k = key.c_str();
  // Values are written in order and the first failure returns, leaving the earlier values written.
  if (!RegistryWriteString(kHiveLocalMachine, k, "Listener Port", port.c_str())) {
    printf("Failed to set/create 'Listener Port' value.\n");
    return 1;
  }
  if (!RegistryWriteString(kHiveLocalMachine, k, "Home Dir", home.c_str())) {
    printf("Failed to set/create 'Home Dir' value.\n");
    return 1;
  }
  if (!RegistryWriteString(kHiveLocalMachine, k, "Plendra Location", engine.c_str())) {
    printf("Failed to set/create 'Plendra Location' value.\n");
    return 1;
  }
  return 0;
}

int GrantAccountRight(const char *account, const char *right) {
  // The lookup and the rights calls use the local form of the account, while the messages show the
  // name as given.
  std::string name = SecurityLocalAccountName(account);
  int r = SecurityLookupAccount(name.c_str());
  if (r != 0) {
    printf("LookupAccountName() failed, error %d\n", r);
    return 1;
  }
  std::vector<std::string> rights;
  r = SecurityListAccountRights(name.c_str(), &rights);
  if (r != 0) {
    printf("LsaEnumerateAccountRights() failed, error %d\n", r);
    return 1;
  }
  // Each held right is compared by exact string match; an existing match counts as success and the
  // right is not added again.
  for (const std::string &held : rights) {
    if (held == right) {
      printf("User '%s' already has '%s'\n", account, right);
      return 0;
    }
  }
  r = SecurityAddAccountRight(name.c_str(), right);
  if (r != 0) {
    printf("LsaAddAccountRights() failed, error %d\n", r);
    return 1;
  }
  printf("Granted '%s' to '%s'\n", right, account);
  return 0;
}

int CreateOstrelEntry(void) {
  std::string key = OstrelProductKey() + "\\" + g_service.serviceName;
  // User is written only for a named account; with an empty account the key has no values.
  if (!RegistryCreateKey(kHiveLocalMachine, key.c_str())) return LastError();
  if (!g_service.account.empty() &&
      !RegistryWriteString(kHiveLocalMachine, key.c_str(), "User", g_service.account.c_str()))
    return LastError();
  return 0;
}

int RemoveOstrelEntry(void) {
  std::string product = OstrelProductKey();
  std::string key = product + "\\" + g_service.serviceName;
  // Each level is checked from the top, so a missing parent gives ENOENT rather than a failed
  // delete.
  if (!RegistryKeyExists(kHiveLocalMachine, kOstrelServicesKey) ||
      !RegistryKeyExists(kHiveLocalMachine, product.c_str()) ||
      !RegistryKeyExists(kHiveLocalMachine, key.c_str()))
    return ENOENT;
  if (!RegistryDeleteKey(kHiveLocalMachine, key.c_str())) return LastError();
  return 0;
}

int RemoveService(void) {
  const char *name = g_service.serviceName.c_str();
  const char *display = g_service.displayName.c_str();
  if (!OpenServiceForCommand(name)) return 1;
  int status = 0;
  ServiceStatus current;
  // When the manager refuses the stop, the wait is skipped and removal goes on without changing
  // the result.
  if (ServiceControl(name, kServiceControlStop, &current) == 0) {
    printf("Stopping %s.", display);
    fflush(stdout);
    ServiceWaitEnd end = WaitWhileServicePending(name, kServiceStopPending, &current);
    if (end == kServiceWaitLeftPending && current.state == kServiceStopped) {
      printf("\n%s stopped.\n", display);
    } else if (end == kServiceWaitTimedOut) {
      printf("\n%s failed to stop - %s.\n", display,
             ServiceErrorText(kErrorServiceRequestTimeout).c_str());
      status = 1;
    } else {
      printf("\n%s failed to stop.\n", display);
      status = 1;
    }
  }
  // Deletion is tried even when the stop failed or timed out.
  int r = ServiceDelete(name);
  if (r == 0) {
    printf("%s removed.\n", display);
  } else {
    printf("DeleteService failed - %s\n", ServiceErrorText(r).c_str());
    status = 1;
  }
  r = RemoveOstrelEntry();
  if (r == 0) {
    printf("Removed Ostrel entry '%s\\%s'\n", kProductKeyName, name);
  } else {
    // Formatted by EventErrorText, so the message appears without the hex code that
    // ServiceErrorText would add.
    printf("RemoveOstrelEntry failed - %s\n", EventErrorText(r).c_str());
    status = 1;
  }
  return status;
}
