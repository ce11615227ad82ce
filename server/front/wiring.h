// Which area provides what to which: every hook between the server's areas
// is installed here, in one place. The areas below front never reach for
// each other's functions through front; each hook below names its provider
// and its user.
#pragma once

// Installs every hook once, before the first log line of a run.
void InstallAreaHooks(void);
