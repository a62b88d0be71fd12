/*
 * Checks the message helpers of ProgressCallback by replacing DumpMsg, where their text ends up,
 * with one that records kind, level and final text. The tests then compare the recorded lines in
 * call order.
 */
#include "sdk/utils/progress.h"
#include "sdk/utils/testing/quiet_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace NUtils {
namespace {

// Records every DumpMsg call.
class RecordingCallback : public NUtils::testing::QuietProgressCallback {
 public:
  struct Line {
    int kind, level;
    std::string text;
  };
  std::vector<Line> lines;

  int DumpMsg(int kind, int level, const char* format, ...) override {
    // Larger than the helpers' 512 bytes, so a cut at 511 characters is theirs and not this
    // recorder's.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    lines.push_back({kind, level, buffer});
    // The running count makes each answer distinct, so a test can see that a helper passes
    // DumpMsg's answer on.
    return static_cast<int>(lines.size());
  }
};

TEST(ProgressCallback, FormattedMessagesGoToDumpMsgAtTheirLevels) {
  RecordingCallback cb;
  // The text travels as an argument of %s, so its percent sign is not read as a conversion.
  EXPECT_EQ(cb.writeText("100% done\n"), &cb);
  EXPECT_EQ(cb.logDetail("%d detail", 1), 2);
  cb.logWarning("%s", "warn");
  cb.logError("error %.1f", 2.5);
  cb.logInfo("%d plugin(s) loaded successfully\n", 3);
  ErrorCode error("Loader", 5, "bad %s", "file");
  cb.logErrorCode(error);
  cb.logErrorCode(ErrorCode());
  cb.warning("alias %d", 1);
  cb.Warning("alias %d", 2);
  cb.info("alias %d", 3);
  cb.Info("alias %d", 4);
  // The hooks must add no line; the size check below would show one.
  cb.noticeHook();
  cb.dataPrepared();
  cb.buildFinished();

  struct Expected {
    int level;
    const char* text;
  } expected[] = {
      {20000, "100% done\n"}, {39998, "1 detail"},   {19998, "warn"},   {9998, "error 2.5"},
      {20000, "3 plugin(s) loaded successfully\n"},  {0, "[Loader] bad file"}, {0, "No error"},
      {19998, "alias 1"},     {19998, "alias 2"},    {20000, "alias 3"}, {20000, "alias 4"},
  };
  ASSERT_EQ(cb.lines.size(), std::size(expected));
  for (size_t i = 0; i < cb.lines.size(); i++) {
    EXPECT_EQ(cb.lines[i].kind, 0);
    EXPECT_EQ(cb.lines[i].level, expected[i].level) << i;
    EXPECT_EQ(cb.lines[i].text, expected[i].text) << i;
  }
}

TEST(ProgressCallback, MessagesAreCutAt511Characters) {
  RecordingCallback cb;
  std::string longText(2000, 'y');
  cb.logInfo("%s", longText.c_str());
  // This text is formatted twice, first by warning() and then by logWarning(), and still ends up
  // with 511 characters.
  cb.warning("%s", longText.c_str());
  ASSERT_EQ(cb.lines.size(), 2u);
  EXPECT_EQ(cb.lines[0].text.size(), 511u);
  EXPECT_EQ(cb.lines[1].text.size(), 511u);
}

}  // namespace
}  // namespace NUtils
