/*
 * Runs one forms-engine job in a fixed order: the spool is created and written, then the engine
 * runs with arguments built from the job, then the files are copied to the combined logs. Callers
 * fill a FormsJob with callbacks for writing the spool and for before and after the run. They then
 * read from the FormsJobOutcome the stage where the job ended. The spool name comes from the job
 * kind unless spoolPath overrides it.
 */
#include "server/forms/job_runner.h"

#include <vector>

#include "server/forms/combined_log.h"
#include "server/forms/engine_run.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"

namespace {

std::vector<std::string> JobArguments(const FormsJob &job, const std::string &spool) {
  if (job.logArgument.empty())
    return EngineJobArguments(JobLogName(job.job), job.definition, spool);
  // With logArgument set, the engine location, "-z1", that argument, the definition and the spool
  // are passed in place of the default arguments.
  return {GetFormsOptions().formsEngineLocation, "-z1", job.logArgument, job.definition, spool};
}

// Whether the spool was written whole; the stage when it was not.
bool WriteSpool(const FormsJob &job, FormsJobOutcome *outcome) {
  FILE *spool = CreateJobFile(outcome->spoolName);
  if (spool == nullptr) {
    outcome->stage = FormsJobStage::kSpoolNotCreated;
    return false;
  }
  // Without a writer, the empty spool counts as written with code 0.
  outcome->writerResult = job.writeSpool ? job.writeSpool(spool) : 0;
  bool closed = fclose(spool) == 0;
  // With stopOnSpoolFailure false, both writer and close failures are ignored and the run still
  // happens.
  if (!job.stopOnSpoolFailure) return true;
  if (outcome->writerResult != 0) {
    outcome->stage = FormsJobStage::kSpoolNotWritten;
    return false;
  }
  if (!closed) {
    outcome->stage = FormsJobStage::kSpoolNotClosed;
    return false;
  }
  return true;
}

}  // namespace

FormsJobOutcome RunFormsJob(const FormsJob &job) {
  FormsJobOutcome outcome;
  outcome.spoolName = job.spoolPath.empty() ? JobSpoolName(job.job) : job.spoolPath;
  // WriteSpool has already set the failure stage.
  if (!WriteSpool(job, &outcome)) return outcome;
  if (!job.run) {
    outcome.stage = FormsJobStage::kNotRun;
    return outcome;
  }
  if (job.beforeRun && !job.beforeRun()) {
    outcome.stage = FormsJobStage::kStoppedBeforeRun;
    return outcome;
  }
  // afterRun is called whether or not the run succeeded, and before the combined-log copy.
  bool succeeded = RunEngine(JobArguments(job, outcome.spoolName)) == 0;
  if (job.afterRun) job.afterRun(succeeded);
  outcome.stage = succeeded ? FormsJobStage::kDone : FormsJobStage::kRunFailed;
  if (succeeded || job.copyAfterFailedRun)
    CopyJobToCombinedLogs(job.combinedLogsBit, job.job, job.answer != JobAnswer::kNone);
  return outcome;
}
