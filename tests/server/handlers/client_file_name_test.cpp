// Client file names against their folder: what stays inside, and what is
// refused because it would reach outside.
#include "server/handlers/client_file_name.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ClientFileName, InsideTheFolder) {
  const struct {
    const char *name, *path;
  } kept[] = {
      {"quorv.ini", "quorv.ini"},
      {"config/logo.bmp", "config/logo.bmp"},
      {"config\\logo.bmp", "config/logo.bmp"},  // the clients' separator
      {"a..b", "a..b"},
      {"...", "..."},
      {"./x", "./x"},
      {"dir/..x/y", "dir/..x/y"},
  };
  for (const auto &c : kept) {
    std::string path = "unchanged";
    EXPECT_TRUE(ConfineClientFileName(c.name, &path)) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

TEST(ClientFileName, RefusedWhenItWouldLeave) {
  const char *refused[] = {"",          "..",        "../x",        "..\\x",
                           "a/../../x", "a\\..\\..", "/etc/passwd", "\\etc\\x",
                           "a/..",      "x/../y",    nullptr};
  for (const char *name : refused) {
    std::string path = "unchanged";
    EXPECT_FALSE(ConfineClientFileName(name, &path)) << (name ? name : "(null)");
    EXPECT_EQ(path, "unchanged");
  }
}

}  // namespace
