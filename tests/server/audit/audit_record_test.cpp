// The text of an audit record and the AuthEntry fragment, against the
// element order and escaping of their layouts.
#include "server/audit/audit_record.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "server/audit/entry_xml.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "tests/support/model_routes.h"

namespace {

TEST(AuditRecordText, ElementsInTheirOrder) {
  AuditRecordFields f;
  f.component = "Authorise Server";
  f.internalUser = "alice";
  f.externalUser = "svc";
  // The code is written as a decimal number, sign included.
  f.code = 3001;
  f.subaction = "RoutingRules";
  f.ri = "r1";
  f.environment = "Live";
  f.message = "Updated rules";
  f.guid = "{0A1B}";
  f.xml = "<CLEARCOUNT>3</CLEARCOUNT>";
  std::string text;
  ASSERT_TRUE(BuildAuditRecordText(f, &text));
  EXPECT_EQ(text,
            "<audit><c>Authorise Server</c><iu>alice</iu><eu>svc</eu><a>3001</a>"
            "<sa>RoutingRules</sa><ri>r1</ri><env>Live</env><msg>Updated rules</msg>"
            "<guid>{0A1B}</guid><xml><CLEARCOUNT>3</CLEARCOUNT></xml></audit>");
}

TEST(AuditRecordText, EmptyValuesLeaveTheirElementOutButNotTheCode) {
  AuditRecordFields f;
  f.code = -5;
  f.internalUser = "";
  f.subaction = "";
  f.guid = "";
  f.xml = "";
  std::string text;
  ASSERT_TRUE(BuildAuditRecordText(f, &text));
  // Every empty text field is dropped, while the code, even when negative, still appears.
  EXPECT_EQ(text, "<audit><a>-5</a></audit>");
}

// "&", "<" and ">" are escaped in every value, the document identifier a
// client sent included; quotes and other bytes stay; the fragment is the
// server's own and goes in as it is.
TEST(AuditRecordText, ValuesAreEscaped) {
  AuditRecordFields f;
  f.component = "A&B";
  f.internalUser = "<bob>";
  f.code = 2;
  f.message = "Delete on entry a<b>&c \"q\" 'a' \xE9";
  // A guid built to close and reopen elements ends up as plain text inside one guid element.
  f.guid = "</guid><a>9</a><guid>";
  // The &amp; already in the fragment is not escaped a second time.
  f.xml = "<AuthEntry><Comment>x&amp;y</Comment></AuthEntry>";
  std::string text;
  ASSERT_TRUE(BuildAuditRecordText(f, &text));
  EXPECT_EQ(text,
            "<audit><c>A&amp;B</c><iu>&lt;bob&gt;</iu><a>2</a>"
            "<msg>Delete on entry a&lt;b&gt;&amp;c \"q\" 'a' \xE9</msg>"
            "<guid>&lt;/guid&gt;&lt;a&gt;9&lt;/a&gt;&lt;guid&gt;</guid>"
            "<xml><AuthEntry><Comment>x&amp;y</Comment></AuthEntry></xml></audit>");
}

// Zeroes the whole field, then copies at most N - 1 bytes, so the field ends in a NUL and longer
// text is cut.
template <size_t N>
void Put(char (&field)[N], const char *text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

class EntryFragment : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing leaves User2 to User7 empty, which the expected tail shows as empty elements.
    std::memset(&entry_, 0, sizeof entry_);
    Put(entry_.routeName, "Approval");
    entry_.routeVersion = 1;
    entry_.stateNumber = 2;
    Put(entry_.reference, "INV7");
    Put(entry_.docRef, "D<1>");
    Put(entry_.comment, "ok & done");
    Put(entry_.user1, "u1");
    Put(entry_.user8, "\"8\"");
    Put(entry_.other, "caf\xE9 au lait");
    // The route "Approval": alice at 1, the group Managers at 2; the
    // finishing states have the empty text; anything else is unknown.
    FreeRouteList();
    ASSERT_NE(orvixtest::AddModelRoute("Approval", {"alice", "\\Managers"}), nullptr);
  }
  // FreeRouteList takes no route, so it clears a shared list that would otherwise carry into other
  // tests.
  void TearDown() override { FreeRouteList(); }
  AuthEntry entry_;
};

// The AssignedTo here comes from the route lookup for state 2, not from the entry; unlike the
// audit record text, quotes become &quot; in this fragment.
const char kEntryTail[] =
    "<Reference>INV7</Reference><DocRef>D&lt;1&gt;</DocRef>"
    "<RouteName>Approval</RouteName><StateNumber>2</StateNumber><AssignedTo>\\Managers</AssignedTo>"
    "<Comment>ok &amp; done</Comment><User1>u1</User1><User2></User2><User3></User3>"
    "<User4></User4><User5></User5><User6></User6><User7></User7><User8>&quot;8&quot;</User8>"
    // Not valid UTF-8: blanks and every byte above 0x7F become numeric.
    "<Other>caf&#233;&#32;au&#32;lait</Other></AuthEntry>";

TEST_F(EntryFragment, BeforeAndAfterAChange) {
  // The route and state before and after the change each give an action block with the recipient
  // looked up.
  EXPECT_EQ(std::string(BuildAuthEntryXML(&entry_, "Approval", 1, "Approval", 2)),
            std::string("<AuthEntry><PreAction><RouteName>Approval</RouteName>"
                        "<StateNumber>1</StateNumber><AssignedTo>alice</AssignedTo></PreAction>"
                        "<PostAction><RouteName>Approval</RouteName><StateNumber>2</StateNumber>"
                        "<AssignedTo>\\Managers</AssignedTo></PostAction>") +
                kEntryTail);
}

TEST_F(EntryFragment, NewEntryHasNoActionBlocks) {
  // Null routes leave out both action blocks.
  EXPECT_EQ(std::string(BuildAuthEntryXML(&entry_, nullptr, 0, nullptr, 0)),
            std::string("<AuthEntry>") + kEntryTail);
}

TEST_F(EntryFragment, RecipientsThatCannotBeFoundAndFinishingStates) {
  // State 3 lies past the two recipients and Elsewhere is no route, so both are unknown; 1024 and
  // 2048 give the empty text of finishing states.
  EXPECT_STREQ(AuditRecipientName("Approval", 3), "*UNKNOWN*");
  EXPECT_STREQ(AuditRecipientName("Elsewhere", 1), "*UNKNOWN*");
  EXPECT_STREQ(AuditRecipientName("Approval", 1024), "");
  std::string fragment = BuildAuthEntryXML(&entry_, "Gone", 4, "Approval", 2048);
  EXPECT_NE(fragment.find("<PreAction><RouteName>Gone</RouteName><StateNumber>4</StateNumber>"
                          "<AssignedTo>*UNKNOWN*</AssignedTo></PreAction>"),
            std::string::npos)
      << fragment;
  EXPECT_NE(fragment.find("<PostAction><RouteName>Approval</RouteName><StateNumber>2048"
                          "</StateNumber><AssignedTo></AssignedTo></PostAction>"),
            std::string::npos)
      << fragment;
  FreeRouteList();
  // With the list freed, the lookup that gave alice before now gives unknown.
  EXPECT_STREQ(AuditRecipientName("Approval", 1), "*UNKNOWN*");
}

// Fields that fill their whole width (no NUL inside) are read to their
// width, never beyond.
TEST_F(EntryFragment, FullWidthFieldsStayInsideTheRecord) {
  // memset leaves no NUL in either field; the expected text fixes their widths at 32 and 128.
  std::memset(entry_.reference, 'R', sizeof entry_.reference);
  std::memset(entry_.docRef, 'D', sizeof entry_.docRef);
  std::string fragment = BuildAuthEntryXML(&entry_, nullptr, 0, nullptr, 0);
  EXPECT_NE(fragment.find("<Reference>" + std::string(32, 'R') + "</Reference><DocRef>" +
                          std::string(128, 'D') + "</DocRef>"),
            std::string::npos);
}

}  // namespace
