// Grid files: the grid data of an entry, one file per reference in the
// griddata folder, with numbered history copies while KeepGridHistory is on.
#pragma once

#include <string>

constexpr int kGridHistoryMax = 65535;

// "<griddata>/<sanitised reference>.grd": every byte that is not an ASCII
// letter or digit, ".", "-" or "_" becomes "_". The empty text (no grid
// file) for no reference or one of 32 characters or more.
std::string GetGridFileName(const char *reference);

// A new zero-filled buffer (free()) holding the grid file and a NUL, with
// *length = file size + 1; nullptr with *length = 0 when there is no file,
// it is empty, or it cannot be read (each logged).
char *GetGridData(const char *reference, unsigned *length);

// Replaces the grid file by exactly size bytes (written beside it and
// renamed into place, so a failed write leaves the old file whole). With
// KeepGridHistory on, the new data also go to the first "<file>.<n>"
// (n from 1) that does not exist; an existing copy is never overwritten.
// 0; -1 reference or data missing or size below 1; -2 no grid file name;
// -3 the file cannot be created; -4 the write fails.
int PutGridData(const char *reference, const char *data, int size);

// Deletes the grid file of a reference and its numbered copies (up to the
// first number that does not exist).
void DeleteEntryFiles(const char *reference);
