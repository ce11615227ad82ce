/* zentrel_example: logs on through the proxy, fills the user and group
 * caches and reads a parameter tree.
 *   zentrel_example <user> <password> <environment> <application> <path>
 * The proxy URL comes from the registry value HTTPProxyServerURL (see
 * zentrel.h). Exit status 0 on success, 1 on a failed call, 2 on usage. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "zentrel.h"

static int Report(const char *what, int code) {
  char text[128];
  ConvertErrorCodeToString(code, text, sizeof text);
  fprintf(stderr, "zentrel_example: %s failed: %d %s\n", what, code, text);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr,
            "usage: zentrel_example <user> <password> <environment> <application> <path>\n");
    return 2;
  }
  OrvixSetClientID(0x00000007u);
  if (StartIF() != 0) return Report("StartIF", -1);
  if (!ConnectToKeyvornServer("keyvorn", "31450"))
    return Report("ConnectToKeyvornServer", GetLastErrorCode());
  int code = OrvixInternalLogon(argv[1], argv[2]);
  if (code != 0) return Report("OrvixInternalLogon", code);
  char sid[64];
  if (GetSIDStr(sid, sizeof sid) == 0) printf("session %s\n", sid);

  int users = OrvixGetAllUsers();
  if (users < 0) return Report("OrvixGetAllUsers", GetLastErrorCode());
  for (int i = 0; i < users; ++i) {
    char name[64], email[128];
    UserHandle u = OrvixGetUserNHandle(i);
    if (GetUserUserName(u, name, sizeof name) == 0 && GetUserEmail(u, email, sizeof email) == 0)
      printf("user %s <%s>\n", name, email);
  }
  int groups = OrvixGetAllGroups();
  if (groups >= 0) printf("%d groups\n", groups);

  code = OrvixGetApp(argv[3], argv[4]);
  if (code != 0) return Report("OrvixGetApp", code);
  uint32_t uid = OrvixGetAppConfigRootUID(argv[3], argv[4]);
  for (; uid != 0; uid = OrvixGetNodeSiblingUID(uid)) {
    char name[64];
    if (OrvixGetNodeParamName(uid, name, sizeof name) == 0) printf("top-level node %s\n", name);
  }
  char value[256];
  code = OrvixGetAppParamValueAsString(argv[3], argv[4], argv[5], 0, 0, value, sizeof value);
  if (code != 0) return Report("OrvixGetAppParamValueAsString", code);
  printf("%s = %s\n", argv[5], value);

  OrvixLogoff();
  DisconnectFromKeyvornServer();
  StopIF();
  return 0;
}
