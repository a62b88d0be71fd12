/*
 * Forwards render notifications to a target callback and, in the painting class, also keeps the
 * frame as packed 32-bit pixels for a paint target. frameBegin allocates that image, regionDone
 * and markRegion fill it, regionDone and updateRegion copy parts of it out, and frameEnd frees it.
 * An empty image means that no frame is open, and painting then stops after the forwarding. One
 * lock guards the image and its size; it is taken only once the target callback has returned.
 */
#include "render/region_redirect.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/renderer.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/progress.h"

namespace NUtils {

// ---------------------------------------------------------------------------------------------
// Paint targets

bool ImagePaintTarget::paint(int x, int y, int width, int height, const uint32_t* pixels, int stride) {
  if (x < 0 || y < 0 || width < 0 || height < 0 || !pixels) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  // The image grows but never shrinks: holding 4 x 4 and painting 2 x 2 at (5, 1) gives max(4, 7)
  // = 7 by max(4, 3) = 4.
  const int w = std::max(m_width, x + width), h = std::max(m_height, y + height);
  if (w != m_width || h != m_height) {
    std::vector<uint32_t> grown(size_t(w) * h, 0);
    // A new width moves every row to another offset, from row * m_width to row * w, so the old
    // pixels are copied row by row. Pixels not painted so far stay 0.
    for (int row = 0; row < m_height; row++)
      std::copy_n(&m_pixels[size_t(row) * m_width], m_width, &grown[size_t(row) * w]);
    m_pixels.swap(grown);
    m_width = w;
    m_height = h;
  }
  // The stride is the source's row length in pixels and may be larger than the width, as when a
  // part of a wider image is painted.
  for (int row = 0; row < height; row++)
    std::copy_n(pixels + size_t(row) * stride, width, &m_pixels[size_t(y + row) * m_width + x]);
  m_paints++;
  return true;
}

uint32_t ImagePaintTarget::pixel(int x, int y) const {
  std::lock_guard<std::mutex> lock(m_lock);
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  return m_pixels[size_t(y) * m_width + x];
}
int ImagePaintTarget::width() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_width;
}
int ImagePaintTarget::height() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_height;
}
int ImagePaintTarget::paintCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_paints;
}

uint32_t deviceColor(const Color& c) {
  auto component = [](float v) -> uint32_t {
    const float scaled = v * 256.0f;
    // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer would
    // be undefined.
    if (!(scaled > 0.0f)) return 0;
    // 0.5 becomes 128, while 1.0 would become 256 and is held at 255 so that it cannot spill into
    // the next component's byte.
    return static_cast<uint32_t>(std::floor(std::min(scaled, 255.0f)));
  };
  // Red takes the lowest byte: (1, 0.5, 0) gives 255 + 256 * 128 = 33023.
  return component(c.r) + 256u * component(c.g) + 65536u * component(c.b);
}

// ---------------------------------------------------------------------------------------------
// Forwarding

void RedirectRegionDoneCallback::sequenceBegin(NyraRenderer* r) {
  if (m_target) m_target->sequenceBegin(r);
}
void RedirectRegionDoneCallback::sequenceEnd(NyraRenderer* r) {
  if (m_target) m_target->sequenceEnd(r);
}
void RedirectRegionDoneCallback::frameBegin(NyraRenderer* r) {
  if (m_target) m_target->frameBegin(r);
}
void RedirectRegionDoneCallback::frameEnd(NyraRenderer* r) {
  if (m_target) m_target->frameEnd(r);
}
void RedirectRegionDoneCallback::imageBegin(NyraRenderer* r) {
  if (m_target) m_target->imageBegin(r);
}
void RedirectRegionDoneCallback::imageEnd(NyraRenderer* r) {
  if (m_target) m_target->imageEnd(r);
}
OutputRegion* RedirectRegionDoneCallback::newOutputRegion(int threadIndex) {
  return m_target ? m_target->newOutputRegion(threadIndex) : nullptr;
}
void RedirectRegionDoneCallback::deleteOutputRegion(OutputRegion* region, int threadIndex) {
  if (m_target) m_target->deleteOutputRegion(region, threadIndex);
}
void RedirectRegionDoneCallback::regionBegin(OutputRegion* region, int threadIndex) {
  if (m_target) m_target->regionBegin(region, threadIndex);
}
void RedirectRegionDoneCallback::regionDone(OutputRegion* region, int threadIndex) {
  if (m_target) m_target->regionDone(region, threadIndex);
}
void RedirectRegionDoneCallback::markRegion(const Color& color, int threadIndex, int x0, int y0, int x1, int y1) {
  if (m_target) m_target->markRegion(color, threadIndex, x0, y0, x1, y1);
}
void RedirectRegionDoneCallback::updateRegion(int x0, int y0, int x1, int y1) {
  if (m_target) m_target->updateRegion(x0, y0, x1, y1);
}
void RedirectRegionDoneCallback::imageSize(int width, int height) {
  if (m_target) m_target->imageSize(width, height);
}
void RedirectRegionDoneCallback::setStatus(const char* text) {
  if (m_target) m_target->setStatus(text);
}
int RedirectRegionDoneCallback::getFlags() { return m_target ? m_target->getFlags() : 0; }
void RedirectRegionDoneCallback::writePixel(const AColor& colour, const Color& weight, int x0, int y0, int x1,
                                            int y1) {
  if (m_target) m_target->writePixel(colour, weight, x0, y0, x1, y1);
}
PluginInterface* RedirectRegionDoneCallback::newInterface(InterfaceID id) {
  // Only this id is looked up at the target; an interface added to the target under another id is
  // not visible through the redirect.
  if (id == EXT_FRAME_BUFFER_CHANNELS) return m_target ? m_target->newInterface(id) : nullptr;
  return RegionDoneCallback::newInterface(id);
}

// ---------------------------------------------------------------------------------------------
// Painting

HDCRegionDoneCallback::HDCRegionDoneCallback(RegionDoneCallback* target, uintptr_t paintTargetKey)
    : RedirectRegionDoneCallback(target), m_paint(findPaintTarget(paintTargetKey)) {}

// Called with the lock held. Clearing alone would keep the capacity, so the vector is also asked
// to give its memory back; the size goes to 0 with it, which makes later clipping leave nothing.
void HDCRegionDoneCallback::releaseImage() {
  m_image.clear();
  m_image.shrink_to_fit();
  m_width = m_height = 0;
}

void HDCRegionDoneCallback::frameBegin(NyraRenderer* r) {
  RedirectRegionDoneCallback::frameBegin(r);
  std::lock_guard<std::mutex> lock(m_lock);
  // The previous image goes before any check, so a missing renderer, an empty size or a refused
  // allocation leaves no frame open instead of an old one.
  releaseImage();
  if (!r) return;
  const NyraFrameData& frame = r->getFrameData();
  if (frame.bmpWidth <= 0 || frame.bmpHeight <= 0) return;
  // The pixel count is taken in 64 bits, since 100000 x 100000 is already beyond a 32-bit int.
  // Checking before the assignment turns a hopeless size into a logged error and lets the render
  // go on unpainted.
  if (!NUtils::allocationFits(int64_t(frame.bmpWidth) * frame.bmpHeight, sizeof(uint32_t))) {
    NyraSequenceData* sequence = r->getSequenceData();
    if (sequence && sequence->progress)
      sequence->progress->logError("A bitmap of %i x %i pixels does not fit in memory; the frame is not painted",
                                   frame.bmpWidth, frame.bmpHeight);
    return;
  }
  m_width = frame.bmpWidth;
  m_height = frame.bmpHeight;
  m_image.assign(size_t(m_width) * m_height, 0);
}

void HDCRegionDoneCallback::frameEnd(NyraRenderer* r) {
  RedirectRegionDoneCallback::frameEnd(r);
  std::lock_guard<std::mutex> lock(m_lock);
  releaseImage();
}

// Clips the rectangle to the frame first: in an 8 x 6 frame, (6, 4) to (10, 8) becomes 2 x 2
// pixels at (6, 4). Having nothing to copy, or no paint target, counts as success; false means
// that the target refused.
bool HDCRegionDoneCallback::copyOut(int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, m_width);
  y1 = std::min(y1, m_height);
  if (!m_paint || x1 <= x0 || y1 <= y0) return true;
  return m_paint->paint(x0, y0, x1 - x0, y1 - y0, &m_image[size_t(y0) * m_width + x0], m_width);
}

// Reads the region's colours into a buffer of its own before taking the lock, so threads that
// finish regions together wait for each other only while storing and painting.
void HDCRegionDoneCallback::regionDone(OutputRegion* region, int threadIndex) {
  RedirectRegionDoneCallback::regionDone(region, threadIndex);
  if (!region) return;
  PixelBufferInterface2* pixels = static_cast<PixelBufferInterface2*>(region->newInterface(EXT_PIXEL_BUFFER_INTERFACE2));
  if (!pixels) return;
  RegionRecord r;
  region->getRegion(r);
  const int channel = pixels->findChannelByAlias(kAliasImageColor);
  const int w = r.x1 - r.x0, h = r.y1 - r.y0;
  // The sizes are held at 0 or above, as a negative one would turn into a huge size_t.
  std::vector<float> rgb(size_t(std::max(w, 0)) * std::max(h, 0) * 3);
  const PixelRect rect{0, 0, w, h, w, h};
  const bool read = channel >= 0 && w > 0 && h > 0 &&
                    pixels->getPixelsEx(channel, -1, rect, 203, int(rgb.size() * sizeof(float)), rgb.data(), 0, 0,
                                        nullptr, 1);
  // Released before the result is looked at, so that a failed read gives the interface back too.
  pixels->release();
  if (!read) return;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_image.empty()) return;
  // The loops are clipped to the frame, but the source index stays relative to the region: for a
  // region 4 wide at (6, 4), pixel (7, 5) starts at float (1 * 4 + 1) * 3 = 15.
  for (int y = std::max(r.y0, 0); y < std::min(r.y1, m_height); y++)
    for (int x = std::max(r.x0, 0); x < std::min(r.x1, m_width); x++) {
      const float* c = &rgb[(size_t(y - r.y0) * w + (x - r.x0)) * 3];
      m_image[size_t(y) * m_width + x] = deviceColor(Color(c[0], c[1], c[2]));
    }
  copyOut(r.x0, r.y0, r.x1, r.y1);
  if (m_paint && !m_paint->flush()) debugPrintf("Failed to flush gdi\n");
}

// Fills the off-screen image only. The colour gets to the paint target with the next updateRegion
// or regionDone whose rectangle covers it.
void HDCRegionDoneCallback::markRegion(const Color& color, int threadIndex, int x0, int y0, int x1, int y1) {
  RedirectRegionDoneCallback::markRegion(color, threadIndex, x0, y0, x1, y1);
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_image.empty()) return;
  const uint32_t c = deviceColor(color);
  for (int y = std::max(y0, 0); y < std::min(y1, m_height); y++)
    for (int x = std::max(x0, 0); x < std::min(x1, m_width); x++) m_image[size_t(y) * m_width + x] = c;
  if (m_paint && !m_paint->flush()) debugPrintf("Failed to flush gdi\n");
}

void HDCRegionDoneCallback::updateRegion(int x0, int y0, int x1, int y1) {
  RedirectRegionDoneCallback::updateRegion(x0, y0, x1, y1);
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_image.empty()) return;
  // The result is kept until after the flush, so a refused rectangle does not hold back what was
  // painted earlier.
  const bool copied = copyOut(x0, y0, x1, y1);
  if (m_paint && !m_paint->flush()) debugPrintf("Failed to flush gdi\n");
  if (!copied) debugPrintf("[HDCRegionDoneCallback::updateRegion] the paint target refused the rectangle\n");
}

}  // namespace NUtils
