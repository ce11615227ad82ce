/*
 * Appends a job file from the home directory to its combined log "log_<name>": first a header of
 * separator, local time and separator, then the file copied in 1024-byte pieces.
 * CopyJobToCombinedLogs picks the files of one job and appends each only when its bit is set in
 * the CombinedLogs mask.
 */
#include "server/forms/combined_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/logline.h"
#include "platform/clock.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"

int AppendToCombinedLog(const char *name) {
  if (name == nullptr) return -1;
  std::string source = GetFormsOptions().homeDir + name;
  std::string destination = GetFormsOptions().homeDir + "log_" + name;
  FILE *in = OpenJobFileForReading(source);
  // A missing source returns before the destination is opened, so no empty record is added.
  if (in == nullptr) return -1;
  FILE *out = OpenJobFileForAppend(destination);
  if (out == nullptr) {
    WriteLogMessage(1, "Error opening destination file %s", destination.c_str());
    fclose(in);
    return -1;
  }
  time_t now = static_cast<time_t>(ClockNow());
  tm local;
  localtime_r(&now, &local);
  char stamp[64];
  strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
  size_t separatorLength = strlen(kCombinedLogSeparator);
  int result = 0;
  // A failed header skips the copy loop but still closes both files.
  if (fwrite(kCombinedLogSeparator, 1, separatorLength, out) != separatorLength ||
      fwrite(stamp, 1, strlen(stamp), out) != strlen(stamp) ||
      fwrite(kCombinedLogSeparator, 1, separatorLength, out) != separatorLength) {
    WriteLogMessage(1, "Error writing separator to destination file %s", destination.c_str());
    result = -1;
  }
  char piece[1024];
  while (result == 0) {
    size_t n = fread(piece, 1, sizeof piece, in);
    if (n > 0 && fwrite(piece, 1, n, out) != n) {
      WriteLogMessage(1, "Error writing to dest file %s", destination.c_str());
      result = -1;
    } else if (n < sizeof piece) {
      if (ferror(in)) {
        WriteLogMessage(1, "Error reading from src file %s", source.c_str());
        result = -1;
      }
      break;
    }
  }
  fclose(in);
  // Closing the destination writes out what was buffered, so a close failure counts as a write
  // failure unless an earlier error was already reported.
  if (fclose(out) != 0 && result == 0) {
    WriteLogMessage(1, "Error writing to dest file %s", destination.c_str());
    result = -1;
  }
  return result;
}

void CopyJobToCombinedLogs(int bit, const char *job, bool withTag) {
  // With a mask of 5, bit 4 copies and bit 2 returns at once.
  if ((GetFormsOptions().combinedLogs & bit) == 0) return;
  AppendToCombinedLog(JobFileBaseName(job, ".spl").c_str());
  AppendToCombinedLog(JobFileBaseName(job, ".log").c_str());
  if (withTag) AppendToCombinedLog(JobFileBaseName(job, ".tag").c_str());
}
