// Transport blocks against hand-written bytes, and every prefix and
// corrupted count of each block decoded under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/cache/block_reader.h"
#include "client/cache/environments.h"
#include "client/cache/group_cache.h"
#include "client/cache/node_index.h"
#include "client/cache/param_node.h"
#include "client/cache/param_tree.h"
#include "client/cache/records.h"
#include "client/cache/user_block.h"
#include "client/cache/user_cache.h"
#include "tests/client/golden_blocks.h"

namespace {

std::string Bytes(const char *hex) {
  std::string out, digits;
  for (const char *p = hex; *p; ++p)
    if (*p != ' ') digits += *p;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out += char(strtol(digits.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

const unsigned char *U(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

TEST(UserBlock, WritesTheLayoutByteForByte) {
  UserRecord amy{};
  amy.header[0] = 10;
  amy.header[1] = 2;
  amy.userName = strdup("amy");
  amy.foreName = strdup("Amy");
  amy.surName = strdup("Lee");
  amy.groupList = strdup("G1");
  amy.passwordHash = 0x11223344;
  amy.fieldCount = 1;
  amy.fields = static_cast<UserField *>(calloc(1, sizeof(UserField)));
  amy.fields[0] = UserField{strdup("Dept"), strdup("Ops")};
  amy.extension[0] = 1;
  size_t length = 0;
  unsigned char *block = ConvertUserToTransportBlock(&amy, &length);
  ASSERT_NE(nullptr, block);
  std::string expected = Bytes(GOLDEN_USER_AMY);
  ASSERT_EQ(size_t(GOLDEN_USER_AMY_SIZE), length);
  EXPECT_EQ(expected, std::string(reinterpret_cast<char *>(block), length));
  EXPECT_EQ(2u, amy.header[kNodeFlagsWord]);  // the writer sets bit 1
  free(block);
  FreeUserRecord(&amy, false);
}

TEST(UserBlock, ReadsTheLayoutAndIgnoresExtensionsWithoutTheFlag) {
  std::string amy = Bytes(GOLDEN_USER_AMY);
  UserRecord r{};
  ASSERT_EQ(0, ConvertTransportBlockToUser(U(amy), long(amy.size()), &r, 1));
  EXPECT_STREQ("amy", r.userName);
  EXPECT_EQ(nullptr, r.email);
  EXPECT_EQ(0x11223344u, r.passwordHash);
  EXPECT_STREQ("Ops", r.fields[0].value);
  EXPECT_EQ(1u, r.extension[0]);
  FreeUserRecord(&r, false);

  std::string zed = Bytes(GOLDEN_USER_ZED) + std::string("\x07\x00\x00\x00\x09\x00\x00\x00", 8);
  ASSERT_EQ(0, ConvertTransportBlockToUser(U(zed), long(zed.size()), &r, 1));
  EXPECT_EQ(0u, r.extension[0]);
  FreeUserRecord(&r, false);
  EXPECT_EQ(2, ConvertTransportBlockToUser(U(zed), long(zed.size()), &r, 2));
}

TEST(UserBlock, EveryPrefixFailsCleanly) {
  std::string amy = Bytes(GOLDEN_USER_AMY);
  for (size_t n = 1; n < amy.size(); ++n) {
    std::string cut = amy.substr(0, n);  // own allocation: ASan sees overreads
    UserRecord r{};
    int result = ConvertTransportBlockToUser(U(cut), long(n), &r, 1);
    if (n == amy.size() - 8) {
      EXPECT_EQ(0, result) << n;  // flags set, no bytes left: extensions stay 0
    } else {
      EXPECT_EQ(2, result) << n;
      EXPECT_EQ(nullptr, r.userName);
    }
    FreeUserRecord(&r, false);
  }
}

TEST(UserBlock, CorruptedCountsAndLengthsAreRefused) {
  std::string amy = Bytes(GOLDEN_USER_AMY);
  struct Patch {
    size_t offset;
    uint32_t value;
  } patches[] = {{24, 0xFFFFFFFFu}, {24, 0x7FFFFFFFu}, {24, 12},
                 {28, 0x7FFFFFFFu}, {28, 200},         {52, 0xFFFFFF00u}};
  for (const Patch &p : patches) {
    std::string bad = amy;
    for (int k = 0; k < 4; ++k) bad[p.offset + k] = char((p.value >> (8 * k)) & 0xFF);
    UserRecord r{};
    int result = ConvertTransportBlockToUser(U(bad), long(bad.size()), &r, 1);
    FreeUserRecord(&r, false);
    // A negative length item at 52 reads as no text: the rest then shifts.
    if (p.offset != 52) {
      EXPECT_EQ(2, result) << p.offset << " " << p.value;
    }
  }
}

TEST(GroupBlock, RoundTripsAndRefusesPrefixes) {
  std::string admins = Bytes(GOLDEN_GROUP_ADMINS);
  GroupRecord g{};
  ASSERT_EQ(0, ConvertTransportBlockToGroup(U(admins), long(admins.size()), &g, 1));
  EXPECT_STREQ("Admins", g.name);
  ASSERT_EQ(2, g.userCount);
  EXPECT_STREQ("zed", g.users[0]);
  size_t length = 0;
  unsigned char *block = ConvertGroupToTransportBlock(&g, &length);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(admins, std::string(reinterpret_cast<char *>(block), length));
  free(block);
  // Members from the server are not sorted: lookups still find them.
  EXPECT_EQ(-1, AddMemberToGroup(&g, "AMY"));
  EXPECT_EQ(0, DeleteMemberFromGroup(&g, "amy"));
  EXPECT_EQ(6, DeleteMemberFromGroup(&g, "amy"));
  FreeGroupRecord(&g, false);

  for (size_t n = 0; n < admins.size(); ++n) {
    std::string cut = admins.substr(0, n);
    GroupRecord r{};
    EXPECT_EQ(2, ConvertTransportBlockToGroup(U(cut), long(n), &r, 1)) << n;
    FreeGroupRecord(&r, false);
  }
  std::string huge = admins;
  huge[20] = huge[21] = huge[22] = char(0xFF);
  huge[23] = 0x7F;
  EXPECT_EQ(2, ConvertTransportBlockToGroup(U(huge), long(huge.size()), &g, 1));
  // 32 bytes: header, count 0, no name, no description.
  std::string empty(32, '\0');
  ASSERT_EQ(0, ConvertTransportBlockToGroup(U(empty), 32, &g, 1));
  EXPECT_EQ(nullptr, g.name);
  EXPECT_EQ(0, g.userCount);
}

TEST(ParamBlocks, AppTreeDecodesAndEveryPrefixIsRefused) {
  std::string app = Bytes(GOLDEN_APP_QUORVANE);
  int error = -1;
  ApplicationRecord *a = ConvertTransportBlockToApp(U(app), app.size(), &error);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0, error);
  EXPECT_STREQ("Quorvane", a->name);
  EXPECT_EQ(100u, a->configRoot);
  ParamTreeNode *name = FindParamTreeNodeByPath(a->configRoot, "SETTINGS\\name");
  ASSERT_NE(nullptr, name);
  char *text = GetParamValueAsString(name, &error);
  EXPECT_STREQ("Acme", text);
  free(text);
  FreeApplicationRecord(a, true);
  EXPECT_EQ(0, g_nodeIndex.count);

  for (size_t n = 0; n < app.size(); ++n) {
    std::string cut = app.substr(0, n);
    ApplicationRecord *r = ConvertTransportBlockToApp(U(cut), n, &error);
    EXPECT_EQ(nullptr, r) << n;
    EXPECT_NE(0, error) << n;
    EXPECT_EQ(0, g_nodeIndex.count) << n;  // nothing of a failed run stays
    // The check that runs before a refetch refuses it with the same code.
    EXPECT_EQ(error, CheckAppTransportBlock(U(cut), n)) << n;
  }
  EXPECT_EQ(0, CheckAppTransportBlock(U(app), app.size()));
  EXPECT_EQ(0, g_nodeIndex.count);
}

TEST(ParamBlocks, ValuesByTypeAndBadCounts) {
  // type 1, count 2, capacity 4: pairs (7, "a"), (8, "b").
  std::string pairs = Bytes(
      "07000000 05000000 00000000 00000000 00000000"
      "00000000 00000000 00000000"
      "01000000 02000000 04000000"
      "02000000 5000"
      "10000000"
      "07000000 02000000 6100"
      "08000000 02000000 6200");
  BlockReader in{U(pairs), pairs.size(), 0};
  int error = -1;
  ParamTreeNode *node = ConvertTransportBlockToParamTreeNode(in, &error);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(pairs.size(), in.offset);
  auto *p = static_cast<ParamPair *>(node->value);
  EXPECT_EQ(8u, p[1].number);
  EXPECT_STREQ("b", p[1].text);
  EXPECT_EQ(nullptr, p[3].text);
  char *text = GetParamValueAsString(node, &error);
  EXPECT_STREQ("a", text);
  free(text);

  // count above capacity, and a capacity no block could back.
  for (const char *patch : {"03000000 02000000", "02000000 FFFFFF7F"}) {
    std::string bad = pairs;
    std::string b = Bytes(patch);
    bad.replace(36, 8, b);
    BlockReader r{U(bad), bad.size(), 0};
    EXPECT_EQ(nullptr, ConvertTransportBlockToParamTreeNode(r, &error));
    EXPECT_EQ(2, error);
  }
  // A complex value (type 8) is refused, not taken as success.
  std::string complex = pairs;
  complex[32] = 8;
  BlockReader c{U(complex), complex.size(), 0};
  EXPECT_EQ(nullptr, ConvertTransportBlockToParamTreeNode(c, &error));
  EXPECT_EQ(22, error);
  EXPECT_EQ(0u, c.offset);

  // Times and numbers by hand: type 5 of 0 is 01/01/1970, type 3 of 255.
  ParamTreeNode t{};
  uint32_t zero = 0, ff = 255;
  t.count = -1;
  t.type = 5;
  t.value = &zero;
  t.valueSize = 4;
  text = GetParamValueAsString(&t, &error);
  EXPECT_STREQ("01/01/1970", text);
  free(text);
  t.type = 3;
  t.value = &ff;
  text = GetParamValueAsString(&t, &error);
  EXPECT_STREQ("000000FF", text);
  free(text);
  FreeParamTreeNode(node, true, false);
}

// A counted text is its counted bytes, NUL or not: a text without its own
// NUL ends where its length says, also at the very end of the block.
TEST(GroupBlock, CountedTextsWithoutTheirOwnNul) {
  std::string block = Bytes(
      "14000000 00000000 00000000 00000000 00000000"
      "01000000"                                          /* one member */
      "14000000 6162636465666768696A6B6C6D6E6F7071727374" /* 20 letters, no NUL */
      "04000000 416C6C00"                                 /* "All" */
      "03000000 616D79");                                 /* "amy", no NUL, last */
  // An exact-size copy, so that reading past the end shows under the sanitizers.
  auto *exact = static_cast<unsigned char *>(malloc(block.size()));
  memcpy(exact, block.data(), block.size());
  // Freed blocks of the sizes the texts take, full of non-zero bytes: a copy
  // that is not ended by the reader shows their bytes.
  for (size_t size : {size_t(21), size_t(4)}) {
    void *junk = malloc(size);
    memset(junk, 0xAA, size);
    free(junk);
  }
  GroupRecord g{};
  ASSERT_EQ(0, ConvertTransportBlockToGroup(exact, long(block.size()), &g, 1));
  EXPECT_EQ(std::string("abcdefghijklmnopqrst"), g.name);
  EXPECT_STREQ("All", g.description);
  ASSERT_EQ(1, g.userCount);
  EXPECT_STREQ("amy", g.users[0]);
  FreeGroupRecord(&g, false);
  free(exact);
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs fn in a child process whose address space may grow by 256 MiB at
// most, so that an allocation of gigabytes fails there instead of being
// granted lazily; the child's exit code, or -1.
int InChildWithMemoryLimit(int (*fn)()) {
  long pages = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) return -1;
  fclose(statm);
  rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(100);
    _exit(fn());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string U32(uint32_t v) {
  std::string b;
  for (int k = 0; k < 4; ++k) b += char((v >> (8 * k)) & 0xFF);
  return b;
}
#endif

// Counts that would ask for gigabytes in blocks of a few bytes are refused
// as malformed before anything is allocated: under a memory limit a reader
// that tried the allocation would fail with 1 (no memory) instead.
TEST(Blocks, CountsThatWouldAskForGigabytesAreRefusedWithoutAllocating) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold under AddressSanitizer";
#else
  struct Case {
    const char *what;
    int (*run)();
  } const cases[] = {
      {"group of 2^29 members",
       [] {
         std::string b =
             std::string(20, '\0') + U32(0x20000000) + U32(2) + "g" + '\0' + U32(0) + U32(0);
         GroupRecord g{};
         return ConvertTransportBlockToGroup(U(b), long(b.size()), &g, 1);
       }},
      {"user of 2^28 fields",
       [] {
         std::string b = std::string(20, '\0') + U32(0) + U32(0x10000000) + std::string(32, '\0');
         UserRecord u{};
         return ConvertTransportBlockToUser(U(b), long(b.size()), &u, 1);
       }},
      {"text array of capacity 2^29",
       [] {
         std::string b = U32(7) + U32(5) + std::string(12, '\0') + U32(0) + U32(0) + U32(0) +
                         U32(0) + U32(0) + U32(0x20000000) + U32(0) + U32(4) + U32(0);
         BlockReader in{U(b), b.size(), 0};
         int error = 0;
         return ConvertTransportBlockToParamTreeNode(in, &error) == nullptr ? error : 0;
       }},
      {"pair array of capacity 2^28",
       [] {
         std::string b = U32(7) + U32(5) + std::string(12, '\0') + U32(0) + U32(0) + U32(0) +
                         U32(1) + U32(0) + U32(0x10000000) + U32(0) + U32(4) + U32(0);
         BlockReader in{U(b), b.size(), 0};
         int error = 0;
         return ConvertTransportBlockToParamTreeNode(in, &error) == nullptr ? error : 0;
       }},
  };
  for (const Case &c : cases) EXPECT_EQ(kBlockMalformed, InChildWithMemoryLimit(c.run)) << c.what;
#endif
}

// A user whose uid equals a parameter node's leaves the node's index entry
// alone when users are sorted and freed.
TEST(Caches, UserUidsNeverTouchTheNodeIndex) {
  std::string node = Bytes(GOLDEN_NODE_NAME);  // uid 102
  BlockReader in{U(node), node.size(), 0};
  int error = 0;
  ParamTreeNode *n = ConvertTransportBlockToParamTreeNode(in, &error);
  ASSERT_NE(nullptr, n);
  auto *users = static_cast<UserRecord *>(calloc(2, sizeof(UserRecord)));
  users[0].header[0] = 102;
  users[0].userName = strdup("zz");
  users[1].userName = strdup("aa");
  ReplaceUserArray(users, 2);
  EXPECT_STREQ("aa", g_users.records[0].userName);
  EXPECT_EQ(0, DeleteUserFromArray("zz"));
  EXPECT_EQ(n, GetNodeFromUID(102));
  ReplaceUserArray(nullptr, 0);
  EXPECT_EQ(n, GetNodeFromUID(102));
  FreeParamTreeNode(n, true, false);
}

TEST(Caches, SystemUsersStayAndIndexGrowsBy500) {
  auto *users = static_cast<UserRecord *>(calloc(2, sizeof(UserRecord)));
  users[0].header[0] = 4000000000u;
  users[0].userName = strdup("sys");
  users[1].header[0] = 3999999999u;
  users[1].userName = strdup("near");
  ReplaceUserArray(users, 2);
  EXPECT_EQ(26, DeleteUserFromArray("sys"));
  EXPECT_EQ(0, DeleteUserFromArray("near"));
  EXPECT_EQ(1, g_users.count);

  for (int i = 0; i < 501; ++i) {
    auto *n = static_cast<ParamTreeNode *>(calloc(1, sizeof(ParamTreeNode)));
    ASSERT_EQ(uint32_t(i + 1), AddToNodeQAArray(n));  // uid 0 takes the counter
  }
  EXPECT_EQ(1000, g_nodeIndex.capacity);
}

}  // namespace
