#include "server/forms/mail_jobs.h"

#include <cstdio>
#include <string>

#include <strings.h>

#include "server/forms/combined_log.h"
#include "server/forms/engine_run.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
#include "server/forms/spool_lines.h"
#include "server/users/users.h"

namespace {

bool IsEmpty(const char *text) { return text == nullptr || text[0] == '\0'; }

// Creates the job's spool; nullptr after reporting "Unable to create mail
// file".
FILE *CreateMailSpool(const char *job) {
  std::string spool = JobSpoolName(job);
  FILE *file = CreateJobFile(spool);
  if (file == nullptr) FormsReportError("Unable to create mail file %s", spool.c_str());
  return file;
}

// Closes the spool; false when what was written did not reach the file.
bool CloseSpool(FILE *file, bool written) {
  bool closed = fclose(file) == 0;
  return written && closed;
}

int RunMailJob(const char *job) {
  return RunEngineJob(JobLogName(job), JobDefinitionName(job), JobSpoolName(job));
}

// The body part of the stored and administrator mails: a form feed, the
// body and a line feed.
bool WriteBody(FILE *file, const char *body) {
  return WriteSpoolText(file, "\f") == 0 && WriteSpoolText(file, body) == 0 &&
         WriteSpoolText(file, "\n") == 0;
}

}  // namespace

int SendNotifyMail(const char *address, const char *reference, int response) {
  if (IsEmpty(address) || strcasecmp(address, kAutoAcceptRecipient) == 0) return 0;
  if (IsEmpty(reference)) return -21;
  if (!IsFormsEngineSet()) return 0;
  FILE *file = CreateMailSpool(kJobNotifyMail);
  if (file == nullptr) return -21;
  bool ok = WriteSpoolLine(file, "Reference:", reference) == 0 &&
            WriteSpoolLine(file, "Recipient Email:", address) == 0 &&
            WriteSpoolNumber(file, "Response:", response) == 0;
  if (!CloseSpool(file, ok)) {
    FormsReportError("Unable to create mail file %s", JobSpoolName(kJobNotifyMail).c_str());
    return -21;
  }
  if (RunMailJob(kJobNotifyMail) != 0) {
    FormsReportError("Error running plendra to send notify mail out");
    return -22;
  }
  CopyJobToCombinedLogs(kCombinedNotifyMail, kJobNotifyMail, false);
  return 0;
}

int SendInvalidMail(const char *address, const char *reference, int response,
                    const char *invalidFrom) {
  if (!IsFormsEngineSet() || !JobFileExists(JobDefinitionName(kJobInvalidMail))) return 0;
  if (address != nullptr && strcasecmp(address, kAutoAcceptRecipient) == 0) return 0;
  if (IsEmpty(address) || IsEmpty(reference) || invalidFrom == nullptr) return -21;
  FILE *file = CreateMailSpool(kJobInvalidMail);
  if (file == nullptr) return -21;
  bool ok = WriteSpoolLine(file, "Reference:", reference) == 0 &&
            WriteSpoolLine(file, "Recipient Email:", address) == 0 &&
            WriteSpoolNumber(file, "Response:", response) == 0 &&
            WriteSpoolLine(file, "InvalidFrom:", invalidFrom) == 0;
  if (!CloseSpool(file, ok)) {
    FormsReportError("Unable to create mail file %s", JobSpoolName(kJobInvalidMail).c_str());
    return -21;
  }
  if (RunMailJob(kJobInvalidMail) != 0) {
    FormsReportError("Error running plendra to send invalid mail warning out");
    return -22;
  }
  CopyJobToCombinedLogs(kCombinedInvalidMail, kJobInvalidMail, false);
  return 0;
}

int StoreMail(const char *reference, const char *from, const char *to, const char *subject,
              const char *body) {
  if (reference == nullptr || from == nullptr || to == nullptr || subject == nullptr ||
      body == nullptr)
    return -1;
  if (!IsFormsEngineSet()) return 0;
  FILE *file = CreateMailSpool(kJobStoreMail);
  if (file == nullptr) return -20;
  bool ok = WriteSpoolLine(file, "Reference:", reference) == 0 &&
            WriteSpoolLine(file, "From:", from) == 0 && WriteSpoolLine(file, "To:", to) == 0 &&
            WriteSpoolLine(file, "Subject:", subject) == 0 && WriteBody(file, body);
  if (!CloseSpool(file, ok)) {
    FormsReportError("Unable to create mail file %s", JobSpoolName(kJobStoreMail).c_str());
    return -20;
  }
  if (RunMailJob(kJobStoreMail) != 0) {
    FormsReportError("Error running plendra to store email");
    return -21;
  }
  CopyJobToCombinedLogs(kCombinedStoreMail, kJobStoreMail, false);
  return 0;
}

int SendAdministratorEmail(const char *subject, const char *body) {
  if (subject == nullptr || body == nullptr) return -1;
  if (!IsFormsEngineSet()) return 0;
  const std::string &administrator = GetFormsOptions().administrator;
  if (administrator.empty()) {
    FormsReportError("SendAdministratorEmail:No administrator email address setup");
    return -22;
  }
  FILE *file = CreateMailSpool(kJobAdminMail);
  if (file == nullptr) return -20;
  bool ok = WriteSpoolLine(file, "To:", administrator.c_str()) == 0 &&
            WriteSpoolLine(file, "Subject:", subject) == 0 && WriteBody(file, body);
  if (!CloseSpool(file, ok)) {
    FormsReportError("Unable to create mail file %s", JobSpoolName(kJobAdminMail).c_str());
    return -20;
  }
  if (RunMailJob(kJobAdminMail) != 0) {
    FormsReportError("Error running plendra to send administrator email");
    return -21;
  }
  return 0;
}
