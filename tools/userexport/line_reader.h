// The line reader of the export tool's library.
#pragma once

#include <cstdio>

// Reads one line with fgetc: CR is dropped, LF ends the line and is not kept,
// and at most size - 1 characters are stored. Returns buffer, NUL-terminated,
// also at end of file with nothing read; NULL when stream or buffer is NULL
// or size < 2.
char *ReadTextLine(FILE *stream, char *buffer, int size);
