// The start-up steps of the login server and the users, in AuthInit's
// order. Each gives 0 or -1 and logs its own failure.
#pragma once

// The table of logged-on clients.
int StartupCreateSessionTable();
// StartIF and the connection to the login server named in the settings.
int StartupConnectLoginServer();
// The server's own logon, as the anonymous marker.
int StartupLogonLoginServer();
// Asks the login server for the audit service. Auditing stays off for the
// run while the audit store is not part of the server.
int StartupFindAuditServer();
// LoadUsers and ChooseDefaultUser; results not tested.
int StartupLoadUsers();
// Logoff from the login server and the end of its socket, at stop.
void ShutdownLoginServer();
