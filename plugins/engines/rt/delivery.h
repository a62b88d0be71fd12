// Delivery of the accumulated image: rows of display colours, converted through a pixel pipe,
// written to one of five sinks (the window image, the frame buffer pixel by pixel or line by line,
// each frame-buffer form also with the adaptive mask shown as a red tint).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/engines/rt/pixelpipes.h"
#include "plugins/engines/rt/samplemask.h"
#include "plugins/engines/rt/viewerlink.h"
#include "sdk/math/color.h"
#include "sdk/region/region_done.h"

namespace NUtils {

class RTImageBuffer;

class RTImageSink {
 public:
  virtual ~RTImageSink() = default;
  virtual void writeRow(int x, int y, int count, const AColor* colours) = 0;
};

// The 8-bit RGB window image of the region: component c becomes rint(c x 256 - 0.5) clamped to
// 0..255. Rows come in frame coordinates; the region's origin is taken off, and what falls outside
// the image is not written.
class WindowImageSink : public RTImageSink {
 public:
  WindowImageSink(uint8_t* image, size_t bytes, int originX = 0, int originY = 0)
      : m_image(image), m_bytes(bytes), m_originX(originX), m_originY(originY) {}
  void writeRow(int x, int y, int count, const AColor* colours) override;

 private:
  uint8_t* m_image;
  size_t m_bytes;
  int m_originX, m_originY;
};

// The adaptive mask as displayed: the tint goes on pixels whose bit is set, and on every pixel of
// a mask without positions. Without a mask nothing is tinted.
struct MaskTint {
  const SampleMask* mask = nullptr;
  uint32_t offset = 0;  // y0 x width + x0 of the region origin
  int width = 0;
  bool tinted(int x, int y) const;
};

inline constexpr float kMaskTintRed = 0.7f;

// The frame buffer's pixel write, one pixel at a time with the weight (1, 1, 1).
class PixelSink : public RTImageSink {
 public:
  PixelSink(RegionDoneCallback& target, MaskTint tint = {}) : m_target(target), m_tint(tint) {}
  void writeRow(int x, int y, int count, const AColor* colours) override;

 private:
  RegionDoneCallback& m_target;
  MaskTint m_tint;
};

// The frame buffer's channel interface, a row at a time; a tinted pixel also gets 1 more alpha.
class LineSink : public RTImageSink {
 public:
  LineSink(FrameBufferChannels& target, MaskTint tint = {}) : m_target(target), m_tint(tint) {}
  void writeRow(int x, int y, int count, const AColor* colours) override;

 private:
  FrameBufferChannels& m_target;
  MaskTint m_tint;
  std::vector<AColor> m_row;
};

// The pipe the accumulation goes out through: after the levels of 1, 4 and 16 tile samples per
// pixel the bilinear preview over the sampled pixels, else each pixel's mean.
std::unique_ptr<IPixelPipe> deliveryPipe(const RTViewerLink& link);

// Writes every row of the image's accumulation through the pipe to the sink, at the region's
// origin. The pipe's rows become display colours through the renderer's region notifier (the
// core's base conversion without one).
void deliverImage(RTImageBuffer& image, IPixelPipe& pipe, RTImageSink& sink);

}  // namespace NUtils
