// The HTTP stand-in as a child process on loopback, for the tests of the
// client library, and a watchdog that ends a test whose peer or library
// hangs, at once and with a message, instead of leaving it to CTest.
#pragma once

#include <string>

#include <sys/types.h>

struct StandinProcess {
  pid_t pid = -1;
  int port = 0;
  std::string dir;  // fresh folder: script.txt, requests.jsonl, records.txt
};

// Writes the script into a fresh folder and starts the stand-in there.
// Gives "" on success, else what went wrong (the stand-in is stopped).
std::string StartHttpStandin(const std::string &script, StandinProcess *standin);
// Stops the stand-in and removes its folder.
void StopHttpStandin(StandinProcess *standin);

// After the given seconds the test process writes "what" and the reason to
// standard error, kills the stand-in (when one is given) and exits 1.
// Calling it again re-arms it; 0 seconds disarms it.
void ArmWatchdog(unsigned seconds, const char *what, pid_t standin = -1);
