/*
 * Posts a request text to the proxy with libcurl and turns a successful reply into receive-buffer
 * bytes. Its settings are registry values under one key of kHiveLocalMachine: the proxy URL,
 * cached once read, and the certificate switch and both time-outs, read again on each post.
 * WriteCallback collects the reply into responseText within the size cap. HTTPSendMessage then
 * hands that text to ConvertJSONResponseToBuffer only when the transfer succeeded and the HTTP
 * status was 2xx, and frees it otherwise.
 */
#include "client/transport/http_post.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curl/curl.h>

#include "client/transport/json_text.h"
#include "common/logline.h"
#include "common/strings.h"
#include "platform/registry.h"

namespace {

const char kKeyvornKey[] = "Software\\Brenmoor\\Keyvorn";
// Empty means not read yet, so GetProxyURL reads the registry again.
char g_proxyURL[kRegistryTextSize];

bool ReadKeyvornValue(const char *name, char *text, size_t size) {
  std::string value;
  if (!RegistryReadString(kHiveLocalMachine, kKeyvornKey, name, &value)) return false;
  SafeStringCopy(text, value.c_str(), unsigned(size));
  return true;
}

// Frees the header list and the easy handle on every return path of HTTPSendMessage.
struct CurlHandle {
  CURL *curl = nullptr;
  curl_slist *headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

}  // namespace

size_t g_maxReplyBytes = kMaxReplyBytes;

namespace {

// The unusable text last reported per setting, so that a bad value costs
// one line, not one per request.
struct RefusedSetting {
  const char *name;
  char text[32];
  bool reported;
};
RefusedSetting g_refused[] = {{kConnectTimeoutValue, "", false}, {kRequestTimeoutValue, "", false}};

// True only when the same text was the last one reported for that name; the current text is stored
// either way, so two alternating bad values are each logged. A name not listed is never counted as
// reported.
bool ReportedAlready(const char *valueName, const std::string &text) {
  for (RefusedSetting &r : g_refused) {
    if (strcmp(r.name, valueName) != 0) continue;
    // Only the first 31 characters are compared, the most the stored copy holds.
    bool same = r.reported && strncmp(r.text, text.c_str(), sizeof r.text - 1) == 0;
    snprintf(r.text, sizeof r.text, "%s", text.c_str());
    r.reported = true;
    return same;
  }
  return false;
}

}  // namespace

long ReadTimeoutSetting(const char *valueName, long defaultSeconds) {
  std::string text;
  if (!RegistryReadString(kHiveLocalMachine, kKeyvornKey, valueName, &text)) return defaultSeconds;
  long seconds = 0;
  // At most nine digits keeps seconds below 10^9, so the sum cannot overflow a long. "007" gives
  // 7, while "12a" and "0" both fall back to the default.
  bool usable = !text.empty() && text.size() <= 9;
  for (char c : text) {
    if (c < '0' || c > '9')
      usable = false;
    else
      seconds = seconds * 10 + (c - '0');
  }
  if (!usable || seconds <= 0) {
    if (!ReportedAlready(valueName, text))
      WriteLogMessage(0, "%s is not a whole number of seconds above 0; %ld is used", valueName,
                      defaultSeconds);
    return defaultSeconds;
  }
  return seconds;
}

const char *GetProxyURL(const char *suffix) {
  // Once cached, the URL is returned as it stands and later suffixes are ignored.
  if (g_proxyURL[0] != '\0') return g_proxyURL;
  if (!ReadKeyvornValue("HTTPProxyServerURL", g_proxyURL, sizeof g_proxyURL)) {
    g_proxyURL[0] = '\0';
    return g_proxyURL;
  }
  if (suffix != nullptr) SafeStringJoin(g_proxyURL, suffix, int(sizeof g_proxyURL));
  return g_proxyURL;
}

// Verification stays on unless the value is there and does not say "1".
int IsTrustedCertificateSet() {
  char value[kRegistryTextSize];
  if (!ReadKeyvornValue("IsTrustedCertificate", value, sizeof value)) return 1;
  // Any present value not starting with '1', an empty one included, turns verification off.
  return value[0] == '1' ? 1 : 0;
}

size_t WriteCallback(char *chunk, size_t size, size_t count, void *pair) {
  auto *c = static_cast<Conversation *>(pair);
  size_t n = size * count;
  // Written as a subtraction so that responseLength + n cannot overflow. Returning a count other
  // than n makes libcurl abort the transfer with a write error, so the post fails.
  if (n > g_maxReplyBytes || c->responseLength > g_maxReplyBytes - n) {
    free(c->responseText);
    c->responseText = nullptr;
    c->responseLength = 0;
    WriteLogMessage(0, "HTTPSendMessage:Reply longer than %zu bytes refused", g_maxReplyBytes);
    return 0;
  }
  // One byte more than the text holds, for the NUL that lets the parser treat it as a C string.
  auto *grown = static_cast<char *>(realloc(c->responseText, c->responseLength + n + 1));
  if (grown == nullptr) {
    free(c->responseText);
    c->responseText = nullptr;
    c->responseLength = 0;
    WriteLogMessage(1, "Unable to allocate %d bytes for callback buffer", int(n + 1));
    return 0;
  }
  memcpy(grown + c->responseLength, chunk, n);
  c->responseLength += n;
  grown[c->responseLength] = '\0';
  c->responseText = grown;
  return n;
}

int HTTPSendMessage(Conversation *conversation, const char *requestText) {
  // Drops any reply text left from the previous request.
  free(conversation->responseText);
  conversation->responseText = nullptr;
  conversation->responseLength = 0;
  // A reply belongs to its own request only.
  ClearReplyBuffer(conversation);

  CurlHandle h;
  h.curl = curl_easy_init();
  if (h.curl == nullptr) {
    WriteLogMessage(1, "HTTPSendMessage:Error creating curl handle");
    return -1;
  }
  const char *url = conversation->proxyURL != nullptr ? conversation->proxyURL : "";
  curl_easy_setopt(h.curl, CURLOPT_URL, url);
  h.headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (IsTrustedCertificateSet() == 0) curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
  curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
  curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, WriteCallback);
  curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, conversation);
  curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE, long(strlen(requestText)));
  // libcurl does not copy CURLOPT_POSTFIELDS, so requestText must stay valid until
  // curl_easy_perform returns.
  curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, requestText);
  // No signals inside the host program; the limits below end every wait.
  curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT,
                   ReadTimeoutSetting(kConnectTimeoutValue, kDefaultConnectTimeoutSeconds));
  curl_easy_setopt(h.curl, CURLOPT_TIMEOUT,
                   ReadTimeoutSetting(kRequestTimeoutValue, kDefaultRequestTimeoutSeconds));
  // Lets libcurl refuse at once a reply whose announced length is above the cap.
  curl_easy_setopt(h.curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(g_maxReplyBytes));

  CURLcode result = curl_easy_perform(h.curl);
  // The raw CURLcode is kept on the conversation for callers to inspect.
  conversation->transferResult = long(result);
  int status = 0;
  if (result != CURLE_OK) {
    WriteLogMessage(1, "curl_easy_perform() failed: %s", curl_easy_strerror(result));
    status = -1;
  } else {
    long httpStatus = 0;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    // A reply with a body but a status outside 200 to 299 still counts as a failed post.
    if (httpStatus < 200 || httpStatus > 299) {
      WriteLogMessage(0, "HTTPSendMessage:The proxy answered with HTTP status %ld", httpStatus);
      status = -1;
    }
  }
  // The text is taken out of the conversation here; ConvertJSONResponseToBuffer or the free below
  // releases it.
  char *text = conversation->responseText;
  conversation->responseText = nullptr;
  conversation->responseLength = 0;
  // A reply of a failed post is not taken, not even in part.
  if (status == 0 && text != nullptr)
    ConvertJSONResponseToBuffer(conversation, text);
  else
    free(text);
  return status;
}
