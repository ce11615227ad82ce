#include "server/forms/forms_options.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "common/logline.h"
#include "server/log/ini_defaults.h"

namespace {
FormsOptions g_options;
}  // namespace

void SetFormsOptions(const FormsOptions &options) {
  g_options = options;
  if (g_options.engineTimeoutSeconds < 1)
    g_options.engineTimeoutSeconds = kDefaultEngineTimeoutSeconds;
  if (g_options.clearCompletedMax < 1) g_options.clearCompletedMax = kDefaultClearCompletedMax;
}

const FormsOptions &GetFormsOptions(void) { return g_options; }

bool IsFormsEngineSet(void) { return !g_options.formsEngineLocation.empty(); }

void ReportFormsEngineSetting(void) {
  if (!IsFormsEngineSet())
    WriteLogMessage(
        0, "No Plendra location set: mail is off, and no forms, validations or look-ups run");
}

void FormsReportError(const char *format, ...) {
  int savedErrno = errno;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_options.reportError != nullptr)
    g_options.reportError(text);
  else
    WriteLogMessage(0, "%s", text);
  errno = savedErrno;
}
