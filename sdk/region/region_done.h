// The region-done callback: what the core's image sampler tells the user of a render about the
// image as it is rendered. The core asks it for the output regions it samples into, reports each
// finished region, and marks regions that are being worked on. Calls come from the core's worker
// threads at once. Every operation does nothing (or answers 0) unless overridden.
#pragma once

#include "sdk/math/color.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/region/output_region.h"

namespace NUtils {

class NyraRenderer;

// The channel interface of a frame buffer (its region-done callback answers it through
// newInterface): runs of display colours written straight into the image.
constexpr InterfaceID EXT_FRAME_BUFFER_CHANNELS = 2008072701;

class FrameBufferChannels : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_FRAME_BUFFER_CHANNELS; }
  const char* getInterfaceName() override { return "EXT_FRAME_BUFFER_CHANNELS"; }
  // Writes count colours into row y from column x on; what falls outside the image is dropped.
  virtual void writeLine(int x, int y, int count, const AColor* colours) = 0;
};

class RegionDoneCallback : public PluginBase {
 public:
  virtual void sequenceBegin(NyraRenderer* /*renderer*/) {}
  virtual void sequenceEnd(NyraRenderer* /*renderer*/) {}
  virtual void frameBegin(NyraRenderer* /*renderer*/) {}
  virtual void frameEnd(NyraRenderer* /*renderer*/) {}
  virtual void imageBegin(NyraRenderer* /*renderer*/) {}
  virtual void imageEnd(NyraRenderer* /*renderer*/) {}
  // A region for one worker thread to sample into; null lets the core use a region of its own.
  virtual OutputRegion* newOutputRegion(int /*threadIndex*/) { return nullptr; }
  virtual void deleteOutputRegion(OutputRegion* /*region*/, int /*threadIndex*/) {}
  // The region's rectangle is set and it is about to be sampled.
  virtual void regionBegin(OutputRegion* /*region*/, int /*threadIndex*/) {}
  // Every pixel of the region is resolved.
  virtual void regionDone(OutputRegion* /*region*/, int /*threadIndex*/) {}
  // Marks a rectangle of the image (x1 and y1 exclusive) with a colour, e.g. a bucket being rendered.
  virtual void markRegion(const Color& /*color*/, int /*threadIndex*/, int /*x0*/, int /*y0*/, int /*x1*/,
                          int /*y1*/) {}
  // The rectangle's pixels have changed and may be shown.
  virtual void updateRegion(int /*x0*/, int /*y0*/, int /*x1*/, int /*y1*/) {}
  // The size of the image the next regions belong to.
  virtual void imageSize(int /*width*/, int /*height*/) {}
  // A line of status text for the user.
  virtual void setStatus(const char* /*text*/) {}
  // Flags the callback wants the core to respect; none by default.
  virtual int getFlags() { return 0; }
  // Writes colour times weight (per channel; alpha as given) into every pixel of the rectangle
  // (x1 and y1 exclusive); what falls outside the image is dropped.
  virtual void writePixel(const AColor& /*colour*/, const Color& /*weight*/, int /*x0*/, int /*y0*/, int /*x1*/,
                          int /*y1*/) {}
};

}  // namespace NUtils
