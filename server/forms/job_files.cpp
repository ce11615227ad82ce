/*
 * Builds the names of the job files from the home directory and listener port held in the forms
 * options. These must therefore be set before a name is asked for, or the names lack the folder
 * and use port 0.
 */
#include "server/forms/job_files.h"

#include "common/logline.h"
#include "platform/directory.h"
#include "server/forms/forms_options.h"

std::string JobFileBaseName(const char *job, const char *extension) {
  // For example, job "authmail", port 5000 and ".spl" give "authmail.5000.spl".
  return std::string(job) + "." + std::to_string(GetFormsOptions().listenerPort) + extension;
}

std::string JobSpoolName(const char *job) {
  return GetFormsOptions().homeDir + JobFileBaseName(job, ".spl");
}

std::string JobLogName(const char *job) {
  return GetFormsOptions().homeDir + JobFileBaseName(job, ".log");
}

std::string JobTagName(const char *job) {
  return GetFormsOptions().homeDir + JobFileBaseName(job, ".tag");
}

std::string JobDefinitionName(const char *job) {
  // The definition is looked up without regard to case, and what comes back when none matches is
  // up to FindFileIgnoringCase.
  return FindFileIgnoringCase(GetFormsOptions().homeDir, std::string(job) + ".def");
}

std::string GetActionSpoolName(void) {
  std::string name = GetFormsOptions().homeDir + "authact." +
                     std::to_string(GetFormsOptions().listenerPort) + ".spl";
  // The result file's name is the longer of the two.
  if (ActionResultName(name).size() > kActionSpoolNameMax) {
    WriteLogMessage(0, "Cannot create temporary spool filename as name would be too long");
    return std::string();
  }
  return name;
}

std::string ActionResultName(const std::string &actionSpoolName) {
  return actionSpoolName + ".txt";
}
