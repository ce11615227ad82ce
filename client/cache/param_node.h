// ParamNodeTransportBlock, one node, little-endian:
//   0  20  NodeHeader: uid, kind, three server fields
//  20   4  u32 parent uid
//  24   4  u32 sibling uid
//  28   4  u32 child uid
//  32   4  u32 value type (0-8)
//  36   4  i32 count (-1: a single value)
//  40   4  u32 capacity
//  44 var  counted string name
// var   4  u32 data size S
// var var  when S > 0, by type: 0 single one counted string; 0 array count
//          counted strings; 1 single u32 and counted string; 1 array count
//          times (u32, counted string); 2-7 S raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/cache/block_reader.h"
#include "client/cache/records.h"

constexpr size_t kParamNodeFixedSize = 44;
constexpr uint32_t kParamTypeComplex = 8;

// Reads one node and enters it in the uid index, replacing an older node
// of the same uid. None with *error: 1 no memory, kBlockMalformed, 8 when it
// cannot be entered, 22 for a complex (type 8) value, which is refused.
ParamTreeNode *ConvertTransportBlockToParamTreeNode(BlockReader &in, int *error);
// Reads one node as ConvertTransportBlockToParamTreeNode does, but keeps
// nothing and enters nothing: 0 with its links given and the offset moved
// past it, or the code that conversion would give.
int CheckParamTreeNode(BlockReader &in, uint32_t *parent, uint32_t *sibling, uint32_t *child);
// Releases the node: with unlink, links that name it lead to its sibling
// instead; its child subtree always goes with it, its siblings only with
// withSiblings.
void FreeParamTreeNode(ParamTreeNode *node, bool unlink, bool withSiblings);
// Releases the node of uid with its child subtree (not its siblings).
void FreeParamSubtree(uint32_t uid);
// Releases a whole level from its first node: siblings and subtrees.
void FreeParamTree(uint32_t firstUid);
// The value's text form (free with free()), or none with *error 0 (no
// value), 2 (no node) or 22 (cannot be converted).
char *GetParamValueAsString(const ParamTreeNode *node, int *error);
