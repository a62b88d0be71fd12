/*
 * Checks the progress callbacks through small subclasses that record what reaches their hooks:
 * finished text for the plain callback, totals and updates for the throttling one. The stream
 * callback is read back from string streams, first after one message and then after four threads
 * wrote to it together. The expected values pin down where a message is cut, what a formatted line
 * looks like and which progress steps get through.
 */
#include "render/progress_callbacks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class LineCollector : public SimplifiedProgressCallback {
 public:
  std::vector<std::string> lines;
  void WriteLine(const char* text) override { lines.emplace_back(text); }
};

TEST(SimplifiedProgressCallbackTest, StateAndAbort) {
  LineCollector cb;
  EXPECT_EQ(cb.CheckForAbort(), 0);
  EXPECT_EQ(cb.GetDone(), 0);
  cb.SetAbort(1);
  EXPECT_EQ(cb.CheckForAbort(), 1);
  cb.SetDone(1);
  EXPECT_EQ(cb.GetDone(), 1);
  cb.SetTotal(12);
  cb.SetProgress(5);
  EXPECT_EQ(cb.GetTotal(), 12);
  EXPECT_EQ(cb.GetProgress(), 5);
  EXPECT_EQ(cb.Init(), 1);
  EXPECT_EQ(cb.Done(), 1);
  EXPECT_EQ(cb.DoesMessageProcessing(), 0);
  EXPECT_EQ(cb.GetPause(), 0);
}

TEST(SimplifiedProgressCallbackTest, DumpMsgFormatsAndCutsAt1023) {
  LineCollector cb;
  cb.DumpMsg(0, 20000, "%d%%", 5);
  cb.DumpMsg(0, 20000, "%s", std::string(2000, 'x').c_str());
  cb.logWarning("w %i", 3);
  ASSERT_EQ(cb.lines.size(), 3u);
  EXPECT_EQ(cb.lines[0], "5%");
  EXPECT_EQ(cb.lines[1], std::string(1023, 'x'));
  EXPECT_EQ(cb.lines[2], "w 3");
}

TEST(SimplifiedProgressCallbackTest, FormatLineAndIndent) {
  LineCollector cb;
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\tx", "\tx\n"},
      {"x\ny\n", "x y \n"},
      {"  Building tree\n", " Building tree \n"},
      {"a\r\nb", "a  b\n"},
  };
  // In "a\r\nb" both break characters turn into a blank of their own, hence the two blanks before
  // b.
  for (const auto& c : cases) EXPECT_EQ(cb.FormatLine(c.in), c.out) << c.in;
  EXPECT_EQ(cb.MakeIndent(), "");
  cb.IncMsgIndent();
  cb.IncMsgIndent();
  EXPECT_EQ(cb.MakeIndent(), "\t\t");
  cb.DecMsgIndent();
  cb.DecMsgIndent();
  // One step out more than in leaves the level at 2 - 3 = -1, which has to give the empty text as
  // well.
  cb.DecMsgIndent();
  EXPECT_EQ(cb.MakeIndent(), "");
}

TEST(OStreamProgressCallbackTest, WritesIndentedWholeLines) {
  std::ostringstream out;
  OStreamProgressCallback cb(&out);
  cb.IncMsgIndent();
  cb.IncMsgIndent();
  cb.DumpMsg(0, 20000, "word");
  EXPECT_EQ(out.str(), "\t\tword\n");

  std::ostringstream shared;
  OStreamProgressCallback many(&shared);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&many, t] {
      for (int i = 0; i < 200; i++) many.logInfo("thread %d line %d of a longer text", t, i);
    });
  // The text is read without the callback's lock, so all writers must have ended first.
  for (auto& t : threads) t.join();
  std::istringstream in(shared.str());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
    EXPECT_NE(line.find(" of a longer text"), std::string::npos) << line;
    count++;
  }
  EXPECT_EQ(count, 800);
}

class UiRecorder : public BufferedUIProgressCallback {
 public:
  std::vector<int> totals, updates;
  void WriteLine(const char*) override {}
  void OnProgressTotalChanged(int total) override { totals.push_back(total); }
  void OnProgressUpdate(int progress) override { updates.push_back(progress); }
};

TEST(BufferedUIProgressCallbackTest, ThrottlesToATwentiethAndAlwaysReportsTheTotal) {
  UiRecorder cb;
  cb.SetTotal(100);
  // A twentieth of 100 is 5: 5 passes, 9 is only 4 further on and is held back, 10 passes again.
  for (int p : {1, 2, 3, 4, 5, 9, 10, 100}) cb.SetProgress(p);
  EXPECT_EQ(cb.updates, (std::vector<int>{5, 10, 100}));
  cb.SetTotal(100);
  EXPECT_EQ(cb.totals, (std::vector<int>{100, 100}));
  // Setting the total, even to the same value, starts the steps anew: 4 is below 5, while 6 passes
  // although 100 was reported before.
  cb.SetProgress(4);
  cb.SetProgress(6);
  EXPECT_EQ(cb.updates, (std::vector<int>{5, 10, 100, 6}));

  UiRecorder none;
  // With no total the threshold stays 0, so a repeated 3 is reported again, but 1 lies behind the
  // last report and is not.
  none.SetProgress(3);
  none.SetProgress(3);
  none.SetProgress(1);
  EXPECT_EQ(none.updates, (std::vector<int>{3, 3}));
}

}  // namespace
