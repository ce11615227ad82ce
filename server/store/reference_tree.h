// The reference tree: the references of the entries that one clearing of
// completed entries takes, in a red-black tree keyed without regard to
// case. A tree is a pointer to its root node held by its owner; an empty
// tree is a null root. The tree owns its nodes (zero-filled heap records).
#pragma once

#include <string>
#include <vector>

constexpr int kTreeRed = 0;
constexpr int kTreeBlack = 1;
constexpr int kTreeReferenceSize = 32;

struct ReferenceTreeNode {
  int colour;  // kTreeRed or kTreeBlack
  ReferenceTreeNode *parent;
  ReferenceTreeNode *left;             // smaller keys
  ReferenceTreeNode *right;            // larger keys
  char reference[kTreeReferenceSize];  // at most 31 characters and a NUL
};

// Adds a copy of the reference (at most 31 characters). A reference equal
// to one present, ignoring case, is not added again. Gives root; nullptr
// when no node could be made, and the tree has then been emptied.
ReferenceTreeNode **AddReferenceToTree(ReferenceTreeNode **root, const char *reference);

// 0 inserted and the tree rebalanced; 1 a duplicate (the node freed);
// -1 a null root pointer or node.
int InsertTreeNodeBalanced(ReferenceTreeNode **root, ReferenceTreeNode *node);
// As above without rebalancing.
int InsertTreeNode(ReferenceTreeNode **root, ReferenceTreeNode *node);
// Walks down from start and hangs node at the first free place: 0, or 1
// for a duplicate (the node freed).
int InsertTreeNodeBelow(ReferenceTreeNode **root, ReferenceTreeNode *start,
                        ReferenceTreeNode *node);
int RotateTreeLeft(ReferenceTreeNode **root, ReferenceTreeNode *x);
int RotateTreeRight(ReferenceTreeNode **root, ReferenceTreeNode *x);

// Frees the node and every node below it.
void FreeTreeNodes(ReferenceTreeNode *node);
// Frees every node of the tree whose root the heap cell holds, then the cell.
void FreeTree(ReferenceTreeNode **cell);
// The number of nodes: 0 for none, else both subtrees' counts plus one.
int CountReferenceTreeNodes(const ReferenceTreeNode *node);

// The references of the tree below and at node: the node, then its left
// subtree, then its right subtree.
std::vector<std::string> TreeReferencesInPreOrder(const ReferenceTreeNode *node);
// The left subtree, the right subtree, then the node.
std::vector<std::string> TreeReferencesInPostOrder(const ReferenceTreeNode *node);
