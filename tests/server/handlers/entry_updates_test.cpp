// Changing an entry's texts over the wire: comment and other data (8023,
// 8035), user data with validation (8022, 8036, 8047), grid data (8048)
// and the archive search fields (8058).
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/peers/loginserver/engine.h"
#include "tests/server/handlers/changing_fixture.h"
#include "tests/server/handlers/entry_layout.h"
#include "tests/support/authclient.h"
#include "tests/support/commit_refusal.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

class UpdateTest : public ChangingServer {
 protected:
  // A request whose items are the reference (in the header's length) and
  // what follows it.
  std::string Send(const std::string &user, uint32_t id, const std::string &reference,
                   const std::string &items) {
    return Ask(user, id, static_cast<uint32_t>(reference.size()), reference + items);
  }
  // Eight user texts, each with its NUL, then more.
  static std::string UserTexts(const std::string &first, const std::string &more = "") {
    std::string texts = first + std::string(1, '\0');
    for (int n = 2; n <= 8; n++) texts += "u" + std::to_string(n) + std::string(1, '\0');
    return texts + more;
  }
  // {4, code + 50}, u32 and the text with its NUL.
  static std::string Invalid(int code, const std::string &text) {
    return Ok() + H(4, code + 50) + U(static_cast<uint32_t>(text.size() + 1)) + text +
           std::string(1, '\0');
  }
};

TEST_P(UpdateTest, CommentAndOtherDataAreCutToTheirFieldsAndSigned) {
  StartServer();
  ASSERT_EQ(Add(Entry("TX-1")), "TX-1");
  struct Case {
    uint32_t id;
    const char *user;
    std::string text;  // sent without its NUL
    const char *column;
    std::string stored;
    const char *history;
  };
  const Case cases[] = {
      {8023, "bob", "a short comment", "comment", "a short comment", "1:8"},
      {8023, "carol", std::string(300, 'c'), "comment", std::string(255, 'c'), "1:8"},
      {8035, "alice", "other data", "other", "other data", "1:11"},
      {8035, "bob", std::string(3000, 'o'), "other", std::string(2047, 'o'), "1:11"},
  };
  Strings history = {"1:6"};
  for (const Case &c : cases) {
    EXPECT_EQ(Send(c.user, c.id, "TX-1", Counted(c.text)), Ok() + H(2, 0)) << c.column;
    EXPECT_EQ(TextOf("TX-1", c.column), c.stored) << c.column;
    EXPECT_EQ(TextOf("TX-1", "username"), c.user);
    history.push_back(c.history);
    EXPECT_EQ(History("TX-1"), history) << c.column;
  }
}

TEST_P(UpdateTest, RefusedTextChangesChangeNothing) {
  StartServer();
  ASSERT_EQ(Add(Entry("TX-2")), "TX-2");
  std::string before = Snapshot("TX-2");
  for (uint32_t id : {8023u, 8035u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Send("bob", id, std::string(33, 'R'), Counted("x")), Ok() + H(4, -9));
    EXPECT_EQ(Send("bob", id, "TX-2", U(2u << 20)), Ok() + H(4, -1)) << "over the limit";
    EXPECT_EQ(Send("bob", id, "TX-9", Counted("x")), Ok() + H(4, -3)) << "no such entry";
    EXPECT_EQ(Send("bob", id, std::string(31, 'T') + "X", Counted("x")), Ok() + H(4, -3));
  }
  RefuseOnEntries("UPDATE");
  EXPECT_EQ(Send("bob", 8023, "TX-2", Counted("x")), Ok() + H(4, -4));
  EXPECT_EQ(Send("bob", 8035, "TX-2", Counted("x")), Ok() + H(4, -4));
  EXPECT_EQ(Snapshot("TX-2"), before);
  EXPECT_EQ(History("TX-2"), Strings({"1:6"}));
  // Each refusal is logged under the request's own name.
  for (const char *line :
       {"IPSetAuthComment:Unable to allocate 2097153 bytes for comment",
        "IPSetAuthOther:Unable to allocate 2097153 bytes for user data other",
        "IPSetAuthComment:Cannot update user data of TX-9 as cannot find it in the database",
        "IPSetAuthOther:Cannot update user data other of TX-9 as cannot find it in the database",
        "IPSetAuthComment:Unable to write updated entry to database",
        "IPSetAuthOther:Unable to write updated entry to database"})
    EXPECT_NE(Output().find(line), std::string::npos) << line;
}

// Without a validation set up the texts are taken as they come; 8036 also
// takes the other data and clears the pending bit, 8022 leaves it.
TEST_P(UpdateTest, UserDataAreStoredAsSentWithoutAValidation) {
  StartServer();
  TestEntry e = Entry("UD-1");
  e.status = 0x30000;
  ASSERT_EQ(Add(e), "UD-1");
  EXPECT_EQ(Send("bob", 8022, "UD-1", Counted(UserTexts("first", "ignored other"))),
            Ok() + H(2, 0));
  EXPECT_EQ(TextOf("UD-1", "user1"), "first");
  EXPECT_EQ(TextOf("UD-1", "user8"), "u8");
  EXPECT_EQ(TextOf("UD-1", "other"), "");
  EXPECT_EQ(IntOf("UD-1", "status"), 0x30000);
  EXPECT_EQ(TextOf("UD-1", "username"), "bob");
  // The last text may end without a NUL, and the texts may end early.
  std::string shortTexts = std::string("one", 3) + std::string(1, '\0') + "two22222";
  EXPECT_EQ(Send("carol", 8036, "UD-1", Counted(shortTexts)), Ok() + H(2, 0));
  EXPECT_EQ(TextOf("UD-1", "user1"), "one");
  EXPECT_EQ(TextOf("UD-1", "user2"), "two22222");
  EXPECT_EQ(TextOf("UD-1", "user3"), "");
  EXPECT_EQ(IntOf("UD-1", "status"), 0x20000);
  EXPECT_EQ(History("UD-1"), Strings({"1:6", "1:7", "1:7"}));
  EXPECT_EQ(NewRuns(), Strings({"authmail alice@example.invalid"}));
}

TEST_P(UpdateTest, TheValidationDecidesWhatIsStored) {
  StartServer();
  PutHomeFile("validatedata.def");
  ASSERT_EQ(Add(Entry("UD-2")), "UD-2");
  NewRuns();
  SetEngineControl("[validatedata]\ntag=USER1:checked\\nOTHER:engine other\\nVALID:1\\n\n");
  EXPECT_EQ(Send("alice", 8036, "UD-2", Counted(UserTexts("sent", "sent other"))), Ok() + H(2, 0));
  EXPECT_EQ(TextOf("UD-2", "user1"), "checked");
  EXPECT_EQ(TextOf("UD-2", "user2"), "") << "only what the engine gave";
  EXPECT_EQ(TextOf("UD-2", "other"), "engine other");
  EXPECT_EQ(NewRuns(), Strings({"validatedata"}));
  EXPECT_NE(LastSpool("validatedata").find("sent other"), std::string::npos);

  std::string before = Snapshot("UD-2");
  SetEngineControl("[validatedata]\ntag=VALID:0:Bad cost centre\\n\n");
  EXPECT_EQ(Send("alice", 8022, "UD-2", Counted(UserTexts("x"))), Invalid(-9, "Bad cost centre"));
  EXPECT_EQ(Snapshot("UD-2"), before);
  EXPECT_EQ(History("UD-2"), Strings({"1:6", "1:7"}));
}

TEST_P(UpdateTest, RefusedUserDataChangeNothing) {
  StartServer();
  ASSERT_EQ(Add(Entry("UD-3")), "UD-3");
  std::string before = Snapshot("UD-3");
  for (uint32_t id : {8022u, 8036u, 8047u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Send("bob", id, "UD-3", Counted("1234567")), Ok() + H(4, -1)) << "7 bytes";
    EXPECT_EQ(Send("bob", id, "UD-3", U(2u << 20)), Ok() + H(4, -1)) << "over the limit";
    EXPECT_EQ(Send("bob", id, std::string(33, 'R'), Counted(UserTexts("x"))), Ok() + H(4, -9));
    std::string grid = id == 8047 ? Counted("g") : "";
    EXPECT_EQ(Send("bob", id, "UD-9", Counted(UserTexts("x")) + grid), Ok() + H(4, -3));
  }
  EXPECT_EQ(Send("bob", 8047, "UD-3", Counted(UserTexts("x")) + U(0xFFFFFFF0u)), Ok() + H(4, -1));
  EXPECT_EQ(Snapshot("UD-3"), before);
  EXPECT_EQ(History("UD-3"), Strings({"1:6"}));
}

// 8047 writes its grid with a history row of its own; nothing at all when
// the grid or the entry cannot be written.
TEST_P(UpdateTest, UserDataWithGridAreWrittenTogetherOrNotAtAll) {
  StartServer();
  TestEntry e = Entry("GD-1");
  e.status = 0x10000;
  ASSERT_EQ(Add(e), "GD-1");
  const std::string grid = "a;b\r\n1;2";
  EXPECT_EQ(Send("bob", 8047, "GD-1", Counted(UserTexts("with grid")) + Counted(grid)),
            Ok() + H(2, 0));
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/GD-1.grd"), grid);
  EXPECT_EQ(TextOf("GD-1", "user1"), "with grid");
  EXPECT_EQ(IntOf("GD-1", "status"), 0);
  EXPECT_EQ(IntOf("GD-1", "action"), 7);
  EXPECT_EQ(History("GD-1"), Strings({"1:6", "1:12", "1:7"}));

  std::string before = Snapshot("GD-1");
  EXPECT_EQ(Send("bob", 8047, "GD-1", Counted(UserTexts("empty grid")) + U(0)), Ok() + H(4, -5));
  RefuseOnEntries("UPDATE");
  EXPECT_EQ(Send("bob", 8047, "GD-1", Counted(UserTexts("refused")) + Counted("new grid")),
            Ok() + H(4, -4));
  EXPECT_EQ(Snapshot("GD-1"), before);
  EXPECT_EQ(History("GD-1"), Strings({"1:6", "1:12", "1:7"}));
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/GD-1.grd"), grid);
}

// 8047 writes its grid file before the commit; a commit that fails (a
// deferred constraint refuses the history rows, or a program reading the
// SQLite file holds it) puts the file back as it was, the old grid or none,
// and the entry and its history stay as they were. Once the commit can go
// through, the same request is served.
TEST_P(UpdateTest, AGridWrittenBeforeACommitThatFailsIsPutBack) {
  if (!db().isPostgres()) connectionExtra_ = ";Timeout=100";  // the operator's short lock wait
  StartServer();
  ASSERT_EQ(Add(Entry("GC-1")), "GC-1");
  ASSERT_EQ(Add(Entry("GC-2")), "GC-2");
  const std::string grid = "a;b\r\n1;2";
  ASSERT_EQ(Send("bob", 8047, "GC-1", Counted(UserTexts("first")) + Counted(grid)), Ok() + H(2, 0));
  ASSERT_TRUE(Sync());
  CommitRefusal refusal;
  ASSERT_TRUE(refusal.Hold(db()));
  struct Case {
    const char *reference;
    bool hadGrid;
  } cases[] = {{"GC-1", true}, {"GC-2", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reference);
    const std::string path = Home() + "griddata/" + c.reference + ".grd";
    const std::string before = Snapshot(c.reference);
    const Strings history = History(c.reference);
    EXPECT_EQ(Send("bob", 8047, c.reference, Counted(UserTexts("refused")) + Counted("new grid")),
              Ok() + H(4, -4));
    EXPECT_EQ(Snapshot(c.reference), before);
    EXPECT_EQ(History(c.reference), history);
    if (c.hadGrid)
      EXPECT_EQ(orvixtest::ReadWholeFile(path), grid);
    else
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "no grid file";
  }
  EXPECT_NE(Output().find("IPSetAuthData:Unable to write updated entry to database"),
            std::string::npos);
  EXPECT_NE(Output().find(refusal.Message()), std::string::npos) << Output();

  ASSERT_TRUE(refusal.Release());
  EXPECT_EQ(Send("bob", 8047, "GC-2", Counted(UserTexts("served")) + Counted("new grid")),
            Ok() + H(2, 0));
  EXPECT_EQ(TextOf("GC-2", "user1"), "served");
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/GC-2.grd"), "new grid");
}

TEST_P(UpdateTest, AGridThatCannotBeStoredWritesNothing) {
  StartServer();
  ASSERT_EQ(Add(Entry("GD-2")), "GD-2");
  ASSERT_EQ(mkdir((Home() + "griddata/GD-2.grd").c_str(), 0700), 0);
  std::string before = Snapshot("GD-2");
  EXPECT_EQ(Send("bob", 8047, "GD-2", Counted(UserTexts("x")) + Counted("grid")), Ok() + H(4, -5));
  EXPECT_EQ(Snapshot("GD-2"), before);
  EXPECT_EQ(History("GD-2"), Strings({"1:6"}));
}

TEST_P(UpdateTest, AValidationMayReplaceTheGrid) {
  StartServer();
  PutHomeFile("validatedata.def");
  ASSERT_EQ(Add(Entry("GD-3")), "GD-3");
  SetEngineControl("[validatedata]\ntag=VALID:1\\n\ngrid=engine grid\n");
  EXPECT_EQ(Send("bob", 8047, "GD-3", Counted(UserTexts("x")) + Counted("client grid")),
            Ok() + H(2, 0));
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/GD-3.grd"), "engine grid");
}

// 8048 unscrambles and drops the last byte, the text's NUL; the entry is
// not changed, and no history row is added.
TEST_P(UpdateTest, GridDataAloneLoseTheirLastByte) {
  StartServer();
  ASSERT_EQ(Add(Entry("GD-4")), "GD-4");
  std::string before = Snapshot("GD-4");
  std::string sent = std::string("x;y\r\n3;4") + std::string(1, '\0');
  std::string scrambled = sent;
  loginserver::StandinScramble(scrambled, 47);
  EXPECT_EQ(Send("carol", 8048, "GD-4", Counted(scrambled)), Ok() + H(2, 0));
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/GD-4.grd"), "x;y\r\n3;4");
  EXPECT_EQ(Snapshot("GD-4"), before);
  EXPECT_EQ(History("GD-4"), Strings({"1:6"}));
  EXPECT_EQ(Send("carol", 8048, std::string(33, 'G'), Counted(scrambled)), Ok() + H(4, -9));
  EXPECT_EQ(Send("carol", 8048, "GD-4", U(0xFFFFFFF0u)), Ok() + H(4, 0));
}

// Grid data are stored only for an entry that exists (also with the grid
// history on, where each store would leave one more copy); for no entry
// 8048 fails as when its buffer cannot be had.
TEST_P(UpdateTest, GridDataOfNoEntryAreNotStored) {
  StartServer("KeepGridHistory=1\n");
  std::string scrambled = std::string("grid") + std::string(1, '\0');
  loginserver::StandinScramble(scrambled, 47);
  for (const char *reference : {"NO-ENTRY", "no/entry"}) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(Send("alice", 8048, reference, Counted(scrambled)), Ok() + H(4, 0));
  }
  EXPECT_EQ(orvixtest::ReadTreeFiles(Home() + "griddata"), (std::map<std::string, std::string>{}));
  EXPECT_TRUE(server_.WaitForOutput(
      "IPSetAuthGridData:Cannot store grid data of NO-ENTRY as cannot find it in the database"));
}

// The reply of 8049 that carries the grid.
std::string GridReply(const std::string &grid) {
  std::string sent = grid + std::string(1, '\0');
  loginserver::StandinScramble(sent, 47);
  return orvixtest::HeaderBytes(2, static_cast<uint32_t>(sent.size())) + sent;
}

// References that older versions gave one grid file ("G/1", "G 1" and
// "G_1" were all "G_1.grd") each have their own: storing, reading and
// deleting one never touches another's grid.
TEST_P(UpdateTest, EveryEntryHasAGridOfItsOwn) {
  StartServer("AllowDelete=1\n");
  const std::vector<std::string> references = {"G/1", "G 1", "G_1"};
  for (const std::string &reference : references) {
    ASSERT_EQ(Add(Entry(reference)), reference);
    std::string sent = "grid of " + reference + std::string(1, '\0');
    loginserver::StandinScramble(sent, 47);
    EXPECT_EQ(Send("carol", 8048, reference, Counted(sent)), Ok() + H(2, 0)) << reference;
  }
  for (const std::string &reference : references)
    EXPECT_EQ(Send("carol", 8049, reference, ""), Ok() + GridReply("grid of " + reference));
  EXPECT_EQ(Send("admin", 8014, "G/1", ""), Ok() + H(2, 0));
  EXPECT_EQ(Send("carol", 8049, "G/1", ""), Ok() + H(2, 0));
  for (const char *reference : {"G 1", "G_1"})
    EXPECT_EQ(Send("carol", 8049, reference, ""),
              Ok() + GridReply("grid of " + std::string(reference)));
}

// A grid file that an older version wrote under the old name of its
// reference is found after the start-up gave it its present name; one that
// two entries had is neither's.
TEST_P(UpdateTest, OldGridFilesAreFoundAfterAStart) {
  StartServer();
  for (const char *reference : {"L/1", "M/1", "M 1"}) ASSERT_EQ(Add(Entry(reference)), reference);
  ASSERT_EQ(server_.Stop(), 0);
  started_ = false;
  ids_.clear();
  orvixtest::WriteWholeFile(Home() + "griddata/L_1.grd", "old grid");
  orvixtest::WriteWholeFile(Home() + "griddata/M_1.grd", "mixed grid");
  StartServer();
  EXPECT_EQ(Send("carol", 8049, "L/1", ""), Ok() + GridReply("old grid"));
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/L%2F1.grd"), "old grid");
  for (const char *reference : {"M/1", "M 1"})
    EXPECT_EQ(Send("carol", 8049, reference, ""), Ok() + H(2, 0)) << reference;
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/M_1.grd"), "mixed grid");
}

TEST_P(UpdateTest, SearchFieldsForAdministratorsOnly) {
  StartServer();
  TestEntry e = Entry("SF-1");
  e.archField = "kept";
  ASSERT_EQ(Add(e), "SF-1");
  auto values = [](const std::string &a, const std::string &b, const std::string &c) {
    return Counted(a) + Counted(b) + Counted(c);
  };
  const std::string adminOnly =
      "IPUpdateSearchData:This function can only be used by administrator class users";
  auto failed = [](const std::string &text) {
    return Ok() + H(4, static_cast<int32_t>(text.size() + 1)) + text + std::string(1, '\0');
  };
  std::string before = Snapshot("SF-1");
  for (const char *user : {"alice", "bob", "carol"})
    EXPECT_EQ(Send(user, 8058, "SF-1", values("T", "F", "V")), failed(adminOnly)) << user;
  // Refused before the reference is looked at.
  EXPECT_EQ(Send("alice", 8058, std::string(40, 'R'), ""), failed(adminOnly));
  EXPECT_EQ(Send("admin", 8058, std::string(33, 'R'), ""),
            failed("IPUpdateSearchData:Reference passed from client longer than maximum allowed"));
  EXPECT_EQ(Send("admin", 8058, "SF-1", Counted("T") + U(33)),
            failed("IPUpdateSearchData:ArchField value is too long"));
  EXPECT_EQ(Send("admin", 8058, "SF-9", values("T", "", "")),
            failed("UpdateSearch:Cannot update user data of SF-9 as cannot find it in the "
                   "database\n"));
  EXPECT_EQ(Snapshot("SF-1"), before);

  // 32 bytes fill the field without a NUL: 31 are kept. An empty value
  // leaves its field.
  EXPECT_EQ(Send("admin", 8058, "SF-1", values("Table", "", std::string(32, 'V'))), Ok() + H(2, 0));
  EXPECT_EQ(TextOf("SF-1", "archTable"), "Table");
  EXPECT_EQ(TextOf("SF-1", "archField"), "kept");
  EXPECT_EQ(TextOf("SF-1", "archValue"), std::string(31, 'V'));
  EXPECT_EQ(TextOf("SF-1", "username"), "alice");  // its adder: 8058 signs nothing
  EXPECT_EQ(IntOf("SF-1", "action"), 6);
  EXPECT_EQ(History("SF-1"), Strings({"1:6"}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, UpdateTest, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
