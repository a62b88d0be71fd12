/*
 * Hands an engine's pixels to the region callback of the renderer's sequence, and sets a context's
 * sampling state for one pixel sample. The constructor looks up the callback and, where the
 * frame's settings call for it, a colour mapping that paintPixels applies to each sample. Without
 * a callback, painting, updates and region marks do nothing.
 */
#include "core/engine_frame.h"

#include <algorithm>

#include "core/color_mapping.h"
#include "core/renderer.h"
#include "core/shading/gi.h"
#include "sdk/interfaces/context.h"
#include "sdk/region/output_region.h"
#include "sdk/region/region_done.h"

namespace NUtils {

namespace {

// The sample sequence of an engine's pixel samples.
constexpr uint32_t kEngineSequence = 0x4E474931u;

}  // namespace

// Negative sizes become 0, which keeps the ranges that paintPixels clamps to valid.
EngineImage::EngineImage(NyraRenderer* renderer, int width, int height) : w(std::max(0, width)), h(std::max(0, height)) {
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  sink = sequence ? sequence->regionDoneCallback : nullptr;
  if (const NyraFrameData* frame = sequence ? renderer->getCurrentFrameData() : nullptr) {
    mapping = std::make_unique<ImageColorMapping>(sequence->colorMapping, frame->darkMult, frame->brightMult);
    // A null mapping means that paintPixels writes the colours unmapped.
    if (!mapping->mapsImage()) mapping.reset();
  }
}

EngineImage::~EngineImage() = default;

void EngineImage::fill(int x0, int y0, int x1, int y1, const Color& c, int thread) {
  paint(x0, y0, x1, y1, thread, [&c](int, int) { return c; });
}

void EngineImage::paintPixels(int x0, int y0, int x1, int y1, int thread, PixelColours& colours) {
  // The far edges are exclusive: on an image 30 wide, x from -5 to 40 becomes 0 to 30.
  x0 = std::clamp(x0, 0, w);
  x1 = std::clamp(x1, 0, w);
  y0 = std::clamp(y0, 0, h);
  y1 = std::clamp(y1, 0, h);
  if (!sink || x1 <= x0 || y1 <= y0) return;
  constexpr int kBand = 32;
  const Color opaque(1.0f, 1.0f, 1.0f), one(1.0f, 1.0f, 1.0f);
  // Rows go out in bands, so a region holds at most 32 of them: rows 0 to 70 give 0-32, 32-64 and
  // 64-70.
  for (int top = y0; top < y1; top += kBand) {
    // A callback without regions of its own takes none.
    OutputRegion* region = sink->newOutputRegion(thread);
    if (!region) return;
    RegionRecord rect;
    rect.x0 = x0;
    rect.y0 = top;
    rect.x1 = x1;
    rect.y1 = std::min(y1, top + kBand);
    rect.width = rect.x1 - rect.x0;
    rect.height = rect.y1 - rect.y0;
    region->setRegion(rect);
    sink->regionBegin(region, thread);
    for (int y = rect.y0; y < rect.y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // The pixel is written even when it gets no total or no sample; only the colour is left
        // out then.
        FragmentList pixel(region);
        Fragment* total = pixel.getFragment(kFragmentTotalId);
        Fragment* sample = total ? region->newFragment() : nullptr;
        if (sample) {
          total->reset(0);
          total->setId(kFragmentTotalId);
          sample->reset(1);
          sample->setColor(colours.at(x, y));
          sample->setTriple(kAliasAlpha, &opaque);
          // Mapping comes before the sample is added, so the total takes up mapped colours.
          if (mapping) sample->mapColors(mapping.get(), 0, 0.0, 0.0);
          total->add(sample, one, 0);
          region->deleteFragment(sample);
        }
        region->writePixel(x, y, pixel);
        pixel.clear();
      }
    sink->regionDone(region, thread);
    // The region goes back to the callback that made it, under the same thread index, and only
    // after regionDone has had it.
    sink->deleteOutputRegion(region, thread);
  }
}

void EngineImage::update(int x0, int y0, int x1, int y1) {
  // Coordinates are passed on as given; only paintPixels clamps them to the image.
  if (sink) sink->updateRegion(x0, y0, x1, y1);
}

void EngineImage::regionStart(int x0, int y0, int x1, int y1, int thread) {
  if (sink) sink->markRegion(Color(1.0f, 1.0f, 1.0f), thread, x0, y0, x1, y1);
}

void EngineImage::regionEnd(int x0, int y0, int x1, int y1, int) { update(x0, y0, x1, y1); }

void setEngineSample(NyraContext& rc, int x, int y, int index, uint32_t pass) {
  // The seed depends on pixel and pass but not on `index`, so the samples of a pixel in one pass
  // share a seed and differ by sample number, while another pass mixes in its own value.
  rc.dmcSeed = mixGISeed(mixGISeed(uint32_t(x), uint32_t(y)), pass);
  rc.dmcSequence = int(kEngineSequence);
  rc.dmcSample = index;
  // Starts again at 0 for each sample, so the same arguments give the same sampling state whatever
  // the context was used for before.
  rc.dmcDimension = 0;
  rc.cameraSample = index;
  rc.cameraSamples = 1;
}

}  // namespace NUtils
