// The message-buffer helpers: set or clear the log line's last message
// without writing anything.
#pragma once

// Formats the message (at most 16384 bytes with its NUL) and stores it as the
// last message exactly as WriteLogMessage does, with " : " and errno appended
// when withLastError is set. Prints nothing.
void SetLastMessage(int withLastError, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

void ClearLastMessage(void);
