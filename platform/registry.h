// Registry stand-in: a file tree that an administrator can edit by hand.
//
//   <root>/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/QuorvServer/Settings/Home Dir
//
// <root> is the environment variable ORVIX_REGISTRY_ROOT, else
// /etc/orvix/registry (SetRegistryRoot overrides both, for tests). Each
// component of a key path ("A\\B\\C", backslash-separated) is a folder and
// each value a file named as the value, holding its text; numbers are decimal
// text. Key and value names are found without regard to case. A trailing line
// feed (or CR LF) in a value file is not part of the value.
//
// Names that could leave their folder (empty, ".", "..", or holding "/")
// are refused: the call fails and touches nothing. A failed call leaves
// errno set.
#pragma once

#include <cstdint>
#include <string>

enum RegistryHive {
  kHiveLocalMachine,  // folder HKEY_LOCAL_MACHINE
  kHiveCurrentUser,   // folder HKEY_CURRENT_USER
};

// nullptr or "" goes back to the environment variable / default.
void SetRegistryRoot(const char *root);
std::string GetRegistryRoot(void);

// True on success; false when the key or value is missing or unreadable.
bool RegistryReadString(RegistryHive hive, const char *keyPath, const char *valueName,
                        std::string *value);

// Create missing key folders; replace the value file as a whole.
bool RegistryWriteString(RegistryHive hive, const char *keyPath, const char *valueName,
                         const char *value);
bool RegistryWriteDword(RegistryHive hive, const char *keyPath, const char *valueName,
                        uint32_t value);

// Creates the key and any missing keys above it; an existing key is opened.
bool RegistryCreateKey(RegistryHive hive, const char *keyPath);
// The last component of the key's path as it is stored (names are found
// without regard to case); false when the key does not exist.
bool RegistryKeyName(RegistryHive hive, const char *keyPath, std::string *name);
// True when the key exists (as a folder).
bool RegistryKeyExists(RegistryHive hive, const char *keyPath);
// Removes the key with all its values and subkeys.
bool RegistryDeleteKey(RegistryHive hive, const char *keyPath);
