// Writing the route list to the rules file and its compressed companion.
//
// Each file is written beside itself and renamed into place, so a save
// that fails leaves the file that was there untouched (and the time stamp
// with it: the next request does not reload). Results: 0, or
//   -1 no path; -2 the file cannot be created; -3 the header cannot be
//   written; -4 the written file cannot be put in place; a route's result
//   - 10, where a record that cannot be written gives -1 and each level
//   above it subtracts 10 (a condition: -41 in all).
#pragma once

// Sorts the list, writes the rules file, then the compressed file at the
// path followed by ".cmp"; when that one fails, the stale compressed file is
// removed. The compressed file's result does not change the result.
int SaveRulesFile(const char *path);
// The compressed form alone, at that path.
int SaveCompressedRulesFile(const char *path);
