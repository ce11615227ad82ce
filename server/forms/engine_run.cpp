/*
 * Runs the forms engine through RunProcess with the configured time-out; Finish turns every end
 * but a clean exit into a log line and an errno.
 */
#include "server/forms/engine_run.h"

#include <cerrno>

#include "common/logline.h"
#include "platform/process.h"
#include "server/forms/forms_options.h"

namespace {

// Returns status as RunProcess gave it; only errno depends on how the process ended.
int Finish(int status, const ProcessOutcome &outcome, const std::string &program) {
  if (outcome.end == ProcessExited && status == 0) return 0;
  WriteLogMessage(0, "Forms engine run of %s: %s", program.c_str(),
                  DescribeProcessOutcome(outcome).c_str());
  switch (outcome.end) {
    case ProcessNotStarted: errno = outcome.error; break;
    case ProcessTimedOut: errno = ETIMEDOUT; break;
    case ProcessStopped: errno = ECANCELED; break;
    case ProcessSignalled: errno = EINTR; break;
    case ProcessExited: break;
  }
  return status;
}

}  // namespace

std::vector<std::string> EngineJobArguments(const std::string &log, const std::string &definition,
                                            const std::string &spool) {
  return {GetFormsOptions().formsEngineLocation, "-z1", "-l", log, definition, spool};
}

int RunEngine(const std::vector<std::string> &argv) {
  ProcessOutcome outcome;
  int status = RunProcess(argv, GetFormsOptions().engineTimeoutSeconds, &outcome);
  // An empty vector is logged with an empty program name.
  return Finish(status, outcome, argv.empty() ? std::string() : argv[0]);
}
