// Test helper: a gtest fixture with a fresh folder per test (temp_dir.h).
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.reset(new orvixtest::TempDir("orvix-test-"));
    ASSERT_TRUE(folder_->Made());
    dir_ = folder_->Path();
  }
  void TearDown() override { folder_.reset(); }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }

  std::string dir_;

 private:
  std::unique_ptr<orvixtest::TempDir> folder_;
};
