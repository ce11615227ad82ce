/*
 * Turns an error code into text: the platform's own service and account codes map to fixed texts,
 * and small codes fall through to the C library's errno text, where the library's unknown-code
 * text becomes the empty text.
 */
#include "platform/errortext.h"

#include <cstring>

namespace {

const char *PlatformErrorMessage(int code) {
  // A code outside the enum matches no case and falls through to nullptr, which sends
  // SystemErrorMessage on to the errno path.
  switch (static_cast<PlatformError>(code)) {
    case kErrorServiceRequestTimeout:
      return "The service did not respond to the start or control request in a timely fashion.";
    case kErrorServiceCannotAcceptCtrl:
      return "The service cannot accept control messages at this time.";
    case kErrorServiceAlreadyRunning: return "An instance of the service is already running.";
    case kErrorInvalidServiceAccount:
      return "The account name is invalid or does not exist, or the password is invalid for the "
             "account name specified.";
    case kErrorServiceDoesNotExist:
      return "The specified service does not exist as an installed service.";
    case kErrorServiceNotActive: return "The service has not been started.";
    case kErrorFailedServiceControllerConnect:
      return "The service process could not connect to the service controller.";
    case kErrorServiceSpecificError:
      return "The service has returned a service-specific error code.";
    case kErrorProcessAborted: return "The process terminated unexpectedly.";
    case kErrorServiceLogonFailed: return "The service did not start due to a logon failure.";
    case kErrorServiceExists: return "The specified service already exists.";
    case kErrorNoneMapped: return "No mapping between account names and security IDs was done.";
  }
  return nullptr;
}

}  // namespace

std::string SystemErrorMessage(int code) {
  const char *own = PlatformErrorMessage(code);
  if (own != nullptr) return own;
  // Negative codes, and codes of 1000 and up that are not the platform's own, get no text: 5000
  // gives the empty text.
  if (code < 0 || code >= 1000) return std::string();
  std::string text = ErrnoText(code);
  // The 13 characters compared are "Unknown error", the prefix glibc puts on a code it has no text
  // for, such as "Unknown error 999".
  if (text.compare(0, 13, "Unknown error") == 0) return std::string();
  return text;
}

std::string ErrnoText(int code) {
  char buffer[256];
  // The GNU form: gives the text, which may not be in the buffer.
  const char *text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? text : "";
}
