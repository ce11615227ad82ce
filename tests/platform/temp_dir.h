// A fresh folder for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so pattern holds the created path afterwards.
        char pattern[] = "/tmp/orvix-platform-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Removes the folder with all its contents; a failed removal fails the test.
    void TearDown() override { ASSERT_EQ(0, system(("rm -rf '" + dir_ + "'").c_str())); }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_;
};
