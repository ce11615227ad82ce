// UTF-8 counting of the export tool's library. Neither routine reads past the
// text's terminating NUL.
#pragma once

// 0 for NULL or at the terminating NUL; 1 for a byte below 0x80; 2, 3 or 4
// for a lead byte followed by its continuation bytes; 1 for anything else.
int UTF8CharLength(const char *text);

// 0 for NULL; else the number of characters, stepping by UTF8CharLength.
int UTF8StringLength(const char *text);
