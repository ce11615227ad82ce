// The README's walk through the main job: the demo rules that
// scripts/demo-rules.py writes, the forms-engine stand-in keeping the mail,
// and the client stand-in adding an entry that two people accept, then
// listing it with its history. The outputs are the README's, times aside.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/peers/formsengine/records.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"

namespace {

// Every "dd/mm/yyyy hh:mm:ss" in the text as "<time>".
std::string MaskTimes(const std::string &text) {
  const std::string shape = "99/99/9999 99:99:99";
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    bool time = at + shape.size() <= text.size();
    for (size_t k = 0; time && k < shape.size(); k++) {
      char c = text[at + k];
      time = shape[k] == '9' ? c >= '0' && c <= '9' : c == shape[k];
    }
    if (time) {
      out += "<time>";
      at += shape.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

class MainWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    loginPort_ = login_.Start();
    ASSERT_NE(loginPort_, 0);
    std::string err;
    ASSERT_EQ(
        orvixtest::RunProgram({PYTHON3_BIN, DEMO_RULES_SCRIPT, server_.Home() + "authrules.dat"},
                              nullptr, &err),
        0)
        << err;
    server_.SetIni(orvixtest::LoginServerIni(
        loginPort_, "Driver=SQLite3;Database=" + server_.Home() + "quorv.sqlite"));
    server_.SetEnv("FORMSENGINE_RECORD_DIR", MailOut());
    server_.SetExtraArgs({FORMSENGINE_STANDIN_BIN});
    ASSERT_TRUE(server_.Start(ORVIX_SERVER_BIN)) << server_.Stdout() << server_.Stderr();
  }
  void TearDown() override {
    EXPECT_EQ(server_.Stop(), 0) << server_.Stderr().substr(0, 4000);
    login_.Stop();
  }
  std::string MailOut() const { return server_.Home() + "mail-out"; }

  // orvix-client as the README runs it; its output with every time shown
  // as "<time>", and its exit status.
  std::string Client(const std::string &user, std::vector<std::string> args, int *status) {
    args.insert(args.begin(), {ORVIX_CLIENT_BIN, "-p", std::to_string(server_.Port()), "-u", user,
                               "-w", user + "123"});
    std::string out, err;
    *status = orvixtest::RunProgram(args, &out, &err);
    return MaskTimes(out + err);
  }

  orvixtest::LoginStandin login_;
  uint16_t loginPort_ = 0;
  orvixtest::ServerProcess server_;
};

TEST_F(MainWalk, AnEntryIsAddedAcceptedTwiceAndListedWithItsHistory) {
  int status = -1;
  EXPECT_EQ(Client("carol", {"add", "INV-1", "Approval", "Invoice 4711 from Acme"}, &status),
            "added INV-1\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Client("alice", {"answer", "INV-1", "accept"}, &status), "INV-1 accepted\n");
  EXPECT_EQ(Client("carol", {"answer", "INV-1", "accept"}, &status),
            "orvix-client: answer: failed {4, -7}\n")
      << "carol is not the recipient";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Client("bob", {"answer", "INV-1", "accept"}, &status), "INV-1 accepted\n");
  EXPECT_EQ(Client("admin", {"list"}, &status),
            "Reference        Route            State              Entered             User       "
            "  Last action\n"
            "INV-1            Approval         1024 (authorised)  <time> bob          Accepted\n"
            "1 entry\n");
  EXPECT_EQ(Client("admin", {"history", "INV-1"}, &status),
            "Entered             State              User         Action                 Comment\n"
            "<time> 1                  carol        New entry              \n"
            "<time> 1                  alice        Accepted               \n"
            "<time> 2                  alice        Accepted               \n"
            "<time> 2                  bob          Accepted               \n"
            "<time> 1024 (authorised)  bob          Accepted               \n"
            "5 rows\n");

  // The first recipient was mailed at the add, the second at the move.
  std::vector<formsengine::RecordedRun> runs = formsengine::ReadRecordedRuns(MailOut());
  ASSERT_EQ(runs.size(), 2u);
  const char *const recipients[] = {"alice@example.invalid", "bob@example.invalid"};
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(runs[i].job, "authmail");
    EXPECT_NE(runs[i].spool.find("\nReference:INV-1\n"), std::string::npos);
    EXPECT_NE(runs[i].spool.find(std::string("\nRecipient Email:") + recipients[i] + "\n"),
              std::string::npos)
        << runs[i].spool;
  }
}

}  // namespace
