// The records of the library's local caches. Handles given to the calling
// program are pointers to UserRecord and GroupRecord; parameter nodes are
// only ever named by uid outside the library.
#pragma once

#include <cstdint>

constexpr int kNodeHeaderWords = 5;
constexpr int kNodeFlagsWord = 3;           // fourth header word
constexpr uint32_t kNodeFlagExtension = 2;  // bit 1: extension values follow
constexpr uint32_t kSystemUserUidFirst = 4000000000u;
constexpr uint32_t kNodeKindEnvironment = 3;
constexpr uint32_t kNodeKindParameter = 5;

struct UserField {
  char *name;
  char *value;
};

struct UserRecord {
  uint32_t header[kNodeHeaderWords];
  char *userName;
  char *foreName;
  char *surName;
  char *email;
  uint32_t passwordHash;
  char *groupList;
  int fieldCount;
  UserField *fields;
  uint32_t extension[2];
  char *further;
};

struct GroupRecord {
  uint32_t header[kNodeHeaderWords];
  char *name;
  char *description;
  int userCount;
  int userCapacity;
  char **users;
};

struct ParamPair {
  uint32_t number;
  char *text;
};

// Value by type: 0 single char*, 0 array char**[capacity]; 1 single
// ParamPair*, 1 array ParamPair[capacity]; 2-7 the raw bytes (valueSize).
struct ParamTreeNode {
  uint32_t header[kNodeHeaderWords];
  uint32_t parent;
  uint32_t sibling;
  uint32_t child;
  uint32_t type;
  int32_t count;
  uint32_t capacity;
  char *name;
  void *value;
  uint32_t valueSize;
};

// The tree roots are kept as uids and resolved through the uid index, so a
// root node that is fetched again never leaves a dangling pointer here.
struct ApplicationRecord {
  uint32_t header[kNodeHeaderWords];
  char *name;
  uint32_t configRoot;
  uint32_t permRoot;
};

struct EnvironmentRecord {
  uint32_t uid;
  uint32_t kind;
  uint32_t further[3];
  char *name;
  int appCount;
  int appCapacity;
  ApplicationRecord *apps;
};

struct EnvironmentList {
  int count;
  int capacity;
  EnvironmentRecord *records;
};
