// The conversation's own pieces: Base64 sizes, the receive buffer, the
// JSON texts and the certificate setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <cstdint>
#include <unistd.h>

#include "client/transport/base64.h"
#include "client/transport/conversation.h"
#include "client/transport/exchange.h"
#include "client/transport/http_post.h"
#include "client/transport/json_text.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Base64, EncodeNeedsRoomForTheLastGroupAndTheNul) {
  const unsigned char one[] = {0x01};
  char out[8];
  // 4n/3 = 1 for one byte: the old bound; it needs 4 characters and a NUL.
  EXPECT_EQ(-1, Base64Encode(out, 1, one, 1));
  EXPECT_EQ(-1, Base64Encode(out, 4, one, 1));
  ASSERT_EQ(0, Base64Encode(out, 5, one, 1));
  EXPECT_STREQ("AQ==", out);
  EXPECT_EQ(5u, Base64EncodedSize(1));
  EXPECT_EQ(5u, Base64EncodedSize(3));
  EXPECT_EQ(9u, Base64EncodedSize(4));
  EXPECT_EQ(1u, Base64EncodedSize(0));
}

TEST(Base64, DecodeRefusesBadTexts) {
  struct Case {
    const char *text;
    int result;
    size_t count;
  } cases[] = {{"AQ==", 0, 1}, {"AQI=", 0, 2}, {"AQID", 0, 3}, {"", 0, 0},
               {"AQ=", -1, 0}, {"A*==", -1, 0}, {"A=Q=", -1, 0}, {"AQ==AQ==", -1, 0}};
  for (const Case &c : cases) {
    std::string text = c.text;
    size_t count = 99;
    EXPECT_EQ(c.result, Base64Decode(&text[0], &count)) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(c.count, count) << c.text;
    }
  }
}

class ConversationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeConversationItems(&g_conversation);
    ClearReplyBuffer(&g_conversation);
  }
};

TEST_F(ConversationTest, RequestTextIsExactAndEscaped) {
  AppendIntItem(6500);
  AppendIntItem(0xFFFFFFFFu);
  const char data[] = {'a', 'b', 'c', 0};
  AppendDataItem(data, 4, 0);
  char *text = BuildJSONConversation(&g_conversation, "Keyvorn", "h\"x", 7, "I");
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(
      "{ \"server\" : { \"type\" : \"Keyvorn\", \"name\" : \"h\\\"x\", \"port\" : 7 }, "
      "\"data\" : [{\"i\" : 6500}, {\"i\" : -1}, {\"d\" : \"YWJjAA==\"}], "
      "\"response\" : \"I\" , \"connectionId\" : \"NewConection\" }",
      text);
  free(text);
  FreeConversationItems(&g_conversation);
  EXPECT_EQ(nullptr, BuildJSONConversation(&g_conversation, "Keyvorn", "h", 7, "I"));
}

TEST_F(ConversationTest, NothingIsPostedWithoutItemsOrArguments) {
  EXPECT_EQ(1, SendConversation(&g_conversation, "Keyvorn", "h", 1, ""));
  AppendIntItem(6500);
  EXPECT_EQ(2, SendConversation(&g_conversation, nullptr, "h", 1, ""));
  EXPECT_EQ(2, SendConversation(&g_conversation, "Keyvorn", nullptr, 1, ""));
  EXPECT_EQ(2, SendConversation(nullptr, "Keyvorn", "h", 1, ""));
}

TEST_F(ConversationTest, ReplyItemsBecomeOneByteStream) {
  char *reply = strdup(
      "{ \"connectionID\" : \"c-1\" ,\n\"Result\" : [ {\"i\" : 4294967295}, {\"d\":\"AQI=\"} ] }");
  ASSERT_EQ(0, ConvertJSONResponseToBuffer(&g_conversation, reply));
  EXPECT_STREQ("c-1", g_connectionId);
  uint32_t value = 0;
  ASSERT_EQ(4, ReadReplyInt(&value));
  EXPECT_EQ(0xFFFFFFFFu, value);
  unsigned char bytes[2];
  EXPECT_EQ(0, ReadReplyBytes(bytes, 3, 0));
  ASSERT_EQ(2, ReadReplyBytes(bytes, 2, 0));
  EXPECT_EQ(2, bytes[1]);
  EXPECT_EQ(0, ReadReplyInt(&value));

  // Unread bytes go when the next request starts.
  reply = strdup("{\"connectionId\":\"c-2\",\"result\":[{\"i\":5},{\"i\":6}]}");
  ASSERT_EQ(0, ConvertJSONResponseToBuffer(&g_conversation, reply));
  ClearReplyBuffer(&g_conversation);
  EXPECT_EQ(0, ReadReplyInt(&value));
}

TEST_F(ConversationTest, BadRepliesKeepWhatCameFirst) {
  EXPECT_EQ(-1, ConvertJSONResponseToBuffer(
                    &g_conversation, strdup("{\"connectionId\":\"c-3\",\"error\":[{\"i\":1}]}")));
  EXPECT_STREQ("c-3", g_connectionId);
  std::string longId(100, 'x');
  EXPECT_EQ(-1, ConvertJSONResponseToBuffer(
                    &g_conversation,
                    strdup(("{\"connectionId\":\"" + longId + "\",\"result\":[]}").c_str())));
  EXPECT_STREQ("c-3", g_connectionId);  // refused, not cut
  EXPECT_EQ(-1, ConvertJSONResponseToBuffer(
                    &g_conversation, strdup("{\"connectionId\":\"c-4\",\"result\":[{\"i\":1}, "
                                            "{\"i\":2x}]}")));
  uint32_t value = 0;
  EXPECT_EQ(4, ReadReplyInt(&value));  // the first item stays
  EXPECT_EQ(1u, value);
  EXPECT_EQ(0, ReadReplyInt(&value));
}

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
  std::string longURL(1018, 'u');
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, key, "HTTPProxyServerURL", longURL.c_str()));
  EXPECT_EQ(longURL, GetProxyURL("/proxy"));  // no room for the suffix
  RegistryDeleteKey(kHiveLocalMachine, "Software");
  SetRegistryRoot(nullptr);
}

}  // namespace
