/*
 * qsort-style comparators that return -1, 0 or 1 by comparing values instead of subtracting them,
 * so values far apart cannot overflow the result.
 */
#include "tools/userexport/comparators.h"

#include <strings.h>

int CompareInts(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareUnsigned(const void *a, const void *b) {
  unsigned x = *static_cast<const unsigned *>(a), y = *static_cast<const unsigned *>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareDoubles(const void *a, const void *b) {
  double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
  if (x > y) return 1;
  // When either value is NaN, both tests above and this one are false, so the function falls
  // through to -1.
  if (x == y) return 0;
  return -1;
}

int CompareStringsNoCase(const char *a, const char *b) { return strcasecmp(a, b); }
