#include "client/transport/wire_items.h"

#include "client/transport/conversation.h"

#include <cstdlib>
#include <cstring>

int SendCountedString(int socket, const char *text) {
    if (text == nullptr) {
        AppendIntItem(socket, 0);
        return 0;
    }
    size_t length = strlen(text) + 1;
    AppendIntItem(socket, uint32_t(length));
    AppendDataItem(socket, text, int(length), 0);
    return 0;
}

char *ReceiveCountedBuffer(int socket, int *error, uint32_t *length) {
    int ignored;
    if (error == nullptr) error = &ignored;
    uint32_t count = 0;
    if (ReadReplyInt(socket, &count) != 4) {
        *error = 4;
        return nullptr;
    }
    if (int32_t(count) <= 0) {
        *error = 0;
        return nullptr;
    }
    if (int64_t(count) > ReplyBytesLeft()) {
        DrainBytes(socket, uint32_t(ReplyBytesLeft()));
        *error = 4;
        return nullptr;
    }
    auto *buffer = static_cast<char *>(calloc(size_t(count) + 1, 1));
    if (buffer == nullptr) {
        DrainBytes(socket, count);
        *error = 1;
        return nullptr;
    }
    ReadReplyBytes(socket, buffer, int(count), 0);
    if (length != nullptr) *length = count;
    *error = 0;
    return buffer;
}

int DrainBytes(int socket, uint32_t count) {
    if (int64_t(count) > ReplyBytesLeft()) return 4;
    ReadReplyBytes(socket, nullptr, int(count), 0);
    return 0;
}
