// How long tests wait on a machine that runs two suites at once.
//
// kHangGuardMs: the wait for something that must happen (a start, an exit,
// a reply, a file); it ends only a test that would otherwise hang, so it
// is long.
//
// kLoadMarginMs: what a test adds to a bound of the server's own (a
// time-out, a grace) before it calls the server late. A loaded machine
// delays both the server's timers and the test's view of them by seconds;
// a bound that has to tell a wait from a longer one keeps below the longer
// one instead.
#pragma once

namespace orvixtest {

constexpr int kHangGuardMs = 20000;
constexpr int kLoadMarginMs = 10000;

}  // namespace orvixtest
