// What the login-server stand-in holds for the client library's commands
// besides the engine's users and sessions: the users' further fields,
// groups, environments with their applications and parameter trees, XML
// documents, green statistics, server information. Read from script lines
// (see main.cpp), changed by the commands (directory_commands.cpp).
// Only the engine's handlers touch it, with the engine locked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace loginserver {

// Case is ignored in every name the stand-in looks up.
std::string Lower(const std::string &text);

class Engine;

// The fourth header word of a user: bit 1 says the extension values follow.
constexpr uint32_t kUserExtrasFlags = 2;

// What a user has here besides the engine's User record.
struct UserExtras {
  uint32_t header[4] = {1, 0, kUserExtrasFlags, 0};  // the words after the uid
  std::string groupList, further;
  bool hasGroupList = false, hasFurther = false;
  std::vector<std::pair<std::string, std::string>> fields;
  uint32_t extension2 = 0;
  std::string defaultEnvironment;
  std::map<std::string, std::string> languages;  // by application, lower case
  std::vector<std::string> environments;
  bool guest = false;
};

struct StandinGroup {
  uint32_t uid = 0;
  std::string name, description;
  std::vector<std::string> members;
};

// A parameter node; its sibling is the next uid of its level.
struct StandinNode {
  uint32_t uid = 0;
  uint32_t parent = 0;
  std::string name;
  uint32_t type = 0;
  int32_t count = -1;
  uint32_t capacity = 0;
  std::string value;  // the value bytes as they travel (data size = length)
  std::vector<uint32_t> children;
};

struct StandinApp {
  uint32_t uid = 0;
  std::string name;
  std::vector<uint32_t> configTop, permTop;
};

struct StandinEnv {
  std::string name, description;
  std::vector<StandinApp> apps;
};

struct StandinServer {
  std::string environment, application, instance, host;
  uint32_t port = 0;
};

// A statistics block: types 0-3 at these offsets, kind k's document value
// (u32) at 8k and page value at 8k + 4.
constexpr size_t kGreenBlockSize = 140;
constexpr size_t kGreenTypeOffset[4] = {0, 32, 68, 104};
using GreenBlock = std::array<unsigned char, kGreenBlockSize>;
// which: 0 the document value, 4 the page value; type and kind 0-3.
uint32_t GreenValue(const GreenBlock &block, uint32_t type, uint32_t kind, size_t which);
void SetGreenValue(GreenBlock &block, uint32_t type, uint32_t kind, size_t which, uint32_t value);

struct ClientDirectory {
  std::map<std::string, UserExtras> users;  // by lower-case user name
  std::vector<StandinGroup> groups;
  std::vector<StandinEnv> environments;
  std::map<uint32_t, StandinNode> nodes;
  std::map<std::string, std::string> documents;  // by lower-case key
  std::map<std::string, GreenBlock> green;       // by lower-case name
  std::vector<StandinServer> servers;
  std::map<uint32_t, std::string> sessionEnvironments;  // by session id
  std::string serverInfo = "Keyvorn stand-in";
  uint32_t serverVersion = 10;
  bool hasPasswordRules = false;
  std::string passwordRules;
  uint32_t userStamp = 1000, groupStamp = 1000;
  uint32_t nextUid = 5000;

  StandinEnv *FindEnv(const std::string &name);
  StandinApp *FindApp(StandinEnv *env, const std::string &name);
  StandinGroup *FindGroup(const std::string &name);
  // The node at a backslash path of the application's tree, or none.
  StandinNode *FindPath(const StandinApp &app, bool permission, const std::string &path);
  // The level the node is on: its parent's children or the top level.
  std::vector<uint32_t> *LevelOf(StandinApp &app, const StandinNode &node, bool permission);
  // Removes the node and its subtree from the tree and from the nodes.
  void RemoveNode(StandinApp &app, uint32_t uid);
  // The statistics block of name, made when missing.
  GreenBlock &Green(const std::string &name);
  // The extras of a user, made when missing.
  UserExtras &Extras(const std::string &user) { return users[Lower(user)]; }

  // Blocks of the trees: one node; the pre-order run from a node (its
  // child level, then its next siblings when takeSiblings); an application.
  std::string NodeBlock(StandinApp &app, const StandinNode &node, bool permission);
  std::string RunBlock(StandinApp &app, uint32_t uid, bool permission, bool takeSiblings);
  std::string AppBlock(StandinApp &app);
  // The app and tree a node belongs to, or none.
  StandinApp *AppOfNode(uint32_t uid, bool *permission);
};

// The value bytes of a text given for a node of the type, as they travel:
// 0 a counted string, 1 "n:text" as u32 and counted string, 2 decimal, 3
// hex, 4 a double, 5-7 seconds. False when the text does not read.
bool NodeValueBytes(uint32_t type, const std::string &text, std::string &bytes);

// Reads one script line of the directory's verbs: false with a reason when
// the verb is not one of them or its words do not read. Verbs:
//   userinfo <user> <key>=<value>...   forename surname email groups further
//                                      guest defaultenv uid field:<name>
//   group <name> <description> [member...]
//   env <name> [description]
//   app <env> <name> <uid>
//   node <env> <app> config|perm <path> <uid> <type> [value]
//   doc <key> <text>                   key parts separated by "|"
//   green <name> <type> <kind> <documents> <pages>
//   server <env> <app> <instance> <host> <port>
//   serverinfo <text>   version <n>   pwrules <text>
// Texts take %20 for a blank (and %XX for any byte).
bool ReadDirectoryLine(const std::string &verb, std::istringstream &words, Engine &engine,
                       ClientDirectory &directory, std::string &error);
// The %XX escapes of a script text undone.
std::string ScriptText(const std::string &text);

}  // namespace loginserver
