/*
 * Checks the last stage of the render engine, where finished pixels leave as rows, through sinks
 * that write to a byte image or to a target's line and pixel calls. RecordingTarget plays that
 * target and keeps the writes in call order, so the expectations find them by index. The first two
 * tests hand rows to the sinks directly. The later ones fill a link's accumulation buffer by hand,
 * let deliverImage push it through a pipe into a LineSink, and compare the recorded rows with
 * values worked out from the fill. The last one checks only which kind of pipe a link's latest
 * level selects.
 */
#include "plugins/engines/rt/delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plugins/engines/rt/imagebuffer.h"

namespace NUtils {
namespace {

struct Written {
  int x, y, count;
  std::vector<AColor> colours;
};

// Serves as the target of both LineSink and PixelSink. The colours are copied out of the caller's
// row, so they can still be compared after the sink has returned. A pixel write must carry weight
// 1 and cover exactly one pixel.
struct RecordingTarget : RegionDoneCallback, FrameBufferChannels {
  std::vector<Written> lines, pixels;
  PluginBase* getPlugin() override { return this; }
  void writeLine(int x, int y, int count, const AColor* c) override { lines.push_back({x, y, count, {c, c + count}}); }
  void writePixel(const AColor& c, const Color& w, int x0, int y0, int x1, int y1) override {
    EXPECT_EQ(w.r, 1.0f);
    EXPECT_EQ(x1, x0 + 1);
    EXPECT_EQ(y1, y0 + 1);
    pixels.push_back({x0, y0, 1, {c}});
  }
};

TEST(DeliveryTest, TheWindowImageRoundsComponentsToBytes) {
  struct Case {
    // Inputs below 0 and above 1 clamp to 0 and 255. 0.25 must give 64, where cutting off 0.25 *
    // 255 = 63.75 would give 63.
    float c;
    uint8_t byte;
  } cases[] = {{-1.0f, 0},        {0.0f, 0},          {0.5f / 256, 0},  {1.5f / 256, 1},
               {0.25f, 64},       {255.5f / 256, 255}, {1.0f, 255},      {7.0f, 255}};
  for (const Case& c : cases) {
    // The fill of 99 differs from the bytes expected in row 1, so an untouched byte can be told
    // from a written one.
    std::vector<uint8_t> image(2 * 2 * 3, 99);
    WindowImageSink sink(image.data(), image.size());
    const AColor row[2] = {AColor(c.c, 0.0f, 1.0f, 1.0f), AColor(0.0f, c.c, 0.0f, 1.0f)};
    sink.writeRow(0, 1, 2, row);  // row 1 of a 2-pixel-wide image
    // Row 1 starts at byte 1 * 2 * 3 = 6, so 6 and 8 are the red and blue of its first pixel and
    // 10 is the green of its second.
    EXPECT_EQ(image[6], c.byte) << c.c;
    EXPECT_EQ(image[8], 255);
    EXPECT_EQ(image[10], c.byte) << c.c;
    EXPECT_EQ(image[0], 99);  // row 0 untouched
  }
  // Rows come in frame coordinates: the origin is taken off.
  std::vector<uint8_t> offset(2 * 2 * 3, 0);
  WindowImageSink shifted(offset.data(), offset.size(), 5, 7);
  const AColor white[2] = {AColor(1, 1, 1, 1), AColor(1, 1, 1, 1)};
  // Less the origin (5, 7) this is row 1 from column 0, bytes 6 to 11.
  shifted.writeRow(5, 8, 2, white);
  EXPECT_EQ(offset, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}));
  // A row past the image's end writes nothing beyond it.
  std::vector<uint8_t> small(6, 7);
  WindowImageSink sink(small.data(), small.size());
  const AColor row[2] = {AColor(1, 1, 1, 1), AColor(1, 1, 1, 1)};
  // Row 3 would start at byte 18 of a 6-byte image.
  sink.writeRow(0, 3, 2, row);
  EXPECT_EQ(small, std::vector<uint8_t>(6, 7));
}

TEST(DeliveryTest, MaskedSinksTintMarkedPixelsAndEveryPixelOfAnEmptyMask) {
  RTImageBuffer image;
  image.width = 17;
  image.height = 9;
  image.buildSampleOrders(17, 9);
  image.viewerLink.resetIndex();
  image.viewerLink.resize(17, 9);
  SubSamplesBuffer<RTBufferColor>& acc = image.viewerLink.accumulationImage();
  // With minimum equal to maximum no record shows any contrast, so the marks come only from the
  // one record changed below.
  for (uint32_t i = 0; i < acc.count(); i++) {
    acc.elements()[i].count = 1;
    for (int c = 0; c < 3; c++) acc.elements()[i].minimum[c] = acc.elements()[i].maximum[c] = 0.5f;
  }
  acc.elements()[8 * acc.header()->width + 0].maximum[0] = 1.5f;  // marks (0-1, 7-8)
  image.showMask = true;
  image.rebuildSampleMask();
  ASSERT_TRUE(image.sampleMask2);
  const int x0 = 3, y0 = 4;
  // The offset is the region origin's index in a frame 17 wide, 4 * 17 + 3 = 71. Frame pixel (3,
  // 12) has index 207, and 207 - 71 = 136 = 8 * 17 is the mask's pixel (0, 8).
  const MaskTint marked{image.sampleMask2.get(), uint32_t(y0 * 17 + x0), 17};
  const SampleMask empty;
  const MaskTint all{&empty, 0, 17};
  const AColor grey[3] = {AColor(0.1f, 0.2f, 0.3f, 0.5f), AColor(0.1f, 0.2f, 0.3f, 0.5f),
                          AColor(0.1f, 0.2f, 0.3f, 0.5f)};
  RecordingTarget t;
  PixelSink(t, marked).writeRow(x0, y0 + 8, 3, grey);  // pixels 0 and 1 of the bottom row are marked
  LineSink(t, marked).writeRow(x0, y0 + 8, 3, grey);
  PixelSink(t, all).writeRow(x0, y0, 3, grey);
  LineSink(t, all).writeRow(x0, y0, 3, grey);
  PixelSink(t).writeRow(x0, y0 + 8, 3, grey);
  LineSink(t).writeRow(x0, y0 + 8, 3, grey);
  ASSERT_EQ(t.pixels.size(), 9u);
  ASSERT_EQ(t.lines.size(), 3u);
  const bool pixelTint[9] = {true, true, false, true, true, true, false, false, false};
  for (int i = 0; i < 9; i++) {
    EXPECT_FLOAT_EQ(t.pixels[i].colours[0].color.r, pixelTint[i] ? 0.8f : 0.1f) << i;
    EXPECT_FLOAT_EQ(t.pixels[i].colours[0].color.g, 0.2f);
    // PixelSink leaves the alpha alone even where it tints, unlike LineSink below.
    EXPECT_EQ(t.pixels[i].colours[0].alpha, 0.5f);
    EXPECT_EQ(t.pixels[i].x, x0 + i % 3);
  }
  const bool lineTint[3][3] = {{true, true, false}, {true, true, true}, {false, false, false}};
  for (int l = 0; l < 3; l++) {
    EXPECT_EQ(t.lines[l].x, x0);
    for (int i = 0; i < 3; i++) {
      EXPECT_FLOAT_EQ(t.lines[l].colours[i].color.r, lineTint[l][i] ? 0.8f : 0.1f) << l << " " << i;
      // In a line the tint also raises the alpha by 1, from 0.5 to 1.5.
      EXPECT_FLOAT_EQ(t.lines[l].colours[i].alpha, lineTint[l][i] ? 1.5f : 0.5f) << l << " " << i;
    }
  }
}

TEST(DeliveryTest, TheImageGoesOutRowByRowAtTheRegionOrigin) {
  RTImageBuffer image;
  image.width = 17;
  image.height = 9;
  image.originX = 3;
  image.originY = 4;
  image.viewerLink.resetIndex();
  image.viewerLink.resize(17, 9);
  SubSamplesBuffer<RTBufferColor>& acc = image.viewerLink.accumulationImage();
  // Records are indexed by the buffer's own width, which need not equal the image's 17.
  const int stride = acc.header()->width;
  for (int y = 0; y < 9; y++) {
    for (int x = 0; x < 17; x++) {
      RTBufferColor& r = acc.elements()[y * stride + x];
      // Two samples per record make a sum passed on undivided show up as twice the expected value.
      // At x = 8 the red sum 16 gives 8 and the alpha sum 1 gives 0.5. These values are exact in
      // binary, so the checks below can use equality.
      r.count = 2;
      r.sum[0] = 2.0 * x;
      r.sum[1] = 2.0 * y;
      r.sum[2] = 1.0;
      r.alphaSum = float(x) / 8.0f;
    }
  }
  PixelPipeNormal pipe(9);
  RecordingTarget t;
  LineSink sink(t);
  deliverImage(image, pipe, sink);
  ASSERT_EQ(t.lines.size(), 9u);
  for (int y = 0; y < 9; y++) {
    EXPECT_EQ(t.lines[y].x, 3);
    EXPECT_EQ(t.lines[y].y, 4 + y);
    ASSERT_EQ(t.lines[y].count, 17);
    for (int x = 0; x < 17; x++) {
      const AColor& c = t.lines[y].colours[x];
      EXPECT_EQ(c.color.r, float(x));
      EXPECT_EQ(c.color.g, float(y));
      EXPECT_EQ(c.color.b, 0.5f);
      // Each pixel's mean alpha, not an opaque one.
      EXPECT_EQ(c.alpha, float(x) / 16.0f);
    }
  }
}


// An image of w x h whose records at the multiples of `step` hold one sample of a ramp; the other
// records hold none.
void fillGrid(RTImageBuffer& image, int w, int h, int step) {
  image.width = w;
  image.height = h;
  image.originX = 3;
  image.originY = 4;
  image.viewerLink.resetIndex();
  image.viewerLink.resize(uint16_t(w), uint16_t(h));
  SubSamplesBuffer<RTBufferColor>& acc = image.viewerLink.accumulationImage();
  const int stride = acc.header()->width;
  for (int y = 0; y < h; y += step) {
    for (int x = 0; x < w; x += step) {
      RTBufferColor& r = acc.elements()[y * stride + x];
      // With one sample the sums are the pixel's values themselves.
      r.count = 1;
      // The ramp is linear, so linear interpolation must reproduce it: red is 0 at x = 0 and 2 at
      // x = 8, hence 0.75 at x = 3. The different slopes in x and y would expose swapped axes.
      r.sum[0] = 0.25 * x;
      r.sum[1] = 0.5 * y;
      r.sum[2] = 1.0;
      r.alphaSum = 0.01f * float(y);
    }
  }
}

TEST(DeliveryTest, ThePreviewPipeFillsThePixelsBetweenTheSampledOnes) {
  struct Case {
    // 17x9 ends exactly on a sampled column and row; the other two sizes have pixels beyond the
    // last sampled ones.
    int w, h;
  } cases[] = {{17, 9}, {16, 16}, {20, 11}};
  for (const Case& c : cases) {
    RTImageBuffer image;
    fillGrid(image, c.w, c.h, 8);
    // The pipe is sized by the padded dimensions, yet the rows delivered must have the image's own
    // width and height.
    PixelPipeTovra2 pipe(image.viewerLink.paddedWidth(), image.viewerLink.paddedHeight(), 1);
    RecordingTarget t;
    LineSink sink(t);
    deliverImage(image, pipe, sink);
    // Every row of the image once, in order, and none past its end.
    ASSERT_EQ(int(t.lines.size()), c.h) << c.w << "x" << c.h;
    // The integer division rounds down to a multiple of 8. For width 20, 19 / 8 * 8 = 16, so
    // columns 17 to 19 repeat the red of column 16, which is 4.
    const int lastX = (c.w - 1) / 8 * 8, lastY = (c.h - 1) / 8 * 8;
    for (int y = 0; y < c.h; y++) {
      EXPECT_EQ(t.lines[y].y, 4 + y);
      ASSERT_EQ(t.lines[y].count, c.w);
      for (int x = 0; x < c.w; x++) {
        // Between sampled pixels the ramp itself; past the last sampled row or column its value there.
        const AColor& v = t.lines[y].colours[x];
        EXPECT_NEAR(v.color.r, 0.25f * float(std::min(x, lastX)), 1e-5) << c.w << "x" << c.h << " " << x << " " << y;
        EXPECT_NEAR(v.color.g, 0.5f * float(std::min(y, lastY)), 1e-5) << c.w << "x" << c.h << " " << x << " " << y;
        // The alpha is filled in as the colour is.
        EXPECT_NEAR(v.alpha, 0.01f * float(std::min(y, lastY)), 1e-6) << c.w << "x" << c.h << " " << x << " " << y;
      }
    }
  }
}

TEST(DeliveryTest, TheLinkChoosesThePreviewAfterTheLevelsOfOneFourAndSixteenSamples) {
  struct Case {
    uint32_t spp;
    bool preview;
  } cases[] = {{0, false}, {1, true}, {2, false}, {4, true}, {16, true}, {64, false}};
  for (const Case& c : cases) {
    // A fresh link for each case keeps an earlier level from influencing the choice.
    RTViewerLink link;
    link.resetIndex();
    link.resize(17, 9);
    // A tile slot of the level: its samples per pixel are the slot number plus 1.
    if (c.spp > 0) {
      const RTSample s{0, 0, 1.0f, 1.0f, 1.0f};
      // For 4 samples the slot byte is 3 | 0x80 = 0x83, while accumulate below takes the plain
      // slot number 3. The cases of 0 and 1 samples both use slot 0 and differ only in this high
      // bit.
      link.addSamples(&s, 1, 0, 0, 0, uint8_t((c.spp - 1) | 0x80));
    } else {
      const RTSample s{0, 0, 1.0f, 1.0f, 1.0f};
      link.addSamples(&s, 1, 0, 0, 0, 0);
    }
    link.accumulate(uint8_t(c.spp > 0 ? c.spp - 1 : 0));
    // Confirms that the link reports the intended level before the choice of pipe is judged.
    ASSERT_EQ(link.lastTileSpp(), c.spp);
    EXPECT_EQ(deliveryPipe(link)->isUpsampling(), c.preview) << c.spp;
  }
}

}  // namespace
}  // namespace NUtils
