// Captures what WriteLogMessage writes, for the duration of one test.
#pragma once

#include <cstdio>
#include <string>

#include "common/logline.h"

class LogCapture {
 public:
  LogCapture() : file_(tmpfile()) { SetLogStream(file_); }
  ~LogCapture() {
    SetLogStream(nullptr);
    if (file_ != nullptr) fclose(file_);
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // False when no capture file could be made (nothing is captured then).
  bool Open() const { return file_ != nullptr; }

  std::string Text() {
    std::string text;
    if (file_ == nullptr) return text;
    fflush(file_);
    rewind(file_);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
    fseek(file_, 0, SEEK_END);
    return text;
  }

 private:
  FILE *file_;
};
