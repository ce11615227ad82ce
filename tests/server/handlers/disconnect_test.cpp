// A client that goes away in the middle of any entry-changing request
// leaves nothing half-written, and the next client is served.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/server/handlers/changing_fixture.h"
#include "tests/server/handlers/entry_layout.h"
#include "tests/support/authclient.h"
#include "tests/support/entry_image.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

namespace {

// A single NUL byte; a plain "\0" literal would give an empty std::string.
const std::string kNul(1, '\0');

class DisconnectTest : public ChangingServer {};

// The eight NUL-ended user texts, text1 to text8, as the user-data requests carry them.
std::string UserTexts() {
  std::string texts;
  for (int n = 1; n <= 8; n++) texts += "text" + std::to_string(n) + kNul;
  return texts;
}

TEST_P(DisconnectTest, ACutRequestChangesNothing) {
  StartServer("AllowDelete=1\n");
  PutHomeFile("validatedata.def");
  PutHomeFile("combolookup.def");
  PutHomeFile("authdelete.def");
  // CUT-1 is the entry that every request naming an existing entry refers to.
  ASSERT_EQ(Add(Entry("CUT-1")), "CUT-1");
  const std::string ref = "CUT-1";
  const uint32_t refLength = static_cast<uint32_t>(ref.size());
  const std::string userData = Counted(UserTexts());
  struct Request {
    uint32_t id;
    const char *user;
    uint32_t length;
    std::string items;
  };
  // Each entry-changing request in full; only a prefix of it is ever sent. The negated length
  // -4700 marks an add followed by a counted GUID.
  const Request requests[] = {
      {8000, "alice", 4700, orvixtest::EntryImage(Entry("CUT-2"))},
      {8000, "alice", static_cast<uint32_t>(-4700),
       orvixtest::EntryImage(Entry("CUT-3")) + Counted("guid")},
      {8063, "alice", 4700, orvixtest::EntryImage(Entry("CUT-4")) + Counted("grid")},
      {8002, "alice", refLength, ref + U(1) + U(1)},
      {8015, "admin", refLength, ref + U(1) + U(0) + Counted("alice@example.invalid")},
      {8004, "bob", refLength, ref},
      {8011, "admin", refLength, ref + Counted("Default") + U(1)},
      {8014, "admin", refLength, ref},
      {8009, "bob", refLength, ref + Counted("f") + Counted("t") + Counted("s") + Counted("b")},
      {8022, "bob", refLength, ref + userData},
      {8023, "bob", refLength, ref + Counted("comment")},
      {8035, "bob", refLength, ref + Counted("other")},
      {8036, "bob", refLength, ref + userData},
      {8047, "bob", refLength, ref + userData + Counted("grid")},
      {8048, "bob", refLength, ref + Counted("grid" + kNul)},
      {8052, "bob", refLength, ref + userData + Counted("grid")},
      {8055, "bob", refLength, ref + userData + Counted("grid")},
      {8058, "admin", refLength, ref + Counted("T") + Counted("F") + Counted("V")},
  };
  // Drops the forms-engine runs of the add above, so that later NewRuns calls show only what the
  // cut requests caused.
  NewRuns();
  // The baseline every cut is compared with: the row's fields and the row counts of both tables.
  const std::string before = Snapshot(ref);
  const long long rows = db().Int("SELECT COUNT(*) FROM QUORV");
  const long long historyRows = db().Int("SELECT COUNT(*) FROM AUTHHIST");
  for (const Request &r : requests) {
    // The logon id (4 bytes), then the 8-byte header of request id and length, then the items, so
    // the items start at byte 12.
    std::string whole = U(Id(r.user)) + orvixtest::HeaderBytes(r.id, r.length) + r.items;
    // Cuts inside the logon id (2), inside the header (8), right after it (12), one byte into the
    // items (13), halfway through them and one byte short of the end.
    for (size_t cut : {size_t(2), size_t(8), size_t(12), size_t(12 + 1),
                       size_t(12 + r.items.size() / 2), whole.size() - 1}) {
      SCOPED_TRACE(std::to_string(r.id) + " cut after " + std::to_string(cut) + " of " +
                   std::to_string(whole.size()));
      // A fresh connection for each cut, closed with the request unfinished.
      orvixtest::AuthClient client;
      ASSERT_TRUE(client.Connect(server_.Port()));
      ASSERT_TRUE(client.SendBytes(whole.data(), cut));
      client.Close();
      // A Sync that answers shows the server survived the cut and serves the next client.
      ASSERT_TRUE(Sync()) << "the next client is served";
      EXPECT_EQ(Snapshot(ref), before);
      EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), rows);
      EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), historyRows);
      EXPECT_EQ(NewRuns(), std::vector<std::string>());
      // Neither grid file may appear: the cut grid-carrying requests would otherwise write one for
      // CUT-1 or CUT-4.
      EXPECT_EQ(access((Home() + "griddata/CUT-1.grd").c_str(), F_OK), -1);
      EXPECT_EQ(access((Home() + "griddata/CUT-4.grd").c_str(), F_OK), -1);
    }
  }
}

// Each test runs once for every database dialect available.
INSTANTIATE_TEST_SUITE_P(Dialects, DisconnectTest, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
