// Opening the files of forms-engine jobs by name. Every file is opened
// close-on-exec and without blocking, and must be a regular file; no file
// is read or written through a symbolic link (ELOOP), since a link planted
// in the home directory would hand out or overwrite a file outside it.
// errno tells why an open failed.
#pragma once

#include <cstdio>
#include <string>

// Created, or emptied, for writing in binary mode.
FILE *CreateJobFile(const std::string &path);
// An existing file for reading in binary mode.
FILE *OpenJobFileForReading(const std::string &path);
// Created when missing, for appending in binary mode.
FILE *OpenJobFileForAppend(const std::string &path);

// Whether the name is that of an existing file (of any kind).
bool JobFileExists(const std::string &path);
// Deletes the file; true when it is gone afterwards (also when it was
// never there). *error gets errno of a failed deletion, else 0.
bool RemoveJobFile(const std::string &path, int *error);

// The rest of an open stream: true with its bytes, false when a read
// fails.
bool ReadJobStream(FILE *file, std::string *bytes);
