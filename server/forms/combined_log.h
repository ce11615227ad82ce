// Combined logs: the files of forms-engine jobs appended, one record per
// copy, to "<home>log_<name>", so that an installation can keep every
// run's spool, log and tag file in one place.
//
// A record: the separator, the local time "%d/%m/%Y %H:%M:%S", the
// separator again, then the file's bytes as they stand.
#pragma once

constexpr const char *kCombinedLogSeparator =
    "\r\n{{~~--@@--~~}}{{~~--@@--~~}}{{~~--@@--~~}}{{~~--@@--~~}}{{~~--@@--~~}}{{~~--@@--~~}}\r\n";

// name is relative to the home directory. 0, or -1 when the file cannot
// be read (silently) or the combined log cannot be written (logged).
int AppendToCombinedLog(const char *name);

// After a job ran: its spool, log and, with withTag, tag file appended to
// the combined logs when its bit is set in the CombinedLogs mask.
void CopyJobToCombinedLogs(int bit, const char *job, bool withTag);
