// The program's entry: service options, one command, and the console run.
#pragma once

// Gives the process's exit status: the run routine's result for -debug; 0
// or 1 (something failed) for the service commands; after a service run 0,
// and 1 when the process was not started as a service.
int ServerEntry(int argc, char **argv);

// The service name derived from the program's path: its file name without
// a final ".exe" (any case).
void ServiceNameFromProgram(const char *programPath, char *name, unsigned size);
