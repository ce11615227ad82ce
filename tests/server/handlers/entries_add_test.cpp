// Adding entries over the wire (8000, 8063): the reply bytes, what the
// database holds afterwards and what the forms engine was asked.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/peers/loginserver/engine.h"
#include "tests/server/handlers/changing_fixture.h"
#include "tests/server/handlers/entry_layout.h"
#include "tests/support/authclient.h"
#include "tests/support/entry_image.h"
#include "tests/support/hang_guard.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

namespace {

using Strings = std::vector<std::string>;

class AddEntryTest : public ChangingServer {};

// The reply of a good add: the logon check, {2, n}, the reference and NUL.
std::string AddedReply(const std::string &reference) {
  return ChangingServer::Ok() + ChangingServer::H(2, static_cast<int32_t>(reference.size() + 1)) +
         reference + std::string(1, '\0');
}

TEST_P(AddEntryTest, StoresTheEntryAtItsFirstStateAndMailsItsRecipient) {
  StartServer();
  TestEntry e = Entry("INV-1");
  e.stateNumber = 1;
  e.status = 0x1ABCD;  // the low half is the server's
  e.action = 3;        // the server's too
  e.numRemindersSent = 4;
  e.username = "admin";  // signed by the caller, not by the name sent
  e.comment = "first";
  e.user[7] = "last user text";
  EXPECT_EQ(Ask("alice", 8000, 4700, orvixtest::EntryImage(e)), AddedReply("INV-1"));
  EXPECT_EQ(IntOf("INV-1", "stateNumber"), 1);
  EXPECT_EQ(IntOf("INV-1", "status"), 0x10000);
  EXPECT_EQ(IntOf("INV-1", "action"), 6);
  EXPECT_EQ(IntOf("INV-1", "numRemindersSent"), 4);
  EXPECT_EQ(TextOf("INV-1", "username"), "alice");
  EXPECT_EQ(TextOf("INV-1", "comment"), "first");
  EXPECT_EQ(TextOf("INV-1", "user8"), "last user text");
  EXPECT_EQ(TextOf("INV-1", "assignedTo"), "alice");
  EXPECT_EQ(History("INV-1"), Strings({"1:6"}));
  EXPECT_EQ(NewRuns(), Strings({"authmail alice@example.invalid"}));

  // The same reference again is made unique, and the client is told.
  EXPECT_EQ(Ask("bob", 8000, 4700, orvixtest::EntryImage(e)), AddedReply("INV-11"));
  EXPECT_EQ(IntOf("INV-11", "stateNumber"), 1);
  EXPECT_NE(Output().find("IPAddEntry:INV-1 is already in database, adding as >>INV-11"),
            std::string::npos);
}

// Who added an entry is the caller: a name in the image counts only from
// an administrator, who may add on behalf of another user. The first
// history row says the same.
TEST_P(AddEntryTest, TheAdderSignsTheEntryUnlessAnAdministratorNamesAnother) {
  StartServer();
  struct Case {
    const char *caller;
    uint32_t id;  // 8000, or 8063 with a grid
    const char *sent;
    const char *stored;
  } cases[] = {
      {"carol", 8000, "admin", "carol"},  // level 0
      {"alice", 8000, "bob", "alice"},    // level 2, still not an administrator
      {"bob", 8000, "", "bob"},          {"carol", 8063, "admin", "carol"},
      {"admin", 8000, "bob", "bob"},     {"admin", 8063, "carol", "carol"},
      {"admin", 8000, "", "admin"},  // nobody named: the administrator's own
  };
  int n = 0;
  for (const Case &c : cases) {
    TestEntry e = Entry("WHO-" + std::to_string(++n));
    e.username = c.sent;
    std::string items = orvixtest::EntryImage(e);
    if (c.id == 8063) items += U(2) + "xy";
    std::string what = std::string(c.caller) + " sends '" + c.sent + "' in " + std::to_string(c.id);
    EXPECT_EQ(Ask(c.caller, c.id, 4700, items), AddedReply(e.reference)) << what;
    EXPECT_EQ(TextOf(e.reference, "username"), c.stored) << what;
    EXPECT_EQ(db().Text("SELECT username FROM AUTHHIST WHERE reference = '" + e.reference + "'"),
              c.stored)
        << what;
  }
}

// What the header length, the GUID size and the route decide.
TEST_P(AddEntryTest, RefusalsAndAcceptancesOfTheRequestItself) {
  StartServer();
  const uint32_t withGuid = static_cast<uint32_t>(-4700);
  struct Case {
    const char *what;
    uint32_t length;
    TestEntry entry;
    std::string after;  // the items after the image
    bool added;
  };
  TestEntry completedUnknown = Entry("C-1", "NoSuchRoute");
  completedUnknown.stateNumber = 1024;
  TestEntry refusedUnknown = Entry("C-2", "NoSuchRoute");
  TestEntry noSuchState = Entry("C-3");
  noSuchState.stateNumber = 3;
  TestEntry completedKnown = Entry("C-4");
  completedKnown.stateNumber = 2048;
  const std::string guid40(40, 'G');
  const Case cases[] = {
      {"record size 4699", 4699, Entry("C-5"), "", false},
      {"GUID of 0 bytes", withGuid, Entry("C-6"), U(0), false},
      {"GUID of 41 bytes", withGuid, Entry("C-7"), U(41) + std::string(41, 'G'), false},
      {"unknown route, no default_route", 4700, refusedUnknown, "", false},
      {"1024 on a route that does not exist", 4700, completedUnknown, "", false},
      {"state the route does not have", 4700, noSuchState, "", false},
      {"GUID of 1 byte", withGuid, Entry("C-8"), U(1) + "g", true},
      {"GUID of 40 bytes without NUL", withGuid, Entry("C-9"), U(40) + guid40, true},
      {"2048 on a route that exists", 4700, completedKnown, "", true},
  };
  for (const Case &c : cases) {
    std::string reply = Ask("alice", 8000, c.length, orvixtest::EntryImage(c.entry) + c.after);
    if (c.added) {
      EXPECT_EQ(reply, AddedReply(c.entry.reference)) << c.what;
      EXPECT_EQ(IntOf(c.entry.reference, "stateNumber"), 1) << c.what;
    } else {
      EXPECT_EQ(reply, Ok() + H(4, 0)) << c.what;
      EXPECT_EQ(
          db().Int("SELECT COUNT(*) FROM QUORV WHERE reference = '" + c.entry.reference + "'"), 0)
          << c.what;
    }
  }
  EXPECT_EQ(Count("AUTHHIST", "C-1") + Count("AUTHHIST", "C-2"), 0);
  EXPECT_NE(Output().find("IPAddEntry:DocGUID is unpexected size at 41 bytes"), std::string::npos);
  EXPECT_NE(Output().find("Structure sizes do not match in AddEntry server=4700, client=4699"),
            std::string::npos);
}

TEST_P(AddEntryTest, AnUnknownRouteTakesTheDefaultRoute) {
  StartServer("default_route=Default\n");
  TestEntry e = Entry("D-1", "Elsewhere");
  e.routeVersion = 7;
  EXPECT_EQ(Ask("bob", 8000, 4700, orvixtest::EntryImage(e)), AddedReply("D-1"));
  EXPECT_EQ(TextOf("D-1", "routeName"), "Default");
  EXPECT_EQ(IntOf("D-1", "routeVersion"), 1);
  EXPECT_EQ(NewRuns(), Strings({"authmail admin@example.invalid"}));
}

// A client may leave out the NUL of any text field: each is cut to its
// width less one.
TEST_P(AddEntryTest, TextsWithoutTheirNulAreCutToTheirFields) {
  StartServer();
  std::string image = orvixtest::EntryImage(Entry(""));
  struct Field {
    const char *column;
    size_t offset, width;
  };
  const Field fields[] = {{"reference", 40, 32},  {"archTable", 84, 32}, {"archField", 116, 32},
                          {"archValue", 148, 32}, {"docRef", 180, 128},  {"other", 308, 2048},
                          {"comment", 2360, 256}, {"user1", 2616, 256},  {"user8", 4408, 256},
                          {"username", 4664, 32}};
  for (const Field &f : fields) image.replace(f.offset, f.width, std::string(f.width, 'x'));
  const std::string reference(31, 'x');
  // An administrator, whose name in the image is kept.
  EXPECT_EQ(Ask("admin", 8000, 4700, image), AddedReply(reference));
  for (const Field &f : fields)
    EXPECT_EQ(TextOf(reference, f.column), std::string(f.width - 1, 'x')) << f.column;
}

TEST_P(AddEntryTest, AnAutoAcceptFirstStateIsAnsweredForTheAdder) {
  StartServer();
  EXPECT_EQ(Ask("bob", 8000, 4700, orvixtest::EntryImage(Entry("AUTO-1", "Auto"))),
            AddedReply("AUTO-1"));
  EXPECT_EQ(IntOf("AUTO-1", "stateNumber"), 2);
  EXPECT_EQ(TextOf("AUTO-1", "username"), "bob");
  EXPECT_EQ(History("AUTO-1"), Strings({"1:6", "1:1", "2:1"}));
  EXPECT_EQ(NewRuns(), Strings({"authmail carol@example.invalid"}));
}

TEST_P(AddEntryTest, WithGridStoresEveryByteUnscrambled) {
  StartServer();
  const std::string grid = std::string("a;b;c\r\n1;2;3", 12) + std::string(1, '\0');
  std::string scrambled = grid;
  loginserver::StandinScramble(scrambled, 47);
  ASSERT_NE(scrambled, grid);
  EXPECT_EQ(Ask("alice", 8063, 4700,
                orvixtest::EntryImage(Entry("GRID-1")) + U(static_cast<uint32_t>(grid.size())) +
                    scrambled),
            AddedReply("GRID-1"));
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/GRID-1.grd"), grid);
  EXPECT_EQ(History("GRID-1"), Strings({"1:6"}));

  // No grid, and a grid that cannot be stored, add nothing.
  EXPECT_EQ(Ask("alice", 8063, 4700, orvixtest::EntryImage(Entry("GRID-2")) + U(0)),
            Ok() + H(4, 0));
  // A folder where the grid file would go.
  ASSERT_EQ(mkdir((Home() + "griddata/GRID-3.grd").c_str(), 0700), 0);
  EXPECT_EQ(Ask("alice", 8063, 4700, orvixtest::EntryImage(Entry("GRID-3")) + U(2) + "xy"),
            Ok() + H(4, 0));
  for (const char *reference : {"GRID-2", "GRID-3"}) {
    EXPECT_EQ(Count("QUORV", reference), 0) << reference;
    EXPECT_EQ(Count("AUTHHIST", reference), 0) << reference;
  }
  EXPECT_EQ(NewRuns(), Strings({"authmail alice@example.invalid"}));
  EXPECT_NE(Output().find("Invalid grid size (0) passed to IPAddEntryWithGrid from client"),
            std::string::npos);
}

// The mail after an add runs after the reply; the next client waits.
TEST_P(AddEntryTest, TheReplyComesBeforeTheMailAndTheNextClientAfterIt) {
  StartServer();
  // Longer than a reply takes on a loaded machine; a reply or a request
  // that waited for the mail comes after it.
  constexpr int kMailMs = orvixtest::kLoadMarginMs;
  SetEngineControl("[authmail]\nsleep=" + std::to_string(kMailMs) + "\n");
  using Clock = std::chrono::steady_clock;
  uint32_t alice = Id("alice");
  ASSERT_NE(Id("bob"), 0u);
  orvixtest::AuthClient first;
  ASSERT_TRUE(first.Connect(server_.Port()));
  auto sent = Clock::now();
  ASSERT_TRUE(first.SendRequest(alice, 8000, 4700) &&
              first.SendText(orvixtest::EntryImage(Entry("SLOW-1"))));
  orvixtest::ReplyHeader h{0, 0};
  ASSERT_TRUE(first.ReadHeader(&h) && first.ReadHeader(&h));
  auto replied = Clock::now();
  EXPECT_EQ(h.code, 2u);
  EXPECT_LT(replied - sent, std::chrono::milliseconds(kMailMs)) << "the reply waited for the mail";

  std::string next = Ask("bob", 8002, 4, std::string("NONE") + U(1) + U(0));
  auto served = Clock::now();
  EXPECT_EQ(next, Ok() + H(4, -2) + H(2, 0));
  EXPECT_GE(served - sent, std::chrono::milliseconds(kMailMs)) << "served during the mail";
  EXPECT_EQ(NewRuns(), Strings({"authmail alice@example.invalid"}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, AddEntryTest, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
