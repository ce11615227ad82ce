/*
 * Builds the spool shared by the validation and combo look-up jobs as a FormsJob whose writer puts
 * down the head lines, the entry spool and, when there is grid text, the grid after a form feed.
 * ValidationSpoolResult turns a job outcome into the spool codes: it keeps the writer's code and
 * returns 0 for every stage after the spool was written, since callers check those stages
 * themselves. WriteValidationSpool writes the same spool without running the engine.
 */
#include "server/forms/validation_spool.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "common/logline.h"
#include "server/forms/entry_spool.h"
#include "server/forms/job_files.h"
#include "server/forms/spool_lines.h"
#include "server/model/route_states.h"
#include "server/users/groups.h"

namespace {

// The grid part after the spool's form feed.
std::string GridPart(const char *grid) {
  std::string out;
  const char *formFeed = strchr(grid, '\f');
  // With no form feed in the grid, it is copied whole and ended with a form feed.
  if (formFeed == nullptr) {
    out = grid;
    out += '\f';
  } else {
    // The part up to and including the first form feed is copied as it is, and each row after it
    // is prefixed with 'D': "H\fa\nb\n" gives "H\fDa\nDb\nEnd of data\n".
    out.assign(grid, size_t(formFeed - grid) + 1);
    bool rowStart = true;
    for (const char *p = formFeed + 1; *p != '\0'; ++p) {
      if (rowStart) out += 'D';
      out += *p;
      rowStart = *p == '\n';
    }
  }
  out += "End of data\n";
  return out;
}

// A group recipient is spooled as its first member (nullptr: not a group,
// or one without members).
const char *FirstGroupMember(const AuthEntry *entry) {
  const AuthGroup *group = GetGroupOfRecipient(GetEntryStateUserName(entry));
  // A group with no members gives no member, so the recipient has no address.
  if (group == nullptr || group->memberCount < 1) return nullptr;
  return group->members[0];
}

// The head lines, the entry spool and the grid: 0, -2, -3, or the entry
// spool's code less 5 (validation_spool.h).
int WriteValidationLines(FILE *spool, const AuthEntry *entry, const char *actionedBy,
                         const char *grid, const char *validateAction, const char *job) {
  std::string head = SpoolLine("TAGNAME:", JobTagName(job).c_str());
  // A null action leaves the VALIDATEACTION line out.
  if (validateAction != nullptr) head += SpoolLine("VALIDATEACTION:", validateAction);
  // Empty grid text is treated like no grid: no GridData line and no grid part.
  bool withGrid = grid != nullptr && grid[0] != '\0';
  if (withGrid) head += "GridData:1\n";
  if (WriteSpoolString(spool, head) != 0) return -2;
  int r = WriteEntrySpool(spool, entry, 0, FirstGroupMember(entry), actionedBy);
  // The entry spool's -1 becomes -6.
  if (r != 0) return r - 5;
  if (withGrid &&
      (WriteSpoolText(spool, "\f") != 0 || WriteSpoolString(spool, GridPart(grid)) != 0)) {
    WriteLogMessage(1, "Error writing grid data");
    return -3;
  }
  return 0;
}

}  // namespace

FormsJob ValidationSpoolJob(const AuthEntry *entry, const char *actionedBy, const char *grid,
                            const char *validateAction, const char *job) {
  FormsJob spool;
  spool.job = job;
  // The writer captures the pointers themselves, so they must stay valid until the job has run.
  spool.writeSpool = [entry, actionedBy, grid, validateAction, job](FILE *file) {
    return WriteValidationLines(file, entry, actionedBy, grid, validateAction, job);
  };
  return spool;
}

int ValidationSpoolResult(const FormsJobOutcome &outcome) {
  switch (outcome.stage) {
    case FormsJobStage::kSpoolNotCreated:
    case FormsJobStage::kSpoolNotClosed: return -2;
    // writerResult is the code returned by WriteValidationLines.
    case FormsJobStage::kSpoolNotWritten: return outcome.writerResult;
    case FormsJobStage::kStoppedBeforeRun:
    case FormsJobStage::kNotRun:
    case FormsJobStage::kRunFailed:
    // Stages after the spool was written are not spool errors here, so they give 0.
    case FormsJobStage::kDone: break;
  }
  return 0;
}

int WriteValidationSpool(const AuthEntry *entry, const char *actionedBy, const char *grid,
                         const char *validateAction, const char *job) {
  if (entry == nullptr) return -1;
  FormsJob spool = ValidationSpoolJob(entry, actionedBy, grid, validateAction, job);
  // With run off, only the spool is written, and its outcome gives the result.
  spool.run = false;
  return ValidationSpoolResult(RunFormsJob(spool));
}
