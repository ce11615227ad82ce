/*
 * Hands rule actions to the forms engine, and every path first writes the entry's action spool
 * through WriteActionSpool, since the engine reads the entry from it. RunTemplate turns a template
 * and the spool name into a shell command and runs it with the configured timeout; RUN PLENDRA and
 * EXECUTE differ only in whether the engine location is the program. GetParamsValue returns a
 * plain parameter as it is, but for an engine call it runs the engine directly with an argument
 * vector and takes the first line of the result file named after the spool.
 */
#include "server/forms/rule_actions.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/logline.h"
#include "platform/process.h"
#include "server/forms/engine_command.h"
#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"

namespace {

// The result line buffer holds this many characters plus the NUL, so fgets cuts a longer first
// line at 255 characters.
constexpr size_t kParamsValueMax = 255;
// The prefix counts nine characters (backtick, name, space), so "`plendra a b`" (13 characters) is
// an engine call whose arguments are "a b".
constexpr const char *kEngineCallPrefix = "`plendra ";

// Writes the entry's action spool: 0, or the action's code (-2, -3, -4).
int WriteActionSpool(const AuthEntry *entry, const char *actionedBy, const char *user,
                     std::string *spoolName) {
  *spoolName = GetActionSpoolName();
  // An empty name fails before any file is created.
  if (spoolName->empty()) return -2;
  FILE *spool = CreateJobFile(*spoolName);
  if (spool == nullptr) {
    WriteLogMessage(1, "Unable to create spool file (%s) for use with %s", spoolName->c_str(),
                    user);
    return -3;
  }
  int r = WriteEntrySpool(spool, entry, 1, nullptr, actionedBy);
  // The spool is always closed; a failed close only turns a successful write into a failure, and
  // either failure ends as -4.
  if (fclose(spool) != 0 && r == 0) r = -1;
  if (r != 0) {
    WriteLogMessage(1, "Error creating spool file for use with %s", user);
    return -4;
  }
  return 0;
}

int RunTemplate(const AuthEntry *entry, const char *templ, const char *actionedBy,
                bool withEngine) {
  if (entry == nullptr || templ == nullptr) return -1;
  // The user text only names the action in log messages.
  const char *user = withEngine ? "plendra" : "execute";
  std::string spoolName;
  int r = WriteActionSpool(entry, actionedBy, user, &spoolName);
  if (r != 0) return r;
  std::string command;
  // With no program, EXECUTE builds its command from the template alone.
  const char *program = withEngine ? GetFormsOptions().formsEngineLocation.c_str() : nullptr;
  if (!BuildEngineCommand(program, templ, spoolName.c_str(), &command)) return -5;
  ProcessOutcome outcome;
  RunShellCommand(command, GetFormsOptions().engineTimeoutSeconds, &outcome);
  // Only a run that never started, timed out or was stopped is logged; the result stays 0 in every
  // case.
  if (outcome.end == ProcessNotStarted || outcome.end == ProcessTimedOut ||
      outcome.end == ProcessStopped)
    WriteLogMessage(1, withEngine ? "Error running plendra" : "Error running execute cmd");
  return 0;
}

}  // namespace

int RunPlendraAction(const AuthEntry *entry, const char *templ, const char *actionedBy) {
  return RunTemplate(entry, templ, actionedBy, true);
}

int RunExecuteAction(const AuthEntry *entry, const char *templ, const char *actionedBy) {
  return RunTemplate(entry, templ, actionedBy, false);
}

bool IsEngineCall(const char *params) {
  // A null parameter counts as length 0 and so is never an engine call.
  size_t length = params != nullptr ? strlen(params) : 0;
  size_t prefix = strlen(kEngineCallPrefix);
  return length > prefix && strncmp(params, kEngineCallPrefix, prefix) == 0 &&
         params[length - 1] == '`';
}

int GetParamsValue(const char *params, const AuthEntry *entry, const char *actionedBy,
                   std::string *value) {
  if (params == nullptr || entry == nullptr || value == nullptr) return -1;
  if (!IsEngineCall(params)) {
    *value = params;
    return 0;
  }
  std::string spoolName;
  int r = WriteActionSpool(entry, actionedBy, "plendra", &spoolName);
  // A spool that was created but not written (-4) folds into -3, the code for both cases; -2 and
  // -3 pass through unchanged.
  if (r != 0) return r == -4 ? -3 : r;
  // The spool has already been written when this check fails.
  if (!IsFormsEngineSet()) {
    WriteLogMessage(0, "GetParamsValue:No Plendra location set, no value for %s", params);
    return -4;
  }
  size_t prefix = strlen(kEngineCallPrefix);
  // Drops the prefix and the closing backtick; "`plendra `" gives empty arguments.
  std::string arguments(params + prefix, strlen(params) - prefix - 1);
  // The engine is started directly, not through the shell, so the arguments come from
  // SplitEngineArguments rather than from shell parsing.
  std::vector<std::string> argv = {GetFormsOptions().formsEngineLocation, "-z1"};
  for (const std::string &a : SplitEngineArguments(arguments)) argv.push_back(a);
  argv.push_back(spoolName);
  // An answer is never taken from an earlier run.
  std::string resultName = ActionResultName(spoolName);
  // A failure to remove the file is not checked.
  RemoveJobFile(resultName, nullptr);
  ProcessOutcome outcome;
  RunProcess(argv, GetFormsOptions().engineTimeoutSeconds, &outcome);
  // Any end other than a normal exit fails; the exit status itself is not examined.
  if (outcome.end != ProcessExited) {
    WriteLogMessage(1, "Error running plendra");
    WriteLogMessage(0, "GetParamsValue:Plendra run %s", DescribeProcessOutcome(outcome).c_str());
    return -4;
  }
  FILE *result = OpenJobFileForReading(resultName);
  if (result == nullptr) {
    WriteLogMessage(1, "GetParamsValue:Error reading in result");
    return -5;
  }
  char line[kParamsValueMax + 1] = "";
  // An empty result file gives an empty value and still returns 0.
  if (fgets(line, sizeof line, result) == nullptr) line[0] = '\0';
  fclose(result);
  // Deleting the file after reading means a later call can only read its own run's answer.
  RemoveJobFile(resultName, nullptr);
  // Cuts at the first CR or LF; a line that was cut at 255 characters has neither, so it stays
  // whole.
  line[strcspn(line, "\r\n")] = '\0';
  *value = line;
  return 0;
}
