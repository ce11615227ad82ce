// Sort comparators of the export tool's library (qsort style).
#pragma once

// Each gives -1, 0 or 1 for the values that a and b point to.
int CompareInts(const void *a, const void *b);
int CompareUnsigned(const void *a, const void *b);
// -1 also when the two are unordered (a NaN on either side).
int CompareDoubles(const void *a, const void *b);

// ASCII comparison ignoring case (C locale).
int CompareStringsNoCase(const char *a, const char *b);
