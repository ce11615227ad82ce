// One forms-engine job: its spool written, the engine run on it with the
// job's definition, and its files copied to the combined logs. The runner
// logs nothing of its own beyond what the engine run and the copy log, so
// each job keeps its own texts and codes: it looks at the outcome's stage.
// For the jobs of this area only; other areas call the job functions
// (mail_jobs.h, entry_jobs.h, validation.h).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// What the engine leaves for the job to read back besides its log; the tag
// file is copied to the combined logs with the spool and the log.
enum class JobAnswer { kNone, kTagFile, kTagAndGridFile };

struct FormsJob {
  const char *job = nullptr;  // names <job>.<port>.spl, .log and .tag (job_files.h)
  std::string definition;     // the caller's; whether it must exist differs per job
  bool run = true;            // false: the spool is written, the engine not run
  int combinedLogsBit = 0;    // 0: never copied
  JobAnswer answer = JobAnswer::kNone;
  // A delete is recorded however its spool went: the engine runs after a
  // spool that failed to be written, and the files are copied after a run
  // that failed.
  bool stopOnSpoolFailure = true;
  bool copyAfterFailedRun = false;
  // Overrides of the job naming: the spool's path, and one argument in
  // place of "-l" and the log's path.
  std::string spoolPath;
  std::string logArgument;
  // Writes the spool: 0, or the writer's own failure code. Unset: the
  // spool stays empty.
  std::function<int(FILE *spool)> writeSpool;
  // After the spool, before the run; false stops the job there.
  std::function<bool()> beforeRun;
  // After the run (whether it succeeded), before the combined-log copy.
  std::function<void(bool succeeded)> afterRun;
};

enum class FormsJobStage {
  kSpoolNotCreated,  // errno tells why
  kSpoolNotWritten,  // the writer's code in writerResult
  kSpoolNotClosed,
  kStoppedBeforeRun,
  kNotRun,     // the job said run = false
  kRunFailed,  // errno as the engine run left it (engine_run.h)
  kDone,
};

struct FormsJobOutcome {
  FormsJobStage stage = FormsJobStage::kSpoolNotCreated;
  int writerResult = 0;
  std::string spoolName;
};

// Creates (or empties) the spool, writes and closes it, then beforeRun, the
// engine run, afterRun and, after a run that succeeded (or with
// copyAfterFailedRun), the copy to the combined logs. A failed step ends
// the job with errno as that step left it, for the caller's log line.
FormsJobOutcome RunFormsJob(const FormsJob &job);
