// Settling the server's arguments.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "server/front/servermain.h"

namespace {

// Registry port text is cut to this many characters before parsing, so anything past the hundredth
// character is ignored.
constexpr size_t kRegistryPortMax = 100;

// Registry values are read before the command line, so any positional argument given later
// overrides them; a value that cannot be read leaves its field as it was.
void ReadRegistrySettings(ServerRunValues *values) {
  std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + values->serviceName + "\\Settings";
  std::string text;
  if (RegistryReadString(kHiveLocalMachine, key.c_str(), "Listener Port", &text)) {
    if (text.size() > kRegistryPortMax) text.resize(kRegistryPortMax);
    ParsePortAndAddress(text.c_str(), &values->listenerPort, &values->bindAddress);
  }
  if (RegistryReadString(kHiveLocalMachine, key.c_str(), "Home Dir", &text)) values->homeDir = text;
  if (RegistryReadString(kHiveLocalMachine, key.c_str(), "Plendra Location", &text))
    values->formsEngineLocation = text;
}

// Advances *next only on an exact match. With "-c -u", for example, -c is taken and "-u" is then
// read as the port, which gives port 0.
bool TakeSwitch(int argc, char **argv, int *next, const char *name) {
  if (*next < argc && strcmp(argv[*next], name) == 0) {
    (*next)++;
    return true;
  }
  return false;
}

}  // namespace

// Stops at the first non-digit: "8080@host" gives 8080 and "host", while "8080x@host" gives 8080
// and an empty address, because the "@" does not follow the digits directly.
void ParsePortAndAddress(const char *text, int *port, std::string *address) {
  long value = 0;
  const char *p = text;
  // Saturates instead of overflowing; such a port is refused by the listener.
  for (; *p >= '0' && *p <= '9'; p++)
    value = value < INT_MAX / 10 ? value * 10 + (*p - '0') : INT_MAX;
  *port = static_cast<int>(value);
  address->clear();
  if (*p == '@') *address = p + 1;
}

void ReadServerArguments(int argc, char **argv, ServerRunValues *values) {
  if (values->serviceMode) ReadRegistrySettings(values);
  int next = 1;
  // Each switch is tried once, in this order.
  values->upgrade = TakeSwitch(argc, argv, &next, "-u");
  values->import = TakeSwitch(argc, argv, &next, "-i");
  TakeSwitch(argc, argv, &next, "-l");
  values->create = TakeSwitch(argc, argv, &next, "-c");
  if (next < argc) ParsePortAndAddress(argv[next++], &values->listenerPort, &values->bindAddress);
  if (next < argc) values->homeDir = argv[next++];
  // The home directory is truncated before the separator is added, so the result can reach
  // kServerPathMax + 1 characters.
  if (values->homeDir.size() > kServerPathMax) values->homeDir.resize(kServerPathMax);
  // An empty home stays empty, so the griddata folder and the log path become relative to the
  // current directory.
  if (!values->homeDir.empty() && values->homeDir.back() != '/') values->homeDir += '/';
  values->gridDataDir = values->homeDir + "griddata/";
  // Uses the port as finally settled; for example, home "/srv/" and port 31420 give
  // "/srv/authserver.31420.log".
  values->logPath = values->homeDir + "authserver." + std::to_string(values->listenerPort) + ".log";
  if (next < argc) {
    values->formsEngineLocation = argv[next++];
    if (values->formsEngineLocation.size() > kServerPathMax)
      values->formsEngineLocation.resize(kServerPathMax);
  }
  // atoi gives 0 for non-numeric text, and no range is checked here.
  if (next < argc) values->listenBacklog = atoi(argv[next++]);
}
