// The names of the forms-engine jobs' files in the home directory. The port
// keeps apart the files of two servers that share one home directory.
#pragma once

#include <cstddef>
#include <string>

// Job kinds.
constexpr const char *kJobAuthMail = "authmail";
constexpr const char *kJobNotifyMail = "notifymail";
constexpr const char *kJobInvalidMail = "invalidmail";
constexpr const char *kJobStoreMail = "storemail";
constexpr const char *kJobAdminMail = "adminmail";
constexpr const char *kJobAuthDelete = "authdelete";
constexpr const char *kJobValidateData = "validatedata";
constexpr const char *kJobComboLookup = "combolookup";
constexpr const char *kJobAllowedRoutes = "allowedRoutes";
constexpr const char *kJobAuthOk = "authok";
constexpr const char *kJobAuthFail = "authfail";
// The clearing's record of completed entries, in files of its own
// ("<home>authhistory.spl", .log and .def, without the port).
constexpr const char *kJobAuthHistory = "authhistory";

// CombinedLogs bits: the jobs whose files are copied to the combined logs.
constexpr int kCombinedAuthMail = 1;
constexpr int kCombinedValidateData = 2;
constexpr int kCombinedCompletedForm = 4;
constexpr int kCombinedNotifyMail = 8;
constexpr int kCombinedStoreMail = 16;
constexpr int kCombinedAllowedRoutes = 32;
constexpr int kCombinedAuthDelete = 64;
constexpr int kCombinedComboLookup = 128;
constexpr int kCombinedInvalidMail = 256;

// "<job>.<port><extension>" without the home directory, extension ".spl",
// ".log" or ".tag".
std::string JobFileBaseName(const char *job, const char *extension);
// The same in the home directory.
std::string JobSpoolName(const char *job);
std::string JobLogName(const char *job);
std::string JobTagName(const char *job);
// "<home><job>.def", the installation's file found without regard to case.
std::string JobDefinitionName(const char *job);

// "<home>authact.<port>.spl", the spool of rule actions; the empty text
// (logged) when it, or the name of its result file, would not fit in
// kActionSpoolNameMax characters.
constexpr size_t kActionSpoolNameMax = 1023;
std::string GetActionSpoolName(void);
// The result of an engine-computed value: the action spool name + ".txt".
std::string ActionResultName(const std::string &actionSpoolName);
