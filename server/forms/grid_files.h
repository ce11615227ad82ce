// Grid files: the grid data of an entry, one file per reference in the
// griddata folder, with numbered history copies while KeepGridHistory is on.
#pragma once

#include <string>

constexpr int kGridHistoryMax = 65535;

// "<griddata>/<name>.grd". A reference made only of ASCII letters and
// digits, ".", "-" and "_" is its own name; in any other, each byte outside
// that set becomes "%" and two upper-case hex digits ("G/1": "G%2F1.grd"),
// so that no two references share a grid file. The empty text (no grid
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

// Older versions named a grid file with "_" for every byte outside the set
// above, a name several references share. At start-up each such file (and
// its numbered copies) gets the present name of its reference, when exactly
// one current entry had that old name and it is not a plain reference's own
// name; otherwise it cannot be told whose it is and stays as it is (a plain
// reference of that name keeps it as its own). Each rename is logged. The
// number of references whose files were renamed, or -1 when the entries
// cannot be read.
int RenameOldGridFiles(void);
