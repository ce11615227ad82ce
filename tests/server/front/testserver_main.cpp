// The server program with a start-up that reads its settings and nothing
// more, so that the request loop can be tested without the login server
// and the database.
#include "server/front/authinit.h"
#include "server/front/console.h"

int main(int argc, char **argv) {
  SetAuthInitOverride(AuthInitSettingsOnly);
  return ServerEntry(argc, argv);
}
