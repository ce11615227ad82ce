// Loading the rules file authrules.dat into the route list, and reloading
// it before a request when its modification time has changed.
//
// Negative results nest: a reader passes its child's negative result up
// with 10 subtracted per level, so a short condition read ends as -41 from
// LoadRulesFile (condition -1, action -11, state -21, route -31).
#pragma once

#include <cstdint>

struct Route;

// "<home>authrules.dat" (a buffer kept until the home changes).
const char *GetRulesFileName(const char *home);
// The rules file's path of the home directory in the rules options,
// followed by ".cmp".
const char *GetCompressedRulesFileName(void);

// The file's first u32: the version; -1 no path, -2 cannot open, -3 cannot
// read it.
int GetRulesFileVersion(const char *path);

// Replaces the route list by the file's routes, sorted by name, and keeps
// the file's modification time as the time stamp. 0, or:
//   -1 no path; -2 cannot open (or not a regular file); -3 short header;
//   -4 a version other than 3; -5 a route count below 1; a route's result
//   - 10.
// A route's result: -6 its image is short; -1 a negative state count; a
// state's result - 10. A state's: -1 short image; -2 a negative action
// count; an action's - 10. An action's: -1 short image; -2 a negative
// condition count; a condition's - 10. A condition's: -1 short image.
// Nothing beyond the file's size when opened is read, and no array is made
// larger than the bytes left could fill, so a count the file cannot hold
// ends in a short read. Every text field is cut to its width less one.
// On any failure the list is left empty and the time stamp as it was.
// Either way the compressed file at the path followed by ".cmp" follows the
// list: rewritten from the routes loaded, removed when none were (or when
// it cannot be written).
int LoadRulesFile(const char *path);

// The two halves of LoadRulesFile, for a file that must prove itself before
// it replaces the rules in use. The read leaves the route list alone: 0 with
// a new array of *count routes and the file's modification time, which the
// caller installs; or LoadRulesFile's codes with nothing made. The install
// replaces the route list by the array, sorted, and takes the time as the
// time stamp.
int ReadRulesFileRoutes(const char *path, Route **routes, int *count, uint32_t *modified);
void InstallRulesFileRoutes(Route *routes, int count, uint32_t modified);

// The modification time of the rules file at its last successful load; 0
// until then.
uint32_t GetRulesFileTimeStamp(void);
// Tests: forgets the time stamp (as before the first load).
void ResetRulesFileTimeStamp(void);

// Before every dispatched request: 0 when the file's modification time is
// the time stamp, -1 when no load ever succeeded (nothing is loaded), else
// the result of reloading it (also when it is older or gone).
int CheckUpdatedRules(const char *home);
