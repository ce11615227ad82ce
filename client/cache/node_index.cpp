/*
 * Keeps g_nodeIndex sorted by uid so LowerBound can binary-search it; insert and remove shift the
 * tail with memmove to keep that order. New uids come from a counter that starts at zero, so the
 * first uid issued is 1. Callers resolve every tree link through GetNodeFromUID, so a node must be
 * entered here before it can be reached.
 */
#include "client/cache/node_index.h"

#include <cstdlib>
#include <cstring>

#include "common/logline.h"

NodeQAArray g_nodeIndex = {nullptr, 0, 0};

namespace {

constexpr int kIndexStep = 500;
uint32_t g_uidCounter = 0;

// First position whose uid is not below uid.
int LowerBound(uint32_t uid) {
  int low = 0;
  int high = g_nodeIndex.count;
  while (low < high) {
    int mid = low + (high - low) / 2;
    if (g_nodeIndex.pairs[mid].uid < uid)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

}  // namespace

uint32_t GetNextUID() { return ++g_uidCounter; }

uint32_t AddToNodeQAArray(ParamTreeNode *node) {
  if (node == nullptr) return 0;
  // A zero uid means the node has none yet, so one is issued and written into its header.
  if (node->header[0] == 0) {
    uint32_t uid = GetNextUID();
    // If the counter wraps to zero, the node is refused.
    if (uid == 0) return 0;
    node->header[0] = uid;
  }
  uint32_t uid = node->header[0];
  int at = LowerBound(uid);
  // A uid already present is refused, even when it names the same node.
  if (at < g_nodeIndex.count && g_nodeIndex.pairs[at].uid == uid) return 0;
  if (g_nodeIndex.count >= g_nodeIndex.capacity) {
    int capacity = g_nodeIndex.capacity + kIndexStep;
    size_t bytes = size_t(capacity) * sizeof(NodeQAPair);
    auto *grown = static_cast<NodeQAPair *>(realloc(g_nodeIndex.pairs, bytes));
    if (grown == nullptr) {
      if (g_nodeIndex.pairs == nullptr)
        WriteLogMessage(1, "Unable to allocate %d bytes for node qa array", int(bytes));
      else
        WriteLogMessage(1, "Unable to resize node qa array to %d bytes", int(bytes));
      return 0;
    }
    memset(grown + g_nodeIndex.capacity, 0, size_t(kIndexStep) * sizeof(NodeQAPair));
    g_nodeIndex.pairs = grown;
    g_nodeIndex.capacity = capacity;
  }
  // Opens a gap at the insertion position so the pairs stay in uid order.
  memmove(g_nodeIndex.pairs + at + 1, g_nodeIndex.pairs + at,
          size_t(g_nodeIndex.count - at) * sizeof(NodeQAPair));
  g_nodeIndex.pairs[at] = NodeQAPair{uid, node};
  ++g_nodeIndex.count;
  return uid;
}

ParamTreeNode *GetNodeFromUID(uint32_t uid) {
  int at = LowerBound(uid);
  if (at < g_nodeIndex.count && g_nodeIndex.pairs[at].uid == uid) return g_nodeIndex.pairs[at].node;
  return nullptr;
}

int RemoveFromNodeQAArray(uint32_t uid, const ParamTreeNode *node) {
  int at = LowerBound(uid);
  // Both the uid and the node pointer must match, so a stale pointer cannot remove the entry of a
  // node that replaced it under the same uid.
  if (at >= g_nodeIndex.count || g_nodeIndex.pairs[at].uid != uid ||
      g_nodeIndex.pairs[at].node != node)
    return -1;
  memmove(g_nodeIndex.pairs + at, g_nodeIndex.pairs + at + 1,
          size_t(g_nodeIndex.count - at - 1) * sizeof(NodeQAPair));
  --g_nodeIndex.count;
  g_nodeIndex.pairs[g_nodeIndex.count] = NodeQAPair{0, nullptr};
  return 0;
}
