// The reference tree: a red-black tree keyed without regard to case.
#include "server/store/reference_tree.h"

#include <cstdlib>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

#include <gtest/gtest.h>

namespace {

struct CaseLess {
  bool operator()(const std::string &a, const std::string &b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Checks the tree's rules and gives its black height: keys in order, parent
// links right, the root black, no red node with a red child, the same
// number of black nodes on every path down.
int CheckNode(const ReferenceTreeNode *node, const ReferenceTreeNode *parent,
              std::vector<std::string> *keys) {
  if (node == nullptr) return 1;
  EXPECT_EQ(node->parent, parent) << node->reference;
  if (node->colour == kTreeRed) {
    EXPECT_TRUE(node->left == nullptr || node->left->colour == kTreeBlack) << node->reference;
    EXPECT_TRUE(node->right == nullptr || node->right->colour == kTreeBlack) << node->reference;
  }
  int left = CheckNode(node->left, node, keys);
  keys->push_back(node->reference);
  int right = CheckNode(node->right, node, keys);
  EXPECT_EQ(left, right) << "black height below " << node->reference;
  return left + (node->colour == kTreeBlack ? 1 : 0);
}

TEST(ReferenceTree, StaysBalancedAndOrderedWithoutRegardToCase) {
  ReferenceTreeNode *root = nullptr;
  std::set<std::string, CaseLess> expected;
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string reference = "Ref-" + std::to_string(random() % 2000);
    if (random() % 2) reference[0] = 'r';
    ASSERT_EQ(AddReferenceToTree(&root, reference.c_str()), &root);
    expected.insert(reference);
  }
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->colour, kTreeBlack);
  std::vector<std::string> keys;
  CheckNode(root, nullptr, &keys);
  EXPECT_EQ(keys, std::vector<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(CountReferenceTreeNodes(root), static_cast<int>(expected.size()));
  FreeTreeNodes(root);
}

TEST(ReferenceTree, ADuplicateIgnoringCaseIsNotAddedAgain) {
  ReferenceTreeNode *root = nullptr;
  for (const char *r : {"Inv-7", "INV-7", "inv-7", "Inv-8"}) AddReferenceToTree(&root, r);
  EXPECT_EQ(CountReferenceTreeNodes(root), 2);
  EXPECT_EQ(TreeReferencesInPreOrder(root), (std::vector<std::string>{"Inv-7", "Inv-8"}))
      << "the first spelling is kept";
  FreeTreeNodes(root);
}

TEST(ReferenceTree, WalksInPreAndPostOrder) {
  ReferenceTreeNode *root = nullptr;
  // Ascending keys rotate: b at the root, a and c below, then d below c.
  for (const char *r : {"a", "b", "c", "d"}) AddReferenceToTree(&root, r);
  EXPECT_EQ(TreeReferencesInPreOrder(root), (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(TreeReferencesInPostOrder(root), (std::vector<std::string>{"a", "d", "c", "b"}));
  EXPECT_TRUE(TreeReferencesInPreOrder(nullptr).empty());
  FreeTreeNodes(root);
}

TEST(ReferenceTree, ReferencesAreCutToTheirField) {
  ReferenceTreeNode *root = nullptr;
  const std::string longer(40, 'x');
  AddReferenceToTree(&root, longer.c_str());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(std::string(root->reference), longer.substr(0, 31));
  auto **cell = static_cast<ReferenceTreeNode **>(std::malloc(sizeof(ReferenceTreeNode *)));
  *cell = root;
  FreeTree(cell);  // the nodes and the cell; the sanitizer run sees any leak
  EXPECT_EQ(CountReferenceTreeNodes(nullptr), 0);
  EXPECT_EQ(InsertTreeNodeBalanced(nullptr, nullptr), -1);
}

}  // namespace
