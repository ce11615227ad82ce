// The JSON texts of a conversation with the proxy: the request built from
// the items, and the reply whose items go into the receive buffer.
#pragma once

#include "client/transport/conversation.h"

// 0 without items; else 1000, 20 per int item, 4n/3 + 10 per data item and
// the descriptor's length.
int EstimateConversationSize(const Conversation *conversation, const char *descriptor);
// A new request text (free with free()), or none (logged).
char *BuildJSONConversation(Conversation *conversation, const char *type, const char *host,
                            int port, const char *descriptor);
// Parses the reply into the receive buffer and releases the text: 0 or -1.
// A reply that does not parse whole (cut short, a stray item or text after
// it, an int item outside 32 bits) adds nothing to the buffer; only its
// connection id, which comes first, is kept.
int ConvertJSONResponseToBuffer(Conversation *conversation, char *response);
