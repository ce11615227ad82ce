/*
 * Sends a conversation as one JSON POST and, for the "Keyvorn" type, reads the leading status word
 * from the parsed reply. The items are freed whether or not the text could be built, so each
 * request starts an empty item list.
 */
#include "client/transport/exchange.h"

#include <cstdint>
#include <cstdlib>

#include <strings.h>

#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/http_post.h"
#include "client/transport/json_text.h"
#include "client/transport/login_commands.h"

int SendConversation(Conversation *conversation, const char *type, const char *host, int port,
                     const char *descriptor) {
  if (conversation == nullptr || type == nullptr || host == nullptr)
    return OrvixErrInvalidParameter;
  bool keyvorn = strcasecmp(type, "Keyvorn") == 0;
  int32_t command = 0;
  // The first item's value is the command word the request starts with, taken before the items are
  // freed.
  if (keyvorn && conversation->items != nullptr) command = conversation->items->value;

  char *text = BuildJSONConversation(conversation, type, host, port, descriptor);
  if (text == nullptr) {
    FreeConversationItems(conversation);
    return OrvixErrInsufficientMemory;
  }
  int sent = HTTPSendMessage(conversation, text);
  FreeConversationItems(conversation);
  free(text);
  // Any post failure gives -1; types other than "Keyvorn" give 0 without reading the reply.
  if (sent != 0) return -1;
  if (!keyvorn) return 0;

  uint32_t status = 0;
  if (ReadReplyInt(&status) != 4) return OrvixErrComms;
  // A logon reply with a status other than 0 or 4 carries a second word, the allowed connection
  // types.
  if (uint32_t(command) == kLogonCmd && status != 0 && status != 4) {
    if (ReadReplyInt(&g_client.allowedConnectionTypes) != 4) return OrvixErrComms;
  }
  return int(status);
}

int SendKeyvornConversation(const char *host, const char *port, const char *descriptor) {
  // A null port text gives port 0, and atoi also gives 0 for text without leading digits.
  return SendConversation(&g_conversation, "Keyvorn", host, port != nullptr ? atoi(port) : 0,
                          descriptor);
}
