#include "server/forms/validation_spool.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/logline.h"
#include "server/forms/entry_spool.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
#include "server/forms/spool_lines.h"
#include "server/model/route_states.h"
#include "server/users/groups.h"

namespace {

// The grid part after the spool's form feed.
std::string GridPart(const char *grid) {
  std::string out;
  const char *formFeed = strchr(grid, '\f');
  if (formFeed == nullptr) {
    out = grid;
    out += '\f';
  } else {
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

// A group recipient is spooled as its first member.
bool TakeFirstGroupMember(const AuthEntry *entry) {
  AuthGroup *group = GetGroupOfRecipient(GetEntryStateUserName(entry));
  if (group == nullptr || group->memberCount < 1) return false;
  SetCurrentGroupMember(0, group->members[0]);
  return true;
}

}  // namespace

int WriteValidationSpool(const AuthEntry *entry, const char *grid, const char *validateAction,
                         const char *job) {
  if (entry == nullptr) return -1;
  std::string spoolName = JobSpoolName(job);
  FILE *spool = CreateJobFile(spoolName);
  if (spool == nullptr) return -2;
  std::string head = SpoolLine("TAGNAME:", JobTagName(job).c_str());
  if (validateAction != nullptr) head += SpoolLine("VALIDATEACTION:", validateAction);
  bool withGrid = grid != nullptr && grid[0] != '\0';
  if (withGrid) head += "GridData:1\n";
  int result = WriteSpoolString(spool, head) == 0 ? 0 : -2;
  if (result == 0) {
    bool member = TakeFirstGroupMember(entry);
    int r = WriteEntrySpool(spool, entry, 0);
    if (member) SetCurrentGroupMember(-1, nullptr);
    if (r != 0) result = r - 5;
  }
  if (result == 0 && withGrid &&
      (WriteSpoolText(spool, "\f") != 0 || WriteSpoolString(spool, GridPart(grid)) != 0)) {
    WriteLogMessage(1, "Error writing grid data");
    result = -3;
  }
  if (fclose(spool) != 0 && result == 0) result = -2;
  return result;
}
