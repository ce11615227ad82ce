// The receive buffer's growth rules and the local store of environments,
// applications and parameter nodes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/cache/block_reader.h"
#include "client/cache/environments.h"
#include "client/cache/node_index.h"
#include "client/cache/param_node.h"
#include "client/cache/param_tree.h"
#include "client/cache/records.h"
#include "client/transport/conversation.h"

namespace {

// Works on the shared g_conversation, so the sizes below depend on its state when the test starts.
TEST(RecvBuffer, GrowsBy64KCompactsAndShrinksBackTo1MB) {
  Conversation &c = g_conversation;
  std::vector<unsigned char> bytes(1500000, 0xAB);
  ASSERT_TRUE(AppendReplyBytes(&c, bytes.data(), 10));
  // Even a 10-byte append allocates a 64 KiB buffer.
  EXPECT_EQ(65536, c.size);
  // A null destination consumes 6 bytes without copying them.
  ASSERT_EQ(6, ReadReplyBytes(nullptr, 6, 0));
  // 65530 more: the free tail is 65526, but 6 read bytes make room.
  ASSERT_TRUE(AppendReplyBytes(&c, bytes.data(), 65530));
  EXPECT_EQ(65536, c.size);
  EXPECT_EQ(0, c.readPosition);
  // The 4 unread bytes moved to the front, and 4 + 65530 = 65534.
  EXPECT_EQ(65534, c.filled);
  ASSERT_TRUE(AppendReplyBytes(&c, bytes.data(), 1500000));
  EXPECT_GE(c.size, 65534 + 1500000);
  ASSERT_EQ(65534 + 1500000, ReadReplyBytes(nullptr, 65534 + 1500000, 0));
  EXPECT_EQ(1000000, c.size);  // a large buffer read out goes back to 1 MB
  uint32_t value = 0;
  EXPECT_EQ(0, ReadReplyInt(&value));
}

// Builds one parameter-node block in the golden layout: uid, kind 5, three zero words, parent,
// sibling, child, type 0, count -1, capacity 0, the name counted with its NUL, and a data size of
// 0.
std::string Node(uint32_t uid, uint32_t parent, uint32_t sibling, uint32_t child,
                 const char *name) {
  std::string b;
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) b += char((v >> (8 * k)) & 0xFF);
  };
  u32(uid);
  u32(5);
  u32(0);
  u32(0);
  u32(0);
  u32(parent);
  u32(sibling);
  u32(child);
  u32(0);
  u32(0xFFFFFFFFu);
  u32(0);
  u32(uint32_t(strlen(name) + 1));
  b.append(name, strlen(name) + 1);
  u32(0);
  return b;
}

// Environment and application names compare without regard to case, and applications are kept
// sorted: after adding "b" first, apps[0] is "a".
TEST(Store, EnvironmentsApplicationsAndDeletingASetting) {
  ASSERT_NE(nullptr, AddEnvironmentRecord("MASTER", 0));
  EXPECT_EQ(nullptr, AddEnvironmentRecord("master", 0));
  EnvironmentRecord *env = FindEnvironment("Master");
  ASSERT_NE(nullptr, env);
  for (const char *name : {"b", "a", "d", "c", "f", "e"})
    ASSERT_NE(nullptr, AddApplicationRecord(env, name));
  EXPECT_EQ(10, env->appCapacity);
  EXPECT_STREQ("a", env->apps[0].name);
  EXPECT_EQ(nullptr, AddApplicationRecord(env, "A"));

  // Top level: 1 -> 2 (siblings); 1 has child 3.
  std::string run = Node(1, 0, 2, 3, "one") + Node(3, 1, 0, 0, "three") + Node(2, 0, 0, 0, "two");
  BlockReader in{reinterpret_cast<const unsigned char *>(run.data()), run.size(), 0};
  int error = -1;
  // Returns the uid of the first node read, or 0 on failure, as the deep-tree case checks.
  uint32_t first = ConvertTransportBlockToParamTree(in, &error, true);
  ASSERT_EQ(1u, first);
  ASSERT_EQ(0, AttachParamTree("MASTER", "a", first, false));
  ApplicationRecord *a = FindApplication(env, "a");
  EXPECT_EQ(1u, a->configRoot);
  EXPECT_EQ(3, g_nodeIndex.count);

  // The codes follow the shown cases: 19 for an unknown uid, 17 for an unknown environment and 18
  // for an unknown application.
  EXPECT_EQ(19, DeleteSettingLocally(99, "MASTER", "a"));
  EXPECT_EQ(17, DeleteSettingLocally(1, "Nowhere", "a"));
  EXPECT_EQ(18, DeleteSettingLocally(1, "MASTER", "zz"));
  // Deleting the root moves the root to its sibling and takes its subtree.
  ASSERT_EQ(0, DeleteSettingLocally(1, "MASTER", "a"));
  EXPECT_EQ(2u, a->configRoot);
  EXPECT_EQ(nullptr, GetNodeFromUID(3));
  EXPECT_EQ(1, g_nodeIndex.count);

  EXPECT_EQ(18, DeleteApplicationRecord(env, "zz"));
  // Deleting the application frees its remaining tree, which empties the node index.
  ASSERT_EQ(0, DeleteApplicationRecord(env, "a"));
  EXPECT_EQ(0, g_nodeIndex.count);
  EXPECT_EQ(5, env->appCount);
  EXPECT_EQ(2, DeleteEnvironmentRecord("live"));
  EXPECT_EQ(17, DeleteEnvironmentRecord("Other"));
  EXPECT_EQ(0, DeleteEnvironmentRecord("MASTER"));
  EXPECT_EQ(0, g_environments->count);
}

TEST(Store, LinkLoopsEndLookupsAndDeepTreesAreRefused) {
  // 1 -> 2 -> 1 as siblings: a path walk ends instead of looping.
  std::string run = Node(1, 0, 2, 0, "one") + Node(2, 0, 1, 0, "two");
  BlockReader in{reinterpret_cast<const unsigned char *>(run.data()), run.size(), 0};
  int error = 0;
  // Each node is read singly, so the sibling loop is never checked while reading and only the path
  // walk has to stop it.
  for (int k = 0; k < 2; ++k) ASSERT_NE(nullptr, ConvertTransportBlockToParamTreeNode(in, &error));
  EXPECT_EQ(nullptr, FindParamTreeNodeByPath(1, "three"));
  // Path lookups ignore case.
  EXPECT_NE(nullptr, FindParamTreeNodeByPath(1, "TWO"));
  FreeParamTree(1);
  EXPECT_EQ(0, g_nodeIndex.count);

  // Each node names a child: 300 levels are refused and nothing stays.
  std::string deep;
  // Each node is the child of the previous one, giving a 300-level chain that is refused with
  // error 2 and leaves nothing in the index.
  for (uint32_t i = 1; i <= 300; ++i) deep += Node(i, i - 1, 0, i + 1, "n");
  BlockReader d{reinterpret_cast<const unsigned char *>(deep.data()), deep.size(), 0};
  EXPECT_EQ(0u, ConvertTransportBlockToParamTree(d, &error, true));
  EXPECT_EQ(2, error);
  EXPECT_EQ(0, g_nodeIndex.count);
}

}  // namespace
