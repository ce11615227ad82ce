#include "client/transport/http_post.h"

#include "client/transport/json_text.h"
#include "common/logline.h"
#include "common/strings.h"
#include "platform/registry.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kKeyvornKey[] = "Software\\Brenmoor\\Keyvorn";
char g_proxyURL[kRegistryTextSize];

bool ReadKeyvornValue(const char *name, char *text, size_t size) {
    std::string value;
    if (!RegistryReadString(kHiveLocalMachine, kKeyvornKey, name, &value)) return false;
    SafeStringCopy(text, value.c_str(), unsigned(size));
    return true;
}

struct CurlHandle {
    CURL *curl = nullptr;
    curl_slist *headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

}  // namespace

const char *GetProxyURL(const char *suffix) {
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
    return value[0] == '1' ? 1 : 0;
}

size_t WriteCallback(char *chunk, size_t size, size_t count, void *pair) {
    auto *c = static_cast<Conversation *>(pair);
    size_t n = size * count;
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
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, requestText);

    CURLcode result = curl_easy_perform(h.curl);
    conversation->transferResult = long(result);
    int status = 0;
    if (result != CURLE_OK) {
        WriteLogMessage(1, "curl_easy_perform() failed: %s", curl_easy_strerror(result));
        status = -1;
    }
    if (conversation->responseText != nullptr) {
        char *text = conversation->responseText;
        conversation->responseText = nullptr;
        conversation->responseLength = 0;
        ConvertJSONResponseToBuffer(conversation, text);
    }
    return status;
}
