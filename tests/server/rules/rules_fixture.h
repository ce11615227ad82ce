// Rules tests: a fresh home folder, an empty route list and time stamp, the
// log captured; and helpers that write byte images at offsets typed from
// the file layout (never produced by the code under test).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/model/route_list.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "tests/support/log_capture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

using Bytes = std::vector<unsigned char>;

// A record image of a fixed size, zero-filled, with fields put at offsets.
struct Image {
  explicit Image(size_t size) : bytes(size, 0) {}
  Image &Text(size_t offset, const std::string &text) {
    std::memcpy(bytes.data() + offset, text.data(), text.size());
    return *this;
  }
  Image &Word(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    return *this;
  }
  Bytes bytes;
};

inline void Append(Bytes &out, const Bytes &more) {
  out.insert(out.end(), more.begin(), more.end());
}
inline void AppendWord(Bytes &out, uint32_t value) { Append(out, Image(4).Word(0, value).bytes); }
// A text as the compressed file holds it: its characters and a NUL.
inline void AppendText(Bytes &out, const std::string &text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// The rules file's header: version 3 and the route count.
inline Bytes RulesHeader(uint32_t routes) {
  Bytes b;
  AppendWord(b, 3);
  AppendWord(b, routes);
  return b;
}

inline Bytes ReadBytes(const std::string &path) {
  std::string text = orvixtest::ReadWholeFile(path);
  return Bytes(text.begin(), text.end());
}
inline void WriteBytes(const std::string &path, const Bytes &bytes) {
  orvixtest::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = orvixtest::MakeTempDir("rules") + "/";
    RulesOptions options;
    options.homeDir = home_;
    SetRulesOptions(options);
    FreeRouteList();
    ResetRulesFileTimeStamp();
  }
  void TearDown() override {
    FreeRouteList();
    ResetRulesFileTimeStamp();
    SetRulesOptions(RulesOptions());
    orvixtest::RemoveTree(home_);
  }
  std::string RulesPath() const { return home_ + "authrules.dat"; }

  std::string home_;
  LogCapture log_;
};
