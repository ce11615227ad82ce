/*
 * Encodes bytes as standard Base64 text with '=' padding, and decodes such text back in place.
 * DecodeChar maps one alphabet character to its six-bit value, or to -1. The decoder gives -1 for
 * a length that is not a multiple of four, for misplaced padding and for characters outside the
 * alphabet; groups decoded before such a failure have already overwritten the text.
 */
#include "client/base64.h"

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Four characters per started group of three bytes, and the NUL: 4n/3
// without rounding up would cut the last group.
size_t Base64EncodedSize(size_t count) {
    // For 5 bytes: 4 * (7 / 3) + 1 = 9, which is two groups of four and the NUL.
    return 4 * ((count + 2) / 3) + 1;
}

int Base64Encode(char *dest, size_t destSize, const unsigned char *bytes, size_t count) {
    if (dest == nullptr || (bytes == nullptr && count > 0) || destSize < Base64EncodedSize(count))
        return -1;
    size_t out = 0;
    for (size_t i = 0; i < count; i += 3) {
        unsigned b0 = bytes[i];
        unsigned b1 = i + 1 < count ? bytes[i + 1] : 0;
        unsigned b2 = i + 2 < count ? bytes[i + 2] : 0;
        dest[out++] = kAlphabet[b0 >> 2];
        dest[out++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        // A last group of one byte ends with "==", and one of two bytes ends with one "=".
        dest[out++] = i + 1 < count ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        dest[out++] = i + 2 < count ? kAlphabet[b2 & 63] : '=';
    }
    dest[out] = '\0';
    return 0;
}

int Base64Decode(char *text, size_t *count) {
    if (text == nullptr || count == nullptr) return -1;
    size_t length = strlen(text);
    if (length % 4 != 0) return -1;
    size_t out = 0;
    // Decoding in place works because each group of four characters writes at most three bytes, so
    // out never passes i.
    for (size_t i = 0; i < length; i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding only in the last group, and only at its end.
                if (i + 4 != length || k < 2) return -1;
                v[k] = 0;
                ++pad;
            } else {
                if (pad > 0) return -1;
                v[k] = DecodeChar(c);
                if (v[k] < 0) return -1;
            }
        }
        unsigned triple = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) |
                          unsigned(v[3]);
        text[out++] = char(triple >> 16);
        // "TWE=" has one pad and decodes to the two bytes "Ma".
        if (pad < 2) text[out++] = char((triple >> 8) & 0xFF);
        if (pad < 1) text[out++] = char(triple & 0xFF);
    }
    text[out] = '\0';
    *count = out;
    return 0;
}
