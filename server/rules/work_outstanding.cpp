#include "server/rules/work_outstanding.h"

#include <cstring>

#include <strings.h>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/model/authentry.h"
#include "server/model/route_states.h"
#include "server/store/auth_file_server.h"

int WorkOutstanding(const AuthEntry *entry, uint32_t handle) {
  if (entry == nullptr) return -1;
  const char *recipient = GetEntryStateUserName(entry);
  if (recipient == nullptr) {
    WriteLogMessage(0, "WorkOutstanding:Unable get recipient name from state");
    return -3;
  }
  if (handle == 0) handle = RemoteWorkListHandle();
  if (handle == 0) return -4;
  int64_t position = RemoteAFTell(handle);
  if (position < 0) return -5;

  char reference[sizeof entry->reference];
  GetFixedText(reference, sizeof reference, entry->reference, sizeof entry->reference);
  AuthEntry found;
  std::memset(&found, 0, sizeof found);
  int outstanding = 0;
  int result = RemoteFindFirstUserInAuthFile(handle, recipient, &found);
  // Only a result of 1 carries an entry; 0 (or any other value the server
  // gives) ends the list.
  while (result == 1) {
    if (strcasecmp(found.reference, reference) != 0) {
      outstanding = 1;
      break;
    }
    result = RemoteFindNextUserInAuthFile(handle, recipient, &found);
  }
  // A find that failed tells nothing about the work list.
  if (result < 0) return -6;
  if (RemoteAFSeek(handle, static_cast<uint32_t>(position), 0) < 0) return -7;
  return outstanding;
}
