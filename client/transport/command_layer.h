// The command layer every export starts its request with: the command
// header or the logon block appended to a fresh conversation.
#pragma once

#include <cstdint>

// Releases the items of the last request, then IPutCommand: 0 or a code.
int PutCommand(uint32_t command);
int IPutCommand(uint32_t command);
int ISendCommand(uint32_t command);
int ISendLogonCmd();
// Reads the SID of a logon reply: 0, 4 or 13 (a SID above 1024 bytes is
// skipped and cleared).
int ReadSessionID();
