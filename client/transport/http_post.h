// The HTTP side of a conversation: one libcurl POST per request to the
// proxy URL from the registry.
#pragma once

#include "client/transport/conversation.h"

#include <cstddef>

constexpr size_t kRegistryTextSize = 1024;

// The cached proxy URL with suffix appended; an empty text when the
// registry value cannot be read (read again next time).
const char *GetProxyURL(const char *suffix);
// 1 when the proxy's certificate is to be verified.
int IsTrustedCertificateSet();
// 0, or -1 when the post failed. Any reply text is parsed into the receive
// buffer, which starts empty.
int HTTPSendMessage(Conversation *conversation, const char *requestText);
size_t WriteCallback(char *chunk, size_t size, size_t count, void *pair);
