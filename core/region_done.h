// The region-done callback: what the core tells a frame buffer (or any sink of finished pixels)
// while it renders. The core calls the region operations from its worker threads at once; the
// sequence, frame and image hooks from the render thread between frames.
#pragma once

#include "sdk/math/color.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/region/output_region.h"

namespace NUtils {

class NyraRenderer;

class RegionDoneCallback : public PluginBase {
public:
  // Around the sequence (beginSequence, endSequence).
  virtual void renderBegin(NyraRenderer*) {}
  virtual void renderEnd(NyraRenderer*) {}
  // Around each frame (beginFrame, endFrame) and each image (renderImage).
  virtual void frameBegin(NyraRenderer*) {}
  virtual void frameEnd(NyraRenderer*) {}
  virtual void imageBegin(NyraRenderer*) {}
  virtual void imageEnd(NyraRenderer*) {}
  // A region for one bucket; the core sets its rectangle, fills its pixels and hands it back.
  // The argument is 1 for the image's colour regions.
  virtual OutputRegion* newOutputRegion(int /*kind*/) { return nullptr; }
  virtual void deleteOutputRegion(OutputRegion* /*region*/, int /*kind*/) {}
  // The bucket's rectangle is set and sampling starts (thread: the render-thread index).
  virtual int regionStarted(OutputRegion* /*region*/, int /*thread*/) { return 0; }
  // Every pixel of the region is written.
  virtual void regionDone(OutputRegion* /*region*/, int /*kind*/) {}
  // A bucket starts here (when the sequence record asks for marks); x1 and y1 exclusive.
  virtual void markRegion(const Color& /*colour*/, int /*kind*/, int /*x0*/, int /*y0*/, int /*x1*/, int /*y1*/) {}
  // Pixels of this rectangle changed (x1 and y1 exclusive).
  virtual void updateRegion(int /*x0*/, int /*y0*/, int /*x1*/, int /*y1*/) {}
  // The render was aborted before the region's pixels were all written; no regionDone follows.
  virtual int regionAborted(OutputRegion* /*region*/, int /*thread*/) { return 0; }
  // The image's size in pixels is known (called before the first region of an image).
  virtual void setImageSize(int /*packed: width << 16 | height*/) {}
  virtual int getStatus() { return 0; }
};

}  // namespace NUtils
