/*
 * Checks how WriteLogMessage formats a line and writes it, with a newline, to the log stream. It
 * also hands the same text, without any error number, to the writer set by SetLogSlotWriter, and
 * keeps the full text for GetLastLogMessage. LogCapture collects the stream output, and g_slots
 * records what a writer receives. The fixture empties g_slots first and removes the writer after
 * each test, so no writer outlives its test.
 */
#include "common/logline.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

std::vector<std::string> g_slots;

void RecordSlot(const char *text) { g_slots.push_back(text); }

class LogLine : public ::testing::Test {
 protected:
  void SetUp() override { g_slots.clear(); }
  void TearDown() override { SetLogSlotWriter(nullptr); }
};

TEST_F(LogLine, PlainLineGoesToStreamAndRingSlot) {
  SetLogSlotWriter(RecordSlot);
  LogCapture log;
  int written = WriteLogMessage(0, "Created Auth tables");
  EXPECT_EQ(log.Text(), "Created Auth tables\n");
  // The return value counts the characters written, newline included: 19 + 1 = 20.
  EXPECT_EQ(written, 20);
  ASSERT_EQ(g_slots.size(), 1u);
  EXPECT_EQ(g_slots[0], "Created Auth tables");
  EXPECT_STREQ(GetLastLogMessage(), "Created Auth tables");
}

TEST_F(LogLine, ErrorNumberOnlyInStreamLine) {
  SetLogSlotWriter(RecordSlot);
  LogCapture log;
  errno = ENOENT;
  WriteLogMessage(1, "Cannot open file %s", "x");
  // A first argument of 1 adds " : " and errno, here ENOENT as 2, to the stream line and to the
  // kept message.
  EXPECT_EQ(log.Text(), "Cannot open file x : 2\n");
  ASSERT_EQ(g_slots.size(), 1u);
  EXPECT_EQ(g_slots[0], "Cannot open file x");
  EXPECT_STREQ(GetLastLogMessage(), "Cannot open file x : 2");
  EXPECT_EQ(errno, ENOENT);  // the caller's error survives the log call
}

// The error number is the one at the call, not one left by formatting or
// by the ring-log writer.
void ClobberErrno(const char *) { errno = EACCES; }

TEST_F(LogLine, ErrorNumberTakenAtEntry) {
  SetLogSlotWriter(ClobberErrno);
  LogCapture log;
  errno = EEXIST;
  WriteLogMessage(1, "x");
  EXPECT_EQ(log.Text(), "x : 17\n");
}

void LoggingWriter(const char *text) {
  g_slots.push_back(text);
  WriteLogMessage(0, "slot write failed");
}

// The inner call writes its own line but does not call the writer again. The writer runs before
// the outer line is written, so the inner line comes first.
TEST_F(LogLine, WriterThatLogsDoesNotRecurse) {
  SetLogSlotWriter(LoggingWriter);
  LogCapture log;
  WriteLogMessage(0, "first");
  EXPECT_EQ(log.Text(), "slot write failed\nfirst\n");
  ASSERT_EQ(g_slots.size(), 1u);
  EXPECT_EQ(g_slots[0], "first");
}

TEST_F(LogLine, NoSlotWithoutWriter) {
  LogCapture log;
  WriteLogMessage(0, "client line %d", 5);
  EXPECT_EQ(log.Text(), "client line 5\n");
  EXPECT_TRUE(g_slots.empty());
}

TEST_F(LogLine, LongLineIsCut) {
  SetLogSlotWriter(RecordSlot);
  LogCapture log;
  std::string longText(20000, 'z');
  WriteLogMessage(0, "%s", longText.c_str());
  // Lines are cut at 16383 characters before the newline.
  EXPECT_EQ(log.Text(), std::string(16383, 'z') + "\n");
  ASSERT_EQ(g_slots.size(), 1u);
  EXPECT_EQ(g_slots[0].size(), 16383u);
  // A full line has no room for the error number either.
  WriteLogMessage(1, "%s", longText.c_str());
  EXPECT_EQ(strlen(GetLastLogMessage()), 16383u);
}

TEST_F(LogLine, LastMessageCanBeSetAndCleared) {
  SetLastLogMessage("tool message");
  EXPECT_STREQ(GetLastLogMessage(), "tool message");
  // Null clears the kept message to the empty text.
  SetLastLogMessage(nullptr);
  EXPECT_STREQ(GetLastLogMessage(), "");
}

}  // namespace
