// Parameter trees: the pre-order run of node blocks, the AppTransportBlock,
// lookups by backslash path and attaching fetched subtrees.
//
// ParamTreeTransportBlock: a node, then (child uid not 0) the run of its
// child level, then (sibling uid not 0 and siblings taken) the run of its
// next sibling.
// AppTransportBlock: NodeHeader (20 bytes), counted string name, u32
// configuration flag, u32 permission flag, then the configuration tree
// when its flag is set, then the permission tree when its flag is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/cache/block_reader.h"
#include "client/cache/records.h"

// Deeper levels than this are refused as malformed.
constexpr int kMaxTreeDepth = 256;

// The uid of the first node read, or 0 with *error set; on failure every
// node of the run is released again.
uint32_t ConvertTransportBlockToParamTree(BlockReader &in, int *error, bool takeSiblings);
// Walks the run as ConvertTransportBlockToParamTree reads it, keeping and
// changing nothing: 0 (the first node's parent uid given) or the code that
// conversion would give. A refetch checks its block first, so that a bad
// block never costs what the store already holds.
int CheckParamTreeBlock(BlockReader &in, bool takeSiblings, uint32_t *firstParent);
// The same for a whole AppTransportBlock.
int CheckAppTransportBlock(const unsigned char *block, size_t length);
// A new record (free with FreeApplicationRecord(record, true)), or none.
ApplicationRecord *ConvertTransportBlockToApp(const unsigned char *block, size_t length,
                                              int *error);
ParamTreeNode *FindParamTreeNodeByPath(uint32_t firstUid, const char *path);
// Attaches a fetched node (with its subtree) under its parent, or at the
// top level of the application's tree: 0, 2, 17, 18 or 19. The node joins
// its level before the node its sibling link names, else at the end;
// nothing already on the level is cut off.
int AttachParamTree(const char *environment, const char *application, uint32_t nodeUid,
                    bool permission);
// What AttachParamTree would give for a node with that parent uid, before
// the node is read: 0, 2, 17, 18 or 19.
int CanAttachParamTree(const char *environment, const char *application, uint32_t parentUid);
char *GetAppParamWithLiveFallback(const char *environment, const char *application,
                                  const char *path, bool fallback, bool permission, int *error);
// The path to fetch again after a parameter was set: the whole path when
// its first component is a top-level configuration node of the cached
// application (environment null or empty: "Live"), else that first
// component alone.
std::string ResolveRefetchPath(const char *environment, const char *application, const char *path);
int DeleteSettingLocally(uint32_t uid, const char *environment, const char *application);
