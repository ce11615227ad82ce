// The current request user: the record of the user whose request is being
// dispatched. The dispatcher sets it before every request after the logon
// check; audit records and the state engine take the acting user from it.
// Requests served without a logon leave it as the previous request left it.
// A reload of the users moves it to the same uid's record in the new list.
#pragma once

struct AuthUser;

AuthUser *GetCurrentRequestUser();
void SetCurrentRequestUser(AuthUser *user);
