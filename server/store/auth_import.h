// Importing the old auth files of the home directory into the database
// (start-up switch -i): every record of auth.dat goes into QUORV and every
// record of authhistory.dat into AUTHHIST, as they stand, in one
// transaction. References are not made unique and no document identifiers
// are written; a reference that a table held before the import is not
// imported into it again (logged), so that a second run adds nothing.
#pragma once

// 0; -1 a file cannot be opened; -2 a file is not at version 3, or an
// insert, a search or the commit failed. On any failure nothing is kept.
int ImportAuthFiles(const char *homeDir);
