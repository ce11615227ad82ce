/*
 * zentrel.h - the Orvix API of libZentrel.so, the client library of the
 * Keyvorn login server. Every request is posted as JSON over HTTP(S) to the
 * proxy named by the registry value HTTPProxyServerURL.
 *
 * Setting up
 *   The library reads, from the registry stand-in under
 *   $ORVIX_REGISTRY_ROOT (default /etc/orvix/registry), the text files
 *     HKEY_LOCAL_MACHINE/Software/Brenmoor/Keyvorn/HTTPProxyServerURL
 *     HKEY_LOCAL_MACHINE/Software/Brenmoor/Keyvorn/IsTrustedCertificate
 *   Requests go to <HTTPProxyServerURL>/proxy. The proxy's TLS certificate
 *   is verified unless IsTrustedCertificate is present and does not start
 *   with "1". Two optional values in the same key bound every request, in
 *   whole seconds above 0: HTTPConnectTimeout (default 15) and
 *   HTTPRequestTimeout, the whole exchange (default 120); an unusable value
 *   keeps the default and is named on standard error.
 *   Nothing runs when the library is loaded. Call, in this order:
 *     OrvixSetClientID (once, non-zero: without it every logon gives 35),
 *     StartIF, ConnectToKeyvornServer, a logon, commands, OrvixLogoff,
 *     DisconnectFromKeyvornServer, StopIF.
 *
 * Ownership
 *   The caller owns every buffer it passes in; the library never frees
 *   them and keeps no pointer to them after the call returns.
 *   The caller never frees anything the library returns. User and group
 *   handles point into the library's caches: a handle stays valid until
 *   its cache is refilled (OrvixGetAllUsers, OrvixGetAllGroups), grown
 *   (OrvixGetNamedUser, OrvixGetNamedGroup), sorted or the record deleted.
 *   Parameter-tree nodes are named by their uid, never by pointer.
 *
 * NULL
 *   A NULL text argument means "no text" where a row says it may be absent
 *   and gives OrvixErrInvalidParameter (2) where one is required. A NULL
 *   handle result means "none"; GetLastErrorCode then tells why.
 *
 * Errors
 *   Functions return an OrvixErrorCode (0 is success), a count (-1 on
 *   failure) or a handle/uid (NULL or 0 on failure). Most also store the
 *   result as the last error code (GetLastErrorCode); logons do not.
 *   A failed HTTP exchange returns -1, which has no error text: no
 *   connection or no whole answer within the time-outs, an HTTP status
 *   other than 2xx, or a reply of more than 256 MiB (refused as soon as it
 *   is announced or passes that size).
 *   Text getters refuse a NULL buffer or a size below their minimum with 2;
 *   when the text with its NUL does not fit they return 13
 *   (OrvixErrBufferTooSmall), and getters that take a size pointer write
 *   the needed size (length + 1) through it.
 *   A malformed reply from the server (a length or count that runs past the
 *   bytes present) is refused whole: nothing of it is kept and the call
 *   gives OrvixErrInvalidParameter (2), or OrvixErrComms (4) when the reply
 *   ended before an item. A reply whose JSON text does not parse whole (cut
 *   short, a stray item, an int item beyond 32 bits) gives OrvixErrComms
 *   and changes nothing. Fetching an application or a parameter subtree
 *   again replaces what is cached only once the new block has read well
 *   and has its place in the store; otherwise the cached one stays.
 *   Failures are also written as one line to standard error; passwords and
 *   parameter values are never written there.
 *
 * Threads
 *   There is one session per process and no lock: callers serialise calls.
 */
#ifndef ZENTREL_H
#define ZENTREL_H

#include <stdint.h>

#if defined(ZENTREL_BUILDING)
#define ZENTREL_API __attribute__((visibility("default")))
#else
#define ZENTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum OrvixErrorCode {
  OrvixOK = 0,
  OrvixErrInsufficientMemory = 1,
  OrvixErrInvalidParameter = 2,
  OrvixErrInvalidVersion = 3,
  OrvixErrComms = 4,
  OrvixErrUpToDate = 5,
  OrvixErrUserNotFound = 6,
  OrvixErrAlreadyExists = 7,
  OrvixErrUIDMismatch = 8,
  OrvixErrCannotResolveHost = 9,
  OrvixErrCannotOpenSocket = 10,
  OrvixErrCannotConnect = 11,
  OrvixErrNotConnected = 12,
  OrvixErrBufferTooSmall = 13,
  OrvixErrCannotOpenFile = 14,
  OrvixErrFileWrite = 15,
  OrvixErrGroupNotFound = 16,
  OrvixErrEnvironmentNotFound = 17,
  OrvixErrApplicationNotFound = 18,
  OrvixErrParameterNotFound = 19,
  OrvixErrInvalidXML = 20,
  OrvixErrFileNotFound = 21,
  OrvixErrCannotConvertParameter = 22,
  OrvixErrNotAParameter = 23,
  OrvixErrPermissionNotFound = 24,
  OrvixErrNotAPermission = 25,
  OrvixErrSystemUser = 26,
  OrvixErrResendLogin = 27,
  OrvixErrAuthModeNotSupported = 28,
  OrvixErrNotLoggedOn = 29,
  OrvixErrUnknownAuthType = 30,
  OrvixErrTokenTooBig = 31,
  OrvixErrAuthenticationFailed = 32,
  OrvixErrCannotGetUserName = 33,
  OrvixErrMaxConnections = 34,
  OrvixErrClientIDNotSet = 35,
  OrvixErrCannotDeleteAllEnvironments = 45,
  OrvixErrFileRead = 46,
  OrvixErrNotImplemented = 47,
  OrvixErrInvalidAccessLevel = 48,
  OrvixErrPermissionDenied = 49,
  OrvixErrPasswordChangeNeeded = 50,
  OrvixErrAccountLocked = 51,
  OrvixErrPasswordTooShort = 53,
  OrvixErrPasswordTooFewClasses = 54
};

/* Logon types as the login server numbers them. */
enum OrvixLogonType {
  LogonTypeInternal = 1,
  LogonTypeADUP = 2,
  LogonTypeADToken = 3,
  LogonTypeUnsupported = 4,
  LogonTypeSID = 5,
  LogonTypeOther = 6,
  LogonTypeInternalWithChange = 7
};

typedef struct UserRecord *UserHandle;
typedef struct GroupRecord *GroupHandle;

/* ---- Session ---------------------------------------------------------- */

/* Supplies the program's ClientID; call once before the first logon.
 * While it is 0 every logon returns OrvixErrClientIDNotSet (35) and
 * nothing is posted. */
ZENTREL_API void OrvixSetClientID(uint32_t clientId);

/* 0, or -1 when libcurl's global start fails. */
ZENTREL_API int StartIF(void);
ZENTREL_API int StopIF(void);
/* Keeps host and port (each 1 to 255 characters) for the proxy's request
 * texts; sends nothing. 1 on success, 0 with last error 2. */
ZENTREL_API int ConnectToKeyvornServer(const char *host, const char *port);
ZENTREL_API int DisconnectFromKeyvornServer(void);

/* Logons: user names below 256 characters, non-empty; passwords NULL
 * (taken as empty) or below 256 characters. */
ZENTREL_API int OrvixInternalLogon(const char *user, const char *password);
ZENTREL_API int OrvixADUPLogon(const char *user, const char *password);
/* Checks newPassword against the server's password rules first (53, 54). */
ZENTREL_API int OrvixInternalLogonWithChange(const char *user, const char *oldPassword,
                                             const char *newPassword);
/* Logs on as the user running the program; r1..r4 are reserved. */
ZENTREL_API int OrvixADTokenLogon(uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4);
ZENTREL_API int OrvixADTokenLogonEx(uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4,
                                    int useSamName);
/* Re-uses a session id: type 1, length 4 only. */
ZENTREL_API int OrvixSIDLogon(uint32_t type, uint32_t length, const uint32_t *sid);
/* sidText: exactly 8 hexadecimal digits. */
ZENTREL_API int OrvixSIDStrLogon(const char *sidText);
/* Frees the session caches and posts the logoff; 0 once it is posted (12
 * with no host), whatever the server answers. */
ZENTREL_API int OrvixLogoff(void);

/* Writes type and length, then copies the SID bytes: 0, or 13 when size is
 * below the length. */
ZENTREL_API int OrvixGetSID(uint32_t *type, uint32_t *length, unsigned char *buffer, int size);
/* The held SID as upper-case hex; size at least 2 x length + 1. */
ZENTREL_API int GetSIDStr(char *buffer, int size);
ZENTREL_API int SetSIDStr(const char *text);

/* Password rules text of the server; *size at least 16, set to the length
 * on success (length + 1 with 13). */
ZENTREL_API int OrvixGetPWRules(char *buffer, int *size);
ZENTREL_API int GetPWMinLength(const char *rules);
ZENTREL_API int GetPWMinGroupTypes(const char *rules);
ZENTREL_API int GetPWRememberCount(const char *rules);
ZENTREL_API int GetPWAgingDays(const char *rules);
/* Takes at least 250 ms on purpose. */
ZENTREL_API uint32_t GeneratePasswordHash(const char *text);
/* buffer: 256 bytes. */
ZENTREL_API int GetCurrentPassword(char *buffer);

ZENTREL_API int GetLastErrorCode(void);
/* size at least 3. */
ZENTREL_API int ConvertErrorCodeToString(int code, char *buffer, int size);
ZENTREL_API uint32_t GetAllowedConnectionTypes(void);
/* Appends count bytes to the request being built; returns count. */
ZENTREL_API int OrvixSendJunk(const void *bytes, int count);

/* ---- Users and groups (local caches) ---------------------------------- */

/* The number of users (groups) at the server, or -1; the caches stay. */
ZENTREL_API int OrvixGetUserCount(void);
ZENTREL_API int OrvixGetGroupCount(void);
/* Full fetch: the number of cached users, or -1. A server that answers
 * OrvixErrUpToDate (5) leaves the cache as it is and the count of it is
 * returned, with 5 as the last error code. A fetch that fails part-way
 * keeps the old cache. */
ZENTREL_API int OrvixGetAllUsers(void);
/* A cached user at once, else fetched by name into the cache. */
ZENTREL_API UserHandle OrvixGetNamedUser(const char *name);
ZENTREL_API int OrvixGetAllGroups(void);
ZENTREL_API GroupHandle OrvixGetNamedGroup(const char *name);

/* Adds the user (group) at the server and fetches it into the cache. */
ZENTREL_API UserHandle OrvixAddUser(const char *name);
ZENTREL_API GroupHandle OrvixAddGroup(const char *name);
/* Deletes at the server; the cached record goes once the server has
 * answered, whatever it answered (the status is returned). */
ZENTREL_API int OrvixDeleteUser(const char *name);
ZENTREL_API int OrvixDeleteGroup(const char *name);
/* Sends the cached record, with the changes made through the setters. */
ZENTREL_API int OrvixUpdateUser(UserHandle user);
ZENTREL_API int OrvixUpdateGroup(GroupHandle group);

ZENTREL_API UserHandle OrvixGetUserNHandle(int n);
ZENTREL_API GroupHandle OrvixGetGroupNHandle(int n);
ZENTREL_API UserHandle GetUserHandleFromName(const char *name);
ZENTREL_API GroupHandle GetGroupHandleFromName(const char *name);
ZENTREL_API int UserExists(const char *name);

/* Text getters: size 1 or more; 13 when the text with its NUL does not fit. */
ZENTREL_API int GetUserUserName(UserHandle user, char *buffer, int size);
ZENTREL_API int GetUserForeName(UserHandle user, char *buffer, int size);
ZENTREL_API int GetUserSirName(UserHandle user, char *buffer, int size);
ZENTREL_API int GetUserEmail(UserHandle user, char *buffer, int size);
ZENTREL_API int GetUserGroupList(UserHandle user, char *buffer, int size);
ZENTREL_API int GetUserFieldCount(UserHandle user);
ZENTREL_API int GetUserFieldNName(UserHandle user, int index, char *buffer, int size);
ZENTREL_API int GetUserFieldNValue(UserHandle user, int index, char *buffer, int size);
ZENTREL_API int GetGroupName(GroupHandle group, char *buffer, int size);
ZENTREL_API int GetGroupDescription(GroupHandle group, char *buffer, int size);
ZENTREL_API int GetGroupUserCount(GroupHandle group);
ZENTREL_API int GetGroupUserNName(GroupHandle group, int index, char *buffer, int size);

/* Setters change the local copy only. */
ZENTREL_API int SetUserForeName(UserHandle user, const char *text);
ZENTREL_API int SetUserSirName(UserHandle user, const char *text);
ZENTREL_API int SetUserEmail(UserHandle user, const char *text);
ZENTREL_API int SetUserGroupList(UserHandle user, const char *text);
ZENTREL_API int SetGroupDescription(GroupHandle group, const char *text);
/* NULL clears the hash; "******" keeps it. */
ZENTREL_API int SetUserPassword(UserHandle user, const char *password);
ZENTREL_API int SetUserFieldN(UserHandle user, int index, const char *name, const char *value);
ZENTREL_API int DeleteUserField(UserHandle user, const char *name);
/* Always 2; changes nothing. */
ZENTREL_API int SetUserFieldValue(UserHandle user, const char *name, const char *value,
                                  int reserved);
/* Gives an empty text owned by the library (never free it) with *error 0,
 * or NULL with *error 2 (when error is not NULL). */
ZENTREL_API char *GetUserFieldValue(UserHandle user, int flag, const char *name, int *error);
ZENTREL_API int AddUserToGroup(GroupHandle group, const char *userName);
ZENTREL_API int DeleteUserFromGroup(GroupHandle group, const char *userName);

/* ---- Environments, applications and parameter trees ------------------- */

/* The environment names, separated by line feeds. The first list read fills
 * the local store with the environments it names; later ones only copy. */
ZENTREL_API int OrvixGetEnvNameList(char *buffer, int size);
ZENTREL_API int OrvixAddEnvironment(const char *name);
/* *size at least 10; set to the length (length + 1 with 13, 0 for none). */
ZENTREL_API int OrvixGetEnvDescription(const char *environment, char *buffer, int *size);
ZENTREL_API int OrvixSetEnvDescription(const char *environment, const char *description);
ZENTREL_API int OrvixAddApplicationToEnvironment(const char *environment, const char *application);
/* The application names of the environment, separated by line feeds. */
ZENTREL_API int OrvixGetAppNameListForEnv(const char *environment, char *buffer, int size);
/* "MASTER" cannot be deleted (2). "Live" is deleted at the server but kept
 * in the local store, and the result is then 2. */
ZENTREL_API int OrvixDeleteEnvironment(const char *environment);
ZENTREL_API int OrvixDeleteApplication(const char *environment, const char *application);
/* Not offered by the server: OrvixErrNotImplemented (47), or 2 for a
 * missing name; nothing is sent. */
ZENTREL_API int OrvixCopyEnvironment(const char *source, const char *target);
ZENTREL_API int OrvixCopyApplication(const char *a, const char *b, const char *c);

/* Fetches an application with its trees into the local store. */
ZENTREL_API int OrvixGetApp(const char *environment, const char *application);
/* Fetches the subtree at path and attaches it to the local tree. A subtree
 * with no place to go gives 17 (environment not in the store), 18
 * (application not in it) or 19 (its parent node not in it), and is not
 * kept. */
ZENTREL_API int OrvixGetParamTree(const char *environment, const char *application,
                                  const char *path, int permission, int siblings);

/* Fetches one node by uid into the store, outside any tree. */
ZENTREL_API int OrvixGetParamTreeNode(uint32_t uid);
/* Sets the value at the server, then fetches the changed part again: the
 * whole path when its first component is cached, else that component's
 * subtree. A NULL or empty environment means "Live". When the application
 * is not cached there is nothing to fetch into and the result is 0. */
ZENTREL_API int OrvixSetAppParamStringValue(const char *environment, const char *application,
                                            const char *path, const char *value);
/* Deletes at the server; the cached node and its subtree go once the
 * server has answered, whatever it answered (the status is returned). */
ZENTREL_API int OrvixDeleteSetting(const char *environment, const char *application, uint32_t uid);

/* These read the local store only. An empty or NULL environment means
 * "MASTER" for the uid lookups; a NULL one (not an empty one) means "Live"
 * for OrvixGetAppParamValueAsString. Paths are backslash-separated names. */
ZENTREL_API uint32_t OrvixGetAppConfigRootUID(const char *environment, const char *application);
ZENTREL_API uint32_t OrvixGetAppPermRootUID(const char *environment, const char *application);
ZENTREL_API uint32_t OrvixGetConfigNodeUID(const char *environment, const char *application,
                                           const char *path);
ZENTREL_API uint32_t OrvixGetPermNodeUID(const char *environment, const char *application,
                                         const char *path);
ZENTREL_API uint32_t OrvixGetNodeChildUID(uint32_t uid);
ZENTREL_API uint32_t OrvixGetNodeSiblingUID(uint32_t uid);
ZENTREL_API int OrvixGetNodeParamValueAsString(uint32_t uid, char *buffer, int size);
ZENTREL_API int OrvixGetNodeParamName(uint32_t uid, char *buffer, int size);
/* The value type 0-8; 9 with the last error set when there is no node. */
ZENTREL_API int OrvixGetNodeParamType(uint32_t uid);
ZENTREL_API int OrvixGetAppParamValueAsString(const char *environment, const char *application,
                                              const char *path, int fallback, int permission,
                                              char *buffer, int size);

/* ---- Current user and sessions ---------------------------------------- */

/* Getters with an int size copy the text when it fits (13 otherwise). */
ZENTREL_API int OrvixGetCurUserField(const char *field, char *buffer, int size);
ZENTREL_API int OrvixGetCurUserFieldEx(const char *a, const char *b, const char *field,
                                       char *buffer, int size);
ZENTREL_API int OrvixSetCurUserField(const char *field, const char *value);
/* Three detail texts of the logged-on user, asked for once per session and
 * kept. A NULL buffer or a size of 0 skips that text; a text that does not
 * fit gives 13 and leaves its buffer untouched, the others are filled. */
ZENTREL_API int OrvixGetCurUserDetails(char *buffer1, int size1, char *buffer2, int size2,
                                       char *buffer3, int size3);
/* The flag, or -1 (server version 3 or below: last error 47). */
ZENTREL_API int OrvixIsGuestUser(void);
/* Checks newPassword against the server's password rules first (53, 54);
 * only the hashes of the two passwords are sent. */
ZENTREL_API int OrvixSetCurUserPassword(const char *oldPassword, const char *newPassword);
/* *size at least 10; set to the length (length + 1 with 13, 0 for none). */
ZENTREL_API int OrvixGetCurUserDefaultEnvironment(char *buffer, int *size);
ZENTREL_API int OrvixSetCurUserDefaultEnvironment(const char *environment);
ZENTREL_API int OrvixGetCurUserLanguage(const char *application, char *buffer, int *size);
ZENTREL_API int OrvixSetCurUserLanguage(const char *application, const char *language);
ZENTREL_API int OrvixAddUserEnv(const char *user, const char *environment);
ZENTREL_API int OrvixDeleteUserEnv(const char *user, const char *environment);
/* Ends the session of the SID text. */
ZENTREL_API int OrvixOtherLogoff(const char *sidText);
/* size at least 16. */
ZENTREL_API int GetUserNameFromSIDStr(const char *sidText, char *buffer, int size);
/* *size at least 20; set to the length (length + 1 with 13, 0 for none). */
ZENTREL_API int OrvixGetSIDEnvironment(const char *sidText, char *buffer, int *size);
ZENTREL_API int OrvixGetCurEnvironment(char *buffer, int *size);
ZENTREL_API int OrvixSetCurEnvironment(const char *environment);

/* ---- Server ----------------------------------------------------------- */

/* size at least 20. */
ZENTREL_API int OrvixGetServerInfo(char *buffer, int size);
/* Asked for once per process and kept; 0 when it cannot be read (asked
 * again next time). Exports that need a newer server refuse below it: a
 * version that cannot be read counts as 0. */
ZENTREL_API uint32_t OrvixGetServerVer(void);
/* Version 7 or more, else OrvixErrInvalidVersion (3). */
ZENTREL_API int OrvixClearOldConnections(const char *text);
/* list must hold a ":" (2 otherwise, whatever the version). */
ZENTREL_API int OrvixKickUsers(const char *list);
/* *size at least 1024. A found host is copied into buffer and its port
 * written through size; no host (or a server of version 9 or below): size
 * 0 and result 0. */
ZENTREL_API int OrvixFindServer(const char *environment, const char *application,
                                const char *instance, char *buffer, int *size);
/* *size at least 1024; set to the list's length (0 for none, or a server
 * of version 9 or below). */
ZENTREL_API int OrvixFindServers(const char *environment, const char *application,
                                 const char *instance, int n, char *buffer, int *size);

/* ---- XML documents and schemas ---------------------------------------- */

/* Texts named a to e are passed to the server as they are. Getters with a
 * size pointer leave *size as it is on success and write length + 1 with
 * 13; sizes below 100 are refused. */
ZENTREL_API int OrvixGetUserAppSettingsXML(const char *a, const char *b, const char *c,
                                           char *buffer, int size);
ZENTREL_API int OrvixSetUserAppSettingsXML(const char *a, const char *b, const char *c,
                                           const char *xml);
/* Kept per user until the session caches are freed or that user's data
 * is changed through this library. */
ZENTREL_API int OrvixGetUserXML(const char *user, char *buffer, int *size);
/* No text: *size 0 and the buffer untouched. */
ZENTREL_API int OrvixGetUsersXML(char *buffer, int *size);
ZENTREL_API int OrvixSetUsersXML(const char *xml);
ZENTREL_API int OrvixSetUserXML(const char *user, const char *xml);
ZENTREL_API int OrvixSetUserDetailsXML(const char *user, const char *xml);
ZENTREL_API int OrvixSetUserOptionsXML(const char *user, const char *xml);
ZENTREL_API int OrvixGetMasterEnvXML(char *buffer, int *size);
ZENTREL_API int OrvixGetEnvAppXML(const char *environment, const char *application, char *buffer,
                                  int *size);
ZENTREL_API int OrvixSetEnvAppXML(const char *environment, const char *application,
                                  const char *xml);
ZENTREL_API int ImportApplicationSchema(const char *a, const char *b, const char *c);
ZENTREL_API int SetApplicationSchema(const char *a, const char *b, const char *c);
ZENTREL_API int GetApplicationSchema(const char *a, const char *b, char *buffer, int *size);
ZENTREL_API int OrvixGetSchemaList(char *buffer, int *size);
ZENTREL_API int OrvixSetUserAppBranchXML(const char *a, const char *b, const char *c, const char *d,
                                         int n, const char *e);
/* Version 5 or more, else OrvixErrNotImplemented (47). */
ZENTREL_API int OrvixSetCurUserAppBranchXML(const char *a, const char *b, const char *c, int n,
                                            const char *d);
/* *size at least 256. A server of version 5 or below, or no list, gives
 * "<SERVERLIST></SERVERLIST>" and 0. */
ZENTREL_API int OrvixGetAppServerListXML(const char *a, const char *b, char *buffer, int *size);
/* Version 9 or more, else 3. */
ZENTREL_API int OrvixSetAppServerListXML(const char *a, const char *b, const char *c);
/* Version 8 or more, else 3; *size at least 1024 (0 when no text came). */
ZENTREL_API int OrvixGetGroupsXML(char *buffer, int *size);
ZENTREL_API int OrvixSetGroupsXML(const char *xml);

/* ---- Passwords at the server ------------------------------------------ */

ZENTREL_API int OrvixSetPWRules(const char *rules);
/* Only the password's hash is sent. */
ZENTREL_API int OrvixSetUserPassword(const char *user, const char *password);

/* ---- Green statistics ------------------------------------------------- */

/* The numbers are passed to the server as they are. */
ZENTREL_API int OrvixIncrementGreenDataValue(const char *name, uint32_t a, uint32_t b, uint32_t c);
ZENTREL_API int OrvixSetGreenDataValue(const char *name, uint32_t a, uint32_t b, uint32_t c,
                                       uint32_t d);
/* Fetches the statistics block of name; a reply that does not bring the
 * whole block gives 4 and keeps the last one. */
ZENTREL_API int OrvixGetGreenDataStore(const char *name);
ZENTREL_API int OrvixInitGreenData(void);
ZENTREL_API int OrvixResetGreenAdHocValues(const char *name);
/* The document (page) value of type and kind, each 0-3, from the last
 * block fetched; -1 outside that range. */
ZENTREL_API int GetGreenDocValue(int type, int kind);
ZENTREL_API int GetGreenPageValue(int type, int kind);

#ifdef __cplusplus
}
#endif

#endif /* ZENTREL_H */
