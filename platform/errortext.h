// The system's message for an error code. Codes below 1000 are errno
// values; the platform's own codes below (the service manager's and the
// security authority's) carry the numbers and texts Windows gives them,
// so that messages read the same on both.
#pragma once

#include <string>

enum PlatformError {
  kErrorServiceRequestTimeout = 1053,  // no answer to a start or control in time
  kErrorServiceAlreadyRunning = 1056,
  kErrorInvalidServiceAccount = 1057,
  kErrorServiceDoesNotExist = 1060,
  kErrorServiceCannotAcceptCtrl = 1061,  // the control is not accepted in this state
  kErrorServiceNotActive = 1062,
  kErrorFailedServiceControllerConnect = 1063,  // not started by the service manager
  kErrorServiceSpecificError = 1066,            // the service's own code says more
  kErrorProcessAborted = 1067,                  // ended without reporting it had stopped
  kErrorServiceLogonFailed = 1069,
  kErrorServiceExists = 1073,
  kErrorNoneMapped = 1332,  // no such account
};

// The message without a final line break; "" when the system has none for
// the code.
std::string SystemErrorMessage(int code);

// The C library's text for an errno value, as strerror gives it, "Unknown
// error N" included.
std::string ErrnoText(int code);
