// The uid index of parameter-tree nodes ("node qa array"): pairs sorted by
// uid as unsigned numbers, grown 500 pairs at a time. Every tree link is a
// uid resolved here. Only parameter nodes are entered.
#pragma once

#include <cstdint>

#include "client/cache/records.h"

struct NodeQAPair {
  uint32_t uid;
  ParamTreeNode *node;
};

struct NodeQAArray {
  NodeQAPair *pairs;
  int count;
  int capacity;
};

extern NodeQAArray g_nodeIndex;

// The node's uid (a new one from GetNextUID when it had 0), or 0 when the
// uid is already entered or the index cannot grow.
uint32_t AddToNodeQAArray(ParamTreeNode *node);
ParamTreeNode *GetNodeFromUID(uint32_t uid);
// Removes the entry of uid only when it names this node: 0 or -1.
int RemoveFromNodeQAArray(uint32_t uid, const ParamTreeNode *node);
uint32_t GetNextUID();
