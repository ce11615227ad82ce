// The client library's commands answered from the stand-in's directory:
// what each sends after its header and what it is answered, as the
// protocol describes them. Statuses: 0 success, 5 up to date, 6 no such
// user, 7 exists already, 16 no such group, 17 no such environment, 18 no
// such application, 19 no such parameter, 20 XML that does not read.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/loginserver/engine.h"
#include "tests/peers/loginserver/http/blocks.h"
#include "tests/peers/loginserver/http/client_commands.h"
#include "tests/peers/loginserver/http/directory.h"

namespace loginserver {

namespace {

// Replies carry one of these as their first word; success, no-such-user and invalid-parameter use
// the shared kStatusOK, kStatusUserNotFound and kStatusInvalidParameter constants instead, which
// this file does not define.
constexpr uint32_t kUpToDate = 5;
constexpr uint32_t kAlreadyExists = 7;
constexpr uint32_t kGroupNotFound = 16;
constexpr uint32_t kEnvironmentNotFound = 17;
constexpr uint32_t kApplicationNotFound = 18;
constexpr uint32_t kParameterNotFound = 19;
constexpr uint32_t kInvalidXML = 20;
// Goes into header word 1 of every group block that GroupBlockOf writes. A StandinGroup has no
// kind of its own, so each group reports this same value.
constexpr uint32_t kGroupKind = 2;

using K = ArgKind;
// Argument layouts reused by many commands. A command's entry lists its arguments in order, and
// the Text, Given and Int helpers below index into that same order.
const std::vector<ArgKind> kNone = {};
const std::vector<ArgKind> kText = {K::Counted};
const std::vector<ArgKind> kTwoTexts = {K::Counted, K::Counted};
const std::vector<ArgKind> kThreeTexts = {K::Counted, K::Counted, K::Counted};
const std::vector<ArgKind> kFourTexts = {K::Counted, K::Counted, K::Counted, K::Counted};

// Each index must lie within the command's declared layout. Given tells a present argument from
// one marked missing, which matters only where an absent text and an empty text must mean
// different things (see 6665).
std::string Text(const Request &q, size_t i) { return q.args.at(i).Text(); }
bool Given(const Request &q, size_t i) { return !q.args.at(i).missing; }
uint32_t Int(const Request &q, size_t i) { return q.args.at(i).value; }

// Resolves the asking session to its user. The result is null when the session is gone or its user
// has been deleted since, and every per-user command below answers user-not-found in that case. It
// uses the engine's Locked lookups, so it relies on the handlers running with the engine locked.
User *CurrentUser(Engine &e, const Context &ctx) {
  const Session *s = e.FindSessionLocked(ctx.sid);
  return s != nullptr ? e.FindUserLocked(s->user) : nullptr;
}

// A block travels as its byte length (u32) followed by the bytes, so the client can step through a
// list of blocks. For example, a 40-byte user block becomes 4 + 40 bytes in the reply.
void AddBlock(Reply &r, const std::string &bytes) {
  r.AddInt(uint32_t(bytes.size()));
  r.AddBytes(bytes);
}

// A status, then a text (absent when text is none).
void StatusAndText(Reply &r, const std::string *text) {
  // The status is success even when the text is absent. A lookup that finds nothing therefore
  // answers OK with no text rather than an error status, and Document and the optional getters
  // report a missing entry this way.
  r.AddInt(kStatusOK);
  if (text != nullptr)
    r.AddText(*text);
  else
    r.AddNoText();
}

// Present marks a text as sent even when it is empty (names, field names). Optional sends an empty
// text as absent, so a user with no e-mail travels with the e-mail flag off.
UserBlock::Text Present(const std::string &t) { return UserBlock::Text{true, t}; }
UserBlock::Text Optional(const std::string &t) { return UserBlock::Text{!t.empty(), t}; }

UserBlock UserBlockOf(const User &u, ClientDirectory &d) {
  const UserExtras &x = d.Extras(u.name);
  UserBlock b;
  b.header[0] = u.uid;
  for (int i = 0; i < 4; ++i) b.header[i + 1] = x.header[i];
  b.passwordHash = u.passwordHash;
  b.name = Present(u.name);
  b.forename = Optional(u.forename);
  b.surname = Optional(u.surname);
  b.email = Optional(u.email);
  // groupList and further carry their own present flags rather than going through Optional. A
  // present but empty text stored by 6505 is therefore sent back as present.
  b.groupList = UserBlock::Text{x.hasGroupList, x.groupList};
  b.further = UserBlock::Text{x.hasFurther, x.further};
  // Each field name is always sent as present, while an empty field value goes as absent.
  for (const auto &f : x.fields) b.fields.emplace_back(Present(f.first), Optional(f.second));
  // adUser is an int on the engine's record; it travels as the first extension word and is turned
  // back into an int by 6505.
  b.extension[0] = uint32_t(u.adUser);
  b.extension[1] = x.extension2;
  return b;
}

GroupBlock GroupBlockOf(const StandinGroup &g) {
  GroupBlock b;
  b.header[0] = g.uid;
  b.header[1] = kGroupKind;
  b.name = Present(g.name);
  b.description = Optional(g.description);
  for (const auto &m : g.members) b.members.push_back(Present(m));
  return b;
}

// Matches the field name ignoring case, and the first match wins if names repeat. The returned
// pointer points into x.fields and holds only until that vector changes.
const std::string *FieldOf(const UserExtras &x, const std::string &name) {
  for (const auto &f : x.fields)
    if (Lower(f.first) == Lower(name)) return &f.second;
  return nullptr;
}

// Joins names with newlines and adds no trailing newline: {"Live", "Test"} gives "Live\nTest". An
// empty vector gives "", which the callers send as absent text instead.
std::string Joined(const std::vector<std::string> &names) {
  std::string out;
  for (const auto &n : names) out += (out.empty() ? "" : "\n") + n;
  return out;
}

// Keys are the lower-cased parts joined with "|", which makes document lookups ignore case. For
// example, {"envapp", "Live", "Mail"} gives "envapp|live|mail", and {"appsettings", "", "B", "C"}
// gives "appsettings||b|c", because only the very first part is written without a separator.
std::string DocKey(std::initializer_list<std::string> parts) {
  std::string key;
  for (const auto &p : parts) key += (key.empty() ? "" : "|") + Lower(p);
  return key;
}

// A missing key answers OK with no text, not a not-found status.
void Document(ClientDirectory &d, Reply &r, const std::string &key) {
  auto it = d.documents.find(key);
  StatusAndText(r, it != d.documents.end() ? &it->second : nullptr);
}

// Replaces any earlier text at the key and always answers OK.
void SetDocument(ClientDirectory &d, Reply &r, const std::string &key, const std::string &text) {
  d.documents[key] = text;
  r.AddInt(kStatusOK);
}

// The user, group and tree commands.
void AddCacheCommands(std::vector<ClientCommand> &c, ClientDirectory &d) {
  // Counts the engine's users and does not consult the directory.
  c.push_back({6500, kNone, true, [](Engine &e, Context &, const Request &, Reply &r) {
                 r.AddInt(uint32_t(e.UsersLocked().size()));
               }});
  c.push_back(
      {6502, {K::Int, K::Int}, true, [&d](Engine &e, Context &, const Request &q, Reply &r) {
         // The second int is the stamp of the client's cached list. When it equals userStamp, the
         // reply is just status 5 and the client keeps its copy. Otherwise the reply is OK, the
         // current stamp, a zero word, the count, and one length-prefixed block per user in the
         // engine's order. userStamp starts at 1000 and every user change below bumps it, so a
         // client holding 1000 refreshes after the first change.
         if (Int(q, 1) == d.userStamp) {
           r.AddInt(kUpToDate);
           return;
         }
         r.AddInt(kStatusOK);
         r.AddInt(d.userStamp);
         r.AddInt(0);
         r.AddInt(uint32_t(e.UsersLocked().size()));
         for (const User &u : e.UsersLocked()) AddBlock(r, WriteUserBlock(UserBlockOf(u, d)));
       }});
  c.push_back({6503,
               {K::Counted, K::Int, K::Int},
               true,
               [&d](Engine &e, Context &, const Request &q, Reply &r) {
                 // Looks the user up by name through the engine and answers with a single
                 // length-prefixed user block.
                 User *u = e.FindUserLocked(Text(q, 0));
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 r.AddInt(kStatusOK);
                 AddBlock(r, WriteUserBlock(UserBlockOf(*u, d)));
               }});
  c.push_back({6504, kText, true, [&d](Engine &e, Context &, const Request &q, Reply &r) {
                 // Refuses a name the engine already has. The new user gets only the name and the
                 // next uid; forename, password hash and the rest stay at their defaults, and its
                 // extras are made later, on first use.
                 if (e.FindUserLocked(Text(q, 0)) != nullptr) {
                   r.AddInt(kAlreadyExists);
                   return;
                 }
                 User u;
                 u.name = Text(q, 0);
                 // nextUid is one counter shared by users, groups, applications and nodes made by
                 // commands. It starts at 5000 and each creation takes the next value.
                 u.uid = d.nextUid++;
                 e.UsersLocked().push_back(u);
                 ++d.userStamp;
                 r.AddInt(kStatusOK);
               }});
  c.push_back(
      {6505, {K::Int, K::Counted}, true, [&d](Engine &e, Context &, const Request &q, Reply &r) {
         UserBlock b;
         // The whole user arrives as one block in the second argument. The user is found by the
         // name inside the block, so this command cannot rename a user.
         if (!ReadUserBlock(q.args.at(1).bytes, b)) {
           r.AddInt(kStatusInvalidParameter);
           return;
         }
         User *u = e.FindUserLocked(b.name.text);
         if (u == nullptr) {
           r.AddInt(kStatusUserNotFound);
           return;
         }
         UserExtras &x = d.Extras(u->name);
         // This mirrors UserBlockOf: block header words 1-4 go back into the extras, and word 0
         // (the uid) is not taken over.
         for (int i = 0; i < 4; ++i) x.header[i] = b.header[i + 1];
         u->passwordHash = b.passwordHash;
         u->forename = b.forename.text;
         u->surname = b.surname.text;
         u->email = b.email.text;
         x.groupList = b.groupList.text;
         x.hasGroupList = b.groupList.present;
         x.further = b.further.text;
         x.hasFurther = b.further.present;
         // The block carries the complete field list, so clearing first deletes any field the
         // block no longer lists.
         x.fields.clear();
         for (const auto &f : b.fields) x.fields.emplace_back(f.first.text, f.second.text);
         u->adUser = int(b.extension[0]);
         x.extension2 = b.extension[1];
         ++d.userStamp;
         r.AddInt(kStatusOK);
       }});
  c.push_back({6506, kText, true, [&d](Engine &e, Context &, const Request &q, Reply &r) {
                 auto &users = e.UsersLocked();
                 for (auto it = users.begin(); it != users.end(); ++it) {
                   // Matches the name ignoring case. The extras are erased before the engine
                   // record because their key is read from it->name, which is gone once the record
                   // is erased. The loop returns at once because erasing invalidates the iterator.
                   if (Lower(it->name) != Lower(Text(q, 0))) continue;
                   d.users.erase(Lower(it->name));
                   users.erase(it);
                   ++d.userStamp;
                   r.AddInt(kStatusOK);
                   return;
                 }
                 r.AddInt(kStatusUserNotFound);
               }});

  c.push_back({6607, kNone, true, [&d](Engine &, Context &, const Request &, Reply &r) {
                 r.AddInt(uint32_t(d.groups.size()));
               }});
  c.push_back({6609, {K::Int, K::Int}, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // Works like 6502, but against groupStamp, which 6611, 6612 and 6613 bump.
                 if (Int(q, 1) == d.groupStamp) {
                   r.AddInt(kUpToDate);
                   return;
                 }
                 r.AddInt(kStatusOK);
                 r.AddInt(d.groupStamp);
                 r.AddInt(0);
                 r.AddInt(uint32_t(d.groups.size()));
                 for (const auto &g : d.groups) AddBlock(r, WriteGroupBlock(GroupBlockOf(g)));
               }});
  c.push_back({6610,
               {K::Counted, K::Int, K::Int},
               true,
               [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // FindGroup matches by name, and the reply is a single length-prefixed group
                 // block.
                 StandinGroup *g = d.FindGroup(Text(q, 0));
                 if (g == nullptr) {
                   r.AddInt(kGroupNotFound);
                   return;
                 }
                 r.AddInt(kStatusOK);
                 AddBlock(r, WriteGroupBlock(GroupBlockOf(*g)));
               }});
  c.push_back({6611, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // A new group has only a name and the next uid; its description and member list
                 // start empty.
                 if (d.FindGroup(Text(q, 0)) != nullptr) {
                   r.AddInt(kAlreadyExists);
                   return;
                 }
                 StandinGroup g;
                 g.uid = d.nextUid++;
                 g.name = Text(q, 0);
                 d.groups.push_back(g);
                 ++d.groupStamp;
                 r.AddInt(kStatusOK);
               }});
  c.push_back(
      {6612, {K::Int, K::Counted}, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
         GroupBlock b;
         // Finds the group by the name inside the block and keeps its uid. The description and the
         // whole member list are replaced by what the block carries.
         if (!ReadGroupBlock(q.args.at(1).bytes, b)) {
           r.AddInt(kStatusInvalidParameter);
           return;
         }
         StandinGroup *g = d.FindGroup(b.name.text);
         if (g == nullptr) {
           r.AddInt(kGroupNotFound);
           return;
         }
         g->description = b.description.text;
         g->members.clear();
         for (const auto &m : b.members) g->members.push_back(m.text);
         ++d.groupStamp;
         r.AddInt(kStatusOK);
       }});
  c.push_back({6613, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 for (auto it = d.groups.begin(); it != d.groups.end(); ++it) {
                   // Removes the first group with a matching name, ignoring case. Users'
                   // group-list texts are stored separately in their extras and are not touched.
                   if (Lower(it->name) != Lower(Text(q, 0))) continue;
                   d.groups.erase(it);
                   ++d.groupStamp;
                   r.AddInt(kStatusOK);
                   return;
                 }
                 r.AddInt(kGroupNotFound);
               }});
}

// Finds the environment and application of a request, or answers 17/18.
StandinApp *AppOrRefuse(ClientDirectory &d, const std::string &env, const std::string &app,
                        Reply &r) {
  // An empty environment name means "Live". This function writes the refusal status itself, so a
  // caller only has to return on null. For example, ("", "Mail") answers 17 when there is no Live
  // environment, and 18 when Live exists but has no Mail application.
  StandinEnv *e = d.FindEnv(env.empty() ? "Live" : env);
  if (e == nullptr) {
    r.AddInt(kEnvironmentNotFound);
    return nullptr;
  }
  StandinApp *a = d.FindApp(e, app);
  if (a == nullptr) r.AddInt(kApplicationNotFound);
  return a;
}

void AddEnvironmentCommands(std::vector<ClientCommand> &c, ClientDirectory &d) {
  // Sends the environment names as a newline list; with no environments it answers OK with absent
  // text.
  c.push_back({6614, kNone, true, [&d](Engine &, Context &, const Request &, Reply &r) {
                 std::vector<std::string> names;
                 for (const auto &e : d.environments) names.push_back(e.name);
                 std::string list = Joined(names);
                 StatusAndText(r, names.empty() ? nullptr : &list);
               }});
  c.push_back({6615, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // A new environment has no description and no applications.
                 if (d.FindEnv(Text(q, 0)) != nullptr) {
                   r.AddInt(kAlreadyExists);
                   return;
                 }
                 StandinEnv e;
                 e.name = Text(q, 0);
                 d.environments.push_back(e);
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6656, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 StandinEnv *e = d.FindEnv(Text(q, 0));
                 if (e == nullptr) {
                   r.AddInt(kEnvironmentNotFound);
                   return;
                 }
                 // An empty description is sent as absent text.
                 StatusAndText(r, e->description.empty() ? nullptr : &e->description);
               }});
  c.push_back({6657, kTwoTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 StandinEnv *e = d.FindEnv(Text(q, 0));
                 if (e == nullptr) {
                   r.AddInt(kEnvironmentNotFound);
                   return;
                 }
                 // Storing an empty text clears the description, since 6656 then answers with
                 // absent text.
                 e->description = Text(q, 1);
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6616, kTwoTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 StandinEnv *e = d.FindEnv(Text(q, 0));
                 if (e == nullptr) {
                   r.AddInt(kEnvironmentNotFound);
                   return;
                 }
                 // Application names must be unique within their environment only. A new
                 // application gets the next uid and two empty trees.
                 if (d.FindApp(e, Text(q, 1)) != nullptr) {
                   r.AddInt(kAlreadyExists);
                   return;
                 }
                 StandinApp a;
                 a.uid = d.nextUid++;
                 a.name = Text(q, 1);
                 e->apps.push_back(a);
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6618, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 StandinEnv *e = d.FindEnv(Text(q, 0));
                 if (e == nullptr) {
                   r.AddInt(kEnvironmentNotFound);
                   return;
                 }
                 std::vector<std::string> names;
                 // Lists the names in the order the applications were added.
                 for (const auto &a : e->apps) names.push_back(a.name);
                 std::string list = Joined(names);
                 StatusAndText(r, names.empty() ? nullptr : &list);
               }});
  c.push_back({6624, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 for (auto it = d.environments.begin(); it != d.environments.end(); ++it) {
                   if (Lower(it->name) != Lower(Text(q, 0))) continue;
                   // Before erasing the environment, every node of each application's
                   // configuration and permission trees is removed from d.nodes.
                   for (auto &a : it->apps) {
                     // The loops run over copies of the top-level lists because RemoveNode takes
                     // each node off its level, which here is configTop or permTop itself.
                     // Iterating the live vector while it shrinks would skip or overrun entries.
                     for (uint32_t t : std::vector<uint32_t>(a.configTop)) d.RemoveNode(a, t);
                     for (uint32_t t : std::vector<uint32_t>(a.permTop)) d.RemoveNode(a, t);
                   }
                   d.environments.erase(it);
                   r.AddInt(kStatusOK);
                   return;
                 }
                 r.AddInt(kEnvironmentNotFound);
               }});
  c.push_back({6623, kTwoTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 StandinEnv *e = d.FindEnv(Text(q, 0));
                 if (e == nullptr) {
                   r.AddInt(kEnvironmentNotFound);
                   return;
                 }
                 // Matches the application name ignoring case, only within the one named
                 // environment.
                 for (auto it = e->apps.begin(); it != e->apps.end(); ++it) {
                   if (Lower(it->name) != Lower(Text(q, 1))) continue;
                   e->apps.erase(it);
                   r.AddInt(kStatusOK);
                   return;
                 }
                 r.AddInt(kApplicationNotFound);
               }});
}

void AddTreeCommands(std::vector<ClientCommand> &c, ClientDirectory &d) {
  c.push_back({6617,
               {K::Int, K::Int, K::Counted, K::Counted},
               true,
               [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // Arguments 2 and 3 name the environment and the application. The reply is OK, a
                 // zero word, and the application's block, length-prefixed.
                 StandinApp *a = AppOrRefuse(d, Text(q, 2), Text(q, 3), r);
                 if (a == nullptr) return;
                 r.AddInt(kStatusOK);
                 r.AddInt(0);
                 AddBlock(r, d.AppBlock(*a));
               }});
  c.push_back(
      {6620, {K::Int, K::Int, K::Int}, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
         bool permission = false;
         // AppOfNode tells both which application owns the uid and which tree it is in. NodeBlock
         // needs both to write the node, and an unknown uid answers 19.
         StandinApp *a = d.AppOfNode(Int(q, 0), &permission);
         if (a == nullptr) {
           r.AddInt(kParameterNotFound);
           return;
         }
         r.AddInt(kStatusOK);
         r.AddInt(0);
         AddBlock(r, d.NodeBlock(*a, d.nodes[Int(q, 0)], permission));
       }});
  c.push_back({6622,
               {K::Counted, K::Counted, K::Counted, K::Int, K::Int, K::Int, K::Int},
               true,
               [&d](Engine &, Context &, const Request &q, Reply &r) {
                 StandinApp *a = AppOrRefuse(d, Text(q, 0), Text(q, 1), r);
                 if (a == nullptr) return;
                 // Int 3 chooses the permission tree when nonzero. Int 4, when nonzero, makes the
                 // run go on through the start node's later siblings.
                 bool permission = Int(q, 3) != 0;
                 const auto &top = permission ? a->permTop : a->configTop;
                 uint32_t first = 0;
                 // An empty path starts at the first top-level node of the chosen tree. first
                 // stays 0 both for an empty tree and for a path that does not resolve, and either
                 // case answers 19.
                 if (Text(q, 2).empty()) {
                   first = top.empty() ? 0 : top.front();
                 } else if (StandinNode *n = d.FindPath(*a, permission, Text(q, 2))) {
                   first = n->uid;
                 }
                 if (first == 0) {
                   r.AddInt(kParameterNotFound);
                   return;
                 }
                 r.AddInt(kStatusOK);
                 r.AddInt(0);
                 AddBlock(r, d.RunBlock(*a, first, permission, Int(q, 4) != 0));
               }});
  // A value set at a path that does not exist makes the missing nodes, as
  // texts; an existing node keeps its type.
  c.push_back({6619, kFourTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 StandinApp *a = AppOrRefuse(d, Text(q, 0), Text(q, 1), r);
                 if (a == nullptr) return;
                 // Walks the backslash path one part at a time in the configuration tree only,
                 // resolving the growing prefix with FindPath at each step. For example,
                 // "Mail\Smtp\Port" with only Mail present finds Mail, creates Smtp under it, then
                 // creates Port under Smtp, each with the next uid and type 0.
                 std::string path = Text(q, 2), walked;
                 StandinNode *node = nullptr;
                 size_t start = 0;
                 for (;;) {
                   size_t end = path.find('\\', start);
                   // When no backslash is left, substr to npos takes the rest; otherwise it takes
                   // end - start characters. For "a\b", the first part is "a", start moves to 2,
                   // and the last part is "b".
                   std::string part =
                       path.substr(start, end == std::string::npos ? end : end - start);
                   walked += (walked.empty() ? "" : "\\") + part;
                   StandinNode *found = d.FindPath(*a, false, walked);
                   if (found == nullptr) {
                     StandinNode made;
                     made.uid = d.nextUid++;
                     made.name = part;
                     made.parent = node != nullptr ? node->uid : 0;
                     (node != nullptr ? node->children : a->configTop).push_back(made.uid);
                     // The node is stored by uid and the pointer refers to the map's element.
                     // std::map elements keep their addresses across later insertions, so node
                     // stays usable while deeper parts are added.
                     found = &(d.nodes[made.uid] = made);
                   }
                   node = found;
                   if (end == std::string::npos) break;
                   start = end + 1;
                 }
                 // The text is turned into value bytes according to the node's type. A made node
                 // has type 0, a counted string, so any text reads; a typed existing node refuses
                 // a text that does not read.
                 if (!NodeValueBytes(node->type, Text(q, 3), node->value)) {
                   r.AddInt(kStatusInvalidParameter);
                   return;
                 }
                 // count goes back to -1, the value a new StandinNode starts with.
                 node->count = -1;
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6621,
               {K::Int, K::Counted, K::Counted},
               true,
               [&d](Engine &, Context &, const Request &q, Reply &r) {
                 StandinApp *a = AppOrRefuse(d, Text(q, 1), Text(q, 2), r);
                 if (a == nullptr) return;
                 bool permission = false;
                 // The uid must belong to the named application, in either tree; otherwise the
                 // command answers 19. RemoveNode then takes the node's whole subtree.
                 if (d.AppOfNode(Int(q, 0), &permission) != a) {
                   r.AddInt(kParameterNotFound);
                   return;
                 }
                 d.RemoveNode(*a, Int(q, 0));
                 r.AddInt(kStatusOK);
               }});
}

// The current user, sessions and the server.
void AddSessionCommands(std::vector<ClientCommand> &c, ClientDirectory &d) {
  c.push_back({6626, kText, true, [&d](Engine &e, Context &ctx, const Request &q, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 // Returns the asking user's field of that name, ignoring case; a missing field
                 // answers OK with no text.
                 StatusAndText(r, FieldOf(d.Extras(u->name), Text(q, 0)));
               }});
  c.push_back({6670, kThreeTexts, true, [](Engine &e, Context &ctx, const Request &q, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 // Reads the engine's per-user appValues, using the first text as the outer key
                 // and the third as the inner key. Any miss answers OK with no text.
                 auto env = u->appValues.find(Text(q, 0));
                 const std::string *value = nullptr;
                 if (env != u->appValues.end()) {
                   auto v = env->second.find(Text(q, 2));
                   if (v != env->second.end()) value = &v->second;
                 }
                 StatusAndText(r, value);
               }});
  c.push_back({6625, kTwoTexts, true, [&d](Engine &e, Context &ctx, const Request &q, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 UserExtras &x = d.Extras(u->name);
                 // A field that already exists keeps the spelling of its name and gets the new
                 // value. Otherwise the field is appended with the name as given.
                 for (auto &f : x.fields) {
                   if (Lower(f.first) != Lower(Text(q, 0))) continue;
                   f.second = Text(q, 1);
                   r.AddInt(kStatusOK);
                   return;
                 }
                 x.fields.emplace_back(Text(q, 0), Text(q, 1));
                 r.AddInt(kStatusOK);
               }});
  // 7: user name, full name, e-mail; 8: the guest flag.
  c.push_back({6629, {K::Int}, true, [&d](Engine &e, Context &ctx, const Request &q, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 r.AddInt(kStatusOK);
                 // Kind 8 answers the guest flag as 0 or 1. Every other kind answers the name, the
                 // full name and the e-mail.
                 if (Int(q, 0) == 8) {
                   r.AddInt(d.Extras(u->name).guest ? 1 : 0);
                   return;
                 }
                 r.AddText(u->name);
                 // The full name is the forename and surname joined by one blank, even when either
                 // is empty: forename "A" with no surname gives "A ", and both empty give " ".
                 r.AddText(u->forename + " " + u->surname);
                 if (u->email.empty())
                   r.AddNoText();
                 else
                   r.AddText(u->email);
               }});
  c.push_back(
      {6630, {K::Int, K::Int}, true, [](Engine &e, Context &ctx, const Request &q, Reply &r) {
         User *u = CurrentUser(e, ctx);
         // The first int must equal the stored hash before the second one replaces it. A mismatch
         // answers user-not-found, the same as having no session.
         if (u == nullptr || u->passwordHash != Int(q, 0)) {
           r.AddInt(kStatusUserNotFound);
           return;
         }
         u->passwordHash = Int(q, 1);
         r.AddInt(kStatusOK);
       }});
  c.push_back({6666, kNone, true, [&d](Engine &e, Context &ctx, const Request &, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 const std::string &env = d.Extras(u->name).defaultEnvironment;
                 // The default environment is read from the asking user's extras, and an empty
                 // value is sent as absent text.
                 StatusAndText(r, env.empty() ? nullptr : &env);
               }});
  c.push_back({6667, kText, true, [&d](Engine &e, Context &ctx, const Request &q, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 // Storing an empty text leaves no default, since 6666 and 6671 then answer absent
                 // text.
                 d.Extras(u->name).defaultEnvironment = Text(q, 0);
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6668, kText, true, [&d](Engine &e, Context &ctx, const Request &q, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 auto &languages = d.Extras(u->name).languages;
                 // Languages are kept per application under the lower-cased application name, so
                 // the lookup ignores case.
                 auto it = languages.find(Lower(Text(q, 0)));
                 StatusAndText(r, it != languages.end() ? &it->second : nullptr);
               }});
  c.push_back({6669, kTwoTexts, true, [&d](Engine &e, Context &ctx, const Request &q, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 // Replaces any language already stored for that application.
                 d.Extras(u->name).languages[Lower(Text(q, 0))] = Text(q, 1);
                 r.AddInt(kStatusOK);
               }});
  // 6640 adds an environment to a named user's list and 6641 removes one; both share one handler
  // that branches on the captured command. Adding a name that is already listed answers 7, and
  // removing one that is not listed answers 17. Names match ignoring case and are stored as given.
  for (uint32_t command : {6640u, 6641u}) {
    c.push_back(
        {command, kTwoTexts, true, [&d, command](Engine &e, Context &, const Request &q, Reply &r) {
           User *u = e.FindUserLocked(Text(q, 0));
           if (u == nullptr) {
             r.AddInt(kStatusUserNotFound);
             return;
           }
           auto &envs = d.Extras(u->name).environments;
           for (auto it = envs.begin(); it != envs.end(); ++it) {
             if (Lower(*it) != Lower(Text(q, 1))) continue;
             // The handler returns right after erase, so the invalidated iterator is not used
             // again.
             if (command == 6641) envs.erase(it);
             r.AddInt(command == 6641 ? kStatusOK : kAlreadyExists);
             return;
           }
           if (command == 6641) {
             r.AddInt(kEnvironmentNotFound);
             return;
           }
           envs.push_back(Text(q, 1));
           r.AddInt(kStatusOK);
         }});
  }
  c.push_back({6636, kText, true, [](Engine &e, Context &, const Request &q, Reply &r) {
                 for (const Session &s : e.SessionsLocked()) {
                   // Finds the session whose id, in SidText form, matches the text ignoring case,
                   // and answers with that session's user name.
                   if (Lower(SidText(s.sid)) != Lower(Text(q, 0))) continue;
                   StatusAndText(r, &s.user);
                   return;
                 }
                 r.AddInt(kStatusUserNotFound);
               }});
  c.push_back({6662, kText, true, [&d](Engine &e, Context &, const Request &q, Reply &) {
                 auto &sessions = e.SessionsLocked();
                 for (auto it = sessions.begin(); it != sessions.end(); ++it) {
                   // Drops the session's chosen environment as well as the session, then returns
                   // right away because erase invalidates the iterator.
                   if (Lower(SidText(it->sid)) != Lower(Text(q, 0))) continue;
                   d.sessionEnvironments.erase(it->sid);
                   sessions.erase(it);
                   return;
                 }
               }});
  c.push_back({6671, kText, true, [&d](Engine &e, Context &, const Request &q, Reply &r) {
                 for (const Session &s : e.SessionsLocked()) {
                   if (Lower(SidText(s.sid)) != Lower(Text(q, 0))) continue;
                   // The environment chosen through 6673 wins; otherwise the owner's default
                   // environment is used. When neither is set, the answer is absent text.
                   auto it = d.sessionEnvironments.find(s.sid);
                   std::string env = it != d.sessionEnvironments.end()
                                         ? it->second
                                         : d.Extras(s.user).defaultEnvironment;
                   StatusAndText(r, env.empty() ? nullptr : &env);
                   return;
                 }
                 r.AddInt(kStatusUserNotFound);
               }});
  c.push_back({6673, kText, true, [&d](Engine &, Context &ctx, const Request &q, Reply &r) {
                 // Only an existing environment can be chosen. The choice is recorded for the
                 // asking session, keyed by its id.
                 if (d.FindEnv(Text(q, 0)) == nullptr) {
                   r.AddInt(kEnvironmentNotFound);
                   return;
                 }
                 d.sessionEnvironments[ctx.sid] = Text(q, 0);
                 r.AddInt(kStatusOK);
               }});
  // Sessions: clearing old ones keeps the asking one; kicking ends the
  // sessions of the ":"-separated user names.
  c.push_back({6679, kText, true, [&d](Engine &e, Context &ctx, const Request &, Reply &r) {
                 auto &sessions = e.SessionsLocked();
                 // Every session except the asking one is removed, along with its chosen
                 // environment. erase returns the next iterator, so the loop advances without
                 // skipping any session.
                 for (auto it = sessions.begin(); it != sessions.end();) {
                   if (it->sid == ctx.sid) {
                     ++it;
                     continue;
                   }
                   d.sessionEnvironments.erase(it->sid);
                   it = sessions.erase(it);
                 }
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6680, kText, true, [](Engine &e, Context &, const Request &q, Reply &r) {
                 // Wrapping the list in colons lets every name, the first and last included, match
                 // as ":name:". For "a:b", the list becomes ":a:b:", which matches user "b" but
                 // not user "ab".
                 std::string list = ":" + Lower(Text(q, 0)) + ":";
                 auto &sessions = e.SessionsLocked();
                 for (auto it = sessions.begin(); it != sessions.end();) {
                   if (list.find(":" + Lower(it->user) + ":") != std::string::npos)
                     it = sessions.erase(it);
                   else
                     ++it;
                 }
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6627, kNone, false,
               [&d](Engine &, Context &, const Request &, Reply &r) { r.AddText(d.serverInfo); }});
  c.push_back({6628, kNone, false, [&d](Engine &, Context &, const Request &, Reply &r) {
                 // Answers with the bare version number and no status word.
                 r.AddInt(d.serverVersion);
               }});
  c.push_back({6683, kThreeTexts, true, [&d](Engine &e, Context &, const Request &q, Reply &r) {
                 // The reply is OK, then the port and host of the first server whose environment,
                 // application and instance all match ignoring case. With no match, it falls back
                 // to the engine's audit host and port, or to 0 and absent text when no audit host
                 // is set.
                 r.AddInt(kStatusOK);
                 for (const auto &s : d.servers) {
                   if (Lower(s.environment) != Lower(Text(q, 0)) ||
                       Lower(s.application) != Lower(Text(q, 1)) ||
                       Lower(s.instance) != Lower(Text(q, 2)))
                     continue;
                   r.AddInt(s.port);
                   r.AddText(s.host);
                   return;
                 }
                 r.AddInt(e.auditHost_.empty() ? 0 : e.auditPort_);
                 if (e.auditHost_.empty())
                   r.AddNoText();
                 else
                   r.AddText(e.auditHost_);
               }});
  // The list: "host:port" lines of the application's servers, at most n.
  c.push_back({6684,
               {K::Counted, K::Counted, K::Counted, K::Int},
               true,
               [&d](Engine &, Context &, const Request &q, Reply &r) {
                 std::vector<std::string> lines;
                 for (const auto &s : d.servers) {
                   // The limit is checked before matching, so at most n lines are collected; n = 0
                   // gives none. An empty instance matches every instance. Each line reads like
                   // "host:8080", and an empty list is sent as absent text with no status word.
                   if (lines.size() >= Int(q, 3)) break;
                   if (Lower(s.environment) == Lower(Text(q, 0)) &&
                       Lower(s.application) == Lower(Text(q, 1)) &&
                       (Text(q, 2).empty() || Lower(s.instance) == Lower(Text(q, 2))))
                     lines.push_back(s.host + ":" + std::to_string(s.port));
                 }
                 if (lines.empty())
                   r.AddNoText();
                 else
                   r.AddText(Joined(lines));
               }});
}

void AddDocumentCommands(std::vector<ClientCommand> &c, ClientDirectory &d) {
  c.push_back({6637, kThreeTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // Application settings are keyed by "appsettings" and the three texts; 6639
                 // writes the fourth text at the same key.
                 Document(d, r, DocKey({"appsettings", Text(q, 0), Text(q, 1), Text(q, 2)}));
               }});
  c.push_back(
      {6639, kFourTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
         SetDocument(d, r, DocKey({"appsettings", Text(q, 0), Text(q, 1), Text(q, 2)}), Text(q, 3));
       }});
  c.push_back({6649, kText, true, [](Engine &e, Context &, const Request &q, Reply &r) {
                 User *u = e.FindUserLocked(Text(q, 0));
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 // The engine renders the user's XML; this file only relays it, with OK.
                 std::string xml = e.UserXMLLocked(*u);
                 StatusAndText(r, &xml);
               }});
  c.push_back({6648, kNone, true, [](Engine &e, Context &, const Request &, Reply &r) {
                 // The empty argument is passed to the engine as given; its meaning lies in
                 // UserXMLLocked's counterpart, AppUsersXMLLocked.
                 std::string xml = e.AppUsersXMLLocked("");
                 StatusAndText(r, &xml);
               }});
  c.push_back({6655, kText, true, [&d](Engine &e, Context &, const Request &q, Reply &r) {
                 std::vector<User> users;
                 std::string error;
                 // When the XML does not read, the engine's list is left as it was. Otherwise the
                 // parsed users replace the whole list, and the stamp is bumped so cached lists
                 // refresh.
                 if (!ReadUsersXML(Text(q, 0), users, error)) {
                   r.AddInt(kInvalidXML);
                   return;
                 }
                 e.UsersLocked() = users;
                 ++d.userStamp;
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6652, kTwoTexts, true, [&d](Engine &e, Context &, const Request &q, Reply &r) {
                 User *u = e.FindUserLocked(Text(q, 0));
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 // Stores the text on the user's record unchanged and bumps the stamp like any
                 // other user change.
                 u->rawXml = Text(q, 1);
                 ++d.userStamp;
                 r.AddInt(kStatusOK);
               }});
  // 6650 stores a user's "details" document and 6651 its "options" document, under keys such as
  // "details|name". The user must exist in the engine.
  for (auto kind : {std::make_pair(6650u, "details"), std::make_pair(6651u, "options")}) {
    c.push_back(
        {kind.first, kTwoTexts, true, [&d, kind](Engine &e, Context &, const Request &q, Reply &r) {
           if (e.FindUserLocked(Text(q, 0)) == nullptr) {
             r.AddInt(kStatusUserNotFound);
             return;
           }
           SetDocument(d, r, DocKey({kind.second, Text(q, 0)}), Text(q, 1));
         }});
  }
  c.push_back({6645, kNone, true, [&d](Engine &, Context &, const Request &, Reply &r) {
                 // The key is already lower case, so it is used directly rather than built through
                 // DocKey.
                 Document(d, r, "masterenv");
               }});
  c.push_back({6646, kTwoTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // Documents per environment and application are read here and written by 6647
                 // under the same "envapp" key.
                 Document(d, r, DocKey({"envapp", Text(q, 0), Text(q, 1)}));
               }});
  c.push_back({6647, kThreeTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 SetDocument(d, r, DocKey({"envapp", Text(q, 0), Text(q, 1)}), Text(q, 2));
               }});
  // Schemas are kept by (a, b); the third text is the schema.
  for (uint32_t command : {6653u, 6642u}) {
    c.push_back({command, kThreeTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                   // Both command numbers write to the same key, so either one replaces what the
                   // other stored.
                   SetDocument(d, r, DocKey({"schema", Text(q, 0), Text(q, 1)}), Text(q, 2));
                 }});
  }
  c.push_back({6643, kTwoTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // Reads the schema that 6653 or 6642 stored under the same two texts.
                 Document(d, r, DocKey({"schema", Text(q, 0), Text(q, 1)}));
               }});
  c.push_back({6644, kNone, true, [&d](Engine &, Context &, const Request &, Reply &r) {
                 std::vector<std::string> names;
                 // Lists every document whose key starts with "schema|", giving the rest of the
                 // key, so key "schema|x|y" lists as "x|y". std::map keeps the keys sorted, so the
                 // list comes out in that order.
                 for (const auto &doc : d.documents)
                   if (doc.first.compare(0, 7, "schema|") == 0)
                     names.push_back(doc.first.substr(7));
                 std::string list = Joined(names);
                 StatusAndText(r, names.empty() ? nullptr : &list);
               }});
  c.push_back({6664,
               {K::Counted, K::Counted, K::Counted, K::Counted, K::Counted, K::Int},
               true,
               [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // The branch key is made of four texts plus the int in decimal, and the fifth
                 // text is the content. For example, ("A", "B", "C", "D", text, 2) is stored under
                 // "branch|a|b|c|d|2".
                 SetDocument(d, r,
                             DocKey({"branch", Text(q, 0), Text(q, 1), Text(q, 2), Text(q, 3),
                                     std::to_string(Int(q, 5))}),
                             Text(q, 4));
               }});
  c.push_back({6674,
               {K::Counted, K::Counted, K::Counted, K::Counted, K::Int},
               true,
               [&d](Engine &e, Context &ctx, const Request &q, Reply &r) {
                 User *u = CurrentUser(e, ctx);
                 if (u == nullptr) {
                   r.AddInt(kStatusUserNotFound);
                   return;
                 }
                 // Builds the same kind of key as 6664, with the asking user's name in place of
                 // the first text. So a user named like 6664's first text writes the same
                 // document.
                 SetDocument(d, r,
                             DocKey({"branch", u->name, Text(q, 0), Text(q, 1), Text(q, 2),
                                     std::to_string(Int(q, 4))}),
                             Text(q, 3));
               }});
  c.push_back({6675, kTwoTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 Document(d, r, DocKey({"serverlist", Text(q, 0), Text(q, 1)}));
               }});
  c.push_back({6676, kThreeTexts, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 SetDocument(d, r, DocKey({"serverlist", Text(q, 0), Text(q, 1)}), Text(q, 2));
               }});
  c.push_back({6681, kNone, true,
               [&d](Engine &, Context &, const Request &, Reply &r) { Document(d, r, "groups"); }});
  c.push_back({6682, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 SetDocument(d, r, "groups", Text(q, 0));
               }});
}

// Passwords and green statistics: increment adds one document and c pages
// to type a, kind b; set writes c documents and d pages; the ad-hoc values
// that a reset clears are type 3.
void AddPasswordAndGreenCommands(std::vector<ClientCommand> &c, ClientDirectory &d) {
  c.push_back({6663, kNone, false, [&d](Engine &, Context &, const Request &, Reply &r) {
                 // Answers with the rules text, or absent text, and no status word.
                 if (d.hasPasswordRules)
                   r.AddText(d.passwordRules);
                 else
                   r.AddNoText();
               }});
  c.push_back({6665, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 d.passwordRules = Text(q, 0);
                 // Given separates an absent text from an empty one. An absent text clears the
                 // rules, so 6663 then answers with no text, while an empty text is kept and
                 // answered as empty.
                 d.hasPasswordRules = Given(q, 0);
                 r.AddInt(kStatusOK);
               }});
  c.push_back(
      {6654, {K::Counted, K::Int}, true, [](Engine &e, Context &, const Request &q, Reply &r) {
         User *u = e.FindUserLocked(Text(q, 0));
         if (u == nullptr) {
           r.AddInt(kStatusUserNotFound);
           return;
         }
         // Sets the named user's hash directly, without the check against the old hash that 6630
         // makes.
         u->passwordHash = Int(q, 1);
         r.AddInt(kStatusOK);
       }});
  c.push_back({6631,
               {K::Int, K::Int, K::Int, K::Counted},
               true,
               [&d](Engine &, Context &, const Request &q, Reply &r) {
                 // Type and kind must be 0-3, because the offset table has four entries and kinds
                 // are 8 bytes apart. For example, type 1 and kind 2 put the document count at 32
                 // + 16 = 48 and the page count at 52. Green creates the named block when it is
                 // missing.
                 if (Int(q, 0) > 3 || Int(q, 1) > 3) {
                   r.AddInt(kStatusInvalidParameter);
                   return;
                 }
                 GreenBlock &b = d.Green(Text(q, 3));
                 // Adds one document and Int 2 pages. The sums are unsigned 32-bit, so they wrap
                 // instead of failing.
                 SetGreenValue(b, Int(q, 0), Int(q, 1), 0,
                               GreenValue(b, Int(q, 0), Int(q, 1), 0) + 1);
                 SetGreenValue(b, Int(q, 0), Int(q, 1), 4,
                               GreenValue(b, Int(q, 0), Int(q, 1), 4) + Int(q, 2));
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6632,
               {K::Int, K::Int, K::Int, K::Int, K::Counted},
               true,
               [&d](Engine &, Context &, const Request &q, Reply &r) {
                 if (Int(q, 0) > 3 || Int(q, 1) > 3) {
                   r.AddInt(kStatusInvalidParameter);
                   return;
                 }
                 GreenBlock &b = d.Green(Text(q, 4));
                 // Overwrites both values of the one type and kind; the block's other entries are
                 // left alone.
                 SetGreenValue(b, Int(q, 0), Int(q, 1), 0, Int(q, 2));
                 SetGreenValue(b, Int(q, 0), Int(q, 1), 4, Int(q, 3));
                 r.AddInt(kStatusOK);
               }});
  c.push_back(
      {6633, {K::Counted, K::Int}, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
         // Green makes the block when the name is missing, so reading a new name also adds it. The
         // whole 140-byte block follows the status raw, with no length prefix.
         const GreenBlock &b = d.Green(Text(q, 0));
         r.AddInt(kStatusOK);
         r.AddBytes(std::string(b.begin(), b.end()));
       }});
  c.push_back({6634, kNone, true, [&d](Engine &, Context &, const Request &, Reply &r) {
                 // Drops every block, so each later use starts a new one.
                 d.green.clear();
                 r.AddInt(kStatusOK);
               }});
  c.push_back({6635, kText, true, [&d](Engine &, Context &, const Request &q, Reply &r) {
                 GreenBlock &b = d.Green(Text(q, 0));
                 // Zeroes both values of all four kinds of type 3 in the named block, leaving
                 // types 0-2 as they were.
                 for (uint32_t kind = 0; kind < 4; ++kind) {
                   SetGreenValue(b, 3, kind, 0, 0);
                   SetGreenValue(b, 3, kind, 4, 0);
                 }
                 r.AddInt(kStatusOK);
               }});
}

}  // namespace

// Every handler captures the directory by reference, so the directory must be non-null and outlive
// the returned commands. The six groups are appended in this fixed order, each command carrying
// its own number.
std::vector<ClientCommand> DirectoryCommands(ClientDirectory *directory) {
  std::vector<ClientCommand> commands;
  AddCacheCommands(commands, *directory);
  AddEnvironmentCommands(commands, *directory);
  AddTreeCommands(commands, *directory);
  AddSessionCommands(commands, *directory);
  AddDocumentCommands(commands, *directory);
  AddPasswordAndGreenCommands(commands, *directory);
  return commands;
}

}  // namespace loginserver
