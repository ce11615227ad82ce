// The HTTP side of a conversation: one libcurl POST per request to the
// proxy URL from the registry.
#pragma once

#include <cstddef>

#include "client/transport/conversation.h"

constexpr size_t kRegistryTextSize = 1024;

// A proxy that accepts and then stays silent, or trickles its answer, must
// not hold the caller for ever. Both limits are whole seconds above 0, read
// from the registry values of these names beside HTTPProxyServerURL; a
// missing value gives the default, an unusable one the default and a line.
constexpr const char kConnectTimeoutValue[] = "HTTPConnectTimeout";
constexpr const char kRequestTimeoutValue[] = "HTTPRequestTimeout";
constexpr long kDefaultConnectTimeoutSeconds = 15;
constexpr long kDefaultRequestTimeoutSeconds = 120;

// A reply longer than this is refused before it is held whole: at once when
// its announced length is above it, else as soon as the text passes it.
constexpr size_t kMaxReplyBytes = size_t(256) * 1024 * 1024;
// The cap in force; tests lower it.
extern size_t g_maxReplyBytes;

// The registry value as a time-out in seconds (see above).
long ReadTimeoutSetting(const char *valueName, long defaultSeconds);

// The cached proxy URL with suffix appended; an empty text when the
// registry value cannot be read (read again next time).
const char *GetProxyURL(const char *suffix);
// 1 when the proxy's certificate is to be verified.
int IsTrustedCertificateSet();
// 0, or -1 when the post failed: no answer in time, a reply above the size
// cap, or an HTTP status other than 2xx. Only the reply of a post that did
// not fail is parsed into the receive buffer, which starts empty.
int HTTPSendMessage(Conversation *conversation, const char *requestText);
size_t WriteCallback(char *chunk, size_t size, size_t count, void *pair);
