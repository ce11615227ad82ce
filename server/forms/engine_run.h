// Running the forms engine. A job's command is an argument vector: the
// forms-engine location, "-z1", "-l", then the job's log, definition and
// spool paths, each one argument, so that blanks and shell characters in
// the paths mean nothing. The engine is waited for, at most the engine
// time-out; a stop of the server ends the wait too. Only the one request
// thread runs jobs, which the fixed job file names rely on.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

// The argument vector of a job.
std::vector<std::string> EngineJobArguments(const std::string &log, const std::string &definition,
                                            const std::string &spool);

// Runs a job's argument vector (job_runner.h): the exit status of an
// engine that ended by itself, else -1 with errno set (the spawn's error,
// ETIMEDOUT, ECANCELED for a stop, EINTR for a signal). Any end but exit
// status 0 is logged with how it ended.
int RunEngine(const std::vector<std::string> &argv);
