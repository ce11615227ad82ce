// What the start-up root installs before the first log line of a run: the
// log's slot writer (common writes every log line but cannot include the
// log), the audit that the store and the clearing of completed entries
// reach, and what the route-state engine calls in users, audit and rules.
// Each hook below names its provider and its user; every other call goes
// straight to the area below.
#pragma once

// Installs every hook once, before the first log line of a run.
void InstallAreaHooks(void);
