// The preview's schedule: the pixels each level computes and the progress it reports.
#include "plugins/engines/newgi/preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace NUtils;

TEST(PreviewLevels, EachLevelFillsTheRegionAndComputesEachPixelOnce) {
  for (auto [w, h] : {std::pair{16, 16}, std::pair{21, 7}, std::pair{1, 40}, std::pair{33, 17}}) {
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    const int x0 = 5, y0 = 3;
    std::vector<int> computed(size_t(w * h), 0), filled(size_t(w * h), -1);
    for (int k = 0; k < kPreviewLevels; ++k) {
      forPreviewPixels(x0, y0, w, h, k, [&](int x, int y, int step) {
        ASSERT_EQ(step, 16 >> k);
        ++computed[size_t((y - y0) * w + (x - x0))];
        // The block starts at its pixel, clipped here to the region.
        for (int by = y; by < std::min(y + step, y0 + h); ++by)
          for (int bx = x; bx < std::min(x + step, x0 + w); ++bx) filled[size_t((by - y0) * w + (bx - x0))] = k;
      });
      // After every level no pixel is left unfilled.
      for (int v : filled) ASSERT_GE(v, 0) << "level " << k;
    }
    // Over the five levels every pixel is computed once.
    for (int v : computed) EXPECT_EQ(v, 1);
  }
}

TEST(PreviewLevels, TheProgressCountsThePixelsOfABlock) {
  const struct {
    int k, r, n, want;
  } cases[] = {
      {0, 0, 4, 0},
      {0, 2, 4, int(10000.0 * 0.5 / 256.0)},
      {1, 0, 4, int(10000.0 * 1 / 256.0)},
      {2, 0, 1, int(10000.0 * 4 / 256.0)},
      {4, 0, 3, int(10000.0 * 64 / 256.0)},
      {4, 2, 3, int(10000.0 * (64 + 2.0 / 3.0 * 192) / 256.0)},
  };
  for (const auto& c : cases) EXPECT_EQ(previewProgress(c.k, c.r, c.n), c.want) << c.k << " " << c.r;
}
