// What the start-up root installs before the first log line of a run: the
// log's slot writer, since common writes every log line but cannot include
// the log. Every other call goes straight to the area below.
#pragma once

// Installs the slot writer once, before the first log line of a run.
void InstallAreaHooks(void);
