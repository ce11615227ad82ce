// Runs the HTTP stand-in on loopback in a fresh folder, points the registry
// at it and loads libZentrel.so with dlopen, as a client program does.
// Each test case runs in its own process (ctest runs one case per process),
// since the library keeps its session for the whole process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/support/standin_process.h"
#include "tests/support/zentrel_api_list.h"

// Every export, resolved with dlsym by the name the API gives it.
struct ZentrelApi {
#define ZENTREL_MEMBER(name) decltype(&::name) name = nullptr;
  ZENTREL_API_LIST(ZENTREL_MEMBER)
#undef ZENTREL_MEMBER
};

class ZentrelTest : public ::testing::Test {
 public:
  // The request bodies of one command, in order.
  std::vector<std::string> RequestsOf(uint32_t command) const;

 protected:
  void TearDown() override;
  // A test that runs longer than this fails at once with a message.
  static constexpr unsigned kWatchdogSeconds = 20;
  // Writes the script, starts the stand-in, sets the registry, loads the
  // library and resolves every export into api; arms the watchdog.
  void Start(const std::string &script);
  // StartIF, OrvixSetClientID(clientId) when non-zero, ConnectToKeyvornServer.
  void Connect(uint32_t clientId = 7);
  std::vector<std::string> RequestLines() const;  // request bodies
  std::vector<std::string> RecordLines() const;   // decoded requests
  // Start with the script, Connect(7) and log on as alice with "secret"
  // (the script names her).
  void LogOnAsAlice(const std::string &script);
  void WriteRegistryValue(const std::string &name, const std::string &value);

  ZentrelApi api;
  std::string dir;
  int port = 0;

 private:
  StandinProcess standin_;
  void *lib_ = nullptr;
};

// Hex text (blanks allowed) to bytes.
std::string HexBytes(const std::string &hex);
// The hex text without its blanks, as a script's b: and x: items take it.
std::string NoBlanks(const std::string &hex);
