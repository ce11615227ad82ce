/*
 * Runs the validation and the grid combo look-up on the forms engine. Both unpack the client's
 * text into the entry and build a job from ValidationSpoolJob, adding the definition file and the
 * combined-logs bit. Both remove old answer files in beforeRun, then run the job through
 * RunFormsJob and read the answer only after the run succeeded. ValidateUserData reads back the
 * grid file and then the tag file into the entry and buffers. UDGridComboLookup instead returns
 * the tag file's raw bytes. The caller's message buffer carries each error or reason out.
 */
#include "server/forms/validation.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "common/logline.h"
#include "common/strings.h"
#include "server/connection/connection.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
#include "server/forms/job_runner.h"
#include "server/forms/tag_file.h"
#include "server/forms/user_data_text.h"
#include "server/forms/validation_spool.h"

namespace {

// Messages are bounded by their buffer, however long the paths in them.
void SetMessage(char *message, const char *format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf cuts at kFormsMessageSize, and a null buffer is ignored.
void SetMessage(char *message, const char *format, ...) {
  if (message == nullptr) return;
  va_list args;
  va_start(args, format);
  vsnprintf(message, kFormsMessageSize, format, args);
  va_end(args);
}

// Progress lines are logged only when detailed debugging is on.
void Progress(const char *line) {
  if (GetFormsOptions().detailedDebugging) WriteLogMessage(0, "%s", line);
}

}  // namespace

int ReadGridFileBack(const char *path, char **grid) {
  // With no grid file, the caller's grid is left as it is and 0 is returned.
  if (path == nullptr || grid == nullptr || !JobFileExists(path)) return 0;
  FILE *file = OpenJobFileForReading(path);
  if (file == nullptr) {
    WriteLogMessage(1, "Unable to open grid data file %s", path);
    return -1;
  }
  std::string bytes;
  bool failed = !ReadJobStream(file, &bytes);
  fclose(file);
  // An empty file fails the read as well: the engine gave no grid.
  if (failed || bytes.empty()) {
    WriteLogMessage(1, "Unable to read grid data from file %s", path);
    return -1;
  }
  size_t present = *grid != nullptr ? strlen(*grid) : 0;
  // The buffer grows only when the file is longer than the present text, whose length stands for
  // the buffer size; for "abc" and a 10-byte file it is reallocated to 20 bytes.
  if (*grid == nullptr || bytes.size() > present) {
    char *grown = static_cast<char *>(realloc(*grid, bytes.size() + 10));
    // When realloc fails, the caller's old buffer is left in place.
    if (grown == nullptr) {
      WriteLogMessage(1, "Unable to allocate %d bytes for buffer",
                      static_cast<int>(bytes.size() + 10));
      return -1;
    }
    *grid = grown;
  }
  memcpy(*grid, bytes.data(), bytes.size());
  (*grid)[bytes.size()] = '\0';
  return 0;
}

int ValidateUserData(AuthEntry *entry, const char *actionedBy, const char *text, size_t length,
                     char *message, int mode, char **grid, char *response, size_t responseSize) {
  if (entry == nullptr || text == nullptr) return -1;
  // The buffers are cleared up front so that every return leaves defined text in them.
  if (message != nullptr) message[0] = '\0';
  if (response != nullptr && responseSize > 0) response[0] = '\0';
  // This snapshot of the caller's grid goes into the spool; the grid is read back only when it was
  // given.
  const char *g = grid != nullptr ? *grid : nullptr;
  char action[kValidateActionSize] = "";
  // The entry takes the client's fields before any check, so they stay in the entry even when
  // validation is not set up and 0 is returned.
  UnpackUserDataText(entry, text, length, mode, action);
  if (!IsFormsEngineSet()) return 0;
  std::string definition = JobDefinitionName(kJobValidateData);
  if (!JobFileExists(definition)) return 0;

  Progress("ValidateUserData:About to create spool file");
  std::string tagName = JobTagName(kJobValidateData);
  // The grid answer file is the tag name with ".grd" added.
  std::string gridName = tagName + ".grd";
  FormsJob job = ValidationSpoolJob(entry, actionedBy, g, action, kJobValidateData);
  job.definition = definition;
  job.combinedLogsBit = kCombinedValidateData;
  job.answer = JobAnswer::kTagAndGridFile;
  // The answer of an earlier run is never taken for this one's.
  job.beforeRun = [&] {
    Progress("ValidateUserData:Done create spool file");
    int tagError = 0;
    int gridError = 0;
    bool tagGone = RemoveJobFile(tagName, &tagError);
    bool gridGone = RemoveJobFile(gridName, &gridError);
    // If either old answer file cannot be removed, the job stops before the run, which ends as -9
    // below.
    if (!tagGone || !gridGone) {
      SetMessage(message, "Cannot perform validation as unable to remove old tag or grid file");
      WriteLogMessage(0,
                      "ValidateUserData:Cannot perform validation as unable to remove old tag or "
                      "grid file (fn=%d, gn=%d)",
                      tagError, gridError);
      return false;
    }
    Progress("ValidateUserData:About to run plendra");
    return true;
  };
  // Only a successful run is logged here.
  job.afterRun = [](bool succeeded) {
    if (succeeded) Progress("ValidateUserData:Done run plendra");
  };
  FormsJobOutcome outcome = RunFormsJob(job);
  int r = ValidationSpoolResult(outcome);
  // A spool failure is shifted by 10: a spool that was not created (-2) gives -12, and an entry
  // spool code -1 (then -6) gives -16.
  if (r != 0) return r - 10;
  if (outcome.stage == FormsJobStage::kStoppedBeforeRun) return -9;
  if (outcome.stage == FormsJobStage::kRunFailed) {
    // errno holds whatever the last failing call left in it.
    SetMessage(message, "Error %d running plendra to validate data", errno);
    WriteLogMessage(1, "ValidateUserData:Error running plendra to validate user data");
    return -2;
  }

  if (g != nullptr && ReadGridFileBack(gridName.c_str(), grid) != 0) {
    SetMessage(message, "Error reading back grid data");
    return -5;
  }

  FILE *tag = OpenJobFileForReading(tagName);
  if (tag == nullptr) {
    SetMessage(message, "Unable to open tag file %s, error %d", tagName.c_str(), errno);
    ReportOrvixError("ValidateUserData:Unable to open tag file %s", tagName.c_str());
    return -3;
  }
  // The other data is saved because it is cleared next; strnlen guards against a full field with
  // no NUL in it.
  std::string keptOther(entry->other, strnlen(entry->other, sizeof entry->other));
  // The user texts are not restored, so after the read they hold only what the tag file gave;
  // after -9 the other data is empty as well.
  for (int n = 1; n <= 8; ++n) memset(AuthEntryUserField(entry, n), 0, sizeof entry->user1);
  memset(entry->other, 0, sizeof entry->other);
  TagReadState state;
  state.entry = entry;
  state.message = message;
  state.response = response;
  state.responseSize = responseSize;
  int verdict = ReadValidationTag(tag, &state);
  fclose(tag);
  if (verdict == 0 || verdict == 2) {
    // A valid verdict keeps the client's other data unless the tag file sent OTHER lines.
    if (!state.otherSupplied) SafeStringCopy(entry->other, keptOther.c_str(), sizeof entry->other);
    return verdict;
  }
  // The default reason is used only when no VALID line left one of its own.
  if (message != nullptr && message[0] == '\0')
    SetMessage(message, "No VALID tag or been set to 0 with no reason given");
  return -9;
}

char *UDGridComboLookup(AuthEntry *entry, const char *actionedBy, const char *text, size_t length,
                        char *message, int mode, const char *grid) {
  // Unlike ValidateUserData, a message buffer is required here.
  if (entry == nullptr || text == nullptr || message == nullptr) return nullptr;
  SetMessage(message, "OK");
  char action[kValidateActionSize] = "";
  UnpackUserDataText(entry, text, length, mode, action);
  // An empty definition stands for no forms engine, so one test covers both cases.
  std::string definition = IsFormsEngineSet() ? JobDefinitionName(kJobComboLookup) : "";
  if (definition.empty() || !JobFileExists(definition)) {
    SetMessage(message, "Either plendra not setup or combolookup.def not present");
    return nullptr;
  }
  std::string tagName = JobTagName(kJobComboLookup);
  FormsJob job = ValidationSpoolJob(entry, actionedBy, grid, action, kJobComboLookup);
  job.definition = definition;
  job.combinedLogsBit = kCombinedComboLookup;
  job.answer = JobAnswer::kTagFile;
  // Removal failures are not checked here, and the job always goes on to the run.
  job.beforeRun = [&tagName] {
    RemoveJobFile(tagName, nullptr);
    return true;
  };
  FormsJobOutcome outcome = RunFormsJob(job);
  if (ValidationSpoolResult(outcome) != 0) {
    SetMessage(message, "Error creating spool file");
    return nullptr;
  }
  if (outcome.stage == FormsJobStage::kRunFailed) {
    SetMessage(message, "Error %d running plendra to get grid data combo information", errno);
    WriteLogMessage(1,
                    "UDGridComboLookup:Error running plendra to get grid data combo information");
    return nullptr;
  }

  FILE *tag = OpenJobFileForReading(tagName);
  if (tag == nullptr) {
    SetMessage(message, "Unable to open tag file %s, error %d", tagName.c_str(), errno);
    WriteLogMessage(1, "UDGridComboLookup:Unable to open tag file %s", tagName.c_str());
    return nullptr;
  }
  char *buffer = nullptr;
  long size = -1;
  char failure[kFormsMessageSize] = "";
  // The size is found by seeking to the end; a negative ftell also fails.
  if (fseek(tag, 0, SEEK_END) != 0 || (size = ftell(tag)) < 0) {
    snprintf(failure, sizeof failure, "UDGridComboLookup:Unable to seek to end of tag file %s",
             tagName.c_str());
  } else if (fseek(tag, 0, SEEK_SET) != 0) {
    snprintf(failure, sizeof failure, "UDGridComboLookup:Unable to seek to start of tag file %s",
             tagName.c_str());
  } else if (size == 0) {
    // An empty tag file counts as a failure.
    snprintf(failure, sizeof failure, "UDGridComboLookup:Empty file returned");
  } else if (size >= 0x7ffffffe ||
             (buffer = static_cast<char *>(calloc(size_t(size) + 2, 1))) == nullptr ||
             fread(buffer, 1, size_t(size), tag) != size_t(size)) {
    snprintf(failure, sizeof failure, "UDGridComboLookup:Unable to read combo data from file %s",
             tagName.c_str());
    // A short read frees the buffer, so a partial answer is never returned.
    free(buffer);
    buffer = nullptr;
  }
  fclose(tag);
  // Each failure text goes both to the message and to the log; on success the message keeps "OK".
  if (buffer == nullptr) {
    SetMessage(message, "%s", failure);
    WriteLogMessage(1, "%s", failure);
  }
  return buffer;
}
