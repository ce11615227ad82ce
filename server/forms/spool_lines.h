// Lines of spool files: a key, a colon and a value. A single-line value
// loses its carriage returns and line feeds, so that text from a client can
// never start a spool line of its own (a second recipient, another To).
// Every value, and the free text after an entry's form feed, also loses its
// form feeds: a form feed ends a part of the spool (a history spool's
// records), and client text must never start one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// key, value without CR, LF and form feeds, then lineEnd. A null value is
// empty.
std::string SpoolLine(const char *key, const char *value, const char *lineEnd = "\n");
std::string SpoolNumberLine(const char *key, long value, const char *lineEnd = "\n");
// A multi-line text without its form feeds as keyed lines: cut at each
// line feed (a carriage return just before it dropped), each piece written
// as key, ":", piece and a line feed. An empty text gives one line "key:";
// a text that ends in a line feed gives an empty last line.
std::string KeyedLines(const char *key, const char *text);
// Free text as it stands (line ends and all) without its form feeds.
std::string SpoolFreeText(const std::string &text);

// Bytes as they stand; 0 or -1.
int WriteSpoolBytes(FILE *stream, const char *bytes, size_t length);
int WriteSpoolText(FILE *stream, const char *text);
int WriteSpoolString(FILE *stream, const std::string &bytes);
