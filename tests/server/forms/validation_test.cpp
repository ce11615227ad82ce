// The validation and combo look-up jobs: their spools, and how they read
// the engine's tag and grid answers.
#include "server/forms/validation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/tag_file.h"
#include "server/forms/validation_spool.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/route_builders.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/server/forms/forms_fixture.h"

namespace {

// Every text is ended by a NUL, the last one included.
std::string TextRun(std::initializer_list<std::string> texts) {
  std::string run;
  for (const std::string &t : texts) run += t + '\0';
  return run;
}

// The entry spool of an entry outside any group mail-out: -2 for a group
// recipient, which then has no address.
int SpoolWithoutMember(const AuthEntry *entry) {
  // Returns -100 when no temporary file can be made, a value set apart from WriteEntrySpool's own
  // results. The spool bytes are thrown away on fclose, since only the return code is checked.
  FILE *spool = tmpfile();
  if (spool == nullptr) return -100;
  int r = WriteEntrySpool(spool, entry, 0, nullptr, nullptr);
  fclose(spool);
  return r;
}

// Each test starts with the validation definition file present, the entry at index 1 carrying the
// other data "kept other", and eight client texts c1 to c8.
class ValidationTest : public EntryJobsTest {
 protected:
  void SetUp() override {
    EntryJobsTest::SetUp();
    // If the base fixture's SetUp failed, this one stops before using its files and entries.
    if (HasFatalFailure()) return;
    PutHomeFile("validatedata.def");
    entry_ = At(1);
    Put(entry_.other, "kept other");
    text_ = TextRun({"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"});
  }
  // The message buffer is cleared before each call, so text left from an earlier call cannot pass
  // as this call's message.
  int Validate(int mode = 0, char **grid = nullptr) {
    memset(message_, 0, sizeof message_);
    return ValidateUserData(&entry_, nullptr, text_.data(), text_.size(), message_, mode, grid,
                            response_, sizeof response_);
  }
  // The two lines written before the entry spool: the tag-file path the engine must write to, and
  // the action, which is Validate in mode 0.
  std::string SpoolHead() const {
    return "TAGNAME:" + home_ + "validatedata.31420.tag\nVALIDATEACTION:Validate\n";
  }
  AuthEntry entry_;
  std::string text_;
  char message_[kFormsMessageSize];
  char response_[256];
};

// The entry spool expected for the fixture's entry: head fields one per line with empty Entry Time
// and Username, the eight client texts as USER lines, then a form feed and the other data.
const char kEntryAtAlice[] =
    "Entry Time:\nReference:INV-1\nReminder Count:0\nArchTable:\nArchField:\nArchValue:\n"
    "Route Name:Approval\nRoute Version:1\nState "
    "Number:1\nStateName:alice\nUsername:\nAction:Unknown\n"
    "Recipient Name:Alice Archer\nRecipient Email:alice@example.invalid\nChangeNeeded:0\nComment:\n"
    "USER1:c1\nUSER2:c2\nUSER3:c3\nUSER4:c4\nUSER5:c5\nUSER6:c6\nUSER7:c7\nUSER8:c8\n\fkept "
    "other\n";

// A valid answer replaces the user fields as a whole: USER1 is absent from the tag, so the
// client's c1 is cleared, and the two USER2 lines are joined by CR LF.
TEST_F(ValidationTest, ValidAnswerRewritesTheUserData) {
  SetControl(
      "[validatedata]\ntag=USER2:new two\\r\\nUSER2:more\\nRESPONSE:fine\\nVALID:1:all good\\n\n");
  EXPECT_EQ(Validate(), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("validatedata"));
  // The spool carries the client's texts as USER values, so the engine sees what the client sent.
  EXPECT_EQ(runs[0].spool, SpoolHead() + kEntryAtAlice);
  EXPECT_STREQ(entry_.user1, "");
  EXPECT_STREQ(entry_.user2, "new two\r\nmore");
  EXPECT_STREQ(entry_.other, "kept other");  // no OTHER line: kept
  EXPECT_STREQ(message_, "all good");
  EXPECT_STREQ(response_, "fine");
}

// In mode 3 the tenth text becomes the VALIDATEACTION line and the ninth is spooled as the other
// data after the form feed. VALID:2 gives 2, and the engine's OTHER line replaces the entry's
// other data.
TEST_F(ValidationTest, SecondVerdictAndOtherData) {
  text_ = TextRun({"a", "b", "c", "d", "e", "f", "g", "h", "client other", "Check"});
  SetControl("[validatedata]\ntag=OTHER:engine other\\nVALID:2\\n\n");
  EXPECT_EQ(Validate(3), 2);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string head =
      "TAGNAME:" + home_ + "validatedata.31420.tag\nVALIDATEACTION:Check\nEntry Time:";
  EXPECT_EQ(runs[0].spool.substr(0, head.size()), head);
  EXPECT_NE(runs[0].spool.find("\fclient other\n"), std::string::npos);
  EXPECT_STREQ(entry_.other, "engine other");
}

TEST_F(ValidationTest, RefusedAnswers) {
  SetControl("[validatedata]\ntag=VALID:0:bad date\\nUSER1:x\\n\n");
  // A refused answer gives -9 with the reason as the message, and the user fields are still taken
  // from the tag.
  EXPECT_EQ(Validate(), -9);
  EXPECT_STREQ(message_, "bad date");
  EXPECT_STREQ(entry_.user1, "x");
  EXPECT_STREQ(entry_.user2, "");  // what the tag file gave
  // Unlike a valid answer without an OTHER line, this refused one leaves the other data empty.
  EXPECT_STREQ(entry_.other, "");

  SetControl("[validatedata]\ntag=USER1:y\\n\n");
  // With no VALID line at all the result is also -9, and the message is a fixed text.
  EXPECT_EQ(Validate(), -9);
  EXPECT_STREQ(message_, "No VALID tag or been set to 0 with no reason given");
}

// Without the definition file the call returns 0 with no run and keeps the client's texts.
// Clearing the engine location does the same even when the file is present.
TEST_F(ValidationTest, NotSetUpCountsAsValid) {
  ASSERT_EQ(remove((home_ + "validatedata.def").c_str()), 0);
  EXPECT_EQ(Validate(), 0);
  EXPECT_STREQ(entry_.user8, "c8");  // the client's texts, unvalidated
  options_.formsEngineLocation.clear();
  Apply();
  PutHomeFile("validatedata.def");
  EXPECT_EQ(Validate(), 0);
  EXPECT_TRUE(Runs().empty());
  // A null entry or a null text gives -1, even with null message and response buffers.
  EXPECT_EQ(ValidateUserData(nullptr, nullptr, "x", 1, nullptr, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(ValidateUserData(&entry_, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0), -1);
}

// The entry at index 5 has no recipient address: the call gives -17 and the engine never runs.
TEST_F(ValidationTest, RecipientWithoutEmailStopsAfterTheHeadLines) {
  entry_ = At(5);
  EXPECT_EQ(Validate(), -17);
  EXPECT_TRUE(Runs().empty());
  // The spool holds only the two head lines, so writing stopped where the entry part would begin.
  EXPECT_EQ(HomeFile("validatedata.31420.spl"), SpoolHead());
  // The client's texts were stored in the entry before the spool was written.
  EXPECT_STREQ(entry_.user1, "c1");
}

// A group recipient is spooled as its first member; later spools outside a
// mail-out still have no member.
TEST_F(ValidationTest, GroupRecipientIsItsFirstMember) {
  // The entry at index 2 has a group as its recipient.
  entry_ = At(2);
  SetControl("[validatedata]\ntag=VALID:1\\n\n");
  EXPECT_EQ(Validate(), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(
      runs[0].spool.find("StateName:\\Managers\nUsername:\nAction:Unknown\n"
                         "Recipient Name:Carol Cooper\nRecipient Email:carol@example.invalid\n"),
      std::string::npos)
      << runs[0].spool;
  // Outside a mail-out the same group entry gives -2, since no member is picked.
  EXPECT_EQ(SpoolWithoutMember(&entry_), -2);
}

// The group is found by a route name read within its field, also when the
// name fills the field without a NUL.
TEST_F(ValidationTest, GroupOfARouteNameFillingItsField) {
  // The route's name is one character shorter than the field, which is the longest NUL-ended name
  // the field can hold.
  std::string name(sizeof entry_.routeName - 1, 'R');
  Route *route = AddRoute(name.c_str());
  ASSERT_NE(route, nullptr);
  ASSERT_NE(AddRouteState(route, "\\Managers"), nullptr);
  entry_ = At(1);
  // The field is then filled to its last byte, leaving no NUL inside it.
  memset(entry_.routeName, 'R', sizeof entry_.routeName);  // routeVersion 1 follows
  // Passing "combolookup" as the job name writes that job's spool file in the home directory.
  ASSERT_EQ(WriteValidationSpool(&entry_, nullptr, nullptr, nullptr, "combolookup"), 0);
  EXPECT_NE(HomeFile("combolookup.31420.spl").find("Recipient Email:carol@example.invalid\n"),
            std::string::npos);
  EXPECT_EQ(SpoolWithoutMember(&entry_), -2);
}

// A grid goes out as a GridData line in the head and, after the entry spool, a form feed, the
// header, another form feed, each row prefixed with D, and End of data.
TEST_F(ValidationTest, GridGoesOutAndComesBack) {
  SetControl("[validatedata]\ntag=VALID:1\\n\ngrid=head\\fr1 new\\nr2\\nr3\\n\n");
  // The buffer comes from strdup, so free can release it and the job can replace it with a larger
  // one.
  char *grid = strdup("head\frow 1\nrow 2\n");
  EXPECT_EQ(Validate(0, &grid), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].spool, "TAGNAME:" + home_ +
                               "validatedata.31420.tag\nVALIDATEACTION:Validate\nGridData:1\n" +
                               kEntryAtAlice + "\fhead\fDrow 1\nDrow 2\nEnd of data\n");
  // The answer is longer than the old grid, so the job put a new buffer in place of the old one.
  EXPECT_STREQ(grid, "head\fr1 new\nr2\nr3\n");  // longer: the buffer grew
  SetControl("[validatedata]\ntag=VALID:1\\n\ngrid=ab\n");
  EXPECT_EQ(Validate(0, &grid), 0);
  EXPECT_STREQ(grid, "ab");  // shorter: in place
  free(grid);
}

// Each case gives the grid text and the spool text expected after the other-data line.
TEST_F(ValidationTest, GridSpoolLayouts) {
  struct {
    const char *grid;
    const char *part;  // after the entry spool
  } cases[] = {
      {"no form feed\nrow", "\fno form feed\nrow\fEnd of data\n"},
      {"h\f", "\fh\fEnd of data\n"},
      {"h\fa\n\nb", "\fh\fDa\nD\nDbEnd of data\n"},
      {"\fx\fy\n", "\f\fDx\fy\nEnd of data\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.grid);
    ASSERT_EQ(WriteValidationSpool(&entry_, nullptr, c.grid, nullptr, "combolookup"), 0);
    std::string spool = HomeFile("combolookup.31420.spl");
    std::string head = "TAGNAME:" + home_ + "combolookup.31420.tag\nGridData:1\n";
    ASSERT_EQ(spool.substr(0, head.size()), head);
    // The tail is whatever follows the other-data line, that is, only the grid part.
    std::string tail = spool.substr(spool.find("\fkept other\n") + strlen("\fkept other\n"));
    EXPECT_EQ(tail, c.part);
  }
  // An empty grid is no grid.
  ASSERT_EQ(WriteValidationSpool(&entry_, nullptr, "", "A", "combolookup"), 0);
  // An empty grid is spooled as no grid: no GridData line appears.
  EXPECT_EQ(HomeFile("combolookup.31420.spl").find("GridData"), std::string::npos);
  // A null entry gives -1 before any spool is written.
  EXPECT_EQ(WriteValidationSpool(nullptr, nullptr, "", "A", "combolookup"), -1);
}

TEST_F(ValidationTest, EmptyGridFileFails) {
  SetControl("[validatedata]\ntag=VALID:1\\n\ngrid=\n");
  char *grid = strdup("g");
  // An empty grid answer gives -5 with a fixed message, and the caller's grid stays as it was.
  EXPECT_EQ(Validate(0, &grid), -5);
  EXPECT_STREQ(message_, "Error reading back grid data");
  EXPECT_STREQ(grid, "g");
  free(grid);
}

TEST_F(ValidationTest, FailedRunAndMissingTag) {
  SetControl("[validatedata]\nexit=4\n");
  // A failed engine run gives -2, and the message begins "Error ".
  EXPECT_EQ(Validate(), -2);
  EXPECT_EQ(std::string(message_).rfind("Error ", 0), 0u);
  EXPECT_NE(std::string(message_).find(" running plendra to validate data"), std::string::npos);

  SetControl("[validatedata]\nexit=0\n");
  // Exit 0 with no tag file written gives -3; the message names the tag path, and the report names
  // it without the error number.
  EXPECT_EQ(Validate(), -3);
  EXPECT_EQ(std::string(message_),
            "Unable to open tag file " + home_ + "validatedata.31420.tag, error 2");
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports().back(),
            "ValidateUserData:Unable to open tag file " + home_ + "validatedata.31420.tag");
}

// The answer of an earlier run is never taken for this one's.
TEST_F(ValidationTest, OldAnswerFilesAreRemovedFirst) {
  // Tag and grid files left from an earlier run are removed before the engine starts. With no
  // fresh tag written, the call gives -3 and the grid is left unchanged.
  PutHomeFile("validatedata.31420.tag", "VALID:1\n");
  PutHomeFile("validatedata.31420.tag.grd", "old grid");
  char *grid = strdup("g");
  EXPECT_EQ(Validate(0, &grid), -3);
  EXPECT_STREQ(grid, "g");
  free(grid);
}

// A long home directory cannot make the message overrun its 256 bytes.
TEST_F(ValidationTest, MessageStaysInItsBuffer) {
  // Two directory names of 200 characters each make the tag path far longer than the message
  // buffer.
  std::string deep = home_ + std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  options_.homeDir = deep;
  Apply();
  // An empty definition file is enough to make the job run.
  WriteFileBytes(deep + "validatedata.def", "");
  char guarded[kFormsMessageSize + 16];
  memset(guarded, '#', sizeof guarded);
  // A null response buffer with size 0 is accepted.
  EXPECT_EQ(ValidateUserData(&entry_, nullptr, text_.data(), text_.size(), guarded, 0, nullptr,
                             nullptr, 0),
            -3);
  // The message is cut to kFormsMessageSize - 1 characters plus its NUL, and the guard bytes after
  // it stay as they were.
  EXPECT_EQ(strlen(guarded), kFormsMessageSize - 1);
  EXPECT_EQ(std::string(guarded, 24), "Unable to open tag file ");
  for (size_t i = kFormsMessageSize; i < sizeof guarded; ++i) EXPECT_EQ(guarded[i], '#') << i;
}

TEST_F(ValidationTest, CombinedLogsOfTheValidation) {
  // With combinedLogs set to 2, copies of the spool, the engine's log and the tag file are kept
  // under log_ names.
  options_.combinedLogs = 2;
  Apply();
  SetControl("[validatedata]\ntag=VALID:1\\n\n");
  EXPECT_EQ(Validate(), 0);
  EXPECT_NE(HomeFile("log_validatedata.31420.spl").find("TAGNAME:"), std::string::npos);
  EXPECT_NE(HomeFile("log_validatedata.31420.log").find("formsengine stand-in"), std::string::npos);
  EXPECT_NE(HomeFile("log_validatedata.31420.tag").find("VALID:1\n"), std::string::npos);
}

class ComboLookupTest : public ValidationTest {
 protected:
  std::string Lookup(const char *grid = "h\fr\n") {
    memset(message_, 0, sizeof message_);
    char *text = UDGridComboLookup(&entry_, nullptr, text_.data(), text_.size(), message_, 3, grid);
    if (text == nullptr) return "<none>";
    std::string copy = text;
    free(text);
    return copy;
  }
};

// The tag file's bytes come back as they are, and the message says OK.
TEST_F(ComboLookupTest, TagFileIsTheAnswer) {
  PutHomeFile("combolookup.def");
  SetControl("[combolookup]\ntag=COL1:a|b|c\\r\\nCOL2:x\\n\n");
  EXPECT_EQ(Lookup(), "COL1:a|b|c\r\nCOL2:x\n");
  EXPECT_STREQ(message_, "OK");
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("combolookup"));
  // The fixture's eight texts carry no action, so in mode 3 VALIDATEACTION is empty.
  EXPECT_EQ(runs[0].spool.substr(0, runs[0].spool.find("Entry Time")),
            "TAGNAME:" + home_ + "combolookup.31420.tag\nVALIDATEACTION:\nGridData:1\n");
}

TEST_F(ComboLookupTest, Failures) {
  // Without the combo definition file the call gives null and sets a fixed message.
  EXPECT_EQ(Lookup(), "<none>");
  EXPECT_STREQ(message_, "Either plendra not setup or combolookup.def not present");
  PutHomeFile("combolookup.def");
  // The stale tag is removed before the run, so an exit 0 that writes no tag is reported as a tag
  // file that cannot be opened.
  PutHomeFile("combolookup.31420.tag", "stale");
  SetControl("[combolookup]\nexit=0\n");
  EXPECT_EQ(Lookup(), "<none>");
  EXPECT_EQ(std::string(message_),
            "Unable to open tag file " + home_ + "combolookup.31420.tag, error 2");
  SetControl("[combolookup]\ntag=\n");
  EXPECT_EQ(Lookup(), "<none>");
  // An empty tag file is a failure, not an empty answer.
  EXPECT_STREQ(message_, "UDGridComboLookup:Empty file returned");
  SetControl("[combolookup]\nexit=1\n");
  EXPECT_EQ(Lookup(), "<none>");
  EXPECT_NE(std::string(message_).find("running plendra to get grid data combo information"),
            std::string::npos);
  // The entry at index 5 has no recipient address, so creating the spool fails.
  entry_ = At(5);
  EXPECT_EQ(Lookup(), "<none>");
  EXPECT_STREQ(message_, "Error creating spool file");
  // A null message buffer is accepted, and the call still returns null.
  EXPECT_EQ(UDGridComboLookup(&entry_, nullptr, text_.data(), text_.size(), nullptr, 3, nullptr),
            nullptr);
}

}  // namespace
