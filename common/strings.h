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

char *CopyString(const char *text);
char *UpperCaseString(char *text);
char *TrimBlanks(char *text);
char *RemoveQuotes(char *text);
int StringToInt(const char *text);
// Writes the whole field: at most size - 1 characters, NUL to the end.
char *SafeStringCopy(char *dest, const char *source, unsigned size);
char *SafeStringJoin(char *dest, const char *text, int size);

int DoesFileExist(const char *path);
uint32_t GetFileModifiedTime(const char *path);
void *ReadFileIntoMemory(const char *path, unsigned *length);
int StoreFile(const char *path, void *buffer, int length, int freeBuffer);

int IsValidUTF8(const char *text);
// Both return one static buffer that the next call overwrites.
const char *XMLEscape(const char *text);
const char *XMLEscapePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

int GetDaysInMonth(int tmYear, int tmMonth);
int ClampDayOfMonth(int day, int month, int year);
void ClampTmDate(struct tm *date);
uint32_t MakeUTCTime(struct tm *date);
