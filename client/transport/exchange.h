// One request to the proxy: build the JSON text from the items, post it,
// and take the leading status from the reply.
#pragma once

#include "client/transport/conversation.h"

// 2 for a missing conversation, type or host; 1 when the text could not be
// built; -1 when the post failed; 4 when the reply holds no leading status;
// else the leading status.
int SendConversation(Conversation *conversation, const char *type, const char *host, int port,
                     const char *descriptor);
int SendKeyvornConversation(const char *host, const char *port, const char *descriptor);
