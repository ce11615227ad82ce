// Commands that rules make for the forms engine. RUN PLENDRA and EXECUTE
// templates were written by an administrator and are run by the shell; the
// values put into them are shell-quoted for the place where they stand, so
// a home directory with blanks or shell characters is one word to the
// program and nothing more.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kEngineCommandMax = 2047;

// The shell command of a template: the program (quoted) and a blank when
// there is one, then the template with each "@@" replaced by the spool
// name (a single "@" stays as it stands). The limit holds for the command
// as written, before quoting: the template must be shorter than 2048 less
// the program and its blank, and the whole at most 2047 characters;
// otherwise it is refused (logged). false for a missing template or spool
// name, or a refused command.
bool BuildEngineCommand(const char *program, const char *templ, const char *spoolName,
                        std::string *command);

// The arguments of an engine call in a rule's parameter, as the engine
// would have read them from its command line: split at blanks and tabs,
// double quotes grouping (and removed).
std::vector<std::string> SplitEngineArguments(const std::string &text);
