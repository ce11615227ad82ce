// The server's users: the users of the application Quorvane at the login
// server, fetched as XML and kept in an array of AuthUser records (room for
// kUserCapacity), with lookups, the fallback account and the default user.
// Only the request thread uses these; there is no lock. A record pointer
// stays good until the next LoadUsers or BuildFallbackUserList.
#pragma once

#include <cstdint>
#include <string>

#include "server/log/ini_defaults.h"
#include "server/users/auth_user.h"
#include "server/users/xml_tree.h"

constexpr int kUserCapacity = 1000;
constexpr const char *kQuorvaneApplication = "Quorvane";

// What the users take from the settings, given once at start-up.
struct UsersOptions {
  std::string environment = kDefaultEnvironment;  // the server's environment at the login server
  std::string defaultUser;                        // as configured; ChooseDefaultUser settles it
  std::string fallbackName = kDefaultFallbackAdmin;
  std::string fallbackPassword = kDefaultFallbackAdmin;
};
void SetUsersOptions(const UsersOptions &options);

// The loaded users (nullptr while there is no user list) and their count.
AuthUser *GetUserArray();
int GetUserCount();
// Drops the user list (tests, shutdown).
void FreeUserList();

// The fallback administrator account (name and password), from settings.
void SetFallbackAccount(const char *name, const char *password);
const char *GetFallbackAccountName();
const char *GetFallbackAccountPassword();

int FindUserIndexByName(const char *name, const AuthUser *array);
int IsKnownUser(const char *name);
uint32_t GetUIDByName(const char *name);
AuthUser *FindUserByUID(uint32_t uid);
int IsAdministrator(uint32_t uid);
int GetUserLevel(uint32_t uid);
AuthUser *FindUserByEmail(uint32_t uid, const char *address);
const char *GetUserCompany(const char *name);
const char *GetUserFullName(const char *name);
// The user's address; for a "\group" name, its member's (nullptr without
// a member, or for an unknown user).
const char *GetUserEmailByName(const char *name, const char *member);

// The whole list from the login server: 0 or -1. A list that cannot be
// fetched or parsed leaves the loaded users as they were (an empty list
// when there was none). Here and in UpdateUserDetails a user without a
// pco gets the next free usage-counter slot, which is stored back at the
// login server.
int LoadUsers();
int UpdateUserDetails(const char *name, const char *environment);
// These give 0 or an OrvixErrorCode (keyvorn_wire.h): InvalidParameter for
// no root or no user name, InvalidXML for a root other than USERS,
// UserNotFound for no user data of the environment, InsufficientMemory when
// the user array is full.
int LoadUsersFromXML(XMLNode *root, const char *environment);
int AddUserFromXML(XMLNode *user, const char *environment);
int RefreshUserRecord(AuthUser *record, XMLNode *user, const char *environment);
int ParseUserData(XMLNode *userData, AuthUser *record, const char *environment);
// The fallback account alone; the usage counters number its slot 1 (and
// write upc.dat).
int BuildFallbackUserList();
// Keeps the configured default user when it is loaded, else takes the first
// administrator (or the first user): 0, or -1 when there are no users.
int ChooseDefaultUser();
// The default user as ChooseDefaultUser left it ("" before).
const char *GetDefaultUserName();
int SetDisplayPreferences(AuthUser *record, const uint32_t *preferences, int forEveryone);
// The worker of message 8034: does nothing.
int NotImplementedUserWorker();

// The server's environment name (options), kDefaultEnvironment when unset.
const char *ServerEnvironment();
