// The requests that run a forms-engine job, over the wire: store mail
// (8009), validation with a response (8052), grid combo look-up (8055).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/handlers/changing_fixture.h"
#include "tests/server/handlers/entry_layout.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

namespace {

using Strings = std::vector<std::string>;

// A one-byte string holding NUL; a "\0" literal would give an empty std::string, so the byte is
// built by count.
const std::string kNul(1, '\0');

class FormsRequestTest : public ChangingServer {
 protected:
  // The reference's length goes into the header's length field, and the reference and the items
  // follow as one body.
  std::string Send(const std::string &user, uint32_t id, const std::string &reference,
                   const std::string &items) {
    return Ask(user, id, static_cast<uint32_t>(reference.size()), reference + items);
  }
  // Sends 8009 for ML-1 with four counted parts in this order: sender, recipient, subject, body.
  // The order matters because each part refused over the limit has its own code.
  std::string Mail(const std::string &user, const std::string &from, const std::string &to,
                   const std::string &subject, const std::string &body) {
    return Send(user, 8009, "ML-1", Counted(from) + Counted(to) + Counted(subject) + Counted(body));
  }
  // Builds eight NUL-ended user texts, then "other" and "Check". The validation test finds "Check"
  // in the spool as the validate action.
  static std::string UserTexts(const std::string &first) {
    std::string texts = first + kNul;
    for (int n = 2; n <= 8; n++) texts += "u" + std::to_string(n) + kNul;
    return texts + "other" + kNul + "Check" + kNul;
  }
  // A u32 length that counts the NUL, then the text and its NUL; for example, "No" gives U(3),
  // "No" and one NUL.
  static std::string Text(const std::string &text) {
    return U(static_cast<uint32_t>(text.size() + 1)) + text + kNul;
  }
};

// Only an administrator's mail keeps the sender it names; others send as
// themselves. A line break in a one-line part cannot start a spool line.
TEST_P(FormsRequestTest, StoredMailGoesOutUnderTheCallersOwnAddress) {
  // The subject's CRLF is dropped, so "Hello\r\n" joins the next text on one spool line. The body
  // keeps its line break and appears after a form feed.
  StartServer();
  struct Case {
    const char *user;
    const char *sender;
  };
  const Case cases[] = {{"alice", "alice@example.invalid"},
                        {"carol", "carol@example.invalid"},
                        {"admin", "boss@example.invalid"}};
  for (const Case &c : cases) {
    EXPECT_EQ(Mail(c.user, "boss@example.invalid", "bob@example.invalid",
                   "Hello\r\nTo:eve@example.invalid", "Body line\nsecond line" + kNul),
              Ok() + H(2, 0))
        << c.user;
    EXPECT_EQ(LastSpool("storemail"), std::string("Reference:ML-1\nFrom:") + c.sender +
                                          "\nTo:bob@example.invalid\n"
                                          "Subject:HelloTo:eve@example.invalid\n"
                                          "\fBody line\nsecond line\n")
        << c.user;
  }
  EXPECT_EQ(NewRuns(), Strings({"storemail", "storemail", "storemail"}));
}

TEST_P(FormsRequestTest, AMailPartOverTheLimitIsRefusedWithItsCode) {
  StartServer();
  // A 2 MiB declared length with no data behind it. It is refused as the first, second, third and
  // fourth part with -1, -3, -5 and -7 in turn.
  const std::string over = U(2u << 20);
  EXPECT_EQ(Send("bob", 8009, "ML-2", over), Ok() + H(4, -1));
  EXPECT_EQ(Send("bob", 8009, "ML-2", Counted("f") + over), Ok() + H(4, -3));
  EXPECT_EQ(Send("bob", 8009, "ML-2", Counted("f") + Counted("t") + over), Ok() + H(4, -5));
  EXPECT_EQ(Send("bob", 8009, "ML-2", Counted("f") + Counted("t") + Counted("s") + over),
            Ok() + H(4, -7));
  // The job's exit status 3 comes back as -21 in a type-2 header, not an error header. Only this
  // job shows as a run, because the refused parts started none.
  SetEngineControl("[storemail]\nexit=3\n");
  EXPECT_EQ(Mail("bob", "", "t", "s", "b"), Ok() + H(2, -21)) << "the job's result";
  EXPECT_EQ(NewRuns(), Strings({"storemail"}));
}

// The response text comes first, whatever the validation gives.
TEST_P(FormsRequestTest, ValidationWithAResponse) {
  StartServer();
  PutHomeFile("validatedata.def");
  TestEntry e = Entry("VR-1");
  e.status = 0x10000;
  ASSERT_EQ(Add(e), "VR-1");
  NewRuns();
  // The two RESPONSE lines reach the reply joined by CRLF, ahead of the status header. The pending
  // status 0x10000 is cleared to 0.
  SetEngineControl("[validatedata]\ntag=RESPONSE:Looks fine\\nRESPONSE:Twice\\nVALID:1\\n\n");
  // A grid length of zero sends no grid.
  EXPECT_EQ(Send("bob", 8052, "VR-1", Counted(UserTexts("first")) + U(0)),
            Ok() + Text("Looks fine\r\nTwice") + H(2, 0));
  EXPECT_EQ(IntOf("VR-1", "status"), 0);
  EXPECT_EQ(History("VR-1"), Strings({"1:6", "1:7"})) << "no grid, no grid row";
  EXPECT_NE(LastSpool("validatedata").find("Check"), std::string::npos) << "the validate action";

  std::string before = Snapshot("VR-1");
  SetEngineControl("[validatedata]\ntag=VALID:0:No\\n\n");
  // With no response, an empty U(0) comes first, then the same {4, code + 50} invalid reply as
  // code -9 with its text.
  EXPECT_EQ(Send("bob", 8052, "VR-1", Counted(UserTexts("second")) + U(0)),
            Ok() + U(0) + H(4, -9 + 50) + Text("No"));
  SetEngineControl("[validatedata]\ntag=RESPONSE:Second verdict\\nVALID:2\\n\n");
  // VALID:2 still returns its response text, but with H(4, 52) and an empty text. The entry stays
  // unchanged.
  EXPECT_EQ(Send("bob", 8052, "VR-1", Counted(UserTexts("third")) + U(0)),
            Ok() + Text("Second verdict") + H(4, 52) + Text(""));
  EXPECT_EQ(Snapshot("VR-1"), before);

  SetEngineControl("[validatedata]\ntag=VALID:1\\n\n");
  // With a grid the file is written and a 1:12 history row comes before the 1:7.
  EXPECT_EQ(Send("bob", 8052, "VR-1", Counted(UserTexts("fourth")) + Counted("grid")),
            Ok() + U(0) + H(2, 0));
  EXPECT_EQ(orvixtest::ReadWholeFile(Home() + "griddata/VR-1.grd"), "grid");
  EXPECT_EQ(History("VR-1"), Strings({"1:6", "1:7", "1:12", "1:7"}));
  EXPECT_EQ(Send("bob", 8052, "VR-9", Counted(UserTexts("x")) + U(0)), Ok() + H(4, -3));
}

// Without combolookup.def the reply is an error header, the message and a zero length.
TEST_P(FormsRequestTest, GridComboLookUp) {
  StartServer();
  ASSERT_EQ(Add(Entry("CL-1")), "CL-1");
  std::string before = Snapshot("CL-1");
  EXPECT_EQ(
      Send("bob", 8055, "CL-1", Counted(UserTexts("x")) + Counted("grid")),
      Ok() + H(4, 56) + "Either plendra not setup or combolookup.def not present" + kNul + U(0));
  PutHomeFile("combolookup.def");
  SetEngineControl("[combolookup]\ntag=A|Apples\\nB|Bananas\\n\n");
  // The 3 in H(2, 3) is "OK" plus its NUL. The engine's tag lines come back as one text with real
  // newlines.
  EXPECT_EQ(Send("bob", 8055, "CL-1", Counted(UserTexts("x")) + Counted("grid")),
            Ok() + H(2, 3) + "OK" + kNul + Text("A|Apples\nB|Bananas\n"));
  EXPECT_NE(LastSpool("combolookup").find("grid"), std::string::npos);
  const std::string notFound =
      "IPUDGridComboLookup:Cannot perform grid combo lookup for CL-9 as cannot find it in the "
      "database";
  EXPECT_EQ(Send("bob", 8055, "CL-9", Counted(UserTexts("x")) + Counted("grid")),
            Ok() + H(4, static_cast<int32_t>(notFound.size() + 1)) + notFound + kNul);
  // Four user-data bytes make the handler ask for 5: the count plus a NUL.
  const std::string noUserData = "IPUDGridComboLookup:Unable to allocate 5 bytes for user data";
  EXPECT_EQ(Send("bob", 8055, "CL-1", Counted("1234")),
            Ok() + H(4, static_cast<int32_t>(noUserData.size() + 1)) + noUserData + kNul);
  EXPECT_EQ(Snapshot("CL-1"), before) << "a look-up changes nothing";
}

// Each test runs once for every store dialect that is available.
INSTANTIATE_TEST_SUITE_P(Dialects, FormsRequestTest, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
