// Console control / service stop: SIGINT, SIGTERM and SIGQUIT become a call
// of the registered stop function on a small watcher thread, never inside
// the signal handler (which only writes one byte to a pipe). The stop
// function therefore may log, take locks or shut a socket down; it is called
// once per signal received, so it should be idempotent.
#pragma once

#include <cstdint>

using StopFunction = void (*)(int signalNumber);

// Installs the handlers and starts the watcher. Gives 0, or -1 (errno set)
// when the pipe, handlers or thread cannot be had. Installing again replaces
// the stop function.
int InstallStopSignals(StopFunction stop);

// Restores the default actions and ends the watcher thread.
void RemoveStopSignals(void);

// A stop signal also ends a wait in progress on another thread (a blocking
// exchange with a peer): StopSignalCount() counts the stop signals received
// since the process started, and StopSignalWakeDescriptor() becomes
// readable when one arrives (-1 while the handlers are not installed). A
// waiter takes the count before it begins, polls the descriptor beside its
// own, and on wake-up drains it (DrainStopSignalWake) and compares counts.
unsigned StopSignalCount(void);
int StopSignalWakeDescriptor(void);
void DrainStopSignalWake(void);

// A run lasts from InstallStopSignals to RemoveStopSignals; a process that
// had a stop signal in its run is stopping. The count when the run began:
// a waiter that takes this mark in place of the present count is ended by
// every stop of the run, also one that came before its wait began. Outside
// a run, the present count.
unsigned StopSignalRunMark(void);
// When the first stop signal of the run came (MonotonicMillis); -1 when
// none has come, or outside a run.
int64_t StopSignalRunStopMillis(void);
