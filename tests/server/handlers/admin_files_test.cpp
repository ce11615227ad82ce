// The file requests end to end: files of the home directory, the ring log,
// configuration texts and logos, with names that try to leave their folder.
#include <cstdint>
#include <initializer_list>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/server/handlers/admin_server.h"
#include "tests/support/serverprocess.h"

namespace {

using admintest::Accepted;
using admintest::Header;
using admintest::Scrambled;
using admintest::Sz;
using admintest::U32;
using orvixtest::ReadWholeFile;
using orvixtest::WriteWholeFile;

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class AdminFiles : public admintest::AdminServerTest {
 protected:
  void SetUp() override {
    AdminServerTest::SetUp();
    if (HasFatalFailure()) return;
    admintest::LogOnAdminAndAlice(s, &admin, &alice);
    // The folder that holds the home: what a name must never reach.
    outside = s.Home().substr(0, s.Home().size() - 1);
    outside = outside.substr(0, outside.rfind('/') + 1);
  }

  std::string Put(const std::string &name, const std::string &bytes) {
    return s.NamedRequest(admin, 8029, name, U32(uint32_t(bytes.size())) + bytes);
  }
  std::string Get(const std::string &name) { return s.NamedRequest(admin, 8028, name); }

  uint32_t admin = 0, alice = 0;
  std::string outside;
};

TEST_F(AdminFiles, HomeDirectoryFilesPutAndGet) {
  EXPECT_EQ(Put("notes.txt", "abc\0def"), Accepted() + Header(2, 3));
  EXPECT_EQ(Put("notes.txt", std::string("abc\0def", 7)), Accepted() + Header(2, 7));
  EXPECT_EQ(ReadWholeFile(s.Home() + "notes.txt"), std::string("abc\0def", 7));
  EXPECT_EQ(Get("notes.txt"), Accepted() + Header(2, 7) + std::string("abc\0def", 7));
  // A file in a folder of the home, named with either separator.
  ASSERT_EQ(mkdir((s.Home() + "config").c_str(), 0755), 0);
  EXPECT_EQ(Put("config\\x.txt", "xy"), Accepted() + Header(2, 2));
  EXPECT_EQ(ReadWholeFile(s.Home() + "config/x.txt"), "xy");
  EXPECT_EQ(Get("config/x.txt"), Accepted() + Header(2, 2) + "xy");
  // Missing {4, 1}, unreadable (a folder) {4, 2}, empty {4, 3}.
  EXPECT_EQ(Get("nothing.txt"), Accepted() + Header(4, 1));
  EXPECT_EQ(Get("config"), Accepted() + Header(4, 2));
  EXPECT_EQ(Put("empty.txt", ""), Accepted() + Header(2, 0));
  EXPECT_TRUE(Exists(s.Home() + "empty.txt"));
  EXPECT_EQ(Get("empty.txt"), Accepted() + Header(4, 3));
  // A put into a folder that does not exist stores nothing.
  EXPECT_EQ(Put("nofolder/y.txt", "y"), Accepted() + Header(2, uint32_t(-1)));
  // A size beyond any file is refused before anything is made.
  EXPECT_EQ(s.NamedRequest(admin, 8029, "big.bin", U32(0xFFFFFFFF)), Accepted() + Header(4, 0));
  EXPECT_FALSE(Exists(s.Home() + "big.bin"));
}

TEST_F(AdminFiles, NamesCannotLeaveTheHomeDirectory) {
  WriteWholeFile(outside + "secret.txt", "not yours");
  const std::string escapes[] = {"../secret.txt",
                                 "..\\secret.txt",
                                 "config/../../secret.txt",
                                 outside + "secret.txt",
                                 "/etc/passwd",
                                 "..",
                                 ""};
  for (const std::string &name : escapes) {
    EXPECT_EQ(Get(name), Accepted() + Header(4, 2)) << name;
    EXPECT_EQ(Put(name, "overwritten"), Accepted() + Header(2, uint32_t(-1))) << name;
  }
  EXPECT_EQ(ReadWholeFile(outside + "secret.txt"), "not yours");
  // Dots that are not a whole component stay ordinary names.
  EXPECT_EQ(Put("a..b", "ok"), Accepted() + Header(2, 2));
  EXPECT_EQ(Get("a..b"), Accepted() + Header(2, 2) + "ok");
  unlink((outside + "secret.txt").c_str());
}

TEST_F(AdminFiles, PlainUsersNeitherReadNorWrite) {
  EXPECT_EQ(s.NamedRequest(alice, 8028, "quorv.ini"), Accepted() + Header(6000, 0));
  EXPECT_EQ(s.NamedRequest(alice, 8029, "quorv.ini", U32(1) + "x"), Accepted() + Header(6000, 0));
  EXPECT_NE(ReadWholeFile(s.Home() + "quorv.ini"), "x");
  EXPECT_NE(s.Output().find("IPPutHomeDirFile:A user without administrator priviledge tried to "
                            "replace file quorv.ini"),
            std::string::npos);
}

TEST_F(AdminFiles, TheRingLogComesScrambledAsItLiesOnDisk) {
  std::string reply = s.Request(admin, 8026, 0);
  ASSERT_GE(reply.size(), 16u + 2048);
  uint32_t size = admintest::WordAt(reply, 12);
  ASSERT_EQ(reply.substr(0, 12), Accepted() + U32(2));
  std::string scrambled = reply.substr(16);
  ASSERT_EQ(scrambled.size(), size);
  // The keystream of seed 58213 begins B2 D9 6C 36 1B 8D C6 E3 71 38 1C 0E
  // 07 03 01 80; under it lies the header: version 1 at 0, 512 slots at 12.
  const std::string key = "\xB2\xD9\x6C\x36\x1B\x8D\xC6\xE3\x71\x38\x1C\x0E\x07\x03\x01\x80";
  const std::string header = U32(1) + "...." + "...." + U32(512);
  for (size_t i : {0, 1, 2, 3, 12, 13, 14, 15})
    EXPECT_EQ(char(scrambled[i] ^ key[i]), header[i]) << i;
  std::string plain = Scrambled(scrambled, 58213);
  EXPECT_EQ(admintest::WordAt(plain, 0), 1u);
  EXPECT_EQ(admintest::WordAt(plain, 12), 512u);
  // The file has grown slot by slot up to the next slot to write.
  EXPECT_EQ(admintest::WordAt(plain, 16) * 1024, size);
  // The slots are those on disk, and the last holds this very request.
  std::string log =
      ReadWholeFile(s.Home() + "authserver." + std::to_string(s.server.Port()) + ".log");
  ASSERT_GE(log.size(), plain.size());
  EXPECT_EQ(plain.substr(1024), log.substr(1024, plain.size() - 1024));
  EXPECT_NE(plain.substr(plain.size() - 1024).find("MessageID: 8026"), std::string::npos);
  EXPECT_EQ(s.Request(alice, 8026, 0), Accepted() + Header(6000, 0));
}

TEST_F(AdminFiles, ConfigurationTextsByUserName) {
  ASSERT_EQ(mkdir((s.Home() + "Config").c_str(), 0755), 0);
  WriteWholeFile(s.Home() + "Config/alice.txt", "for alice");
  auto ask = [&](uint32_t who, const std::string &name, const std::string &route = "") {
    return s.NamedRequest(who, 8053, name, U32(0) + U32(uint32_t(route.size())) + route);
  };
  const std::string forAlice = Sz("for alice\n");
  EXPECT_EQ(ask(alice, ""), Accepted() + Header(2, uint32_t(forAlice.size())) + forAlice);
  EXPECT_EQ(ask(admin, "ALICE", "Purchase"),
            Accepted() + Header(2, uint32_t(forAlice.size())) + forAlice);
  EXPECT_EQ(ask(admin, ""), Accepted() + Header(2, 0));
  WriteWholeFile(s.Home() + "Config/Default.TXT", "everyone");
  const std::string forAll = Sz("everyone\n");
  EXPECT_EQ(ask(admin, ""), Accepted() + Header(2, uint32_t(forAll.size())) + forAll);
  // A name that points elsewhere gets the default text, never the file.
  WriteWholeFile(s.Home() + "quorv.txt", "home file");
  EXPECT_EQ(ask(alice, "../quorv"), Accepted() + Header(2, uint32_t(forAll.size())) + forAll);
  // Lengths beyond any route name or arch table end the request unanswered.
  EXPECT_EQ(s.NamedRequest(alice, 8053, "", U32(0xFFFFFFFF)), Accepted());
  EXPECT_EQ(s.NamedRequest(alice, 8053, "", U32(0) + U32(0xFFFFFFFF)), Accepted());
}

TEST_F(AdminFiles, TheAllowedRoutesFormIsLookedForWithoutRegardToCase) {
  EXPECT_EQ(s.Request(alice, 8061, 0), Accepted() + Header(2, 0));
  WriteWholeFile(s.Home() + "AllowedRoutes.DEF", "form");
  EXPECT_EQ(s.Request(alice, 8061, 0), Accepted() + Header(2, 1));
}

TEST_F(AdminFiles, LogosWithTheirCheckValue) {
  ASSERT_EQ(mkdir((s.Home() + "config").c_str(), 0755), 0);
  WriteWholeFile(s.Home() + "config/Logo.BMP", "0123456789");
  // The scrambler's last state for seed 40973 after ten bytes: the check
  // value of any ten-byte logo.
  const uint32_t check = 0x42C8000A;
  auto ask = [&](const std::string &name, uint32_t value) {
    return s.NamedRequest(alice, 8054, name, U32(value));
  };
  EXPECT_EQ(ask("logo.bmp", 0), Accepted() + Header(2, 10) + "0123456789");
  EXPECT_EQ(ask("logo.bmp", check), Accepted() + Header(2, 0));
  EXPECT_EQ(ask("logo.bmp", check + 1), Accepted() + Header(2, 10) + "0123456789");
  // Another logo of the same size counts as unchanged.
  WriteWholeFile(s.Home() + "config/Logo.BMP", "abcdefghij");
  EXPECT_EQ(ask("logo.bmp", check), Accepted() + Header(2, 0));
  for (const std::string name : {"missing.bmp", "../quorv.ini", "..\\quorv.ini", "/etc/passwd"}) {
    std::string text = Sz("logo " + name + " does not exist");
    EXPECT_EQ(ask(name, 0), Accepted() + Header(4, uint32_t(text.size())) + text) << name;
  }
  // A name is cut to 255 characters.
  std::string longName(300, 'n');
  std::string text = Sz("logo " + longName.substr(0, 255) + " does not exist");
  EXPECT_EQ(ask(longName, 0), Accepted() + Header(4, uint32_t(text.size())) + text);
}

}  // namespace
