// Strings, dates and files: the conventions every program shares for 8-bit
// NUL-terminated texts, fixed-width fields, whole-file I/O and UTC times.
//
// Heap texts and buffers returned here come from malloc/calloc; the caller
// owns them and releases them with free(). Failures are logged through
// WriteLogMessage and told to the caller by the result.
#pragma once

#include <cstdint>
#include <ctime>

// ReadFileIntoMemory gives this marker (length 0) for an empty file.
// It is not a buffer: test for it and never free it.
#define EMPTY_FILE_MARKER (reinterpret_cast<void *>(1))

char *UpperCaseString(char *text);
char *TrimBlanks(char *text);
int StringToInt(const char *text);
// Writes the whole field: at most size - 1 characters, NUL to the end.
char *SafeStringCopy(char *dest, const char *source, unsigned size);
char *SafeStringJoin(char *dest, const char *text, int size);

int DoesFileExist(const char *path);
uint32_t GetFileModifiedTime(const char *path);
// The buffer holds one NUL beyond its length, so a text file can be scanned
// as a string. NULL on failure (logged, length 0), also when the name is not
// a regular file (it is opened without blocking).
void *ReadFileIntoMemory(const char *path, unsigned *length);
// Gives length, or -1 (logged). The content goes to a new temporary file
// beside the target that is synced and renamed into place, so a failed write
// leaves the old file as it was; the old file's mode is kept. With freeBuffer set the buffer
// is freed on success and failure, except for length 0 or the empty-file
// marker.
int StoreFile(const char *path, void *buffer, int length, int freeBuffer);

int IsValidUTF8(const char *text);
// Both return one static buffer that the next call overwrites. XMLEscape
// gives NULL when the result would reach 16370 characters.
const char *XMLEscape(const char *text);
const char *XMLEscapePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

int ClampDayOfMonth(int day, int month, int year);
void ClampTmDate(struct tm *date);
// Fields outside their ranges (either side) carry into the larger units; the
// record is refilled with the normalised UTC date.
uint32_t MakeUTCTime(struct tm *date);
