// The user data that clients send for an entry: a run of NUL-terminated
// texts, user1 to user8, then with mode bit 1 the other data, then with
// mode bit 2 a validate action. Each text is cut to its field (256 bytes
// for user texts, 2048 for other, 128 for the action).
#pragma once

#include <cstddef>

#include "server/model/authentry.h"

constexpr int kUserDataWithOther = 1;
constexpr int kUserDataWithAction = 2;
constexpr size_t kValidateActionSize = 128;
constexpr const char *kDefaultValidateAction = "Validate";

// Puts the texts of `length` bytes into the entry (the other data only with
// mode bit 1) and the validate action into action (kValidateActionSize
// bytes; "Validate" without mode bit 2). A text that ends early leaves the
// remaining fields empty; the last text needs no NUL. 0, or -1 when entry
// or text is missing.
int UnpackUserDataText(AuthEntry *entry, const char *text, size_t length, int mode, char *action);
