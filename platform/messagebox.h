// Message box stand-in: there is no desktop, so the box becomes one line
// "<title>: <text>" on standard error (or the stream set for tests).
#pragma once

#include <cstdio>

void ShowMessageBox(const char *title, const char *text);

// nullptr restores standard error.
void SetMessageBoxStream(FILE *stream);
