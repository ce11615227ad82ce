/*
 * Sends the notify, invalid, store and administrator mails. Each one builds short spool text and
 * hands it to the job runner. Each public function first checks its inputs and the engine setting,
 * then passes a MailJob entry to SpoolAndRunMail; the entry fixes the job name, the combined-log
 * bit, the failure codes and the run-failure text. Notify and invalid mails use -21 and -22, while
 * store and administrator mails use -20 and -21. So -21 means a bad spool for the first pair but a
 * failed run for the second, and a caller must know which mail it sent.
 */
#include "server/forms/mail_jobs.h"

#include <cstdio>
#include <functional>
#include <string>

#include <strings.h>

#include "server/connection/connection.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
#include "server/forms/job_runner.h"
#include "server/forms/spool_lines.h"
#include "server/model/route_model.h"
#include "server/users/users.h"

namespace {

bool IsEmpty(const char *text) { return text == nullptr || text[0] == '\0'; }

// What tells the mail jobs apart once their spool lines are known.
struct MailJob {
  const char *job;
  // This bit is passed through as the FormsJob combinedLogsBit.
  int combinedBit;  // 0: never copied to the combined logs
  // Returned when the spool cannot be created, written or closed.
  int spoolFailure;
  // Returned when the engine run fails.
  int runFailure;
  const char *runFailText;
};

const MailJob kNotifyMail = {kJobNotifyMail, kCombinedNotifyMail, -21, -22,
                             "Error running plendra to send notify mail out"};
const MailJob kInvalidMail = {kJobInvalidMail, kCombinedInvalidMail, -21, -22,
                              "Error running plendra to send invalid mail warning out"};
const MailJob kStoreMail = {kJobStoreMail, kCombinedStoreMail, -20, -21,
                            "Error running plendra to store email"};
// The administrator mail has bit 0, so its files never reach the combined logs.
const MailJob kAdminMail = {kJobAdminMail, 0, -20, -21,
                            "Error running plendra to send administrator email"};

// Writes the spool, runs the engine on it with the job's definition and,
// after a run that succeeded, copies the job's files to the combined logs.
// A spool that cannot be created or written reports "Unable to create mail
// file".
int SpoolAndRunMail(const MailJob &mail, const std::string &definition, const std::string &lines) {
  FormsJob job;
  job.job = mail.job;
  job.definition = definition;
  job.combinedLogsBit = mail.combinedBit;
  // The lines are captured by reference; RunFormsJob calls the writer before SpoolAndRunMail
  // returns.
  job.writeSpool = [&lines](FILE *spool) { return WriteSpoolString(spool, lines); };
  FormsJobOutcome outcome = RunFormsJob(job);
  if (outcome.stage == FormsJobStage::kRunFailed) {
    ReportOrvixError("%s", mail.runFailText);
    return mail.runFailure;
  }
  // Any other stage (spool not created, not written or not closed) is reported as a create
  // failure. The job sets neither run false nor beforeRun, so the two stop stages do not occur
  // here.
  if (outcome.stage != FormsJobStage::kDone) {
    ReportOrvixError("Unable to create mail file %s", outcome.spoolName.c_str());
    return mail.spoolFailure;
  }
  return 0;
}

// The body part of the stored and administrator mails: a form feed, the
// body and a line feed.
std::string Body(const char *body) { return std::string("\f") + body + "\n"; }

}  // namespace

int SendNotifyMail(const char *address, const char *reference, int response) {
  // No address, or the auto-accept recipient in any letter case, returns 0 before the reference is
  // checked. So an auto-accept mail without a reference still succeeds.
  if (IsEmpty(address) || strcasecmp(address, kAutoAcceptRecipient) == 0) return 0;
  // This check comes before the engine check, so a missing reference gives -21 even when no forms
  // engine is set.
  if (IsEmpty(reference)) return -21;
  if (!IsFormsEngineSet()) return 0;
  return SpoolAndRunMail(kNotifyMail, JobDefinitionName(kJobNotifyMail),
                         SpoolLine("Reference:", reference) +
                             SpoolLine("Recipient Email:", address) +
                             SpoolNumberLine("Response:", response));
}

int SendInvalidMail(const char *address, const char *reference, int response,
                    const char *invalidFrom) {
  if (!IsFormsEngineSet()) return 0;
  std::string definition = JobDefinitionName(kJobInvalidMail);
  // Unlike the other mails, a missing definition file quietly turns this mail off with 0.
  if (!JobFileExists(definition)) return 0;
  if (address != nullptr && strcasecmp(address, kAutoAcceptRecipient) == 0) return 0;
  // The skips come first, in order: no engine, no definition, auto-accept. Only then can missing
  // inputs give -21, so with no engine set bad input still returns 0.
  if (IsEmpty(address) || IsEmpty(reference) || invalidFrom == nullptr) return -21;
  return SpoolAndRunMail(
      kInvalidMail, definition,
      SpoolLine("Reference:", reference) + SpoolLine("Recipient Email:", address) +
          SpoolNumberLine("Response:", response) + SpoolLine("InvalidFrom:", invalidFrom));
}

int StoreMail(const char *reference, const char *from, const char *to, const char *subject,
              const char *body) {
  // Every text is required, even when no forms engine is set.
  if (reference == nullptr || from == nullptr || to == nullptr || subject == nullptr ||
      body == nullptr)
    return -1;
  if (!IsFormsEngineSet()) return 0;
  return SpoolAndRunMail(kStoreMail, JobDefinitionName(kJobStoreMail),
                         SpoolLine("Reference:", reference) + SpoolLine("From:", from) +
                             SpoolLine("To:", to) + SpoolLine("Subject:", subject) + Body(body));
}

int SendAdministratorEmail(const char *subject, const char *body) {
  if (subject == nullptr || body == nullptr) return -1;
  if (!IsFormsEngineSet()) return 0;
  const std::string &administrator = GetFormsOptions().administrator;
  if (administrator.empty()) {
    ReportOrvixError("SendAdministratorEmail:No administrator email address setup");
    // -22 here means no administrator address, distinct from -20 (spool) and -21 (run) for this
    // mail.
    return -22;
  }
  return SpoolAndRunMail(
      kAdminMail, JobDefinitionName(kJobAdminMail),
      SpoolLine("To:", administrator.c_str()) + SpoolLine("Subject:", subject) + Body(body));
}
