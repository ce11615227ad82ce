// Fixture of the database suite: one fresh database per test, run once per
// available dialect, the store's log captured.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "tests/support/log_capture.h"
#include "tests/support/store_db.h"

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Connects and brings the schema to its full form, as the start-up does.
  void StartStore();
  // Everything the store has logged so far.
  std::string Log() const;
  size_t CountInLog(const std::string &text) const;

  StoreDatabase &db() { return *db_; }

  std::unique_ptr<StoreDatabase> db_;
  std::unique_ptr<LogCapture> log_;
};

// A plain entry with the given reference.
AuthEntry MakeEntry(const std::string &reference);

template <size_t N>
void SetField(char (&field)[N], const std::string &text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

std::string DialectName(const ::testing::TestParamInfo<std::string> &info);
