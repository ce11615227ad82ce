// The conversation's own pieces: Base64 sizes, the receive buffer, the
// JSON texts and the certificate setting.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "client/transport/base64.h"
#include "client/transport/conversation.h"
#include "client/transport/exchange.h"
#include "client/transport/http_post.h"
#include "client/transport/json_text.h"
#include "platform/registry.h"
#include "tests/support/hang_guard.h"
#include "tests/support/standin_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Base64Encode takes the output size as its second argument and returns -1 when the text and its
// closing NUL would not fit. One input byte becomes a full group of four characters, so 5 is the
// smallest size it accepts.
TEST(Base64, EncodeNeedsRoomForTheLastGroupAndTheNul) {
  const unsigned char one[] = {0x01};
  char out[8];
  // 4n/3 = 1 for one byte: the old bound; it needs 4 characters and a NUL.
  EXPECT_EQ(-1, Base64Encode(out, 1, one, 1));
  EXPECT_EQ(-1, Base64Encode(out, 4, one, 1));
  ASSERT_EQ(0, Base64Encode(out, 5, one, 1));
  EXPECT_STREQ("AQ==", out);
  // Base64EncodedSize counts four characters for each started group of three bytes, plus one for
  // the NUL: 1 and 3 bytes give 4+1 = 5, 4 bytes give 8+1 = 9, and no bytes give only the NUL.
  EXPECT_EQ(5u, Base64EncodedSize(1));
  EXPECT_EQ(5u, Base64EncodedSize(3));
  EXPECT_EQ(9u, Base64EncodedSize(4));
  EXPECT_EQ(1u, Base64EncodedSize(0));
}

// Refused texts are a length that is not a multiple of four, a character outside the alphabet,
// padding before data, and anything after a padded group. The count starts at 99, so a success
// that leaves it unset is noticed.
TEST(Base64, DecodeRefusesBadTexts) {
  struct Case {
    const char *text;
    int result;
    size_t count;
  } cases[] = {{"AQ==", 0, 1}, {"AQI=", 0, 2},  {"AQID", 0, 3},  {"", 0, 0},
               {"AQ=", -1, 0}, {"A*==", -1, 0}, {"A=Q=", -1, 0}, {"AQ==AQ==", -1, 0}};
  for (const Case &c : cases) {
    // The text is copied into a writable string because Base64Decode is handed the text's own
    // storage.
    std::string text = c.text;
    size_t count = 99;
    EXPECT_EQ(c.result, Base64Decode(&text[0], &count)) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(c.count, count) << c.text;
    }
  }
}

// The item list and the reply buffer both live in the shared g_conversation, so each test empties
// them afterwards and the next test starts with none.
class ConversationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeConversationItems(&g_conversation);
    ClearReplyBuffer(&g_conversation);
  }
};

TEST_F(ConversationTest, RequestTextIsExactAndEscaped) {
  // Items appear in the request's data array in the order they were appended. 0xFFFFFFFF comes out
  // as -1, so int items are written as signed 32-bit numbers.
  AppendIntItem(6500);
  AppendIntItem(0xFFFFFFFFu);
  const char data[] = {'a', 'b', 'c', 0};
  // Four bytes, the trailing NUL included, go in as a data item and are sent as Base64: one full
  // group and one padded group.
  AppendDataItem(data, 4, 0);
  // The arguments fill the server type, name, port and response. The quote in the name is escaped
  // with a backslash, and a new request carries the fixed connection id text.
  char *text = BuildJSONConversation(&g_conversation, "Keyvorn", "h\"x", 7, "I");
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(
      "{ \"server\" : { \"type\" : \"Keyvorn\", \"name\" : \"h\\\"x\", \"port\" : 7 }, "
      "\"data\" : [{\"i\" : 6500}, {\"i\" : -1}, {\"d\" : \"YWJjAA==\"}], "
      "\"response\" : \"I\" , \"connectionId\" : \"NewConection\" }",
      text);
  free(text);
  FreeConversationItems(&g_conversation);
  // With no items left, no request text is built at all.
  EXPECT_EQ(nullptr, BuildJSONConversation(&g_conversation, "Keyvorn", "h", 7, "I"));
}

// SendConversation returns 1 when valid arguments come with no items, and 2 when the conversation,
// the type or the name is null.
TEST_F(ConversationTest, NothingIsPostedWithoutItemsOrArguments) {
  EXPECT_EQ(1, SendConversation(&g_conversation, "Keyvorn", "h", 1, ""));
  AppendIntItem(6500);
  EXPECT_EQ(2, SendConversation(&g_conversation, nullptr, "h", 1, ""));
  EXPECT_EQ(2, SendConversation(&g_conversation, "Keyvorn", nullptr, 1, ""));
  EXPECT_EQ(2, SendConversation(nullptr, "Keyvorn", "h", 1, ""));
}

TEST_F(ConversationTest, ReplyItemsBecomeOneByteStream) {
  // Key names are matched without regard to case: connectionID and Result are accepted here, and
  // connectionId and result in the replies below.
  char *reply = strdup(
      "{ \"connectionID\" : \"c-1\" ,\n\"Result\" : [ {\"i\" : 4294967295}, {\"d\":\"AQI=\"} ] }");
  // Each item is added to the reply buffer as bytes: an int item as four bytes, a data item as its
  // decoded bytes. This reply therefore gives 4 + 2 = 6 bytes.
  ASSERT_EQ(0, ConvertJSONResponseToBuffer(&g_conversation, reply));
  EXPECT_STREQ("c-1", g_connectionId);
  uint32_t value = 0;
  ASSERT_EQ(4, ReadReplyInt(&value));
  EXPECT_EQ(0xFFFFFFFFu, value);
  unsigned char bytes[2];
  // Asking for more bytes than remain returns 0 and consumes nothing, since the two bytes are
  // still read whole on the next line.
  EXPECT_EQ(0, ReadReplyBytes(bytes, 3, 0));
  ASSERT_EQ(2, ReadReplyBytes(bytes, 2, 0));
  EXPECT_EQ(2, bytes[1]);
  // Reading an int from an empty buffer returns 0 instead of a count.
  EXPECT_EQ(0, ReadReplyInt(&value));

  // Unread bytes go when the next request starts.
  reply = strdup("{\"connectionId\":\"c-2\",\"result\":[{\"i\":5},{\"i\":6}]}");
  ASSERT_EQ(0, ConvertJSONResponseToBuffer(&g_conversation, reply));
  // Without this clear, the two ints of the second reply would still be readable.
  ClearReplyBuffer(&g_conversation);
  EXPECT_EQ(0, ReadReplyInt(&value));
}

// A reply with an error array in place of a result array is refused, yet its connection id is
// still kept.
TEST_F(ConversationTest, BadRepliesKeepOnlyTheirConnectionId) {
  EXPECT_EQ(-1, ConvertJSONResponseToBuffer(
                    &g_conversation, strdup("{\"connectionId\":\"c-3\",\"error\":[{\"i\":1}]}")));
  EXPECT_STREQ("c-3", g_connectionId);
  // An id of 100 characters is refused as a whole rather than shortened, so the earlier id stays.
  std::string longId(100, 'x');
  EXPECT_EQ(-1, ConvertJSONResponseToBuffer(
                    &g_conversation,
                    strdup(("{\"connectionId\":\"" + longId + "\",\"result\":[]}").c_str())));
  EXPECT_STREQ("c-3", g_connectionId);  // refused, not cut
  // Bytes left unread before a bad reply stay; nothing of the bad reply
  // joins them, not even its good first item.
  ASSERT_EQ(0, ConvertJSONResponseToBuffer(
                   &g_conversation, strdup("{\"connectionId\":\"c-4\",\"result\":[{\"i\":7}]}")));
  // Each text has a good first item followed by a fault: a malformed number, a missing end, an
  // item that is not an object, trailing text, and ints beyond 32 bits in either direction.
  const char *bad[] = {
      "{\"connectionId\":\"c-5\",\"result\":[{\"i\":1}, {\"i\":2x}]}",
      "{\"connectionId\":\"c-5\",\"result\":[{\"i\":1}, {\"d\":\"AQID\"}",  // cut short
      "{\"connectionId\":\"c-5\",\"result\":[{\"i\":1}, 7]}",
      "{\"connectionId\":\"c-5\",\"result\":[{\"i\":1}]} {\"i\":2}",
      "{\"connectionId\":\"c-5\",\"result\":[{\"i\":1}, {\"i\":4294967296}]}",
      "{\"connectionId\":\"c-5\",\"result\":[{\"i\":1}, {\"i\":-2147483649}]}",
      "{\"connectionId\":\"c-5\",\"result\":[{\"i\":1}, {\"i\":99999999999999999999999}]}",
  };
  for (const char *text : bad) {
    EXPECT_EQ(-1, ConvertJSONResponseToBuffer(&g_conversation, strdup(text))) << text;
    EXPECT_EQ(4, ReplyBytesLeft()) << text;
  }
  // Refused replies whose id could be read still replace g_connectionId.
  EXPECT_STREQ("c-5", g_connectionId);
  uint32_t value = 0;
  EXPECT_EQ(4, ReadReplyInt(&value));
  EXPECT_EQ(7u, value);
  EXPECT_EQ(0, ReadReplyInt(&value));
}

// Int items take every value of 32 bits, unsigned or as a negative number;
// one more in either direction is malformed, not wrapped.
TEST_F(ConversationTest, IntItemsAtTheEdgesOf32Bits) {
  // The last case is 2 to the 64th plus one, which a 64-bit wrap would turn into 1; it is refused
  // like the other out-of-range values.
  struct Case {
    const char *value;
    bool ok;
    uint32_t word;
  } const cases[] = {
      {"4294967295", true, 0xFFFFFFFFu},
      {"-2147483648", true, 0x80000000u},
      {"-1", true, 0xFFFFFFFFu},
      {"+5", true, 5},
      {"0", true, 0},
      {"4294967296", false, 0},
      {"-2147483649", false, 0},
      {"18446744073709551617", false, 0},
  };
  // Each reply is read out in the same pass, so a refused one leaves nothing to read and word
  // stays 0.
  for (const Case &c : cases) {
    std::string text = std::string("{\"connectionId\":\"c\",\"result\":[{\"i\":") + c.value + "}]}";
    EXPECT_EQ(c.ok ? 0 : -1, ConvertJSONResponseToBuffer(&g_conversation, strdup(text.c_str())))
        << c.value;
    uint32_t word = 0;
    EXPECT_EQ(c.ok ? 4 : 0, ReadReplyInt(&word)) << c.value;
    EXPECT_EQ(c.word, word) << c.value;
  }
}

// Texts placed between quotes in the request are escaped: a backslash is
// doubled and a control character written as a six-character escape, so
// neither can end the text or change what follows it.
TEST_F(ConversationTest, RequestTextsEscapeBackslashesAndControlCharacters) {
  AppendIntItem(6500);
  // The newline in the response gets the short two-character escape rather than the six-character
  // form. The six-character escapes use lowercase hex.
  char *text = BuildJSONConversation(&g_conversation, "Keyvorn",
                                     "a\\b\x01"
                                     "c\x1F",
                                     7, "I\\\n");
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(
      "{ \"server\" : { \"type\" : \"Keyvorn\", \"name\" : \"a\\\\b\\u0001c\\u001f\", "
      "\"port\" : 7 }, \"data\" : [{\"i\" : 6500}], \"response\" : \"I\\\\\\n\" , "
      "\"connectionId\" : \"NewConection\" }",
      text);
  free(text);
}

// A registry folder of its own for the test, removed at the end.
class RegistryFolder {
 public:
  // The root is pointed at the temporary folder before any registry call, so reads and writes stay
  // inside it.
  RegistryFolder() : folder_("zentrel-reg-") { SetRegistryRoot(folder_.Path().c_str()); }
  // The destructor body runs before folder_ is destroyed, so the root is reset before the folder
  // goes away.
  ~RegistryFolder() { SetRegistryRoot(nullptr); }
  bool Write(const char *name, const char *value) {
    // Every value goes to the same key under the local machine hive.
    return RegistryWriteString(kHiveLocalMachine, "Software\\Brenmoor\\Keyvorn", name, value);
  }
  // The value is gone: its file is removed.
  void Remove(const char *name) {
    // Values are stored as files under the root: the hive name becomes a folder, and each
    // backslash of the key becomes a slash.
    unlink((folder_.Path() + "/HKEY_LOCAL_MACHINE/Software/Brenmoor/Keyvorn/" + name).c_str());
  }

 private:
  orvixtest::TempDir folder_;
};

// ReadTimeoutSetting returns the stored value only when it is a whole number above 0, with no
// leading space or trailing text, and not too large. Otherwise it returns the given default. A
// missing value gives the default without a log line.
TEST(TimeOutSettings, UnusableValuesKeepTheDefaultAndNameTheValue) {
  RegistryFolder registry;
  struct Case {
    const char *value;  // nullptr: no value
    long seconds;
    bool logged;
  } const cases[] = {
      {nullptr, 15, false}, {"7", 7, false},           {"1", 1, false}, {"abc", 15, true},
      {"-1", 15, true},     {"0", 15, true},           {"", 15, true},  {"12x", 15, true},
      {" 5", 15, true},     {"99999999999", 15, true},
  };
  for (const Case &c : cases) {
    if (c.value != nullptr) {
      ASSERT_TRUE(registry.Write(kConnectTimeoutValue, c.value));
    } else {
      registry.Remove(kConnectTimeoutValue);
    }
    ::testing::internal::CaptureStderr();
    // stderr is captured around each read so that the log line, if any, can be checked.
    long seconds = ReadTimeoutSetting(kConnectTimeoutValue, 15);
    std::string logged = ::testing::internal::GetCapturedStderr();
    const char *shown = c.value != nullptr ? c.value : "(none)";
    EXPECT_EQ(c.seconds, seconds) << shown;
    if (c.logged) {
      // The line must start the captured text and name both the setting and the default in use.
      EXPECT_EQ(0u, logged.find("HTTPConnectTimeout is not a whole number of seconds above 0; 15 "
                                "is used"))
          << shown << ": " << logged;
      // Each unusable value gives exactly one line.
      EXPECT_EQ(1, std::count(logged.begin(), logged.end(), '\n')) << shown;
    } else {
      EXPECT_EQ("", logged) << shown;
    }
  }
  // The same unusable value again costs no further line; another one does.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(15, ReadTimeoutSetting(kConnectTimeoutValue, 15));
  ASSERT_TRUE(registry.Write(kConnectTimeoutValue, "x"));
  EXPECT_EQ(15, ReadTimeoutSetting(kConnectTimeoutValue, 15));
  EXPECT_EQ(15, ReadTimeoutSetting(kConnectTimeoutValue, 15));
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, std::count(logged.begin(), logged.end(), '\n')) << logged;
}

// A reply that announces no length is refused once it passes the size cap,
// long before its request time-out, and none of it is kept.
TEST(ReplySizeCap, EndlessReplyIsRefusedOnceItPassesTheCap) {
  // StartHttpStandin starts a local HTTP process whose endless fault sends a reply with no length.
  // It returns an empty text on success, or a description of what failed.
  StandinProcess standin;
  std::string failure = StartHttpStandin("fault endless\n", &standin);
  ASSERT_TRUE(failure.empty()) << failure;
  // The guard is armed for kHangGuardMs converted to seconds, with the test name and the process
  // id. It is disarmed with 0 at the end.
  ArmWatchdog(orvixtest::kHangGuardMs / 1000, "ReplySizeCap", standin.pid);
  RegistryFolder registry;
  // The proxy URL setting points the conversation at the local process's port.
  ASSERT_TRUE(registry.Write("HTTPProxyServerURL",
                             ("http://127.0.0.1:" + std::to_string(standin.port)).c_str()));
  ASSERT_TRUE(registry.Write(kRequestTimeoutValue, "60"));  // far beyond the margin below
  // 1 << 20 is 1048576 bytes, the number the log line below must name.
  g_maxReplyBytes = 1 << 20;
  // GetProxyURL reads the stored URL and adds the /proxy suffix; ResetConversation starts the
  // conversation with that URL.
  ResetConversation(GetProxyURL("/proxy"));
  AppendIntItem(6663);
  AppendIntItem(0);
  AppendIntItem(0);

  ::testing::internal::CaptureStderr();
  auto start = std::chrono::steady_clock::now();
  int result = SendConversation(&g_conversation, "Keyvorn", "keyvorn.example", 31450, "L D-1");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(-1, result);
  // Finishing within the load margin, far below the 60-second time-out, shows that the cap ended
  // the wait and the time-out did not.
  EXPECT_LT(took, orvixtest::kLoadMarginMs / 1000.0);
  EXPECT_NE(std::string::npos, logged.find("Reply longer than 1048576 bytes refused")) << logged;
  // Neither the reply text nor any reply bytes are kept after the refusal.
  EXPECT_EQ(nullptr, g_conversation.responseText);
  EXPECT_EQ(0, ReplyBytesLeft());
  // The cap is set back so that later tests use the normal limit.
  g_maxReplyBytes = kMaxReplyBytes;
  ArmWatchdog(0, "");
  StopHttpStandin(&standin);
}

// IsTrustedCertificateSet returns 1 when the value is missing or is 1, and 0 when it is 0.
TEST(Certificate, VerifiedUnlessSetAndNotOne) {
  orvixtest::TempDir root("zentrel-reg-");
  ASSERT_TRUE(root.Made());
  SetRegistryRoot(root.Path().c_str());
  EXPECT_EQ(1, IsTrustedCertificateSet());  // missing: verified
  const char *key = "Software\\Brenmoor\\Keyvorn";
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, key, "IsTrustedCertificate", "0"));
  EXPECT_EQ(0, IsTrustedCertificateSet());
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, key, "IsTrustedCertificate", "1"));
  EXPECT_EQ(1, IsTrustedCertificateSet());
  // A URL of 1018 characters comes back whole and without the suffix, rather than cut.
  std::string longURL(1018, 'u');
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, key, "HTTPProxyServerURL", longURL.c_str()));
  EXPECT_EQ(longURL, GetProxyURL("/proxy"));  // no room for the suffix
  // Deleting Software removes every value written here before the root is reset.
  RegistryDeleteKey(kHiveLocalMachine, "Software");
  SetRegistryRoot(nullptr);
}

}  // namespace
