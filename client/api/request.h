// The steps every command export shares: start a request, append its
// argument items, post it, read the reply items. Each step stores its
// result as the last error code; 0 means go on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// One argument item after the command header: a u32, or a counted string
// (a null text goes as the length 0 alone).
struct RequestArg {
  bool isText;
  uint32_t value;
  const char *text;
};
inline RequestArg IntArg(uint32_t value) { return RequestArg{false, value, nullptr}; }
inline RequestArg TextArg(const char *text) { return RequestArg{true, 0, text}; }

// A null or empty text.
inline bool EmptyText(const char *text) { return text == nullptr || text[0] == '\0'; }
// Stores code as the last error code and gives it.
int StoreResult(int code);
// Arguments refused before anything is queued: 2, stored.
int RefuseArguments();

// Starts a request: PutCommand with its result stored; 0 to go on.
int Begin(uint32_t command);
// Appends the argument items in order.
void AppendArgs(std::initializer_list<RequestArg> args);
// Posts it with the reply descriptor; 0 to go on (the result is stored).
int Post(const char *descriptor);
// Begin, AppendArgs and Post: 0 when the reply items are there to read.
int SendRequest(uint32_t command, std::initializer_list<RequestArg> args, const char *descriptor);

// One u32 reply item: 0, or OrvixErrComms (nothing stored).
int ReadInt(uint32_t *value);
// A length item and that many bytes; the length is checked against the
// bytes present before anything is allocated. 0, or OrvixErrComms.
int ReadBlock(std::vector<unsigned char> *block);
// A u32 count as the result of a count export: the count, or -1 with the
// code stored (4 when it is missing, 2 when it cannot be an int).
int ReadCount();
// The reply status: 0, the status, or OrvixErrComms; stored.
int ReadStatus();
// A counted text: 0 with *text (free(); none for no text), 1 or 4; stored.
int ReadText(char **text);

// A request answered by one status (descriptor "I"): the status, or the
// failure of a step; stored.
int StatusRequest(uint32_t command, std::initializer_list<RequestArg> args);
// A request answered by a status and a counted text (descriptor "C0 L
// D-1"): 0 with *text (free(); none for no text), or the code; stored.
int StatusTextRequest(uint32_t command, std::initializer_list<RequestArg> args, char **text);
