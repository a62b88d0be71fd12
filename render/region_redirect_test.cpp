/*
 * Exercises the redirecting callbacks between a renderer that carries little more than a frame
 * size and a recorder in the place of the frame buffer. The forwarding test sends every
 * notification through callEverything and compares the recorder's log, which shows order and
 * selected arguments. The painting tests finish regions whose colour depends on the pixel position
 * and read the in-memory paint target back. The last test covers the registry of paint targets by
 * itself.
 */
#include "render/region_redirect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "sdk/region/region_data.h"
#include "sdk/region/test_channels.h"

namespace {

using NUtils::Color;
using NUtils::OutputRegion;

// A renderer that only carries a frame record of the given size.
class FrameOnlyRenderer : public NUtils::NyraRenderer {
 public:
  // The size is what the painting callback reads in frameBegin to allocate its image; the
  // overrides below are stubs with fixed answers.
  FrameOnlyRenderer(int w, int h) {
    getFrameData().bmpWidth = w;
    getFrameData().bmpHeight = h;
  }
  NUtils::NyraContext* getContextAt(int) override { return nullptr; }
  void clearEnvironmentResult(NUtils::NyraContext&) override {}
  void shadeEnvironment(NUtils::NyraContext&) override {}
  void setDefaultRenderChannels(NUtils::NyraContext&) override {}
  bool findIntersection(NUtils::NyraContext&) override { return false; }
  void shadeRayResult(NUtils::NyraContext&) override {}
  int traceRay(NUtils::NyraContext&) override { return 0; }
  void setDefaultAtmosphericChannels(NUtils::NyraContext&) override {}
  double getTimeInFrames(double t) override { return t; }
  int beginSequence(NUtils::NyraSequenceData*) override { return 1; }
  int beginFrame(NUtils::NyraFrameData*) override { return 1; }
  int renderImage(NUtils::NyraImageData*) override { return 1; }
  int endFrame() override { return 1; }
  int endSequence() override { return 1; }
  int traceScreenRay(NUtils::NyraContext&, float, float) override { return 0; }
};

// Writes down every call it gets.
class Recorder : public NUtils::RegionDoneCallback {
 public:
  // Each entry ends with a blank, so a whole run compares as one string, including its order and
  // the blank at the end.
  void sequenceBegin(NUtils::NyraRenderer*) override { log += "sequenceBegin "; }
  void sequenceEnd(NUtils::NyraRenderer*) override { log += "sequenceEnd "; }
  void frameBegin(NUtils::NyraRenderer*) override { log += "frameBegin "; }
  void frameEnd(NUtils::NyraRenderer*) override { log += "frameEnd "; }
  void imageBegin(NUtils::NyraRenderer*) override { log += "imageBegin "; }
  void imageEnd(NUtils::NyraRenderer*) override { log += "imageEnd "; }
  // Answers with its own region, so a test can tell by the address that the answer came from here.
  OutputRegion* newOutputRegion(int t) override {
    log += "newOutputRegion(" + std::to_string(t) + ") ";
    return &region;
  }
  void deleteOutputRegion(OutputRegion*, int) override { log += "deleteOutputRegion "; }
  void regionBegin(OutputRegion*, int) override { log += "regionBegin "; }
  void regionDone(OutputRegion*, int t) override { log += "regionDone(" + std::to_string(t) + ") "; }
  void markRegion(const Color&, int, int x0, int, int, int y1) override {
    log += "markRegion(" + std::to_string(x0) + "," + std::to_string(y1) + ") ";
  }
  void updateRegion(int, int, int x1, int) override { log += "updateRegion(" + std::to_string(x1) + ") "; }
  void imageSize(int w, int h) override { log += "imageSize(" + std::to_string(w) + "x" + std::to_string(h) + ") "; }
  void setStatus(const char* text) override { log += std::string("setStatus(") + text + ") "; }
  int getFlags() override {
    log += "getFlags ";
    // Not 0, because 0 is what a redirect without a target answers.
    return 5;
  }
  void writePixel(const NUtils::AColor&, const Color&, int x0, int, int, int) override {
    log += "writePixel(" + std::to_string(x0) + ") ";
  }
  std::string log;
  NUtils::NRRegionData region;
};

// Calls in the nesting of a render: sequence around frame around image. The two answers go out
// through made and flags, as the log cannot show what the caller got back.
void callEverything(NUtils::RegionDoneCallback& cb, NUtils::NyraRenderer* renderer, OutputRegion* region,
                    OutputRegion** made, int* flags) {
  cb.sequenceBegin(renderer);
  cb.frameBegin(renderer);
  cb.imageBegin(renderer);
  cb.imageSize(8, 6);
  *made = cb.newOutputRegion(3);
  cb.regionBegin(region, 3);
  // Four different coordinates make a swapped argument visible: the log must read markRegion(1,4).
  cb.markRegion(Color(1, 0, 0), 3, 1, 2, 3, 4);
  cb.regionDone(region, 3);
  cb.updateRegion(1, 2, 3, 4);
  cb.setStatus("half");
  *flags = cb.getFlags();
  cb.writePixel(NUtils::AColor(1, 1, 1, 1), Color(1, 1, 1), 5, 0, 6, 1);
  cb.deleteOutputRegion(region, 3);
  cb.imageEnd(renderer);
  cb.frameEnd(renderer);
  cb.sequenceEnd(renderer);
}

TEST(RedirectRegionDoneCallback, PassesEveryCallOnAndAnswersWithTheTargetsAnswers) {
  Recorder recorder;
  FrameOnlyRenderer renderer(8, 6);
  NUtils::RedirectRegionDoneCallback redirect(&recorder);
  OutputRegion* made = nullptr;
  int flags = 0;
  callEverything(redirect, &renderer, &recorder.region, &made, &flags);
  EXPECT_EQ(recorder.log,
            "sequenceBegin frameBegin imageBegin imageSize(8x6) newOutputRegion(3) regionBegin markRegion(1,4) "
            "regionDone(3) updateRegion(3) setStatus(half) getFlags writePixel(5) deleteOutputRegion imageEnd "
            "frameEnd sequenceEnd ");
  EXPECT_EQ(made, &recorder.region);
  EXPECT_EQ(flags, 5);
  struct Lines : NUtils::FrameBufferChannels {
    PluginBase* getPlugin() override { return nullptr; }
    void writeLine(int, int, int, const NUtils::AColor*) override {}
  } lines;
  // Added to the recorder and not to the redirect, so the lookup succeeds only if the redirect
  // asks its target.
  recorder.addInterface(&lines, 0);
  EXPECT_EQ(redirect.newInterface(NUtils::EXT_FRAME_BUFFER_CHANNELS), &lines);

  NUtils::RedirectRegionDoneCallback alone(nullptr);
  // Both are set to something other than the expected null and 0, so the checks below fail unless
  // the calls really answer.
  made = &recorder.region;
  flags = 1;
  callEverything(alone, &renderer, &recorder.region, &made, &flags);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(alone.newInterface(NUtils::EXT_FRAME_BUFFER_CHANNELS), nullptr);
}

TEST(RedirectRegionDoneCallback, DeviceColoursQuantiseEachComponent) {
  EXPECT_EQ(NUtils::deviceColor(Color(1.0f, 0.5f, 0.0f)), 255u + 256u * 128u);
  // Out of range on both sides: 2.0 is held at 255 and -1.0 at 0, while 0.25 * 256 gives 64.
  EXPECT_EQ(NUtils::deviceColor(Color(2.0f, -1.0f, 0.25f)), 255u + 65536u * 64u);
}

// A region of the image colour channel with the colour (x / 8, y / 8, 0.5) at each pixel.
struct PaintedRender : ::testing::Test {
  // A member and not a constant, so that a test can change the alias before it finishes a region.
  regiontest::TestChannel colour{NUtils::kElementColor, NUtils::kAliasImageColor, "RGB",
                                 regiontest::TestChannel::kNothing};
  std::shared_ptr<NUtils::ImagePaintTarget> target = std::make_shared<NUtils::ImagePaintTarget>();
  // Initialised from target, which therefore has to be declared before it.
  uintptr_t key = NUtils::registerPaintTarget(target);
  Recorder frameBuffer;
  FrameOnlyRenderer renderer{8, 6};

  // The registry outlives the fixture, so the key is given back after each test; the check fails
  // if it was already gone.
  void TearDown() override { EXPECT_TRUE(NUtils::unregisterPaintTarget(key)); }

  // The fixed blue of 0.5 keeps every painted pixel different from the 0 of an unpainted one, even
  // at (0, 0).
  static Color colourAt(int x, int y) { return Color(x / 8.0f, y / 8.0f, 0.5f); }

  // The region lives only for this call, so the callback must have taken its pixels by the time
  // regionDone returns.
  void finishRegion(NUtils::RegionDoneCallback& cb, int x0, int y0, int x1, int y1) {
    NUtils::NRRegionData region;
    region.addChannel(&colour);
    region.setRegion(x0, y0, x1, y1);
    region.allocateBuffers();
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const Color c = colourAt(x, y);
        // Pixels are counted from the region's own corner, row by row; 12 bytes are the three
        // floats of a colour.
        std::memcpy(region.element(0, (x - x0) + (y - y0) * (x1 - x0)), &c, 12);
      }
    cb.regionDone(&region, 0);
  }
};

TEST_F(PaintedRender, FinishedRegionsArePaintedAndStillReachTheFrameBuffer) {
  NUtils::HDCRegionDoneCallback redirect(&frameBuffer, key);
  ASSERT_TRUE(redirect.hasPaintTarget());
  redirect.frameBegin(&renderer);
  finishRegion(redirect, 2, 1, 6, 4);
  EXPECT_EQ(frameBuffer.log, "frameBegin regionDone(0) ");
  EXPECT_EQ(target->paintCount(), 1);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) {
      // The right and bottom edges are exclusive, so 4 x 3 pixels are painted and all others must
      // read 0.
      const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
      EXPECT_EQ(target->pixel(x, y), inside ? NUtils::deviceColor(colourAt(x, y)) : 0u) << x << "," << y;
    }

  // A marked rectangle reaches the target once it is updated.
  redirect.markRegion(Color(1, 0, 0), 0, 0, 0, 2, 2);
  // So far the mark is only in the off-screen image.
  EXPECT_EQ(target->pixel(0, 0), 0u);
  redirect.updateRegion(0, 0, 2, 2);
  EXPECT_EQ(target->pixel(1, 1), 255u);
  // x = 2 is the first column past the marked rectangle and keeps the colour of the earlier
  // region.
  EXPECT_EQ(target->pixel(2, 1), NUtils::deviceColor(colourAt(2, 1)));

  // A region reaching past the frame is painted only inside it.
  finishRegion(redirect, 6, 4, 10, 8);
  // Only 2 x 2 pixels at (6, 4) are left after clipping, which grows the target to 8 x 6;
  // unclipped it would have become 10 x 8.
  EXPECT_EQ(target->width(), 8);
  EXPECT_EQ(target->height(), 6);
  EXPECT_EQ(target->pixel(7, 5), NUtils::deviceColor(colourAt(7, 5)));

  // After the frame nothing is painted, but everything is passed on.
  redirect.frameEnd(&renderer);
  const int paints = target->paintCount();
  finishRegion(redirect, 0, 0, 2, 2);
  // The count stays at the three paints of the two regions and the update.
  EXPECT_EQ(target->paintCount(), paints);
  EXPECT_EQ(frameBuffer.log,
            "frameBegin regionDone(0) markRegion(0,2) updateRegion(2) regionDone(0) frameEnd regionDone(0) ");
}

TEST_F(PaintedRender, AnUnknownKeyOrARegionWithoutImageColourPaintsNothing) {
  // The frame is still opened and filled for an unknown key; only the copying out has nowhere to
  // go.
  NUtils::HDCRegionDoneCallback unknown(&frameBuffer, key + 1000);
  EXPECT_FALSE(unknown.hasPaintTarget());
  unknown.frameBegin(&renderer);
  finishRegion(unknown, 0, 0, 4, 4);
  unknown.updateRegion(0, 0, 4, 4);

  NUtils::HDCRegionDoneCallback redirect(&frameBuffer, key);
  redirect.frameBegin(&renderer);
  // The region is finished as usual, but the search by alias finds no image colour, so regionDone
  // ends after the forwarding.
  colour.alias = 50;  // not the image colour
  finishRegion(redirect, 0, 0, 4, 4);
  EXPECT_EQ(target->paintCount(), 0);
  // Both redirects write to the same recorder: the first three entries are from the one with the
  // unknown key, the last two from the other.
  EXPECT_EQ(frameBuffer.log, "frameBegin regionDone(0) updateRegion(4) frameBegin regionDone(0) ");
}

TEST_F(PaintedRender, ABitmapTooLargeForMemoryPaintsNothing) {
  // The first side needs 10^10 pixels, about 40 GB. The second has a pixel count that still fits
  // in 64 signed bits, but its size in bytes does not.
  for (const int side : {100000, 2147483647}) {
    SCOPED_TRACE(side);
    FrameOnlyRenderer huge{side, side};
    NUtils::HDCRegionDoneCallback redirect(&frameBuffer, key);
    redirect.frameBegin(&huge);
    // No image was allocated, so this call and the update below must find no frame instead of
    // writing into one.
    finishRegion(redirect, 0, 0, 4, 4);
    redirect.updateRegion(0, 0, 4, 4);
    EXPECT_EQ(target->paintCount(), 0);
    redirect.frameEnd(&huge);
  }
}

TEST(PaintTargets, KeysFindTheirTargetsUntilUnregistered) {
  // A null target is not registered and gets key 0.
  EXPECT_EQ(NUtils::registerPaintTarget(nullptr), 0u);
  auto a = std::make_shared<NUtils::ImagePaintTarget>();
  auto b = std::make_shared<NUtils::ImagePaintTarget>();
  const uintptr_t ka = NUtils::registerPaintTarget(a), kb = NUtils::registerPaintTarget(b);
  EXPECT_NE(ka, kb);
  EXPECT_EQ(NUtils::findPaintTarget(ka), a);
  EXPECT_TRUE(NUtils::unregisterPaintTarget(ka));
  // Giving a key back works once; the second try reports that it is gone.
  EXPECT_FALSE(NUtils::unregisterPaintTarget(ka));
  EXPECT_EQ(NUtils::findPaintTarget(ka), nullptr);
  // Removing one target leaves the other's key valid.
  EXPECT_EQ(NUtils::findPaintTarget(kb), b);
  EXPECT_TRUE(NUtils::unregisterPaintTarget(kb));
}

}  // namespace
