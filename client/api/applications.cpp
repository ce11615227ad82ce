// The application and parameter exports: fetching an application or a
// parameter subtree into the local store, and reading that store (which
// sends nothing).
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "client/api/request.h"
#include "client/api/text_fields.h"
#include "client/cache/block_reader.h"
#include "client/cache/environments.h"
#include "client/cache/node_index.h"
#include "client/cache/param_node.h"
#include "client/cache/param_tree.h"
#include "client/cache/records.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/conversation.h"
#include "client/transport/login_commands.h"
#include "client/transport/wire_items.h"

namespace {

// The reply of a tree fetch: status, a u32 that is not used, the block.
// 0 with the block, or the code (stored).
int ReadTreeReply(uint32_t command, std::initializer_list<RequestArg> args, const char *descriptor,
                  std::vector<unsigned char> *block) {
  int result = SendRequest(command, args, descriptor);
  if (result == 0) result = ReadStatus();
  if (result != 0) return result;
  uint32_t unused = 0;
  result = ReadInt(&unused);
  if (result == 0) result = ReadBlock(block);
  return SetLastErrorCode(result, result);
}

// Fetches the subtree at path and attaches it to the application in the
// store's environment. *noPlace is set when the store has no place for it
// (2, 17, 18 or 19 then, and nothing is kept).
int FetchParamTree(const char *environment, const char *application, const char *path,
                   int permission, int siblings, const char *storeEnvironment, bool *noPlace) {
  if (application == nullptr || application[0] == '\0')
    return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  std::vector<unsigned char> block;
  int result = ReadTreeReply(
      kGetParamTreeCmd,
      {TextArg(environment), TextArg(application), TextArg(path), IntArg(uint32_t(permission)),
       IntArg(uint32_t(siblings)), IntArg(1), IntArg(0)},
      "C0 I L D-1", &block);
  if (result != 0) return result;
  // Nothing of the store changes unless the whole subtree reads and has a
  // place to go: a node read replaces the cached node of its uid.
  BlockReader in{block.data(), block.size(), 0};
  BlockReader check = in;
  uint32_t parent = 0;
  result = CheckParamTreeBlock(check, siblings != 0, &parent);
  if (result != 0) return SetLastErrorCode(result, result);
  result = CanAttachParamTree(storeEnvironment, application, parent);
  if (result != 0) {
    *noPlace = true;
    return SetLastErrorCode(result, result);
  }
  int error = 0;
  uint32_t first = ConvertTransportBlockToParamTree(in, &error, siblings != 0);
  if (first != 0) error = AttachParamTree(storeEnvironment, application, first, permission != 0);
  return SetLastErrorCode(error, error);
}

// Environment and application of a uid lookup: 0 or 2, 17, 18.
int FindApp(const char *environment, const char *application, ApplicationRecord **app) {
  if (environment == nullptr || environment[0] == '\0') environment = "MASTER";
  EnvironmentRecord *env = FindEnvironment(environment);
  if (env == nullptr) return OrvixErrEnvironmentNotFound;
  *app = FindApplication(env, application);
  return *app == nullptr ? OrvixErrApplicationNotFound : 0;
}

uint32_t RootUID(const char *environment, const char *application, bool permission) {
  if (application == nullptr) return SetLastErrorCode(OrvixErrInvalidParameter, 0);
  ApplicationRecord *app = nullptr;
  int code = FindApp(environment, application, &app);
  if (code != 0) return SetLastErrorCode(code, 0);
  SetLastErrorCode(0, 0);
  return permission ? app->permRoot : app->configRoot;
}

uint32_t NodeUID(const char *environment, const char *application, const char *path,
                 bool permission) {
  if (application == nullptr || application[0] == '\0' || path == nullptr || path[0] == '\0')
    return SetLastErrorCode(OrvixErrInvalidParameter, 0);
  ApplicationRecord *app = nullptr;
  int code = FindApp(environment, application, &app);
  if (code != 0) return SetLastErrorCode(code, 0);
  ParamTreeNode *node = FindParamTreeNodeByPath(permission ? app->permRoot : app->configRoot, path);
  if (node == nullptr) return SetLastErrorCode(OrvixErrParameterNotFound, 0);
  SetLastErrorCode(0, 0);
  return node->header[0];
}

ParamTreeNode *KnownNode(uint32_t uid) {
  ParamTreeNode *node = uid != 0 ? GetNodeFromUID(uid) : nullptr;
  SetLastErrorCode(node == nullptr ? OrvixErrParameterNotFound : 0, 0);
  return node;
}

}  // namespace

extern "C" {

int OrvixGetApp(const char *environment, const char *application) {
  if (environment == nullptr || application == nullptr)
    return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  std::vector<unsigned char> block;
  int result =
      ReadTreeReply(kGetAppCmd, {IntArg(1), IntArg(0), TextArg(environment), TextArg(application)},
                    "I I L D-1", &block);
  if (result != 0) return result;
  // The cached application goes only once the new one is known to be good.
  result = CheckAppTransportBlock(block.data(), block.size());
  if (result != 0) return SetLastErrorCode(result, result);

  if (!EnsureEnvironmentList())
    return SetLastErrorCode(OrvixErrInsufficientMemory, OrvixErrInsufficientMemory);
  EnvironmentRecord *env = FindEnvironment(environment);
  if (env == nullptr) env = AddEnvironmentRecord(environment, 0);
  if (env == nullptr)
    return SetLastErrorCode(OrvixErrInsufficientMemory, OrvixErrInsufficientMemory);
  if (FindApplication(env, application) != nullptr) {
    result = DeleteApplicationRecord(env, application);
    if (result != 0) return SetLastErrorCode(result, result);
  }
  ApplicationRecord *added = AddApplicationRecord(env, application);
  if (added == nullptr)
    return SetLastErrorCode(OrvixErrInsufficientMemory, OrvixErrInsufficientMemory);
  int error = 0;
  ApplicationRecord *converted = ConvertTransportBlockToApp(block.data(), block.size(), &error);
  if (converted == nullptr) return SetLastErrorCode(error, error);
  free(added->name);
  *added = *converted;
  free(converted);
  return SetLastErrorCode(0, 0);
}

int OrvixGetParamTree(const char *environment, const char *application, const char *path,
                      int permission, int siblings) {
  bool noPlace = false;
  return FetchParamTree(environment, application, path, permission, siblings, environment,
                        &noPlace);
}

int OrvixGetParamTreeNode(uint32_t uid) {
  if (uid == 0) return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  std::vector<unsigned char> block;
  int result =
      ReadTreeReply(kGetParamTreeNodeCmd, {IntArg(uid), IntArg(1), IntArg(0)}, "I I L D-1", &block);
  if (result != 0) return result;
  // The node enters the uid index on its own, replacing a cached node of
  // its uid; no tree link changes.
  BlockReader in{block.data(), block.size(), 0};
  int error = 0;
  ConvertTransportBlockToParamTreeNode(in, &error);
  return SetLastErrorCode(error, error);
}

// After the change the changed part is fetched again, into "Live" when no
// environment is named. When the store has no place for it (the
// application is not cached), there is nothing to keep in step and the
// change stands: 0.
int OrvixSetAppParamStringValue(const char *environment, const char *application, const char *path,
                                const char *value) {
  if (application == nullptr || application[0] == '\0' || path == nullptr || path[0] == '\0')
    return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  int result =
      StatusRequest(kSetAppParamStringValueCmd,
                    {TextArg(environment), TextArg(application), TextArg(path), TextArg(value)});
  if (result != 0) return result;
  std::string refetch = ResolveRefetchPath(environment, application, path);
  const char *store = environment != nullptr && environment[0] != '\0' ? environment : "Live";
  bool noPlace = false;
  result = FetchParamTree(environment, application, refetch.c_str(), 0, 0, store, &noPlace);
  if (noPlace) result = 0;
  return SetLastErrorCode(result, result);
}

// The cached node goes once the server has answered, whatever it said.
int OrvixDeleteSetting(const char *environment, const char *application, uint32_t uid) {
  if (environment == nullptr || environment[0] == '\0' || application == nullptr ||
      application[0] == '\0' || uid == 0)
    return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  int result = SendRequest(kDeleteSettingCmd,
                           {IntArg(uid), TextArg(environment), TextArg(application)}, "I");
  if (result != 0) return result;
  uint32_t status = 0;
  if (ReadInt(&status) != 0) return SetLastErrorCode(OrvixErrComms, OrvixErrComms);
  DeleteSettingLocally(uid, environment, application);
  return SetLastErrorCode(int(status), int(status));
}

uint32_t OrvixGetAppConfigRootUID(const char *environment, const char *application) {
  return RootUID(environment, application, false);
}

uint32_t OrvixGetAppPermRootUID(const char *environment, const char *application) {
  return RootUID(environment, application, true);
}

uint32_t OrvixGetConfigNodeUID(const char *environment, const char *application, const char *path) {
  return NodeUID(environment, application, path, false);
}

uint32_t OrvixGetPermNodeUID(const char *environment, const char *application, const char *path) {
  return NodeUID(environment, application, path, true);
}

uint32_t OrvixGetNodeChildUID(uint32_t uid) {
  ParamTreeNode *node = KnownNode(uid);
  return node != nullptr ? node->child : 0;
}

uint32_t OrvixGetNodeSiblingUID(uint32_t uid) {
  ParamTreeNode *node = KnownNode(uid);
  return node != nullptr ? node->sibling : 0;
}

int OrvixGetNodeParamValueAsString(uint32_t uid, char *buffer, int size) {
  if (uid == 0 || buffer == nullptr || size <= 0) return OrvixErrInvalidParameter;
  ParamTreeNode *node = GetNodeFromUID(uid);
  if (node == nullptr) return OrvixErrParameterNotFound;
  int error = 0;
  char *text = GetParamValueAsString(node, &error);
  if (error != 0) return error;
  int result = CopyText(text, buffer, size);
  free(text);
  return result;
}

int OrvixGetNodeParamName(uint32_t uid, char *buffer, int size) {
  if (buffer == nullptr || size < 1) return OrvixErrInvalidParameter;
  ParamTreeNode *node = uid != 0 ? GetNodeFromUID(uid) : nullptr;
  if (node == nullptr) return OrvixErrParameterNotFound;
  return CopyText(node->name, buffer, size);
}

int OrvixGetNodeParamType(uint32_t uid) {
  if (uid == 0) return SetLastErrorCode(OrvixErrInvalidParameter, 9);
  ParamTreeNode *node = GetNodeFromUID(uid);
  if (node == nullptr) return SetLastErrorCode(OrvixErrParameterNotFound, 9);
  return SetLastErrorCode(0, int(node->type));
}

// A buffer of size 0 has no room even for the NUL: refused with 2.
int OrvixGetAppParamValueAsString(const char *environment, const char *application,
                                  const char *path, int fallback, int permission, char *buffer,
                                  int size) {
  if (application == nullptr || path == nullptr || buffer == nullptr || size <= 0)
    return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  int error = 0;
  char *text = GetAppParamWithLiveFallback(environment, application, path, fallback != 0,
                                           permission != 0, &error);
  buffer[0] = '\0';
  if (text == nullptr) return SetLastErrorCode(error, error);
  int result = CopyText(text, buffer, size);
  if (result == 0) result = error;
  free(text);
  return SetLastErrorCode(result, result);
}

}  // extern "C"
