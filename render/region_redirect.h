// Copying the finished regions of a render straight into a paint target of the host, while every
// notification still reaches the frame buffer.
//
// Linux has no device contexts: the handle a script gives `redirect_to_hdc` is the key of a paint
// target registered in the process (core/paint_targets.h); a GUI layer implements one over a
// widget, ImagePaintTarget keeps the pixels in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/paint_targets.h"
#include "sdk/region/region_done.h"

namespace NUtils {

// A paint target that keeps its pixels in memory, growing to what is painted.
class ImagePaintTarget : public PaintTarget {
 public:
  bool paint(int x, int y, int width, int height, const uint32_t* pixels, int stride) override;
  // The device colour at (x, y); 0 outside what was painted.
  uint32_t pixel(int x, int y) const;
  int width() const;
  int height() const;
  int paintCount() const;

 private:
  mutable std::mutex m_lock;
  int m_width = 0, m_height = 0, m_paints = 0;
  std::vector<uint32_t> m_pixels;
};

// The device colour of a colour: each component floor(clamp(c * 256, 0, 255)).
uint32_t deviceColor(const Color& c);

// Passes every notification on to another region-done callback (not owned). Without one,
// operations do nothing and answer 0 or null.
class RedirectRegionDoneCallback : public RegionDoneCallback {
 public:
  explicit RedirectRegionDoneCallback(RegionDoneCallback* target) : m_target(target) {}

  void sequenceBegin(NyraRenderer* r) override;
  void sequenceEnd(NyraRenderer* r) override;
  void frameBegin(NyraRenderer* r) override;
  void frameEnd(NyraRenderer* r) override;
  void imageBegin(NyraRenderer* r) override;
  void imageEnd(NyraRenderer* r) override;
  OutputRegion* newOutputRegion(int threadIndex) override;
  void deleteOutputRegion(OutputRegion* region, int threadIndex) override;
  void regionBegin(OutputRegion* region, int threadIndex) override;
  void regionDone(OutputRegion* region, int threadIndex) override;
  void markRegion(const Color& color, int threadIndex, int x0, int y0, int x1, int y1) override;
  void updateRegion(int x0, int y0, int x1, int y1) override;
  void imageSize(int width, int height) override;
  void setStatus(const char* text) override;
  int getFlags() override;
  void writePixel(const AColor& colour, const Color& weight, int x0, int y0, int x1, int y1) override;
  // The target's channel interface (EXT_FRAME_BUFFER_CHANNELS); other ids are the redirect's own.
  PluginInterface* newInterface(InterfaceID id) override;

  RegionDoneCallback* target() const { return m_target; }

 private:
  RegionDoneCallback* m_target;
};

// Paints each finished region's image colour (channel id 126) into an off-screen image of the
// frame's size and copies it to the paint target registered under a key; marked regions are
// filled with their colour. Everything is passed on to the target callback first.
class HDCRegionDoneCallback : public RedirectRegionDoneCallback {
 public:
  HDCRegionDoneCallback(RegionDoneCallback* target, uintptr_t paintTargetKey);

  void frameBegin(NyraRenderer* r) override;
  void frameEnd(NyraRenderer* r) override;
  void regionDone(OutputRegion* region, int threadIndex) override;
  void markRegion(const Color& color, int threadIndex, int x0, int y0, int x1, int y1) override;
  void updateRegion(int x0, int y0, int x1, int y1) override;

  bool hasPaintTarget() const { return m_paint != nullptr; }

 private:
  void releaseImage();
  // Copies a rectangle of the off-screen image to the target; the lock is held.
  bool copyOut(int x0, int y0, int x1, int y1);

  std::shared_ptr<PaintTarget> m_paint;
  std::mutex m_lock;
  int m_width = 0, m_height = 0;
  std::vector<uint32_t> m_image;  // empty: no frame
};

}  // namespace NUtils
