/*
 * Keeps a set of references in a red-black tree ordered by strcasecmp, so references differing
 * only in case count as one. AddReferenceToTree allocates a node and hands it to
 * InsertTreeNodeBalanced, which places it by plain descent through InsertTreeNode and
 * InsertTreeNodeBelow and then recolours and rotates upward. The rotations rewire links through
 * ReplaceInParent, so the root pointer changes whenever the old root is rotated down.
 */
#include "server/store/reference_tree.h"

#include <cstdlib>

#include <strings.h>

#include "common/fixedtext.h"
#include "common/logline.h"

namespace {

// A null child counts as black, so the fix-up can test an absent uncle without a separate null
// check.
bool IsRed(const ReferenceTreeNode *node) { return node != nullptr && node->colour == kTreeRed; }

// Puts y where x hung: as the root or as the same child of x's parent.
void ReplaceInParent(ReferenceTreeNode **root, ReferenceTreeNode *x, ReferenceTreeNode *y) {
  y->parent = x->parent;
  if (x->parent == nullptr)
    *root = y;
  else if (x == x->parent->left)
    x->parent->left = y;
  else
    x->parent->right = y;
}

}  // namespace

// Goes left when the new key sorts before the current one ignoring case, right otherwise; e.g. "b"
// under "A" goes right because strcasecmp("b", "A") > 0. An equal key frees the new node, so after
// a 1 the caller must not touch it.
int InsertTreeNodeBelow(ReferenceTreeNode **root, ReferenceTreeNode *start,
                        ReferenceTreeNode *node) {
  (void)root;
  ReferenceTreeNode *at = start;
  for (;;) {
    int order = strcasecmp(node->reference, at->reference);
    if (order == 0) {
      std::free(node);
      return 1;
    }
    ReferenceTreeNode **next = order < 0 ? &at->left : &at->right;
    if (*next == nullptr) {
      *next = node;
      node->parent = at;
      return 0;
    }
    at = *next;
  }
}

int InsertTreeNode(ReferenceTreeNode **root, ReferenceTreeNode *node) {
  if (root == nullptr || node == nullptr) return -1;
  // Clears links left from any earlier use so the node enters as a leaf.
  node->parent = node->left = node->right = nullptr;
  if (*root == nullptr) {
    *root = node;
    return 0;
  }
  return InsertTreeNodeBelow(root, *root, node);
}

// y, the right child, takes x's place and x becomes y's left child; y's old left subtree, whose
// keys lie between x and y, moves to x's right so the order holds. x must have a right child.
int RotateTreeLeft(ReferenceTreeNode **root, ReferenceTreeNode *x) {
  ReferenceTreeNode *y = x->right;
  x->right = y->left;
  if (y->left != nullptr) y->left->parent = x;
  ReplaceInParent(root, x, y);
  y->left = x;
  x->parent = y;
  return 0;
}

int RotateTreeRight(ReferenceTreeNode **root, ReferenceTreeNode *x) {
  ReferenceTreeNode *y = x->left;
  x->left = y->right;
  if (y->right != nullptr) y->right->parent = x;
  ReplaceInParent(root, x, y);
  y->right = x;
  x->parent = y;
  return 0;
}

int InsertTreeNodeBalanced(ReferenceTreeNode **root, ReferenceTreeNode *node) {
  int result = InsertTreeNode(root, node);
  if (result != 0) return result;
  // A new node starts red so black heights stay equal; only a red parent then breaks the rules,
  // which the loop repairs.
  node->colour = kTreeRed;
  ReferenceTreeNode *x = node;
  while (x != *root && IsRed(x->parent)) {
    ReferenceTreeNode *parent = x->parent;
    ReferenceTreeNode *grand = parent->parent;  // a red node is never the root
    if (parent == grand->left) {
      ReferenceTreeNode *uncle = grand->right;
      // Red uncle: the grandparent's black moves down to both children and the check repeats from
      // the grandparent, which may now clash with its own parent.
      if (IsRed(uncle)) {
        parent->colour = uncle->colour = kTreeBlack;
        grand->colour = kTreeRed;
        x = grand;
        continue;
      }
      // Inner child: rotating it to the outer position lets the single rotation below balance the
      // three nodes.
      if (x == parent->right) {
        x = parent;
        RotateTreeLeft(root, x);
      }
      x->parent->colour = kTreeBlack;
      x->parent->parent->colour = kTreeRed;
      RotateTreeRight(root, x->parent->parent);
    } else {
      ReferenceTreeNode *uncle = grand->left;
      if (IsRed(uncle)) {
        parent->colour = uncle->colour = kTreeBlack;
        grand->colour = kTreeRed;
        x = grand;
        continue;
      }
      if (x == parent->left) {
        x = parent;
        RotateTreeRight(root, x);
      }
      x->parent->colour = kTreeBlack;
      x->parent->parent->colour = kTreeRed;
      RotateTreeLeft(root, x->parent->parent);
    }
  }
  (*root)->colour = kTreeBlack;
  return 0;
}

ReferenceTreeNode **AddReferenceToTree(ReferenceTreeNode **root, const char *reference) {
  if (root == nullptr) return nullptr;
  // Zero-filled, so colour starts as kTreeRed and every link is null.
  auto *node = static_cast<ReferenceTreeNode *>(std::calloc(1, sizeof(ReferenceTreeNode)));
  if (node == nullptr) {
    WriteLogMessage(1, "Unable to allocate memory for tree structure");
    // On failure the whole tree is released, so the caller is left with an empty set rather than a
    // partial one.
    FreeTreeNodes(*root);
    *root = nullptr;
    return nullptr;
  }
  PutFixedText(node->reference, sizeof node->reference, reference);
  // A duplicate gives 1 with the node already freed, so only a negative result frees it here; the
  // root pointer is returned as for a new node.
  if (InsertTreeNodeBalanced(root, node) < 0) {
    std::free(node);
    FreeTreeNodes(*root);
    *root = nullptr;
    return nullptr;
  }
  return root;
}

void FreeTreeNodes(ReferenceTreeNode *node) {
  // Iterative, so that no tree can exhaust the stack: each node's left
  // subtree is rotated to its right until it has none, then it is freed.
  while (node != nullptr) {
    if (node->left != nullptr) {
      ReferenceTreeNode *left = node->left;
      node->left = left->right;
      left->right = node;
      node = left;
    } else {
      ReferenceTreeNode *right = node->right;
      std::free(node);
      node = right;
    }
  }
}

void FreeTree(ReferenceTreeNode **cell) {
  if (cell == nullptr) return;
  FreeTreeNodes(*cell);
  std::free(cell);
}

int CountReferenceTreeNodes(const ReferenceTreeNode *node) {
  if (node == nullptr) return 0;
  return CountReferenceTreeNodes(node->left) + CountReferenceTreeNodes(node->right) + 1;
}

namespace {

void CollectPreOrder(const ReferenceTreeNode *node, std::vector<std::string> *out) {
  if (node == nullptr) return;
  out->emplace_back(node->reference);
  CollectPreOrder(node->left, out);
  CollectPreOrder(node->right, out);
}

void CollectPostOrder(const ReferenceTreeNode *node, std::vector<std::string> *out) {
  if (node == nullptr) return;
  CollectPostOrder(node->left, out);
  CollectPostOrder(node->right, out);
  out->emplace_back(node->reference);
}

}  // namespace

std::vector<std::string> TreeReferencesInPreOrder(const ReferenceTreeNode *node) {
  std::vector<std::string> out;
  CollectPreOrder(node, &out);
  return out;
}

std::vector<std::string> TreeReferencesInPostOrder(const ReferenceTreeNode *node) {
  std::vector<std::string> out;
  CollectPostOrder(node, &out);
  return out;
}
