/*
 * Tests the file-backed registry. Each hive is a folder under a root that can be set, each key is
 * a path of folders built from its backslash-separated parts, and each value is a file holding its
 * text. The fixture points the root at a temp folder in SetUp and clears it in TearDown. The tests
 * check the file layout, the separation of hives, case-insensitive matching of folders made by
 * hand, deleting keys, refusing names that would leave the root, the environment fallback for the
 * root, writes that never follow links at temporary names, and reads that do not block on a FIFO.
 */
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/fifo_guard.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

// The key as callers pass it, with backslashes. kServiceFolder is the same key as it lies on disk,
// under the hive folder and relative to the root.
const char *kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\QuorvServer\\Settings";
const char *kServiceFolder =
    "/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/QuorvServer/Settings/";

class Registry : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    root_ = Path("registry");
    SetRegistryRoot(root_.c_str());
  }
  void TearDown() override {
    SetRegistryRoot(nullptr);
    TempDirTest::TearDown();
  }
  // Reads a file given relative to the registry root, in binary so that a trailing newline or CR
  // stays visible.
  std::string FileText(const std::string &relative) {
    std::ifstream in(root_ + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Writes a file given relative to the root after making each parent folder. Failures for folders
  // that already exist are ignored. The search starts at 1 to skip the leading slash of the
  // absolute path.
  void WriteFile(const std::string &relative, const std::string &text) {
    std::string path = root_ + relative;
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
      mkdir(path.substr(0, pos).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << text;
  }
  // Uses lstat, so a symlink counts as existing without being followed.
  bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  std::string root_;
};

TEST_F(Registry, WritesOneFilePerValueAsText) {
  ASSERT_TRUE(RegistryWriteDword(kHiveLocalMachine, kServiceKey, "Listener Port", 31420));
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, kServiceKey, "Home Dir", "/srv/quorv/"));
  // A DWORD is stored as its decimal text with no newline, and it reads back through
  // RegistryReadString like any string.
  EXPECT_EQ(FileText(std::string(kServiceFolder) + "Listener Port"), "31420");
  EXPECT_EQ(FileText(std::string(kServiceFolder) + "Home Dir"), "/srv/quorv/");

  std::string text;
  EXPECT_TRUE(RegistryReadString(kHiveLocalMachine, kServiceKey, "Home Dir", &text));
  EXPECT_EQ(text, "/srv/quorv/");
  EXPECT_TRUE(RegistryReadString(kHiveLocalMachine, kServiceKey, "Listener Port", &text));
  EXPECT_EQ(text, "31420");
}

TEST_F(Registry, HivesAreSeparateFolders) {
  ASSERT_TRUE(RegistryWriteString(kHiveCurrentUser, "Software\\Brenmoor\\Keyvorn",
                                  "HTTPProxyServerURL", "https://proxy.example/"));
  EXPECT_EQ(FileText("/HKEY_CURRENT_USER/Software/Brenmoor/Keyvorn/HTTPProxyServerURL"),
            "https://proxy.example/");
  std::string text;
  // The same key and value in the other hive are not found.
  EXPECT_FALSE(RegistryReadString(kHiveLocalMachine, "Software\\Brenmoor\\Keyvorn",
                                  "HTTPProxyServerURL", &text));
}

TEST_F(Registry, HandEditedValuesAndCaseInsensitiveNames) {
  WriteFile("/HKEY_CURRENT_USER/software/BRENMOOR/keyvorn/IsTrustedCertificate", "1\n");
  // Files edited by hand may end in \n or \r\n, and their folder and file names are spelled
  // differently from the names callers use. The reads below find them anyway and return the text
  // without the line end.
  WriteFile("/HKEY_CURRENT_USER/software/BRENMOOR/keyvorn/HttpProxyServerUrl", "http://a/\r\n");
  std::string text;
  EXPECT_TRUE(RegistryReadString(kHiveCurrentUser, "Software\\Brenmoor\\Keyvorn",
                                 "IsTrustedCertificate", &text));
  EXPECT_EQ(text, "1");
  EXPECT_TRUE(RegistryReadString(kHiveCurrentUser, "SOFTWARE\\brenmoor\\KEYVORN",
                                 "HTTPProxyServerURL", &text));
  EXPECT_EQ(text, "http://a/");
  EXPECT_TRUE(RegistryKeyExists(kHiveCurrentUser, "Software\\Brenmoor"));

  // Writing through another spelling reuses the folders and the file.
  ASSERT_TRUE(RegistryWriteString(kHiveCurrentUser, "Software\\Brenmoor\\Keyvorn",
                                  "HTTPPROXYSERVERURL", "x"));
  // The write went into the existing hand-made spelling instead of creating a second Software
  // folder beside software.
  EXPECT_EQ(FileText("/HKEY_CURRENT_USER/software/BRENMOOR/keyvorn/HttpProxyServerUrl"), "x");
  EXPECT_FALSE(Exists(root_ + "/HKEY_CURRENT_USER/Software"));
}

TEST_F(Registry, MissingKeysAndValuesFail) {
  std::string text;
  EXPECT_FALSE(RegistryReadString(kHiveLocalMachine, kServiceKey, "Home Dir", &text));
  EXPECT_FALSE(RegistryKeyExists(kHiveLocalMachine, kServiceKey));
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, kServiceKey, "Home Dir", "/h/"));
  // An existing key with a missing value still gives false.
  EXPECT_FALSE(RegistryReadString(kHiveLocalMachine, kServiceKey, "Listener Port", &text));
  // A key is not a value.
  EXPECT_FALSE(RegistryReadString(kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Services",
                                  "QuorvServer", &text));
}

TEST_F(Registry, DeleteKey) {
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, kServiceKey, "Home Dir", "/h/"));
  ASSERT_TRUE(RegistryWriteDword(kHiveLocalMachine, kServiceKey, "Listener Port", 1));
  EXPECT_TRUE(
      RegistryDeleteKey(kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\QuorvServer"));
  // Deleting a parent key removes its child key, while the key above it stays.
  EXPECT_FALSE(RegistryKeyExists(kHiveLocalMachine, kServiceKey));
  EXPECT_TRUE(RegistryKeyExists(kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Services"));
  EXPECT_FALSE(RegistryDeleteKey(kHiveLocalMachine, ""));  // never the whole hive
  // The refused delete of the empty key leaves the hive folder in place.
  EXPECT_TRUE(Exists(root_ + "/HKEY_LOCAL_MACHINE"));
}

TEST_F(Registry, NamesThatLeaveTheirFolderAreRefused) {
  // A file beside the registry root that an escape would reach.
  std::ofstream(Path("outside")) << "secret";
  // Value names that are empty, are dot entries, or hold a slash could reach outside the key
  // folder. Each one must fail both for writing and for reading.
  const char *badValues[] = {"..", ".", "", "../outside", "a/b", "/etc/passwd"};
  for (const char *name : badValues) {
    std::string text;
    EXPECT_FALSE(RegistryWriteString(kHiveLocalMachine, "Key", name, "x")) << name;
    EXPECT_FALSE(RegistryReadString(kHiveLocalMachine, "Key", name, &text)) << name;
  }
  // Keys with .. or . parts, or with forward slashes, could climb out of the hive. Each one must
  // fail for writing, reading and deleting.
  const char *badKeys[] = {"..", "..\\..", "Key\\..\\..\\..", "a/b", "..\\outside", "."};
  for (const char *key : badKeys) {
    std::string text;
    EXPECT_FALSE(RegistryWriteString(kHiveLocalMachine, key, "v", "x")) << key;
    EXPECT_FALSE(RegistryReadString(kHiveLocalMachine, key, "outside", &text)) << key;
    EXPECT_FALSE(RegistryDeleteKey(kHiveLocalMachine, key)) << key;
  }
  std::ifstream in(Path("outside"));
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "secret");
  // No escaping write created a file named v, either beside the temp folder's files or at the
  // root.
  EXPECT_FALSE(Exists(Path("v")));
  EXPECT_FALSE(Exists(root_ + "/v"));
}

TEST_F(Registry, RootFromEnvironmentWhenNotSet) {
  SetRegistryRoot(nullptr);
  std::string envRoot = Path("env-root");
  ASSERT_EQ(setenv("ORVIX_REGISTRY_ROOT", envRoot.c_str(), 1), 0);
  // With no root set in code, ORVIX_REGISTRY_ROOT is used. Once the variable is unset as well, the
  // fixed default is returned.
  EXPECT_EQ(GetRegistryRoot(), envRoot);
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, "K", "V", "v"));
  EXPECT_TRUE(Exists(envRoot + "/HKEY_LOCAL_MACHINE/K/V"));
  ASSERT_EQ(unsetenv("ORVIX_REGISTRY_ROOT"), 0);
  EXPECT_EQ(GetRegistryRoot(), "/etc/orvix/registry");
}

TEST_F(Registry, WritesNeverGoThroughALinkAtATemporaryName) {
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, kServiceKey, "Home Dir", "/old/"));
  std::string victim = Path("victim");
  std::ofstream(victim) << "precious";
  // Links at every temporary name this process could use next.
  std::string folder = root_ + kServiceFolder;
  for (int n = 0; n < 64; n++) {
    // The temporary names the test expects a write to try: the key folder, .tmp., this process's
    // pid and a counter from 0 to 63.
    std::string name = folder + ".tmp." + std::to_string(getpid()) + "." + std::to_string(n);
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  }
  // The return values are ignored: a write may fail because a link is in the way, but it must
  // never write through that link.
  for (int n = 0; n < 8; n++)
    RegistryWriteString(kHiveLocalMachine, kServiceKey, "Home Dir", "/new/");
  std::ifstream in(victim);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "precious");
  std::string value = FileText(std::string(kServiceFolder) + "Home Dir");
  // Either value is accepted, as long as the victim file is untouched.
  EXPECT_TRUE(value == "/old/" || value == "/new/") << value;
}

TEST_F(Registry, AFifoInPlaceOfAValueIsNotWaitedFor) {
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, kServiceKey, "Home Dir", "/h/"));
  std::string fifo = root_ + kServiceFolder + "Plendra Location";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  bool read = true;
  // EndsWithoutBlockingOn fails if the call blocks on the FIFO, and a value that is a FIFO must
  // also read as false.
  EXPECT_TRUE(orvixtest::EndsWithoutBlockingOn(fifo, [&] {
    std::string text;
    read = RegistryReadString(kHiveLocalMachine, kServiceKey, "Plendra Location", &text);
  })) << "blocked opening a FIFO";
  EXPECT_FALSE(read);
}

}  // namespace
