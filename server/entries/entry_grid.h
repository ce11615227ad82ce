// Storing an entry's grid data on their own (8048).
#pragma once

// Stores length bytes of grid text as the grid file of the current entry
// of reference. false, with nothing stored, when there is no such entry or
// the database could not be searched (logged with the handler's name):
// grid data belong to an entry, or any caller could fill the disk under
// made-up references. Else true, with the grid write's result in *stored.
bool StoreEntryGrid(const char *reference, const char *grid, int length, const char *handler,
                    int *stored);
