// The one way every program reports progress and failures: one line to
// standard error, and in the server also a slot of the ring log.
#pragma once

#include <cstdio>

constexpr int kLogLineMax = 16383;

// The text is cut at kLogLineMax characters, and is empty for a null
// format. With withLastError set, " : <errno>" is appended to the line
// written to standard error (not to the ring-log slot).
int WriteLogMessage(int withLastError, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The server installs its ring-log writer here; the other programs leave it
// unset. The hook receives the text without any error number.
using LogSlotWriter = void (*)(const char *text);
void SetLogSlotWriter(LogSlotWriter writer);

// Tests and tools can redirect the standard-error output; nullptr restores it.
void SetLogStream(FILE *stream);

// The last line written (with its error number when one was appended).
const char *GetLastLogMessage(void);
void SetLastLogMessage(const char *text);
