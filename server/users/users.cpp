/*
 * Holds the server's user list in one global state: an array of AuthUser records with room for
 * kUserCapacity, the count in use, the environment name, the default user and the fallback
 * account. LoadUsers fetches the application's user XML, parses it and fills a fresh array through
 * LoadUsersInto, AddUserTo, FillFromUser and ParseUserData, then swaps that array in and gives
 * each user a usage-counter slot. UpdateUserDetails refreshes or appends a single user in the same
 * way. Every lookup is a linear scan over the loaded count with case-insensitive name matching.
 */
#include "server/users/users.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "common/checksum.h"
#include "common/fixedtext.h"
#include "common/logline.h"
#include "common/strings.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/keyvorn/keyvorn_wire.h"
#include "server/model/route_model.h"
#include "server/users/usage_counts.h"

namespace {

// users is null until a list is built; count is the number of leading records in use, never above
// kUserCapacity.
struct UsersState {
  AuthUser *users = nullptr;
  int count = 0;
  std::string environment = kDefaultEnvironment;
  std::string defaultUser;
  std::string fallbackName = kDefaultFallbackAdmin;
  std::string fallbackPassword = kDefaultFallbackAdmin;
};

UsersState g_state;

// Case-insensitive, for user names, e-mail addresses and XML element names alike.
bool SameName(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// Reads hexadecimal, so "1A2B" gives 0x1A2B; null or text that is not hex gives 0.
uint32_t HexValue(const char *text) {
  return text ? static_cast<uint32_t>(strtoul(text, nullptr, 16)) : 0;
}

// Reads the format SetDisplayPreferences writes: a leading '1', then comma-led hex words.
// "1,0000000F,1" sets display[0]=15 and display[1]=1; words that are not present keep their
// earlier values.
void ReadDisplay(const char *text, AuthUser *record) {
  if (text == nullptr || text[0] == '\0') return;
  if (text[0] != '1') {
    WriteLogMessage(0, "Unknown display value for user %s", record->userName);
    return;
  }
  const char *p = text + 1;
  for (int i = 0; i < kDisplayWords && *p == ','; ++i) {
    ++p;
    record->display[i] = static_cast<uint32_t>(strtoul(p, nullptr, 16));
    while (*p != '\0' && *p != ',') ++p;
  }
}

// Fills record from the children of a USER element: 0, OrvixErrUserNotFound
// (no user data for the environment) or OrvixErrInvalidParameter (no user
// name). Values
// longer than their fields are cut silently, by design.
int FillFromUser(AuthUser *record, XMLNode *user, const char *environment, bool needUserData) {
  // The name parts are held until the loop ends, so their order among the children does not
  // matter.
  const char *forename = nullptr, *surname = nullptr;
  bool sawUserData = false;
  for (XMLNode *c = user ? user->firstChild : nullptr; c != nullptr; c = c->nextSibling) {
    const char *n = c->name ? c->name : "";
    if (SameName(n, "USERNAME"))
      PutFixedText(record->userName, sizeof record->userName, c->value);
    else if (SameName(n, "PASSWORD"))
      record->passwordHash = HexValue(c->value);
    else if (SameName(n, "FORENAME"))
      forename = c->value;
    else if (SameName(n, "SURNAME"))
      surname = c->value;
    else if (SameName(n, "EMAIL"))
      PutFixedText(record->email, sizeof record->email, c->value);
    else if (SameName(n, "UID"))
      record->uid = HexValue(c->value);
    else if (SameName(n, "ADUSER"))
      record->adUser = StringToInt(c->value);
    else if (SameName(n, "USERDATA")) {
      sawUserData = true;
      // A USERDATA without this environment or application ends the fill with UserNotFound, even
      // when needUserData is false.
      int rc = ParseUserData(c, record, environment);
      if (rc != 0) return rc;
    }
  }
  // "Ann" and "Lee" give "Ann Lee", a surname alone gives "Lee", and neither gives "".
  std::string full;
  if (forename && forename[0] && surname && surname[0])
    full = std::string(forename) + " " + surname;
  else if (forename && forename[0])
    full = forename;
  else if (surname && surname[0])
    full = surname;
  PutFixedText(record->fullName, sizeof record->fullName, full.c_str());
  // Only RefreshUserRecord asks for user data; there a USER with no USERDATA child at all is not
  // found.
  if (needUserData && !sawUserData) return OrvixErrUserNotFound;
  // The name is checked last, so the record is already partly filled on this error and callers
  // clear or restore it.
  if (record->userName[0] == '\0') return OrvixErrInvalidParameter;
  return 0;
}

void GiveSlotIfNone(AuthUser *record, const char *environment) {
  // A pco of 0 means no slot yet. The new offset is also written back to the login server as the
  // user's PCO value, and the result of that store is not checked.
  if (record->pco != 0) return;
  record->pco = GetNextUserProcessCountOffset();
  char text[16];
  snprintf(text, sizeof text, "%d", record->pco);
  OrvixSetUserAppValue(record->userName, environment, kQuorvaneApplication, "PCO", text);
}

// Puts a new array in place of the loaded one and frees that.
void ReplaceUserArray(AuthUser *fresh, int count) {
  // Record pointers into the old array become invalid here.
  free(g_state.users);
  g_state.users = fresh;
  g_state.count = count;
}

AuthUser *NewUserArray() {
  // The whole capacity is allocated zeroed at once, so records are appended without reallocation
  // until kUserCapacity.
  AuthUser *array = static_cast<AuthUser *>(calloc(kUserCapacity, sizeof(AuthUser)));
  if (array == nullptr)
    WriteLogMessage(1, "Unable to allocate memory for user list (%d users)", kUserCapacity);
  return array;
}

}  // namespace

AuthUser *GetUserArray() { return g_state.users; }
int GetUserCount() { return g_state.count; }

void FreeUserList() {
  free(g_state.users);
  g_state.users = nullptr;
  g_state.count = 0;
}

void SetUsersOptions(const UsersOptions &options) {
  g_state.environment = options.environment;
  g_state.defaultUser = options.defaultUser;
  SetFallbackAccount(options.fallbackName.c_str(), options.fallbackPassword.c_str());
}

void SetFallbackAccount(const char *name, const char *password) {
  // A null name or password falls back to kDefaultFallbackAdmin.
  g_state.fallbackName = name ? name : kDefaultFallbackAdmin;
  g_state.fallbackPassword = password ? password : kDefaultFallbackAdmin;
}
const char *GetFallbackAccountName() { return g_state.fallbackName.c_str(); }
const char *GetFallbackAccountPassword() { return g_state.fallbackPassword.c_str(); }

const char *ServerEnvironment() {
  return g_state.environment.empty() ? kDefaultEnvironment : g_state.environment.c_str();
}

int FindUserIndexByName(const char *name, const AuthUser *array) {
  if (name == nullptr || array == nullptr) return -1;
  // The scan is bounded by the loaded count, whichever array is passed.
  for (int i = 0; i < g_state.count; ++i)
    if (SameName(array[i].userName, name)) return i;
  return -1;
}

int IsKnownUser(const char *name) {
  // An empty name is never known.
  return name != nullptr && name[0] != '\0' && FindUserIndexByName(name, g_state.users) >= 0;
}

uint32_t GetUIDByName(const char *name) {
  int i = FindUserIndexByName(name, g_state.users);
  // 0 for an unknown name, the same uid that FindUserByUID treats as no user.
  return i < 0 ? 0 : g_state.users[i].uid;
}

AuthUser *FindUserByUID(uint32_t uid) {
  // uid 0 never matches a record.
  if (uid == 0 || g_state.users == nullptr) return nullptr;
  for (int i = 0; i < g_state.count; ++i)
    if (g_state.users[i].uid == uid) return &g_state.users[i];
  return nullptr;
}

int IsAdministrator(uint32_t uid) {
  AuthUser *u = FindUserByUID(uid);
  return u ? u->administrator : 0;
}

int GetUserLevel(uint32_t uid) {
  AuthUser *u = FindUserByUID(uid);
  return u ? u->level : 0;
}

AuthUser *FindUserByEmail(uint32_t uid, const char *address) {
  // An e-mail match, case-insensitive, wins whatever uid it has; the uid is tried only when no
  // address matches.
  if (address != nullptr && g_state.users != nullptr)
    for (int i = 0; i < g_state.count; ++i)
      if (SameName(g_state.users[i].email, address)) return &g_state.users[i];
  return FindUserByUID(uid);
}

const char *GetUserCompany(const char *name) {
  int i = FindUserIndexByName(name, g_state.users);
  return i < 0 ? nullptr : g_state.users[i].companyName;
}

const char *GetUserFullName(const char *name) {
  // The auto-accept recipient is answered with its own name and is not looked up.
  if (name != nullptr && SameName(name, kAutoAcceptRecipient)) return name;
  int i = FindUserIndexByName(name, g_state.users);
  return i < 0 ? nullptr : g_state.users[i].fullName;
}

int ParseUserData(XMLNode *userData, AuthUser *record, const char *environment) {
  if (environment == nullptr || environment[0] == '\0') environment = ServerEnvironment();
  XMLNode *env = userData ? userData->firstChild : nullptr;
  while (env != nullptr && !(env->name && SameName(env->name, environment))) env = env->nextSibling;
  if (env == nullptr) return OrvixErrUserNotFound;
  XMLNode *app = env->firstChild;
  while (app != nullptr && !(app->name && SameName(app->name, kQuorvaneApplication)))
    app = app->nextSibling;
  if (app == nullptr) return OrvixErrUserNotFound;
  // Unknown names are skipped, and a later duplicate overwrites an earlier one.
  for (XMLNode *v = app->firstChild; v != nullptr; v = v->nextSibling) {
    const char *n = v->name ? v->name : "";
    if (SameName(n, "CompanyName"))
      PutFixedText(record->companyName, sizeof record->companyName, v->value);
    else if (SameName(n, "Administrator"))
      record->administrator = StringToInt(v->value);
    else if (SameName(n, "Level"))
      record->level = StringToInt(v->value);
    else if (SameName(n, "MailTime"))
      record->mailTime = StringToInt(v->value);
    else if (SameName(n, "PCO"))
      record->pco = StringToInt(v->value);
    else if (SameName(n, "Display"))
      ReadDisplay(v->value, record);
  }
  return 0;
}

namespace {

// Adds to array (count records in use), the loaded list or one being loaded.
int AddUserTo(AuthUser *array, int *count, XMLNode *user, const char *environment) {
  // With no list loaded (null array) this fails as out of memory.
  if (array == nullptr) return OrvixErrInsufficientMemory;
  if (*count >= kUserCapacity) {
    WriteLogMessage(0, "Cannot add Keyvorn user to users as reached limit of %d users",
                    kUserCapacity);
    return OrvixErrInsufficientMemory;
  }
  AuthUser *record = &array[*count];
  // Cleared first, so a user never inherits a failed user's fields.
  memset(record, 0, sizeof *record);
  int rc = FillFromUser(record, user, environment, false);
  if (rc != 0) {
    // Cleared again so the unused slot at count stays zero for the next user.
    memset(record, 0, sizeof *record);
    return rc;
  }
  ++*count;
  return 0;
}

// Children other than USER are skipped. The first failing user stops the loop, and users added
// before it stay counted.
int LoadUsersInto(AuthUser *array, int *count, XMLNode *root, const char *environment) {
  if (root == nullptr) return OrvixErrInvalidParameter;
  if (root->name == nullptr || !SameName(root->name, "USERS")) return OrvixErrInvalidXML;
  for (XMLNode *c = root->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->name == nullptr || !SameName(c->name, "USER")) continue;
    int rc = AddUserTo(array, count, c, environment);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int AddUserFromXML(XMLNode *user, const char *environment) {
  return AddUserTo(g_state.users, &g_state.count, user, environment);
}

int RefreshUserRecord(AuthUser *record, XMLNode *user, const char *environment) {
  memset(record, 0, sizeof *record);
  return FillFromUser(record, user, environment, true);
}

int LoadUsersFromXML(XMLNode *root, const char *environment) {
  return LoadUsersInto(g_state.users, &g_state.count, root, environment);
}

int LoadUsers() {
  // Loaded into a new array that replaces the old one only when a list came.
  AuthUser *fresh = NewUserArray();
  if (fresh == nullptr) return -1;
  uint32_t error = 0;
  char *text = OrvixGetAppUsersXML(ServerEnvironment(), kQuorvaneApplication, &error);
  if (text == nullptr) {
    WriteLogMessage(0, "OrvixGetAppUsersXML failed with %d", int(error));
    // With no list yet, the empty fresh array is kept at count 0, so AddUserFromXML has an array
    // to add to.
    if (g_state.users == nullptr)
      g_state.users = fresh;  // an empty list, not none
    else
      free(fresh);
    return -1;
  }
  int parseError = 0;
  XMLNode *root = ParseXML(text, &parseError);
  free(text);
  if (root == nullptr) {
    if (g_state.users == nullptr)
      g_state.users = fresh;
    else
      free(fresh);
    return -1;
  }
  int freshCount = 0;
  int rc = LoadUsersInto(fresh, &freshCount, root, ServerEnvironment());
  FreeXMLNode(root);
  // Other errors, such as a user without data or a full array, still install the users read before
  // them, and the call returns -1 below.
  if (rc == OrvixErrInvalidParameter || rc == OrvixErrInvalidXML) {
    if (g_state.users == nullptr)
      g_state.users = fresh;
    else
      free(fresh);
    return -1;
  }
  ReplaceUserArray(fresh, freshCount);
  // Slots are given after the swap, so every user of the new list gets one.
  for (int i = 0; i < g_state.count; ++i) GiveSlotIfNone(&g_state.users[i], ServerEnvironment());
  return rc != 0 ? -1 : 0;
}

namespace {

XMLNode *FetchUserTree(const char *name, int *code) {
  uint32_t error = 0;
  char *text = OrvixGetUserXML(name, &error);
  if (text == nullptr) {
    *code = int(error);
    return nullptr;
  }
  int parseError = 0;
  XMLNode *root = ParseXML(text, &parseError);
  free(text);
  // A parse failure gives ParseXML's error code, or InvalidParameter when that code is 0.
  if (root == nullptr) *code = parseError ? parseError : int(OrvixErrInvalidParameter);
  return root;
}

}  // namespace

int UpdateUserDetails(const char *name, const char *environment) {
  if (name == nullptr) return OrvixErrInvalidParameter;
  // The list is loaded on first need, and a load failure is returned as it is.
  if (g_state.users == nullptr) {
    int rc = LoadUsers();
    if (rc < 0) return rc;
  }
  int index = FindUserIndexByName(name, g_state.users);
  int code = 0;
  if (index >= 0) {
    XMLNode *root = FetchUserTree(name, &code);
    if (root == nullptr) return code;
    if (root->name == nullptr || !SameName(root->name, "USER")) {
      WriteLogMessage(0, "UpdateUserDetails:Root node was %s expected USER",
                      root->name ? root->name : "");
      FreeXMLNode(root);
      return -1;
    }
    // The copy restores the record when the refresh fails, because RefreshUserRecord clears it
    // first.
    AuthUser kept = g_state.users[index];
    int rc = RefreshUserRecord(&g_state.users[index], root, environment);
    FreeXMLNode(root);
    if (rc != 0) {
      g_state.users[index] = kept;
      return rc;
    }
    GiveSlotIfNone(&g_state.users[index], environment);
    return 0;
  }
  XMLNode *root = FetchUserTree(name, &code);
  if (root == nullptr) return code;
  int rc = AddUserFromXML(root, environment);
  // AddUserTo appends, so the new user is the last record.
  if (rc == 0) GiveSlotIfNone(&g_state.users[g_state.count - 1], environment);
  FreeXMLNode(root);
  return rc;
}

int BuildFallbackUserList() {
  AuthUser *fresh = NewUserArray();
  if (fresh == nullptr) return -1;
  // Frees the old list and sets count 0 before the one record is filled in.
  ReplaceUserArray(fresh, 0);
  PutFixedText(g_state.users[0].userName, sizeof g_state.users[0].userName,
               g_state.fallbackName.c_str());
  // The password is kept only as its CalculateStringHash value, as loaded users keep theirs.
  g_state.users[0].passwordHash = CalculateStringHash(g_state.fallbackPassword.c_str());
  g_state.users[0].administrator = 1;
  g_state.users[0].uid = 1;
  g_state.count = 1;
  // Its result is not looked at: the list stands without slots too.
  NumberUserProcessCountSlots();
  return 0;
}

int ChooseDefaultUser() {
  std::string &chosen = g_state.defaultUser;
  if (!chosen.empty() && IsKnownUser(chosen.c_str())) return 0;
  chosen.clear();
  if (g_state.users == nullptr || g_state.count == 0) return -1;
  // Defaults to the first user when no user is an administrator.
  int pick = 0;
  for (int i = 0; i < g_state.count; ++i)
    if (g_state.users[i].administrator) {
      pick = i;
      break;
    }
  chosen = g_state.users[pick].userName;
  WriteLogMessage(
      0, "Either no default user or invalid default user, user %s been assigned as default",
      chosen.c_str());
  return 0;
}

const char *GetDefaultUserName() { return g_state.defaultUser.c_str(); }

int SetDisplayPreferences(AuthUser *record, const uint32_t *preferences, int forEveryone) {
  if (preferences == nullptr || (!forEveryone && record == nullptr)) return -1;
  // Room for "1", kDisplayWords fields of 9 characters each (",%08X") and the terminator, with 8
  // bytes to spare. Two words give "1,0000000F,00000001".
  char text[8 + kDisplayWords * 9 + 1];
  int n = snprintf(text, sizeof text, "1");
  for (int i = 0; i < kDisplayWords; ++i)
    n += snprintf(text + n, sizeof text - size_t(n), ",%08X", preferences[i]);
  auto store = [&](AuthUser *u) -> int {
    uint32_t rc = OrvixSetUserAppValue(u->userName, ServerEnvironment(), kQuorvaneApplication,
                                       "Display", text);
    if (rc != 0) WriteLogMessage(1, "Error setting display preferences for user %s", u->userName);
    return int(rc);
  };
  if (!forEveryone) {
    // preferences must hold as many words as the display field.
    memmove(record->display, preferences, sizeof record->display);
    return store(record);
  }
  // Everyone's copy first: a store that fails part-way leaves no user behind.
  for (int i = 0; i < g_state.count; ++i)
    memmove(g_state.users[i].display, preferences, sizeof g_state.users[i].display);
  for (int i = 0; i < g_state.count; ++i) {
    int rc = store(&g_state.users[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

int NotImplementedUserWorker() { return -1; }
