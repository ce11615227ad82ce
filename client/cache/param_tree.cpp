/*
 * Reads whole parameter trees from transport blocks, where each node is followed by its child run
 * and then by its next sibling. It can also check such blocks without keeping anything, resolve
 * backslash-separated paths, attach fetched subtrees, look values up with a fallback to "Live",
 * and delete settings. An ApplicationRecord holds configRoot and permRoot, the uids of the first
 * node on each top level. Every other link goes through the uid index.
 */
#include "client/cache/param_tree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cache/environments.h"
#include "client/cache/names.h"
#include "client/cache/node_index.h"
#include "client/cache/param_node.h"
#include "client/include/zentrel.h"
#include "common/logline.h"

namespace {

// Reads a node, then its child run if it has a child, and then its next sibling if takeSiblings is
// set. It returns the uid of the first node read. On any failure it frees every node read on this
// level, with their subtrees, and returns 0; *error keeps the code from the failing read. The
// depth limit bounds the recursion.
uint32_t ReadRun(BlockReader &in, int *error, bool takeSiblings, int depth) {
  if (depth > kMaxTreeDepth) {
    *error = kBlockMalformed;
    return 0;
  }
  std::vector<uint32_t> level;
  bool more = true;
  while (more) {
    ParamTreeNode *node = ConvertTransportBlockToParamTreeNode(in, error);
    if (node == nullptr) break;
    uint32_t uid = node->header[0];
    uint32_t child = node->child;
    uint32_t sibling = node->sibling;
    level.push_back(uid);
    // node may be replaced while its children are read: only uids
    // are kept across the reads below.
    if (child != 0 && ReadRun(in, error, true, depth + 1) == 0) break;
    // A child run read as part of a level always takes siblings; only the top call can stop after
    // one node.
    more = sibling != 0 && takeSiblings;
    if (!more) return level.front();
  }
  for (uint32_t uid : level) FreeParamSubtree(uid);
  return 0;
}

// Follows the same order as ReadRun through CheckParamTreeNode. firstParent receives the parent
// uid of the first node at the top call only.
int CheckRun(BlockReader &in, bool takeSiblings, int depth, uint32_t *firstParent) {
  if (depth > kMaxTreeDepth) return kBlockMalformed;
  for (bool first = true;; first = false) {
    uint32_t parent = 0, sibling = 0, child = 0;
    int error = CheckParamTreeNode(in, &parent, &sibling, &child);
    if (error != 0) return error;
    if (first && firstParent != nullptr) *firstParent = parent;
    if (child != 0) {
      error = CheckRun(in, true, depth + 1, nullptr);
      if (error != 0) return error;
    }
    if (sibling == 0 || !takeSiblings) return 0;
  }
}

uint32_t *RootOf(ApplicationRecord *app, bool permission) {
  return permission ? &app->permRoot : &app->configRoot;
}

// Walks a sibling chain; the step limit ends a loop of links.
ParamTreeNode *FindOnLevel(uint32_t uid, const char *name, size_t length) {
  // No more steps than there are indexed nodes are taken, so a loop of links ends.
  for (int steps = 0; uid != 0 && steps <= g_nodeIndex.count; ++steps) {
    ParamTreeNode *node = GetNodeFromUID(uid);
    if (node == nullptr) return nullptr;
    // Lengths are compared first, and the component is copied because the path is not terminated
    // at the backslash.
    if (node->name != nullptr && strlen(node->name) == length) {
      std::string component(name, length);
      if (CompareNoCase(node->name, component.c_str()) == 0) return node;
    }
    uid = node->sibling;
  }
  return nullptr;
}

// Whether the level from first reaches uid (the step limit ends a loop).
bool LevelHolds(uint32_t first, uint32_t uid) {
  for (int steps = 0; first != 0 && steps <= g_nodeIndex.count; ++steps) {
    if (first == uid) return true;
    ParamTreeNode *next = GetNodeFromUID(first);
    if (next == nullptr) return false;
    first = next->sibling;
  }
  return false;
}

// Puts a fetched node on the level whose first uid is *first, keeping
// every node already on it: before the node its own sibling link names,
// else at the end (in place of a link to a node the store lacks). A node
// already on the level stays where it is.
void JoinLevel(uint32_t *first, uint32_t nodeUid, const ParamTreeNode *node) {
  if (LevelHolds(*first, nodeUid)) return;
  uint32_t *link = first;
  // Stops at the first link that is zero, names the node's own sibling, or leads to a missing
  // node; that link then takes nodeUid. For example, with level A→B→C and node N whose sibling is
  // C, the walk passes A and B and sets B's sibling to N, giving A→B→N→C.
  for (int steps = 0; steps <= g_nodeIndex.count; ++steps) {
    uint32_t uid = *link;
    ParamTreeNode *next = uid != 0 && uid != node->sibling ? GetNodeFromUID(uid) : nullptr;
    if (next == nullptr) break;
    link = &next->sibling;
  }
  *link = nodeUid;
}

char *ValueAt(ApplicationRecord *app, const char *path, bool permission, int *error) {
  // Both a missing node and a failed conversion come back as null, told apart by *error.
  ParamTreeNode *node = FindParamTreeNodeByPath(*RootOf(app, permission), path);
  if (node == nullptr) {
    *error = OrvixErrParameterNotFound;
    return nullptr;
  }
  return GetParamValueAsString(node, error);
}

}  // namespace

uint32_t ConvertTransportBlockToParamTree(BlockReader &in, int *error, bool takeSiblings) {
  *error = 0;
  return ReadRun(in, error, takeSiblings, 0);
}

int CheckParamTreeBlock(BlockReader &in, bool takeSiblings, uint32_t *firstParent) {
  return CheckRun(in, takeSiblings, 0, firstParent);
}

// Layout: header words, name, a config flag and a permission flag, then one tree for each flag
// that is nonzero. A null block returns 2.
int CheckAppTransportBlock(const unsigned char *block, size_t length) {
  if (block == nullptr) return 2;
  BlockReader in{block, length, 0};
  uint32_t word = 0, configFlag = 0, permFlag = 0;
  for (int i = 0; i < kNodeHeaderWords; ++i)
    if (!ReadBlockU32(in, &word)) return kBlockMalformed;
  char *name = nullptr;
  int error = GetBlockString(in, &name);
  free(name);
  if (error != 0) return error;
  if (!ReadBlockU32(in, &configFlag) || !ReadBlockU32(in, &permFlag)) return kBlockMalformed;
  if (configFlag != 0) error = CheckParamTreeBlock(in, true, nullptr);
  if (error == 0 && permFlag != 0) error = CheckParamTreeBlock(in, true, nullptr);
  return error;
}

ApplicationRecord *ConvertTransportBlockToApp(const unsigned char *block, size_t length,
                                              int *error) {
  if (block == nullptr) {
    *error = OrvixErrInvalidParameter;
    return nullptr;
  }
  auto *app = static_cast<ApplicationRecord *>(calloc(1, sizeof(ApplicationRecord)));
  if (app == nullptr) {
    *error = OrvixErrInsufficientMemory;
    return nullptr;
  }
  BlockReader in{block, length, 0};
  uint32_t configFlag = 0, permFlag = 0;
  bool ok = true;
  // Once one read fails, the && stops further reads.
  for (uint32_t &word : app->header) ok = ok && ReadBlockU32(in, &word);
  *error = ok ? GetBlockString(in, &app->name) : kBlockMalformed;
  if (*error == 0 && (!ReadBlockU32(in, &configFlag) || !ReadBlockU32(in, &permFlag)))
    *error = kBlockMalformed;
  if (*error == 0) {
    if (configFlag != 0) app->configRoot = ConvertTransportBlockToParamTree(in, error, true);
    if (*error == 0 && permFlag != 0)
      app->permRoot = ConvertTransportBlockToParamTree(in, error, true);
  }
  if (*error != 0) {
    // A tree that failed partway was already freed by ReadRun; this releases the record together
    // with any tree read before the failure.
    FreeApplicationRecord(app, true);
    return nullptr;
  }
  return app;
}

// Each backslash-separated component is matched on the current level, and the search then moves to
// that node's children: "Db\\Port" finds Db on the top level, then Port among Db's children.
ParamTreeNode *FindParamTreeNodeByPath(uint32_t firstUid, const char *path) {
  if (path == nullptr) return nullptr;
  uint32_t level = firstUid;
  const char *component = path;
  for (;;) {
    const char *end = strchr(component, '\\');
    size_t length = end != nullptr ? size_t(end - component) : strlen(component);
    ParamTreeNode *node = FindOnLevel(level, component, length);
    if (node == nullptr || end == nullptr) return node;
    level = node->child;
    component = end + 1;
  }
}

int AttachParamTree(const char *environment, const char *application, uint32_t nodeUid,
                    bool permission) {
  ParamTreeNode *node = nodeUid != 0 ? GetNodeFromUID(nodeUid) : nullptr;
  if (environment == nullptr || application == nullptr || node == nullptr)
    return OrvixErrInvalidParameter;
  // A node with a parent joins its parent's child level, and the environment and application are
  // only checked for null. A node without one joins the application's configuration or permission
  // root.
  if (node->parent != 0) {
    ParamTreeNode *parent = GetNodeFromUID(node->parent);
    if (parent == nullptr) return OrvixErrParameterNotFound;
    JoinLevel(&parent->child, nodeUid, node);
    return 0;
  }
  EnvironmentRecord *env = FindEnvironment(environment);
  if (env == nullptr) return OrvixErrEnvironmentNotFound;
  ApplicationRecord *app = FindApplication(env, application);
  if (app == nullptr) return OrvixErrApplicationNotFound;
  JoinLevel(RootOf(app, permission), nodeUid, node);
  return 0;
}

// Makes the same choice as AttachParamTree before anything is fetched, returning 2, 19, 17 or 18
// in the cases where it would fail.
int CanAttachParamTree(const char *environment, const char *application, uint32_t parentUid) {
  if (environment == nullptr || application == nullptr) return 2;
  if (parentUid != 0) return GetNodeFromUID(parentUid) != nullptr ? 0 : 19;
  EnvironmentRecord *env = FindEnvironment(environment);
  if (env == nullptr) return 17;
  return FindApplication(env, application) != nullptr ? 0 : 18;
}

char *GetAppParamWithLiveFallback(const char *environment, const char *application,
                                  const char *path, bool fallback, bool permission, int *error) {
  if (application == nullptr) {
    *error = OrvixErrInvalidParameter;
    return nullptr;
  }
  // A null environment means "Live".
  if (environment == nullptr) environment = "Live";
  EnvironmentRecord *env = FindEnvironment(environment);
  if (env == nullptr) {
    *error = OrvixErrEnvironmentNotFound;
    return nullptr;
  }
  // The fallback applies only when asked for and when the requested environment is not "Live"
  // itself.
  bool useLive = fallback && CompareNoCase(environment, "Live") != 0;
  ApplicationRecord *app = FindApplication(env, application);
  if (app != nullptr) {
    char *text = ValueAt(app, path, permission, error);
    // The result from the requested environment stands unless the error is 19 and the fallback
    // applies. A missing application also falls through to "Live" when the fallback applies.
    if (*error != 19 || !useLive) return text;
  } else if (!useLive) {
    *error = OrvixErrApplicationNotFound;
    return nullptr;
  }
  EnvironmentRecord *live = FindEnvironment("Live");
  if (live == nullptr) {
    *error = OrvixErrEnvironmentNotFound;
    return nullptr;
  }
  app = FindApplication(live, application);
  if (app == nullptr) {
    *error = OrvixErrApplicationNotFound;
    return nullptr;
  }
  return ValueAt(app, path, permission, error);
}

// A path without a backslash is returned whole. Otherwise the whole path is returned if its first
// component is already on the application's configuration top level, else only that component:
// "Db\\Port" with no cached Db gives "Db".
std::string ResolveRefetchPath(const char *environment, const char *application, const char *path) {
  if (path == nullptr) return "";
  const char *slash = strchr(path, '\\');
  if (slash == nullptr) return path;
  std::string first(path, size_t(slash - path));
  if (environment == nullptr || environment[0] == '\0') environment = "Live";
  EnvironmentRecord *env = FindEnvironment(environment);
  ApplicationRecord *app = env != nullptr ? FindApplication(env, application) : nullptr;
  if (app != nullptr && FindOnLevel(app->configRoot, first.c_str(), first.size()) != nullptr)
    return path;
  return first;
}

int DeleteSettingLocally(uint32_t uid, const char *environment, const char *application) {
  ParamTreeNode *node = GetNodeFromUID(uid);
  if (node == nullptr) return OrvixErrParameterNotFound;
  // Only parameter nodes can be deleted this way.
  if (node->header[1] != kNodeKindParameter) return OrvixErrNotAParameter;
  EnvironmentRecord *env = FindEnvironment(environment);
  if (env == nullptr) return OrvixErrEnvironmentNotFound;
  if (FindApplication(env, application) == nullptr) return OrvixErrApplicationNotFound;
  if (node->parent == 0) {
    uint32_t next = node->sibling;
    if (next != 0 && GetNodeFromUID(next) == nullptr) {
      WriteLogMessage(0, "Cannot find sibling of node");
      return OrvixErrParameterNotFound;
    }
    // A top-level node may be the root of any application, so every root in every environment that
    // names it moves on to its sibling before the node is freed.
    for (int e = 0; e < g_environments->count; ++e) {
      EnvironmentRecord *each = &g_environments->records[e];
      for (int a = 0; a < each->appCount; ++a) {
        if (each->apps[a].configRoot == uid) each->apps[a].configRoot = next;
        if (each->apps[a].permRoot == uid) each->apps[a].permRoot = next;
      }
    }
  }
  // The node is unlinked and freed with its child subtree; its siblings stay.
  FreeParamTreeNode(node, true, false);
  return 0;
}
