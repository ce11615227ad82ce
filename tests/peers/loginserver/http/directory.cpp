#include "tests/peers/loginserver/http/directory.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "tests/peers/loginserver/engine.h"
#include "tests/peers/loginserver/http/blocks.h"

namespace loginserver {

namespace {

// Written as the second header word of node blocks and application blocks respectively.
constexpr uint32_t kNodeKindParameter = 5;
constexpr uint32_t kNodeKindApplication = 4;

// Top-level uids of the permission or configuration tree; their order is sibling order.
std::vector<uint32_t> &TopLevel(StandinApp &app, bool permission) {
  return permission ? app.permTop : app.configTop;
}

// The uid after uid on its level, or 0.
uint32_t NextOnLevel(const std::vector<uint32_t> &level, uint32_t uid) {
  // Linear search; 0 also comes back when uid is not on the level, so callers cannot tell last
  // from absent.
  for (size_t i = 0; i < level.size(); ++i)
    if (level[i] == uid) return i + 1 < level.size() ? level[i + 1] : 0;
  return 0;
}

// Splits on backslash, keeping empty parts: "Cfg\Mail" gives {Cfg, Mail}, "" gives one empty part
// and a trailing backslash an empty last part.
std::vector<std::string> SplitPath(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('\\', start);
    parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Reads the next whitespace-separated word as decimal; trailing characters fail, and values past
// 32 bits are cut to their low 32.
bool ReadUint(std::istringstream &words, uint32_t &value) {
  std::string word;
  if (!(words >> word)) return false;
  char *end = nullptr;
  unsigned long v = strtoul(word.c_str(), &end, 10);
  if (*end != '\0') return false;
  value = uint32_t(v);
  return true;
}

void PutU32(std::string &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// Same counted form as blocks.h: length including the NUL, the text, then the NUL.
void PutCounted(std::string &out, const std::string &text) {
  PutU32(out, uint32_t(text.size() + 1));
  out += text;
  out += '\0';
}

// Forename, surname, email and uid change the engine's User record itself; groups, further, guest,
// defaultenv and field: entries go to the directory's extras for that name. Values pass through
// ScriptText, so %20 gives a blank.
bool ReadUserInfo(std::istringstream &words, Engine &engine, ClientDirectory &directory,
                  std::string &error) {
  std::string name, pair;
  if (!(words >> name)) return error = "userinfo needs a user", false;
  User *user = engine.FindUserLocked(name);
  if (user == nullptr) return error = "userinfo names an unknown user", false;
  UserExtras &extras = directory.Extras(name);
  // Each remaining word must be key=value; the first bad word ends the line with an error, keeping
  // the changes already made.
  while (words >> pair) {
    size_t eq = pair.find('=');
    if (eq == std::string::npos) return error = "userinfo wants key=value", false;
    std::string key = pair.substr(0, eq), value = ScriptText(pair.substr(eq + 1));
    if (key == "forename") {
      user->forename = value;
    } else if (key == "surname") {
      user->surname = value;
    } else if (key == "email") {
      user->email = value;
    } else if (key == "uid") {
      user->uid = uint32_t(strtoul(value.c_str(), nullptr, 10));
    } else if (key == "groups") {
      extras.groupList = value;
      extras.hasGroupList = true;
    } else if (key == "further") {
      extras.further = value;
      extras.hasFurther = true;
    } else if (key == "guest") {
      // Only the value 1 turns guest on; any other value turns it off.
      extras.guest = value == "1";
    } else if (key == "defaultenv") {
      extras.defaultEnvironment = value;
    } else if (key.compare(0, 6, "field:") == 0) {
      // Field names are unescaped too; fields are kept in script order.
      extras.fields.emplace_back(ScriptText(key.substr(6)), value);
    } else {
      return error = "userinfo: unknown key " + key, false;
    }
  }
  return true;
}

bool ReadNode(std::istringstream &words, ClientDirectory &directory, std::string &error) {
  std::string env, app, tree, path, value;
  uint32_t uid = 0, type = 0;
  if (!(words >> env >> app >> tree >> path) || !ReadUint(words, uid) || !ReadUint(words, type))
    return error = "node <env> <app> config|perm <path> <uid> <type> [value]", false;
  // The value word is optional; without it the node's value stays empty.
  bool hasValue = bool(words >> value);
  StandinApp *a = directory.FindApp(directory.FindEnv(env), app);
  if (a == nullptr) return error = "node names an unknown application", false;
  bool permission = tree == "perm";
  std::vector<std::string> parts = SplitPath(path);
  std::string parentPath;
  // Rejoins every part but the last, so "A\B\C" has the parent path "A\B".
  for (size_t i = 0; i + 1 < parts.size(); ++i) parentPath += (i ? "\\" : "") + parts[i];
  StandinNode node;
  node.uid = uid;
  node.name = ScriptText(parts.back());
  node.type = type;
  if (hasValue && !NodeValueBytes(type, ScriptText(value), node.value))
    return error = "node value does not read for its type", false;
  // The parent must already be in the tree; the new uid goes at the end of its level, which makes
  // script order the sibling order.
  if (parts.size() > 1) {
    StandinNode *parent = directory.FindPath(*a, permission, parentPath);
    if (parent == nullptr) return error = "node's parent path is unknown", false;
    node.parent = parent->uid;
    parent->children.push_back(uid);
  } else {
    TopLevel(*a, permission).push_back(uid);
  }
  // The node is stored by uid after its level entry is made; an existing entry for that uid is
  // replaced.
  directory.nodes[uid] = node;
  return true;
}

}  // namespace

// ASCII-only lower-casing, used for every case-insensitive name match here.
std::string Lower(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Decodes %XX as one byte, so words split on whitespace can carry blanks as %20; a '%' not
// followed by two hex digits stays literal.
std::string ScriptText(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      char *end = nullptr;
      std::string hex = text.substr(i + 1, 2);
      long v = strtol(hex.c_str(), &end, 16);
      if (hex.size() == 2 && *end == '\0') {
        out += char(v);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Encodes a script value for a node type; bytes are filled even when false comes back for trailing
// characters.
bool NodeValueBytes(uint32_t type, const std::string &text, std::string &bytes) {
  bytes.clear();
  char *end = nullptr;
  switch (type) {
    case 0: PutCounted(bytes, text); return true;
    // Type 1 reads as "number:text": "7:ab" gives 07 00 00 00, then 03 00 00 00 a b 00; the number
    // part itself is not checked.
    case 1: {
      size_t colon = text.find(':');
      if (colon == std::string::npos) return false;
      PutU32(bytes, uint32_t(strtoul(text.substr(0, colon).c_str(), nullptr, 10)));
      PutCounted(bytes, text.substr(colon + 1));
      return true;
    }
    case 2: {
      long v = strtol(text.c_str(), &end, 10);
      PutU32(bytes, uint32_t(v));
      return *end == '\0';
    }
    case 3: {
      unsigned long v = strtoul(text.c_str(), &end, 16);
      PutU32(bytes, uint32_t(v));
      return *end == '\0';
    }
    // The eight bytes of the double, in host byte order.
    case 4: {
      double v = strtod(text.c_str(), &end);
      unsigned char raw[8];
      memcpy(raw, &v, 8);
      bytes.assign(reinterpret_cast<const char *>(raw), 8);
      return *end == '\0';
    }
    case 5:
    case 6:
    case 7: {
      unsigned long v = strtoul(text.c_str(), &end, 10);
      PutU32(bytes, uint32_t(v));
      return *end == '\0';
    }
    // Any other type keeps the text as raw bytes.
    default: bytes = text; return true;
  }
}

// Each type has its own base offset; a kind takes eight bytes, with which 0 for documents and 4
// for pages, read little-endian. Nothing here checks the range; ReadDirectoryLine keeps type and
// kind at 3 or below.
uint32_t GreenValue(const GreenBlock &block, uint32_t type, uint32_t kind, size_t which) {
  size_t at = kGreenTypeOffset[type] + 8 * kind + which;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(block[at + size_t(i)]) << (8 * i);
  return v;
}

void SetGreenValue(GreenBlock &block, uint32_t type, uint32_t kind, size_t which, uint32_t value) {
  size_t at = kGreenTypeOffset[type] + 8 * kind + which;
  for (int i = 0; i < 4; ++i) block[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Blocks are keyed by the lower-cased name, so names match case-insensitively; the first lookup of
// a name creates its block.
GreenBlock &ClientDirectory::Green(const std::string &name) {
  auto it = green.find(Lower(name));
  if (it != green.end()) return it->second;
  GreenBlock block{};
  // The words after types 1 to 3 carry something the client must not
  // take for a value.
  for (size_t at : {size_t(64), size_t(100), size_t(136)})
    for (size_t i = 0; i < 4; ++i) block[at + i] = 0xEE;
  return green[Lower(name)] = block;
}

// First match wins, comparing lower-cased names; FindApp and FindGroup work the same way.
StandinEnv *ClientDirectory::FindEnv(const std::string &name) {
  for (StandinEnv &e : environments)
    if (Lower(e.name) == Lower(name)) return &e;
  return nullptr;
}

StandinApp *ClientDirectory::FindApp(StandinEnv *env, const std::string &name) {
  // A null environment passes through, so FindApp(FindEnv(x), y) needs no check in between.
  if (env == nullptr) return nullptr;
  for (StandinApp &a : env->apps)
    if (Lower(a.name) == Lower(name)) return &a;
  return nullptr;
}

StandinGroup *ClientDirectory::FindGroup(const std::string &name) {
  for (StandinGroup &g : groups)
    if (Lower(g.name) == Lower(name)) return &g;
  return nullptr;
}

// Descends one path part per level, matching names case-insensitively and taking the first match;
// the pointer is into the nodes map and stays valid while that entry is kept.
StandinNode *ClientDirectory::FindPath(const StandinApp &app, bool permission,
                                       const std::string &path) {
  const std::vector<uint32_t> *level = permission ? &app.permTop : &app.configTop;
  StandinNode *found = nullptr;
  for (const std::string &part : SplitPath(path)) {
    found = nullptr;
    for (uint32_t uid : *level) {
      auto it = nodes.find(uid);
      if (it != nodes.end() && Lower(it->second.name) == Lower(part)) {
        found = &it->second;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    level = &found->children;
  }
  return found;
}

std::vector<uint32_t> *ClientDirectory::LevelOf(StandinApp &app, const StandinNode &node,
                                                bool permission) {
  // Parent 0 marks a top-level node; a parent missing from the map gives null.
  if (node.parent == 0) return &TopLevel(app, permission);
  auto it = nodes.find(node.parent);
  return it == nodes.end() ? nullptr : &it->second.children;
}

// Climbs parents to the root, at most 1000 steps so a parent cycle cannot hang it, then searches
// every application's top levels for that root; permission is written only when one is found.
StandinApp *ClientDirectory::AppOfNode(uint32_t uid, bool *permission) {
  auto it = nodes.find(uid);
  if (it == nodes.end()) return nullptr;
  uint32_t top = uid;
  for (int steps = 0; steps < 1000 && nodes.count(top) && nodes[top].parent != 0; ++steps)
    top = nodes[top].parent;
  for (StandinEnv &env : environments) {
    for (StandinApp &app : env.apps) {
      for (bool perm : {false, true}) {
        for (uint32_t t : TopLevel(app, perm)) {
          if (t != top) continue;
          *permission = perm;
          return &app;
        }
      }
    }
  }
  return nullptr;
}

void ClientDirectory::RemoveNode(StandinApp &app, uint32_t uid) {
  auto it = nodes.find(uid);
  if (it == nodes.end()) return;
  bool permission = false;
  // A node of another application, or of none, is looked up in the configuration tree.
  if (AppOfNode(uid, &permission) != &app) permission = false;
  if (std::vector<uint32_t> *level = LevelOf(app, it->second, permission)) {
    for (size_t i = 0; i < level->size(); ++i)
      if ((*level)[i] == uid) level->erase(level->begin() + long(i));
  }
  // The subtree is deleted with an explicit stack rather than recursion; uids already gone are
  // skipped.
  std::vector<uint32_t> doomed{uid};
  while (!doomed.empty()) {
    uint32_t u = doomed.back();
    doomed.pop_back();
    auto n = nodes.find(u);
    if (n == nodes.end()) continue;
    for (uint32_t c : n->second.children) doomed.push_back(c);
    nodes.erase(n);
  }
}

// Node layout of blocks.h: uid, kind 5 and three zero words, then parent, next sibling (0 when
// last), first child (0 when none), type, count, capacity, counted name, value size and value.
std::string ClientDirectory::NodeBlock(StandinApp &app, const StandinNode &node, bool permission) {
  std::string out;
  const std::vector<uint32_t> *level = LevelOf(app, node, permission);
  PutU32(out, node.uid);
  PutU32(out, kNodeKindParameter);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, node.parent);
  PutU32(out, level != nullptr ? NextOnLevel(*level, node.uid) : 0);
  PutU32(out, node.children.empty() ? 0 : node.children.front());
  PutU32(out, node.type);
  PutU32(out, uint32_t(node.count));
  PutU32(out, node.capacity);
  PutCounted(out, node.name);
  PutU32(out, uint32_t(node.value.size()));
  out += node.value;
  return out;
}

// Emits nodes depth first: each node, then its whole child run, then its next sibling while
// takeSiblings is set; with it clear only uid and its subtree come out. Recursion depth follows
// tree depth.
std::string ClientDirectory::RunBlock(StandinApp &app, uint32_t uid, bool permission,
                                      bool takeSiblings) {
  std::string out;
  for (uint32_t at = uid; at != 0;) {
    auto it = nodes.find(at);
    if (it == nodes.end()) break;
    const StandinNode &node = it->second;
    out += NodeBlock(app, node, permission);
    if (!node.children.empty()) out += RunBlock(app, node.children.front(), permission, true);
    if (!takeSiblings) break;
    const std::vector<uint32_t> *level = LevelOf(app, node, permission);
    at = level != nullptr ? NextOnLevel(*level, at) : 0;
  }
  return out;
}

// App layout of blocks.h: uid, kind 4, three zero words, counted name, a 1 or 0 flag for each
// non-empty tree, then the configuration run followed by the permission run.
std::string ClientDirectory::AppBlock(StandinApp &app) {
  std::string out;
  PutU32(out, app.uid);
  PutU32(out, kNodeKindApplication);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);
  PutCounted(out, app.name);
  PutU32(out, app.configTop.empty() ? 0 : 1);
  PutU32(out, app.permTop.empty() ? 0 : 1);
  if (!app.configTop.empty()) out += RunBlock(app, app.configTop.front(), false, true);
  if (!app.permTop.empty()) out += RunBlock(app, app.permTop.front(), true, true);
  return out;
}

// Dispatches one script line by its first word; each branch fills error with its usage and returns
// false on a short or malformed line.
bool ReadDirectoryLine(const std::string &verb, std::istringstream &words, Engine &engine,
                       ClientDirectory &directory, std::string &error) {
  if (verb == "userinfo") return ReadUserInfo(words, engine, directory, error);
  if (verb == "node") return ReadNode(words, directory, error);
  if (verb == "group") {
    StandinGroup g;
    std::string member;
    if (!(words >> g.name >> g.description)) return error = "group <name> <description>", false;
    g.name = ScriptText(g.name);
    g.description = ScriptText(g.description);
    while (words >> member) g.members.push_back(ScriptText(member));
    // Groups take uids from the directory's running counter, in script order.
    g.uid = directory.nextUid++;
    directory.groups.push_back(g);
    return true;
  }
  if (verb == "env") {
    StandinEnv e;
    if (!(words >> e.name)) return error = "env <name> [description]", false;
    std::string description;
    if (words >> description) e.description = ScriptText(description);
    directory.environments.push_back(e);
    return true;
  }
  if (verb == "app") {
    std::string env;
    StandinApp a;
    if (!(words >> env >> a.name) || !ReadUint(words, a.uid))
      return error = "app <env> <name> <uid>", false;
    StandinEnv *e = directory.FindEnv(env);
    // The environment must be declared on an earlier line; the lookup ignores case.
    if (e == nullptr) return error = "app names an unknown environment", false;
    e->apps.push_back(a);
    return true;
  }
  if (verb == "doc") {
    std::string key, text;
    if (!(words >> key >> text)) return error = "doc <key> <text>", false;
    // Document keys are lower-cased and the text is unescaped.
    directory.documents[Lower(key)] = ScriptText(text);
    return true;
  }
  if (verb == "green") {
    std::string name;
    uint32_t type = 0, kind = 0, documents = 0, pages = 0;
    // Refusing type or kind above 3 keeps the index into kGreenTypeOffset and the kind offset
    // within 0 to 3.
    if (!(words >> name) || !ReadUint(words, type) || !ReadUint(words, kind) ||
        !ReadUint(words, documents) || !ReadUint(words, pages) || type > 3 || kind > 3)
      return error = "green <name> <type> <kind> <documents> <pages>", false;
    GreenBlock &block = directory.Green(name);
    // Documents go at byte 0 and pages at byte 4 of that type and kind's eight bytes; the block's
    // other counters keep their values.
    SetGreenValue(block, type, kind, 0, documents);
    SetGreenValue(block, type, kind, 4, pages);
    return true;
  }
  if (verb == "server") {
    StandinServer s;
    if (!(words >> s.environment >> s.application >> s.instance >> s.host) ||
        !ReadUint(words, s.port))
      return error = "server <env> <app> <instance> <host> <port>", false;
    directory.servers.push_back(s);
    return true;
  }
  if (verb == "serverinfo") {
    std::string text;
    if (!(words >> text)) return error = "serverinfo <text>", false;
    directory.serverInfo = ScriptText(text);
    return true;
  }
  if (verb == "version") {
    if (!ReadUint(words, directory.serverVersion)) return error = "version <n>", false;
    return true;
  }
  if (verb == "pwrules") {
    std::string text;
    if (!(words >> text)) return error = "pwrules <text>", false;
    directory.passwordRules = ScriptText(text);
    // The flag records that rules were given, separately from the text itself.
    directory.hasPasswordRules = true;
    return true;
  }
  error = "unknown verb " + verb;
  return false;
}

}  // namespace loginserver
