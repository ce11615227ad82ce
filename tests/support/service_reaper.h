// Test helper: services that tests start run detached, so the test process
// takes up the orphans (it becomes their subreaper) and, at the end, ends
// every service process named in the status files under a registry root
// and waits for it.
//
//   orvixtest::BecomeSubreaper();                  // once, before starting any
//   ...
//   orvixtest::EndServicesUnder(registryRoot);     // in TearDown
#pragma once

#include <string>

namespace orvixtest {

// False when the system does not let the process adopt orphans.
bool BecomeSubreaper();
// Kills (SIGKILL) each process whose pid a "<root>/ServiceStatus/*.status"
// file names and that is still alive, then reaps every ended child.
void EndServicesUnder(const std::string &registryRoot);
// The pid a status file names (the "pid=" line), 0 when none.
int StatusFilePid(const std::string &path);

}  // namespace orvixtest
