// What the start-up root installs before the first log line of a run: the
// log's slot writer (common writes every log line but cannot include the
// log) and the audit that the store reaches. Each hook below names its
// provider and its user; every other call goes straight to the area below.
#pragma once

// Installs every hook once, before the first log line of a run.
void InstallAreaHooks(void);
