// The entry spool, byte for byte from the layout, as the auth mail writes
// it, and when the auth mail sends nothing.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/mail_jobs.h"
#include "server/model/authentry.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/server/forms/forms_fixture.h"

namespace {

class AuthMailTest : public EntryJobsTest {
 protected:
  // The spool the engine was given for the one auth mail that ran.
  std::string MailedSpool() {
    auto runs = Runs();
    EXPECT_EQ(runs.size(), 1u);
    if (runs.size() != 1) return "<" + std::to_string(runs.size()) + " runs>";
    EXPECT_EQ(runs[0].argv, JobArgv("authmail"));
    return runs[0].spool;
  }
};

// The lines every entry spool of an empty entry at a state ends with.
std::string EmptyTail() {
  return "ChangeNeeded:0\nComment:\nUSER1:\nUSER2:\nUSER3:\nUSER4:\nUSER5:\nUSER6:\nUSER7:\nUSER8:"
         "\n\f\n";
}

// What WriteEntrySpool writes of the entry into a file of its own (with
// allowNoEmail), or "<failed>".
std::string WrittenSpool(const AuthEntry &e, const char *actionedBy) {
  FILE *f = tmpfile();
  if (f == nullptr) return "<no file>";
  std::string bytes;
  if (WriteEntrySpool(f, &e, 1, nullptr, actionedBy) == 0) {
    rewind(f);
    bytes.resize(4096);
    bytes.resize(fread(&bytes[0], 1, bytes.size(), f));
  } else {
    bytes = "<failed>";
  }
  fclose(f);
  return bytes;
}

// The head of the spool of an entry at state 5 (dave's, who has no
// address) up to its Action line.
const char kStateFiveHead[] =
    "Entry Time:\nReference:INV-1\nReminder Count:0\nArchTable:\nArchField:\nArchValue:\n"
    "Route Name:Approval\nRoute Version:1\nState Number:5\nStateName:dave\nUsername:\n"
    "Action:Unknown\n";

TEST_F(AuthMailTest, AllFieldsSet) {
  AuthEntry e = At(1);
  e.entryTime = 1700000000;  // 14/11/2023 22:13:20 UTC
  e.numRemindersSent = 2;
  Put(e.archTable, "DOCS");
  Put(e.archField, "Number");
  Put(e.archValue, "4711");
  Put(e.docRef, "not in the spool");
  Put(e.other, "other 1\r\nother 2");
  e.changeNeeded = 1;
  Put(e.comment, "please check");
  for (int n = 1; n <= 8; ++n)
    Put(*reinterpret_cast<char(*)[256]>(AuthEntryUserField(&e, n)), "u" + std::to_string(n));
  Put(e.username, "bob");
  e.action = EntryActionAcceptedWithChange;
  e.status = 0x10000;
  WriteFileBytes(home_ + "griddata/INV-1.grd", "grid");

  ASSERT_EQ(SendAuthMail(&e, 0, nullptr, "carol"), 0);
  EXPECT_EQ(MailedSpool(),
            "Entry Time:14/11/2023 22:13:20\n"
            "Reference:INV-1\n"
            "Reminder Count:2\n"
            "ArchTable:DOCS\n"
            "ArchField:Number\n"
            "ArchValue:4711\n"
            "Route Name:Approval\n"
            "Route Version:1\n"
            "State Number:1\n"
            "StateName:alice\n"
            "Username:bob\n"
            "Action:Accepted with change\n"
            "ActionedBy:carol\n"
            "Recipient Name:Alice Archer\n"
            "Recipient Email:alice@example.invalid\n"
            "ChangeNeeded:1\n"
            "GridFileName:" +
                home_ +
                "griddata/INV-1.grd\n"
                "Comment:please check\n"
                "USER1:u1\nUSER2:u2\nUSER3:u3\nUSER4:u4\nUSER5:u5\nUSER6:u6\nUSER7:u7\nUSER8:u8\n"
                "\fother 1\r\nother 2\n");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(AuthMailTest, EmptyFields) {
  AuthEntry e = At(3);
  ASSERT_EQ(SendAuthMail(&e, 0, nullptr, nullptr), 0);
  EXPECT_EQ(MailedSpool(),
            "Entry Time:\nReference:INV-1\nReminder Count:0\nArchTable:\nArchField:\nArchValue:\n"
            "Route Name:Approval\nRoute Version:1\nState Number:3\nStateName:boss@example.invalid\n"
            "Username:\nAction:Unknown\n"
            "Recipient Name:boss@example.invalid\nRecipient Email:boss@example.invalid\n" +
                EmptyTail());
}

TEST_F(AuthMailTest, MultiLineTextsAndSingleLineValues) {
  AuthEntry e = At(1);
  Put(e.comment, "first\r\nsecond\n");
  Put(e.user3, "a\nb");
  Put(e.archValue, "x\r\nRecipient Email:evil@x");  // cannot add a recipient
  Put(e.username, "bo\nb");
  ASSERT_EQ(SendAuthMail(&e, 0, nullptr, nullptr), 0);
  EXPECT_EQ(MailedSpool(),
            "Entry Time:\nReference:INV-1\nReminder Count:0\nArchTable:\nArchField:\n"
            "ArchValue:xRecipient Email:evil@x\n"
            "Route Name:Approval\nRoute Version:1\nState Number:1\nStateName:alice\n"
            "Username:bob\nAction:Unknown\n"
            "Recipient Name:Alice Archer\nRecipient Email:alice@example.invalid\n"
            "ChangeNeeded:0\nComment:first\nComment:second\nComment:\n"
            "USER1:\nUSER2:\nUSER3:a\nUSER3:b\nUSER4:\nUSER5:\nUSER6:\nUSER7:\nUSER8:\n\f\n");
}

// The caller names the member; the recipient lines name it.
TEST_F(AuthMailTest, GroupMember) {
  AuthEntry e = At(2);
  ASSERT_EQ(SendAuthMail(&e, 0, "bob", nullptr), 0);
  EXPECT_EQ(MailedSpool(),
            "Entry Time:\nReference:INV-1\nReminder Count:0\nArchTable:\nArchField:\nArchValue:\n"
            "Route Name:Approval\nRoute Version:1\nState Number:2\nStateName:\\Managers\n"
            "Username:\nAction:Unknown\n"
            "Recipient Name:Bob Baker\nRecipient Email:bob@example.invalid\n" +
                EmptyTail());
}

TEST_F(AuthMailTest, RecipientWithoutEmailIsNotMailed) {
  AuthEntry e = At(5);
  EXPECT_EQ(SendAuthMail(&e, 0, nullptr, nullptr), -2);
  EXPECT_TRUE(Runs().empty());
  EXPECT_EQ(HomeFile("authmail.31420.spl"), "");  // nothing written
  AuthEntry unknown = At(6);                      // a group that does not exist
  EXPECT_EQ(SendAuthMail(&unknown, 0, nullptr, nullptr), -2);
  AuthEntry group = At(2);  // a group without a member
  EXPECT_EQ(SendAuthMail(&group, 0, nullptr, nullptr), -2);
  EXPECT_TRUE(Runs().empty());
}

// With allowNoEmail the entry is written without the recipient lines.
TEST_F(AuthMailTest, EntrySpoolWithoutRecipientAddress) {
  AuthEntry e = At(5);
  FILE *f = tmpfile();
  EXPECT_EQ(WriteEntrySpool(f, &e, 0, nullptr, nullptr), -2);
  EXPECT_EQ(WriteEntrySpool(f, nullptr, 1, nullptr, nullptr), -1);
  EXPECT_EQ(ftell(f), 0L);  // nothing written
  fclose(f);
  EXPECT_EQ(WriteEntrySpool(nullptr, &e, 1, nullptr, nullptr), -1);
  EXPECT_EQ(WrittenSpool(e, nullptr), kStateFiveHead + EmptyTail());
}

// The ActionedBy line names the user whose request the spool is for; a
// spool written for no request, or for a request without a name, has none.
TEST_F(AuthMailTest, ActionedByOnlyForANamedRequestUser) {
  const struct {
    const char *actionedBy;
    const char *line;
  } cases[] = {{nullptr, ""}, {"", ""}, {"Carol", "ActionedBy:Carol\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.actionedBy != nullptr ? c.actionedBy : "nullptr");
    EXPECT_EQ(WrittenSpool(At(5), c.actionedBy),
              kStateFiveHead + std::string(c.line) + EmptyTail());
  }
}

TEST_F(AuthMailTest, NothingSentForAutoAcceptFinishedOrQueriedStates) {
  for (int32_t state : {4, 1024, 2048, 4096 + 1}) {
    SCOPED_TRACE(state);
    AuthEntry e = At(state);
    EXPECT_EQ(SendAuthMail(&e, 0, nullptr, nullptr), 0);
  }
  EXPECT_TRUE(Runs().empty());
  EXPECT_FALSE(HomeFileExists("authmail.31420.spl"));
  EXPECT_EQ(SendAuthMail(nullptr, 0, nullptr, nullptr), -1);
}

TEST_F(AuthMailTest, ReminderForAQueriedState) {
  AuthEntry e = At(4096 + 1);
  e.action = EntryActionReminder;
  ASSERT_EQ(SendAuthMail(&e, 1, nullptr, nullptr), 0);
  std::string spool = MailedSpool();
  EXPECT_NE(spool.find("State Number:4097\nStateName:alice\nUsername:\nAction:Reminder\n"),
            std::string::npos)
      << spool;
}

TEST_F(AuthMailTest, FailuresAndMailOff) {
  AuthEntry e = At(1);
  SetControl("[authmail]\nexit=2\n");
  EXPECT_EQ(SendAuthMail(&e, 0, nullptr, nullptr), -2);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "Error running plendra to send mail out");
  options_.formsEngineLocation.clear();
  Apply();
  EXPECT_EQ(SendAuthMail(&e, 0, nullptr, nullptr), 0);  // mail is off: the move goes on
  EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(AuthMailTest, EntryTimeText) {
  EXPECT_EQ(FormatEntryTime(0), "");
  EXPECT_EQ(FormatEntryTime(1), "01/01/1970 00:00:01");
  EXPECT_EQ(FormatEntryTime(4294967295u), "07/02/2106 06:28:15");
}

}  // namespace
