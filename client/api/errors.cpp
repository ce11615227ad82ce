// The error exports: the last error code and the text of each code.
#include <cstring>

#include "client/include/zentrel.h"
#include "client/transport/client_state.h"

namespace {

// A switch, so that a code added to the enum without a text is noticed.
// The text of each code, "Unknown error" for any other value.
const char *ErrorCodeText(int code) {
  // The cast lets each enumerator be matched; an int outside the enum reaches no case and falls
  // through to the unknown text below.
  switch (static_cast<OrvixErrorCode>(code)) {
    case OrvixOK: return "OK";
    case OrvixErrInsufficientMemory: return "Insufficient memory";
    case OrvixErrInvalidParameter: return "Invalid parameter";
    case OrvixErrInvalidVersion: return "Invalid version";
    case OrvixErrComms: return "Error in client-server comms";
    case OrvixErrUpToDate: return "Timestamp indicates item does not need updating";
    case OrvixErrUserNotFound: return "User not found or authentication failure";
    case OrvixErrAlreadyExists: return "Already exists";
    case OrvixErrUIDMismatch: return "UID value mismatch between client and server";
    case OrvixErrCannotResolveHost: return "Cannot resolve host";
    case OrvixErrCannotOpenSocket: return "Cannot open socket";
    case OrvixErrCannotConnect: return "Cannot connect to server";
    case OrvixErrNotConnected: return "Not connected to server";
    case OrvixErrBufferTooSmall: return "Buffer is too small";
    case OrvixErrCannotOpenFile: return "Cannot open file";
    case OrvixErrFileWrite: return "Error during writing to file";
    case OrvixErrGroupNotFound: return "Group not found";
    case OrvixErrEnvironmentNotFound: return "Environment not found";
    case OrvixErrApplicationNotFound: return "Application not found";
    case OrvixErrParameterNotFound: return "Parameter not found";
    case OrvixErrInvalidXML: return "Invalid XML";
    case OrvixErrFileNotFound: return "File not found";
    case OrvixErrCannotConvertParameter: return "Cannot convert parameter";
    case OrvixErrNotAParameter: return "Node is not a parameter";
    case OrvixErrPermissionNotFound: return "Permission not found";
    case OrvixErrNotAPermission: return "Node is not a permission";
    case OrvixErrSystemUser: return "System user";
    case OrvixErrResendLogin: return "Resend login credentials";
    case OrvixErrAuthModeNotSupported: return "Attempted authentication mode is not supported";
    case OrvixErrNotLoggedOn: return "Not logged on";
    case OrvixErrUnknownAuthType: return "Unknown authentication type";
    case OrvixErrTokenTooBig: return "Token too big";
    case OrvixErrAuthenticationFailed: return "Authentication failed";
    case OrvixErrCannotGetUserName: return "Cannot get user name";
    case OrvixErrMaxConnections: return "Maximum number of connections reached";
    case OrvixErrClientIDNotSet: return "Client ID has not been set";
    case OrvixErrCannotDeleteAllEnvironments: return "Cannot delete all environments";
    case OrvixErrFileRead: return "Error during read of file";
    case OrvixErrNotImplemented: return "Not implemented";
    case OrvixErrInvalidAccessLevel: return "Invalid access level";
    case OrvixErrPermissionDenied: return "Permission denied";
    case OrvixErrPasswordChangeNeeded: return "You need to change your password";
    case OrvixErrAccountLocked: return "Account locked";
    // These two codes have no text of their own: the break leads to the return below, so both read
    // as "Unknown error".
    case OrvixErrPasswordTooShort:
    case OrvixErrPasswordTooFewClasses: break;
  }
  return "Unknown error";
}

}  // namespace

extern "C" {

// Returns the code most recently stored through SetLastErrorCode by the exports; reading it
// changes nothing, so it can be read any number of times.
int GetLastErrorCode(void) { return g_client.lastError; }

int ConvertErrorCodeToString(int code, char *buffer, int size) {
  // size counts the terminating NUL and must be at least 3, enough for "OK" and its NUL. This
  // check and the too-small case return the code without storing it as the last error.
  if (buffer == nullptr || size < 3) return OrvixErrInvalidParameter;
  // Emptied first, so a buffer too small for the text is still left holding a valid empty string.
  buffer[0] = '\0';
  const char *text = ErrorCodeText(code);
  size_t length = strlen(text);
  // The text needs length + 1 bytes: "Unknown error" is 13 characters, so a size of 13 fails and
  // 14 fits.
  if (length >= size_t(size)) return OrvixErrBufferTooSmall;
  memcpy(buffer, text, length + 1);
  return 0;
}

}  // extern "C"
