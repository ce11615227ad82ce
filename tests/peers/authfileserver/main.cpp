// The auth file server stand-in as a program:
//   authfileserver-standin [--port N] [--script FILE]
// The script holds one record per line: a user name, a tab, a reference;
// each becomes an entry image holding that reference in that user's work
// list. Prints "port N" once it listens; runs until killed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <signal.h>
#include <unistd.h>

#include "tests/peers/authfileserver/standin.h"

int main(int argc, char **argv) {
  int port = 0;
  const char *script = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      script = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--script FILE]\n", argv[0]);
      return 2;
    }
  }
  authfileserver::Standin standin;
  if (script != nullptr) {
    std::ifstream in(script);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", script);
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      // An entry image: the reference at offset 40, 31 characters at most.
      std::string image(authfileserver::kEntryImageSize, '\0');
      std::string reference = line.substr(tab + 1, 31);
      image.replace(40, reference.size(), reference);
      standin.AddRecord(line.substr(0, tab), image);
    }
  }
  uint16_t bound = standin.Start(static_cast<uint16_t>(port));
  if (bound == 0) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::printf("port %u\n", bound);
  std::fflush(stdout);
  for (;;) pause();
}
