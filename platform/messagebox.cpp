/*
 * Prints a message box as one flushed line to a stream that tests can swap; the stream set here is
 * not owned or closed.
 */
#include "platform/messagebox.h"

namespace {
FILE *g_stream = nullptr;
}

void ShowMessageBox(const char *title, const char *text) {
  FILE *out = g_stream != nullptr ? g_stream : stderr;
  fprintf(out, "%s: %s\n", title != nullptr ? title : "", text != nullptr ? text : "");
  fflush(out);
}

void SetMessageBoxStream(FILE *stream) { g_stream = stream; }
