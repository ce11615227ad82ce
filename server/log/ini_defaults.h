// The defaults of the quorv.ini keys whose default is neither empty nor 0,
// each written here only. The settings table reads with them, and every
// area whose options start from a setting before the settings are read
// (or when a value is present but empty) takes the same constant.
#pragma once

#include <cstdint>

// KEYVORNENVIRONMENT: the server's environment at the login server.
constexpr const char *kDefaultEnvironment = "Live";
// KeyvornServerPort: the login server's port.
constexpr const char *kDefaultKeyvornServerPort = "32000";
// AFSPORT: the auth file server's port.
constexpr const char *kDefaultAuthFileServerPort = "31460";
// FallbackAdminUser and FallbackAdminPassword: the built-in fallback
// administrator account; its name and its password are one text.
constexpr const char *kDefaultFallbackAdmin = "quillbarnfeet";
// FormsEngineTimeout: seconds a forms-engine job may run.
constexpr int kDefaultEngineTimeoutSeconds = 600;
// ClearCompletedMax: entries one clearing of completed entries takes at most.
constexpr int kDefaultClearCompletedMax = 10000;
// ClientTimeout: seconds a client has for its request and its reply.
constexpr int kDefaultClientTimeoutSeconds = 300;
// PWSecurityLevel: the password security level clients are given.
constexpr int kDefaultPWSecurityLevel = 1;
// LOGSLOTS: slot count of the ring log.
constexpr uint32_t kDefaultLogSlots = 512;
