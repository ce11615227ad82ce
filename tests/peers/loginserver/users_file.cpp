// Scripted users: the demo set and the reader of a USERS document.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <expat.h>

#include "tests/peers/loginserver/engine.h"

namespace loginserver {

namespace {

User MakeDemo(const char *name, const char *password, uint32_t uid, const char *fore,
              const char *sur, const char *company, int level, int admin) {
  User u;
  u.name = name;
  u.passwordHash = StandinPasswordHash(password);
  u.forename = fore;
  u.surname = sur;
  u.email = std::string(name) + "@example.invalid";
  u.uid = uid;
  auto &q = u.appValues["Live"];
  q["CompanyName"] = company;
  q["Level"] = std::to_string(level);
  q["Administrator"] = std::to_string(admin);
  q["MailTime"] = "0";
  q["PCO"] = "0";
  return u;
}

// Collects the elements of the document as a small tree.
struct Node {
  std::string name, text;
  std::vector<Node> kids;
};

// stack points from root down to the open element. A kids vector grows only while its owner is on
// top, and earlier siblings have already been popped, so the pointers stay valid.
struct ParseState {
  Node root;
  std::vector<Node *> stack;
};

void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char **) {
  auto *st = static_cast<ParseState *>(data);
  Node *parent = st->stack.back();
  parent->kids.emplace_back();
  parent->kids.back().name = name;
  st->stack.push_back(&parent->kids.back());
}

void XMLCALL OnEnd(void *data, const XML_Char *) {
  static_cast<ParseState *>(data)->stack.pop_back();
}

// Text is appended to the open element, so text split across callbacks joins up; whitespace
// between child elements is included as well.
void XMLCALL OnText(void *data, const XML_Char *s, int len) {
  static_cast<ParseState *>(data)->stack.back()->text.append(s, static_cast<size_t>(len));
}

// ASCII letters only; other bytes pass through unchanged.
std::string Upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

// UIDs run 0x101 to 0x104, and each password goes through StandinPasswordHash.
std::vector<User> DemoUsers() {
  return {
      MakeDemo("admin", "admin123", 0x101, "Ada", "Admin", "", 5, 1),
      MakeDemo("alice", "alice123", 0x102, "Alice", "Archer", "Acme", 2, 0),
      MakeDemo("bob", "bob123", 0x103, "Bob", "Baker", "Acme", 1, 0),
      MakeDemo("carol", "carol123", 0x104, "Carol", "Cooper", "Zenith", 0, 0),
  };
}

bool ReadUsersXML(const std::string &text, std::vector<User> &out, std::string &error) {
  ParseState st;
  // root is a placeholder parent, so the document element becomes its only kid.
  st.stack.push_back(&st.root);
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &st);
  XML_SetElementHandler(p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p, OnText);
  bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  if (!ok) error = XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  if (!ok) return false;
  // Element names match regardless of case, so <users> and <Users> are both accepted.
  if (st.root.kids.size() != 1 || Upper(st.root.kids[0].name) != "USERS") {
    error = "root is not USERS";
    return false;
  }
  for (const Node &un : st.root.kids[0].kids) {
    // Children other than USER elements are skipped.
    if (Upper(un.name) != "USER") continue;
    User u;
    for (const Node &f : un.kids) {
      std::string n = Upper(f.name);
      // PASSWORD is taken as a hex hash and PLAINPASSWORD is hashed here, so the later of the two
      // wins. UID is hex as well: "101" and "0x101" both give 257.
      if (n == "USERNAME")
        u.name = f.text;
      else if (n == "PASSWORD")
        u.passwordHash = uint32_t(strtoul(f.text.c_str(), nullptr, 16));
      else if (n == "PLAINPASSWORD")
        u.passwordHash = StandinPasswordHash(f.text);
      else if (n == "FORENAME")
        u.forename = f.text;
      else if (n == "SURNAME")
        u.surname = f.text;
      else if (n == "EMAIL")
        u.email = f.text;
      else if (n == "UID")
        u.uid = uint32_t(strtoul(f.text.c_str(), nullptr, 16));
      else if (n == "ADUSER")
        u.adUser = atoi(f.text.c_str());
      else if (n == "USERDATA") {
        // Each USERDATA child is an environment and each grandchild an app. Only apps with that
        // exact, case-sensitive name supply values, keyed by environment name, then value element
        // name.
        for (const Node &env : f.kids)
          for (const Node &app : env.kids)
            if (app.name == "Quorvane")
              for (const Node &v : app.kids) u.appValues[env.name][v.name] = v.text;
      }
    }
    // Users without a USERNAME are dropped without an error.
    if (!u.name.empty()) out.push_back(u);
  }
  return true;
}

}  // namespace loginserver
