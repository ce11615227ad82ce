/* The header used from plain C: a C11 program links libZentrel.so and
 * calls it through the header's prototypes; internal names stay hidden. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "client/include/zentrel.h"
#include "tests/support/zentrel_api_list.h"

/* Every name of the API, found through the header's prototypes and
 * resolved by the linker against libZentrel.so. */
#define ZENTREL_ADDRESS(name) (void (*)(void)) name,
static void (*const kEveryExport[])(void) = {ZENTREL_API_LIST(ZENTREL_ADDRESS)};

#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                  \
    }                                                            \
  } while (0)

int main(void) {
  char text[64];
  for (size_t i = 0; i < sizeof kEveryExport / sizeof kEveryExport[0]; ++i)
    CHECK(kEveryExport[i] != NULL);
  CHECK(sizeof kEveryExport / sizeof kEveryExport[0] == 146);
  CHECK(GetLastErrorCode() == OrvixOK);
  CHECK(ConvertErrorCodeToString(OrvixErrBufferTooSmall, text, sizeof text) == 0);
  CHECK(strcmp(text, "Buffer is too small") == 0);
  /* No host yet: nothing can be sent. */
  CHECK(OrvixInternalLogon("alice", "secret") == OrvixErrNotConnected);
  CHECK(OrvixGetUserNHandle(0) == NULL);
  CHECK(GetLastErrorCode() == OrvixErrInvalidParameter);
  CHECK(GetUserFieldCount(NULL) == -1);
  CHECK(GetPWMinLength("m8g2") == 8 && GetPWMinGroupTypes("m8g2") == 2);
  CHECK(SetSIDStr("0a0B0c0D") == 0);
  CHECK(GetSIDStr(text, 9) == 0 && strcmp(text, "0A0B0C0D") == 0);

  void *lib = dlopen(ZENTREL_LIB, RTLD_NOW | RTLD_NOLOAD);
  CHECK(lib != NULL);
  CHECK(dlsym(lib, "PutCommand") == NULL);
  CHECK(dlsym(lib, "FindUser") == NULL);
  CHECK(dlsym(lib, "WriteLogMessage") == NULL);
  CHECK(dlsym(lib, "RegistryReadString") == NULL);
  return 0;
}
