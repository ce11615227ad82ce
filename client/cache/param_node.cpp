/*
 * Reads single parameter-tree nodes from a transport block, enters them in the uid index, releases
 * nodes and whole subtrees, and renders a value as text. Nodes refer to parent, sibling and child
 * only by uid, so every walk goes through GetNodeFromUID, and every release removes the index
 * entry before the memory goes. A count below zero marks a single value; otherwise value is an
 * array of capacity slots of which the first count are filled.
 */
#include "client/cache/param_node.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "client/cache/node_index.h"
#include "client/include/zentrel.h"
#include "common/byteorder.h"
#include "common/logline.h"

namespace {

// Array slots past count are null from calloc, so freeing all capacity slots is safe. A single
// pair holds one slot. Types 2 to 7 are one plain byte buffer.
void FreeValue(ParamTreeNode *node) {
  if (node->value == nullptr) return;
  if (node->type == 0 && node->count >= 0) {
    auto **texts = static_cast<char **>(node->value);
    for (uint32_t i = 0; i < node->capacity; ++i) free(texts[i]);
  } else if (node->type == 0) {
    // single text: value is the text itself
  } else if (node->type == 1) {
    auto *pairs = static_cast<ParamPair *>(node->value);
    uint32_t n = node->count >= 0 ? node->capacity : 1;
    for (uint32_t i = 0; i < n; ++i) free(pairs[i].text);
  }
  free(node->value);
  node->value = nullptr;
}

void ReleaseNode(ParamTreeNode *node) {
  RemoveFromNodeQAArray(node->header[0], node);
  FreeValue(node);
  free(node->name);
  free(node);
}

// Frees every node reachable from the uids on the stack; a released node
// leaves the index, so a loop of links ends.
void ReleaseReachable(std::vector<uint32_t> stack) {
  while (!stack.empty()) {
    uint32_t uid = stack.back();
    stack.pop_back();
    ParamTreeNode *node = uid != 0 ? GetNodeFromUID(uid) : nullptr;
    if (node == nullptr) continue;
    // The links are taken before ReleaseNode frees the node, since they cannot be read afterwards.
    if (node->child != 0) stack.push_back(node->child);
    if (node->sibling != 0) stack.push_back(node->sibling);
    ReleaseNode(node);
  }
}

int ReadPair(BlockReader &in, ParamPair *pair) {
  if (!ReadBlockU32(in, &pair->number)) return kBlockMalformed;
  return GetBlockString(in, &pair->text);
}

int ReadValue(BlockReader &in, ParamTreeNode *node, uint32_t size) {
  bool single = node->count < 0;
  if (!single) {
    // Elements beyond the capacity, or a capacity no block could back,
    // are refused before anything is allocated.
    uint32_t count = uint32_t(node->count);
    if (count > node->capacity || count > in.Left() / 4 ||
        (node->capacity > count && node->capacity > in.length))
      return kBlockMalformed;
  }
  switch (node->type) {
    case 0:
      if (single) {
        char *text = nullptr;
        int error = GetBlockString(in, &text);
        // The text is stored even on error, so the caller's cleanup frees a partly read value.
        node->value = text;
        return error;
      } else {
        // A capacity of zero leaves value null, and FreeValue then has nothing to free.
        if (node->capacity == 0) return 0;
        auto **texts = static_cast<char **>(calloc(node->capacity, sizeof(char *)));
        if (texts == nullptr) return OrvixErrInsufficientMemory;
        node->value = texts;
        // Only count strings are read; the slots from count to capacity stay null.
        for (int32_t i = 0; i < node->count; ++i) {
          int error = GetBlockString(in, &texts[i]);
          if (error != 0) return error;
        }
        return 0;
      }
    case 1: {
      uint32_t slots = single ? 1 : node->capacity;
      if (slots == 0) return 0;
      auto *pairs = static_cast<ParamPair *>(calloc(slots, sizeof(ParamPair)));
      if (pairs == nullptr) return OrvixErrInsufficientMemory;
      node->value = pairs;
      uint32_t reads = single ? 1 : uint32_t(node->count);
      for (uint32_t i = 0; i < reads; ++i) {
        int error = ReadPair(in, &pairs[i]);
        if (error != 0) return error;
      }
      return 0;
    }
    default:
      // The data size is checked only here. Types 2 to 7 get a copy of the bytes; any other type
      // is skipped over by size without being stored.
      if (size > in.Left()) return kBlockMalformed;
      if (node->type >= 2 && node->type <= 7) {
        node->value = malloc(size);
        if (node->value == nullptr) return OrvixErrInsufficientMemory;
        memcpy(node->value, in.data + in.offset, size);
        node->valueSize = size;
      }
      in.offset += size;
      return 0;
  }
}

int ReadNode(BlockReader &in, ParamTreeNode *node) {
  for (uint32_t &word : node->header)
    if (!ReadBlockU32(in, &word)) return kBlockMalformed;
  uint32_t count = 0;
  if (!ReadBlockU32(in, &node->parent) || !ReadBlockU32(in, &node->sibling) ||
      !ReadBlockU32(in, &node->child) || !ReadBlockU32(in, &node->type) ||
      !ReadBlockU32(in, &count) || !ReadBlockU32(in, &node->capacity))
    return kBlockMalformed;
  // The count is read unsigned and then reinterpreted as signed, so 0xFFFFFFFF becomes -1, a
  // single value.
  node->count = int32_t(count);
  int error = GetBlockString(in, &node->name);
  if (error != 0) return error;
  uint32_t size = 0;
  if (!ReadBlockU32(in, &size)) return kBlockMalformed;
  // A size of zero means no value: value stays null and nothing more is read.
  if (size == 0) return 0;
  // A complex value is refused after the name and size have been consumed; the callers restore the
  // offset.
  if (node->type == kParamTypeComplex) return OrvixErrCannotConvertParameter;
  return ReadValue(in, node, size);
}

}  // namespace

ParamTreeNode *ConvertTransportBlockToParamTreeNode(BlockReader &in, int *error) {
  auto *node = static_cast<ParamTreeNode *>(calloc(1, sizeof(ParamTreeNode)));
  if (node == nullptr) {
    *error = OrvixErrInsufficientMemory;
    return nullptr;
  }
  size_t start = in.offset;
  int failed = ReadNode(in, node);
  if (failed != 0) {
    // Rewinding lets the caller see the block position unchanged after a failed read.
    in.offset = start;
    FreeValue(node);
    free(node->name);
    free(node);
    *error = failed;
    return nullptr;
  }
  // A node fetched again replaces the older one; the older one's subtree
  // stays, and links by uid now lead to the new node.
  if (node->header[0] != 0) {
    ParamTreeNode *older = GetNodeFromUID(node->header[0]);
    if (older != nullptr) {
      // Clearing the older node's links makes ReleaseNode free only that node; its children stay
      // indexed, and links by uid now reach the new node.
      older->child = older->sibling = 0;
      ReleaseNode(older);
    }
  }
  uint32_t uid = AddToNodeQAArray(node);
  // Fails when the index cannot grow; the node is then freed without ever having been entered.
  if (uid == 0 || uid != node->header[0]) {
    WriteLogMessage(0, "Unable to add node to node QA array");
    FreeValue(node);
    free(node->name);
    free(node);
    *error = OrvixErrUIDMismatch;
    return nullptr;
  }
  *error = 0;
  return node;
}

int CheckParamTreeNode(BlockReader &in, uint32_t *parent, uint32_t *sibling, uint32_t *child) {
  // A scratch node on the stack is parsed and its allocations freed, so a check leaves the index
  // untouched.
  ParamTreeNode scratch{};
  size_t start = in.offset;
  int error = ReadNode(in, &scratch);
  FreeValue(&scratch);
  free(scratch.name);
  if (error != 0) {
    in.offset = start;
    return error;
  }
  *parent = scratch.parent;
  *sibling = scratch.sibling;
  *child = scratch.child;
  return 0;
}

// With unlink, the parent's child link and every indexed node are scanned, so the cost grows with
// the index size.
void FreeParamTreeNode(ParamTreeNode *node, bool unlink, bool withSiblings) {
  if (node == nullptr) return;
  uint32_t uid = node->header[0];
  if (unlink) {
    ParamTreeNode *parent = node->parent != 0 ? GetNodeFromUID(node->parent) : nullptr;
    if (parent != nullptr && parent->child == uid) parent->child = node->sibling;
    for (int i = 0; i < g_nodeIndex.count; ++i) {
      ParamTreeNode *other = g_nodeIndex.pairs[i].node;
      if (other == node) continue;
      if (other->sibling == uid) other->sibling = node->sibling;
      if (other->child == uid) other->child = node->sibling;
    }
  }
  std::vector<uint32_t> stack;
  if (withSiblings && node->sibling != 0) stack.push_back(node->sibling);
  if (node->child != 0) stack.push_back(node->child);
  node->child = node->sibling = 0;
  // The node may already have been replaced in the index under its uid, so its entry is removed
  // only if the index still maps the uid to it.
  if (GetNodeFromUID(uid) == node) RemoveFromNodeQAArray(uid, node);
  FreeValue(node);
  free(node->name);
  free(node);
  // Child subtrees, and siblings if chosen, are released after the node itself, from links saved
  // before it was freed.
  ReleaseReachable(std::move(stack));
}

void FreeParamSubtree(uint32_t uid) {
  ParamTreeNode *node = uid != 0 ? GetNodeFromUID(uid) : nullptr;
  if (node == nullptr) return;
  FreeParamTreeNode(node, false, false);
}

void FreeParamTree(uint32_t firstUid) {
  if (firstUid != 0) ReleaseReachable({firstUid});
}

char *GetParamValueAsString(const ParamTreeNode *node, int *error) {
  if (node == nullptr) {
    *error = OrvixErrInvalidParameter;
    return nullptr;
  }
  *error = 0;
  // A count of zero, or a null value, means no value with *error 0. For arrays, only the first
  // element is rendered.
  if (node->value == nullptr || node->count == 0) return nullptr;
  bool single = node->count < 0;
  char formatted[50];
  const char *text = nullptr;
  const unsigned char *bytes = static_cast<const unsigned char *>(node->value);
  switch (node->type) {
    case 0:
      text = single ? static_cast<const char *>(node->value)
                    : static_cast<char *const *>(node->value)[0];
      break;
    case 1: text = static_cast<const ParamPair *>(node->value)[0].text; break;
    case 2:
    case 3:
      // Types 2 and 3 need four bytes: bytes FF FF FF FF give "-1" for type 2 and "FFFFFFFF" for
      // type 3.
      if (node->valueSize < 4) break;
      if (node->type == 2)
        snprintf(formatted, sizeof formatted, "%d", int(int32_t(GetLE32(bytes))));
      else
        snprintf(formatted, sizeof formatted, "%08X", unsigned(GetLE32(bytes)));
      text = formatted;
      break;
    case 4: {
      if (node->valueSize < 8) break;
      double value;
      // The eight bytes are copied into a double in host byte order.
      memcpy(&value, bytes, 8);
      snprintf(formatted, sizeof formatted, "%.12G", value);
      text = formatted;
      break;
    }
    case 5:
    case 6:
    case 7: {
      if (node->valueSize < 4) break;
      // Types 5 to 7 read a count of seconds rendered in UTC: 86400 gives "02/01/1970" for type 5
      // and "02/01/1970 00:00:00" for type 7.
      time_t seconds = time_t(GetLE32(bytes));
      struct tm date;
      if (gmtime_r(&seconds, &date) == nullptr) break;
      const char *format = node->type == 5   ? "%d/%m/%Y"
                           : node->type == 6 ? "%H:%M:%S"
                                             : "%d/%m/%Y %H:%M:%S";
      strftime(formatted, sizeof formatted, format, &date);
      text = formatted;
      break;
    }
    default: break;
  }
  if (text == nullptr) {
    // A text value that is absent is no value; anything else failed.
    if (node->type <= 1) return nullptr;
    *error = OrvixErrCannotConvertParameter;
    return nullptr;
  }
  char *copy = strdup(text);
  if (copy == nullptr) *error = OrvixErrInsufficientMemory;
  return copy;
}
