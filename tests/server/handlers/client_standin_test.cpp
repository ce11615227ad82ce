// The client stand-in (orvix-client) against the real server: what a user
// who tries the server by hand sees, and its exit statuses.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/handlers/entry_reading_fixture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

// Drives the entry-reading server through the client program as a child process, checking the text
// a user sees and the exit status rather than raw reply bytes.
class ClientStandin : public EntryReadingServer {
 protected:
  // Runs orvix-client against the server: its exit status, output in out_
  // and err_.
  int Client(std::vector<std::string> args) {
    // Each run names the server's current port ahead of the test's own arguments, so a test passes
    // only the logon, the command and its arguments.
    args.insert(args.begin(), {ORVIX_CLIENT_BIN, "-p", std::to_string(server_.Port())});
    // Cleared so that each check sees only this run's output.
    out_.clear();
    err_.clear();
    return orvixtest::RunProgram(args, &out_, &err_);
  }
  std::string out_, err_;
};

TEST_P(ClientStandin, ListsShowsAndHistories) {
  StartServer();
  // Bob's entries under every output form of the list; a queried entry shows its state as "1
  // (query)", and the count line closes the output.
  const std::string bobsList =
      "Reference        Route            State              Entered             User         "
      "Last action\n"
      "PO-100           Purchase         1                  14/11/2023 22:15:00 alice        New "
      "entry\n"
      "PO-500           Purchase         1 (query)          14/11/2023 22:21:40 alice        "
      "Queried\n"
      "PO-600           Purchase         4                  14/11/2023 22:23:20 alice        New "
      "entry\n"
      "3 entries\n";
  // The plain, packed and no-other forms must give exactly the same text; the empty form adds no
  // option because *form is false only for "".
  for (const char *form : {"", "--packed", "--no-other"}) {
    std::vector<std::string> args = {"-u", "bob", "-w", "bob123", "list"};
    if (*form) args.push_back(form);
    ASSERT_EQ(Client(args), 0) << err_;
    EXPECT_EQ(out_, bobsList) << form;
  }

  // History times are seconds after the epoch, shown as day, month, year and time: 1000 seconds is
  // 00:16:40, 2000 is 00:33:20 and 3000 is 00:50:00.
  ASSERT_EQ(Client({"-u", "admin", "-w", "admin123", "history", "PO-100"}), 0) << err_;
  EXPECT_EQ(out_,
            "Entered             State              User         Action                 Comment\n"
            "01/01/1970 00:16:40 1                  alice        Accepted               at 1000\n"
            "01/01/1970 00:33:20 1                  alice        Rejected               at 2000\n"
            "01/01/1970 00:50:00 1                  alice        Queried                at 3000\n"
            "3 rows\n");

  // Asked for as "po-100" and shown as PO-100, so the reference is found regardless of case; the
  // status is printed as eight hex digits.
  ASSERT_EQ(Client({"-u", "admin", "-w", "admin123", "show", "po-100"}), 0) << err_;
  EXPECT_EQ(out_,
            "Reference:       PO-100\n"
            "Route:           Purchase (version 1)\n"
            "State:           1\n"
            "Entered:         14/11/2023 22:15:00\n"
            "Status:          0x00010000\n"
            "Reminders sent:  2\n"
            "Archive:         DOCS / ID / 100\n"
            "Document:        Invoice 100 from Acme\n"
            "Other:           other data of PO-100\n"
            "Change needed:   1\n"
            "Comment:         first\n"
            "User 1:          4711\n"
            "User 2:          \n"
            "User 3:          Acme Ltd\n"
            "User 4:          \n"
            "User 5:          \n"
            "User 6:          \n"
            "User 7:          \n"
            "User 8:          last\n"
            "Last user:       alice\n"
            "Last action:     New entry\n");

  // Carol, at level 0, may read the other data and the field names but not the history, which is
  // refused further down.
  ASSERT_EQ(Client({"-u", "carol", "-w", "carol123", "other", "PO-100"}), 0) << err_;
  EXPECT_EQ(out_, "other data of PO-100\n");
  // Fields without a name of their own show as "User n".
  ASSERT_EQ(Client({"-u", "carol", "-w", "carol123", "names"}), 0) << err_;
  EXPECT_EQ(out_,
            "1: Cost centre\n2: User 2\n3: Supplier\n4: User 4\n5: User 5\n6: User 6\n7: User "
            "7\n8: User 8\n");
  // The start as date text (00:40:00, 2400 seconds) and the end as plain seconds select only the
  // row at 3000; 1000 and 2000 fall before the start, and one row is counted in the singular.
  ASSERT_EQ(Client({"-u", "admin", "-w", "admin123", "range", "01/01/1970 00:40:00", "3000"}), 0)
      << err_;
  EXPECT_EQ(out_,
            "Reference        Entered             State              User         Action          "
            "       Comment\n"
            "PO-100           01/01/1970 00:50:00 1                  alice        Queried         "
            "       at 3000\n"
            "1 row\n");
}

TEST_P(ClientStandin, SessionsRefusalsAndExitStatuses) {
  StartServer();
  ASSERT_EQ(Client({"-u", "carol", "-w", "carol123", "logon"}), 0) << err_;
  // The logon prints "logon id " (9 characters), the id and a newline, so substr(9, size - 10)
  // keeps just the id.
  ASSERT_EQ(out_.compare(0, 9, "logon id "), 0) << out_;
  std::string id = out_.substr(9, out_.size() - 10);
  // The id alone, with no user or password, reuses the session opened above.
  ASSERT_EQ(Client({"-i", id, "list"}), 0) << err_;
  EXPECT_NE(out_.find("\n3 entries\n"), std::string::npos) << out_;
  ASSERT_EQ(Client({"-i", id, "logoff"}), 0) << err_;
  EXPECT_EQ(out_, "logged off\n");
  // After logoff the id names no session, and the client exits with 1.
  EXPECT_EQ(Client({"-i", id, "list"}), 1);
  EXPECT_EQ(err_, "orvix-client: list: the server knows no session of this logon id\n");

  // The server's refusal code pair is passed on in the error text.
  EXPECT_EQ(Client({"-u", "carol", "-w", "carol123", "history", "PO-100"}), 1);
  EXPECT_EQ(err_, "orvix-client: history: not permitted {6000, -2}\n");
  EXPECT_EQ(Client({"-u", "carol", "-w", "carol123", "create-tables"}), 1);
  EXPECT_EQ(Client({"-u", "carol", "-w", "wrong", "list"}), 1);
  EXPECT_EQ(err_, "orvix-client: logon refused (code 1)\n");
  // Status 2 covers what the client refuses by itself: no password, an unknown command, a missing
  // reference and times it cannot read.
  EXPECT_EQ(Client({"-u", "carol", "list"}), 2) << "a user without a password";
  EXPECT_EQ(Client({"-u", "carol", "-w", "carol123", "fly"}), 2);
  EXPECT_EQ(Client({"-u", "carol", "-w", "carol123", "history"}), 2);
  EXPECT_EQ(Client({"-u", "admin", "-w", "admin123", "range", "yesterday", "today"}), 2);

  // The port is kept before the stop so the last run aims where nothing listens any more; Client()
  // is not used because it asks the stopped server for its port.
  int port = server_.Port();
  EXPECT_EQ(server_.Stop(), 0);
  std::vector<std::string> args = {ORVIX_CLIENT_BIN, "-p", std::to_string(port), "-u",
                                   "carol",          "-w", "carol123",           "list"};
  // Status 3 when no server answers.
  EXPECT_EQ(orvixtest::RunProgram(args, &out_, &err_), 3) << "no server";
}

// Each test runs once for every database dialect available, named by DialectName.
INSTANTIATE_TEST_SUITE_P(Dialects, ClientStandin, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
