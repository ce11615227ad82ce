// Exports that need a newer login server: each against the version just
// below its need, the version it needs, and a version that cannot be read
// (which counts as 0). The version is asked for once per process.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/support/zentrel_fixture.h"

namespace {

// The script every case starts from; each case appends one line that decides how request 6628, the
// version request, is answered.
const char kDirectory[] =
    "user alice secret\n"
    "user bob bobpw\n"
    "env Live\n"
    "app Live Quorvane 50\n"
    "server Live Quorvane 1 files.example 4711\n"
    "doc serverlist|live|quorvane <LIST/>\n"
    "doc groups <GROUPS/>\n";

// Joins the result code and any extra text into one string, so a single comparison checks both;
// Outcome(0, " size=4") gives "0 size=4".
std::string Outcome(int result, const std::string &more = "") {
  return std::to_string(result) + more;
}

// One gated export: the first version that serves it, the request command whose count shows
// whether it reached the server, how to call it, and the outcome expected when refused and when
// served.
struct Gate {
  const char *name;
  uint32_t needs;  // the first version that serves it
  uint32_t command;
  std::function<std::string(ZentrelApi &)> call;
  std::string refused;   // below the version, or unreadable
  std::string accepted;  // at the version
};

// The buffer starts as "untouched" and the size as 1024, so the outcome shows whether the call
// wrote text and what it left in the size; a refused GetGroupsXML gives "3 size=1024
// text=untouched".
std::string WithBuffer(std::function<int(char *, int *)> f) {
  char buffer[1024] = "untouched";
  int size = int(sizeof buffer);
  int result = f(buffer, &size);
  return Outcome(result, " size=" + std::to_string(size) + " text=" + buffer);
}

// A function-local static, so the parameter range, the case names and the test body all index the
// same ten gates.
const std::vector<Gate> &Gates() {
  using A = ZentrelApi;
  static const std::vector<Gate> gates = {
      {"IsGuestUser", 4, 6629,
       [](A &a) {
         // Refused, it returns -1 and gives its reason only through GetLastErrorCode, so both go
         // into the outcome.
         int result = a.OrvixIsGuestUser();
         return Outcome(result, " last=" + std::to_string(a.GetLastErrorCode()));
       },
       "-1 last=47", "0 last=0"},
      {"SetCurUserAppBranchXML", 5, 6674,
       [](A &a) {
         // This export returns its reason, 47, directly as the result instead of through the last
         // error.
         return Outcome(a.OrvixSetCurUserAppBranchXML("Live", "Quorvane", "S", 2, "<B/>"));
       },
       "47", "0"},
      {"GetAppServerListXML", 6, 6675,
       [](A &a) {
         // Below its version this still returns 0 and fills the buffer with an empty server list
         // instead of the stored "<LIST/>"; the size stays 1024 either way.
         return WithBuffer([&a](char *b, int *s) {
           return a.OrvixGetAppServerListXML("Live", "Quorvane", b, s);
         });
       },
       "0 size=1024 text=<SERVERLIST></SERVERLIST>", "0 size=1024 text=<LIST/>"},
      {"ClearOldConnections", 7, 6679, [](A &a) { return Outcome(a.OrvixClearOldConnections("")); },
       "3", "0"},
      {"KickUsers", 7, 6680, [](A &a) { return Outcome(a.OrvixKickUsers("bob:carol")); }, "3", "0"},
      {"GetGroupsXML", 8, 6681, [](A &a) { return WithBuffer(a.OrvixGetGroupsXML); },
       "3 size=1024 text=untouched", "0 size=1024 text=<GROUPS/>"},
      {"SetGroupsXML", 8, 6682, [](A &a) { return Outcome(a.OrvixSetGroupsXML("<G/>")); }, "3",
       "0"},
      {"SetAppServerListXML", 9, 6676,
       [](A &a) { return Outcome(a.OrvixSetAppServerListXML("Live", "Quorvane", "<L/>")); }, "3",
       "0"},
      // A found host in the buffer, its port in the size.
      {"FindServer", 10, 6683,
       [](A &a) {
         // Refused, the result is still 0; only the size of 0 and the untouched buffer tell it
         // apart from a found server.
         return WithBuffer(
             [&a](char *b, int *s) { return a.OrvixFindServer("Live", "Quorvane", "1", b, s); });
       },
       "0 size=0 text=untouched", "0 size=4711 text=files.example"},
      {"FindServers", 10, 6684,
       [](A &a) {
         // Served, the size is the text length: "files.example:4711" is 13 + 1 + 4 = 18; refused,
         // the size is 0 and the text is emptied.
         return WithBuffer(
             [&a](char *b, int *s) { return a.OrvixFindServers("Live", "Quorvane", "", 8, b, s); });
       },
       "0 size=0 text=", "0 size=18 text=files.example:4711"},
  };
  return gates;
}

// Below sends gate.needs - 1, Needed sends gate.needs, Unreadable sends a reply with no version,
// which counts as 0 and so lies below every gate.
enum class Version { Below, Needed, Unreadable };

// Each parameter is an index into Gates() and one of the three version cases.
class ZentrelVersionGate : public ZentrelTest,
                           public ::testing::WithParamInterface<std::tuple<size_t, Version>> {};

TEST_P(ZentrelVersionGate, RefusedBelowServedAtTheVersion) {
  const Gate &gate = Gates()[std::get<0>(GetParam())];
  Version version = std::get<1>(GetParam());
  std::string script = kDirectory;
  if (version == Version::Unreadable)
    script += "reply 6628\n";  // the status alone, no version
  else
    script += "version " + std::to_string(gate.needs - (version == Version::Below ? 1 : 0)) + "\n";
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(script));
  // Only the exact needed version is served; Below and Unreadable share the refused outcome.
  bool served = version == Version::Needed;
  EXPECT_EQ(served ? gate.accepted : gate.refused, gate.call(api));
  // A refused export must not send its own command; a served one sends it exactly once.
  EXPECT_EQ(served ? 1u : 0u, RequestsOf(gate.command).size());
  // In every case the call asks for the version exactly once.
  EXPECT_EQ(1u, RequestsOf(6628).size());
}

// Gives names such as "FindServerBelow"; kVersions is indexed by the enum value, so its order must
// stay Below, Needed, Unreadable.
std::string GateCaseName(const ::testing::TestParamInfo<std::tuple<size_t, Version>> &info) {
  static const char *const kVersions[] = {"Below", "Needed", "Unreadable"};
  return std::string(Gates()[std::get<0>(info.param)].name) +
         kVersions[int(std::get<1>(info.param))];
}

// Ten gates times three versions give 30 cases.
INSTANTIATE_TEST_SUITE_P(Gates, ZentrelVersionGate,
                         ::testing::Combine(::testing::Range(size_t(0), Gates().size()),
                                            ::testing::Values(Version::Below, Version::Needed,
                                                              Version::Unreadable)),
                         GateCaseName);

// Read once and kept, also across logons; a failed read is asked again.
TEST_F(ZentrelTest, ServerVersionIsAskedOnceAndAgainAfterAFailure) {
  // The first version request gets a status with no version, the second an answer carrying 7.
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "reply 6628\nreply 6628 i:7\n"));
  // The failed read returns 0 and leaves OrvixErrComms as the last error.
  EXPECT_EQ(0u, api.OrvixGetServerVer());
  EXPECT_EQ(OrvixErrComms, api.GetLastErrorCode());
  // The failure was not kept, so this asks again and gets 7; the next call then uses the kept
  // value without a request.
  EXPECT_EQ(7u, api.OrvixGetServerVer());
  EXPECT_EQ(7u, api.OrvixGetServerVer());
  // A new logon keeps the version, so two requests in all are expected.
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  EXPECT_EQ(7u, api.OrvixGetServerVer());
  EXPECT_EQ(2u, RequestsOf(6628).size());
}

// Bad arguments are refused before the version is asked for.
TEST_F(ZentrelTest, GatedExportsCheckTheirArgumentsFirst) {
  // Version 3 lies below every gate, whose lowest need is 4, so a refusal here for bad arguments
  // shows that the arguments are checked before the version.
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "version 3\n"));
  char buffer[1024];
  // The buffer exports below refuse a size of 1023; GetAppServerListXML is tested later with 255.
  int size = 1023;
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixKickUsers("bob"));  // no ":"
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixKickUsers(nullptr));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixClearOldConnections(nullptr));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixFindServer("Live", "Quorvane", "1", buffer, &size));
  EXPECT_EQ(OrvixErrInvalidParameter,
            api.OrvixFindServers("Live", "Quorvane", "1", 2, buffer, &size));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetGroupsXML(buffer, &size));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixSetGroupsXML(""));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixSetAppServerListXML("a", "b", ""));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixSetCurUserAppBranchXML("a", "", "c", 1, "d"));
  size = 255;
  EXPECT_EQ(OrvixErrInvalidParameter,
            api.OrvixGetAppServerListXML("Live", "Quorvane", buffer, &size));
  // None of the calls above asked for the version.
  EXPECT_TRUE(RequestsOf(6628).empty());
  // IsGuestUser takes no arguments, so it goes straight to the version check and is refused, which
  // sends the one version request.
  EXPECT_EQ(-1, api.OrvixIsGuestUser());
  EXPECT_EQ(OrvixErrNotImplemented, api.GetLastErrorCode());
  EXPECT_EQ(1u, RequestsOf(6628).size());
}

}  // namespace
