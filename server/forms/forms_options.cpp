/*
 * Holds one process-wide copy of the forms options. The copy is replaced as a whole by
 * SetFormsOptions and read by reference afterwards.
 */
#include "server/forms/forms_options.h"

#include "common/logline.h"
#include "server/log/ini_defaults.h"

namespace {
FormsOptions g_options;
}  // namespace

void SetFormsOptions(const FormsOptions &options) {
  g_options = options;
  // A value below 1 falls back to the default. For example, a timeout of 0 becomes
  // kDefaultEngineTimeoutSeconds.
  if (g_options.engineTimeoutSeconds < 1)
    g_options.engineTimeoutSeconds = kDefaultEngineTimeoutSeconds;
  if (g_options.clearCompletedMax < 1) g_options.clearCompletedMax = kDefaultClearCompletedMax;
}

// The reference shows any later SetFormsOptions call.
const FormsOptions &GetFormsOptions(void) { return g_options; }

bool IsFormsEngineSet(void) { return !g_options.formsEngineLocation.empty(); }

void ReportFormsEngineSetting(void) {
  if (!IsFormsEngineSet())
    WriteLogMessage(
        0, "No Plendra location set: mail is off, and no forms, validations or look-ups run");
}
