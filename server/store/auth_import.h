// Importing the old auth files of the home directory into the database
// (start-up switch -i): every record of auth.dat goes into QUORV and every
// record of authhistory.dat into AUTHHIST, as they stand. References are
// not made unique and no document identifiers are written.
#pragma once

// 0; -1 a file cannot be opened; -2 a file is not at version 3, or an
// insert failed (the rows inserted before it stay).
int ImportAuthFiles(const char *homeDir);
