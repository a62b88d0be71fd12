// The image writers' threads under NYRA_RENDER_THREADS. A program of its own: the EXR writer
// starts its workers once in a process, at its first write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/exrwrite.h"
#include "imagelib/imglib.h"
#include "imagelib/imgsave.h"
#include "sdk/utils/testing/refused_threads.h"
#include "sdk/utils/testing/scratch_folder.h"
#include "sdk/utils/thread_manager.h"

namespace {

class Gradient : public ImageRowSource {
 public:
  Gradient(int w, int h) : w_(w), h_(h) {}
  int getWidth() override { return w_; }
  int getHeight() override { return h_; }
  int readRect(int, int, const int* rect, int, int, float* buffer, int, int, int) override {
    for (int x = rect[0]; x < rect[2]; ++x)
      for (int c = 0; c < 4; ++c) buffer[4 * x + c] = float(x + rect[1] + c) / float(w_ + h_);
    return 1;
  }

 private:
  int w_, h_;
};

// A wide EXR (its line blocks compressed by the workers) and a large PNG (its rows filtered, then
// compressed, in parts side by side) take no more threads than the render threads allow: the EXR
// writer starts that many workers, the PNG writer runs one fewer at once besides the thread that
// saves.
TEST(WriterThreads, NoMoreThanTheRenderThreads) {
  if (NUtils::getNumProcessors() <= 2) GTEST_SKIP() << "the limit is the processor count here";
  NUtils::testing::ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  setenv("NYRA_RENDER_THREADS", "2", 1);

  Gradient wide(32768, 64);
  g_startedThreads = 0;
  EXPECT_EQ(WriteEXRFile((folder.path() + "/wide.exr").c_str(), &wide, 0, 0).getCodeAt(0), 0);
  EXPECT_EQ(g_startedThreads.load(), 2);

  const int w = 4096, h = 256;
  std::vector<float> pixels(size_t(w) * h * 3, 0.5f);
  ImgFloatImage image;
  image.width = w;
  image.height = h;
  image.channels = 3;
  image.pixels = pixels.data();
  const int idle = g_runningThreads.load();  // the EXR writer's workers
  g_peakThreads = idle;
  EXPECT_FALSE(SaveImageFile((folder.path() + "/large.png").c_str(), IMG_FILE_PNG, image).error());
  EXPECT_EQ(g_peakThreads.load() - idle, 1);
  unsetenv("NYRA_RENDER_THREADS");
}

}  // namespace
