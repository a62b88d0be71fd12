// The renderer classes of the core: the renderer interface with the hooks the core calls back,
// the plug-in renderer that renders a scene of plug-in instances bucket by bucket on worker
// threads, the scene, the global light managers, the scene exporter and start-up.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "core/context.h"
#include "core/nyra_api.h"
#include "core/records.h"
#include "sdk/plugman/plugin_base.h"

class GUIHandler;

namespace NUtils {

class PluginManager;
class PStream;
class BRDFSampler;
class OutputRegion;

constexpr InterfaceID EXT_PLUGIN_RENDERER = 2009100802;

// A renderer as the core drives it. The sequence calls run on one thread in the order
// beginSequence, per frame beginFrame, renderImage, endFrame, then endSequence; the ray hooks
// are called from the core's worker threads at once.
class NYRA_API NyraRenderer : public Plugin, public NyraCore {
public:
  NyraRenderer() = default;
  ~NyraRenderer() override;

  // The context of render thread i; null outside a render or for an index out of range.
  virtual NyraContext* getContextAt(int i) = 0;
  // The environment result becomes the transparent empty result.
  virtual void clearEnvironmentResult(NyraContext& rc) = 0;
  // The environment result of a ray leaving the scene.
  virtual void shadeEnvironment(NyraContext& rc) = 0;
  virtual void setDefaultRenderChannels(NyraContext& rc) = 0;
  // The nearest hit along the context's ray; false when nothing is hit.
  virtual bool findIntersection(NyraContext& rc) = 0;
  // Shades the hit the context holds into its result.
  virtual void shadeRayResult(NyraContext& rc) = 0;
  // Traces the context's ray into its result; 1 when something was hit.
  virtual int traceRay(NyraContext& rc) = 0;
  virtual void setDefaultAtmosphericChannels(NyraContext& rc) = 0;
  // A time of the frame window in frames.
  virtual double getTimeInFrames(double time) = 0;

  virtual int beginSequence(NyraSequenceData* sequence) = 0;
  virtual int beginFrame(NyraFrameData* frame) = 0;
  virtual int renderImage(NyraImageData* image) = 0;
  virtual int endFrame() = 0;
  virtual int endSequence() = 0;

  virtual void registerIrradianceMap(PluginBase*) {}
  virtual float getPrepassRate() { return 1.0f; }
  virtual PluginBase* getIrradianceMap() { return nullptr; }

  // Hooks around the sequence and each frame; overrides call these first.
  virtual void renderBegin() {}
  virtual void renderEnd() {}
  virtual void frameBegin() {}
  virtual void frameEnd() {}
  virtual void imageBegin() {}
  virtual void imageEnd() {}

  virtual int compileGeometry() { return 1; }
  virtual void clearGeometry() {}
  // Traces the camera ray of an image position into the context; answers traceRay's answer.
  virtual int traceScreenRay(NyraContext& rc, float x, float y) = 0;
  virtual void setResult(NyraContext&) {}
  virtual void registerDistributedTask(PluginBase*) {}
  virtual int getRenderData(PStream*) { return 0; }
  virtual int setRenderData(PStream*) { return 0; }
  virtual void hostFailed(int) {}
  virtual const char* getHostIP() { return nullptr; }
  virtual const char* getHostName() { return nullptr; }
  virtual void rayserverStart() {}
  virtual void rayserverEnd() {}
  virtual void regionStarted(int) {}
  virtual void regionFinished(int) {}

  // The records the core currently holds (null outside a sequence or frame).
  NyraFrameData* getCurrentFrameData() { return currentFrameRecord; }
  NyraImageData* getCurrentImageData() { return currentImageRecord; }

protected:
  NyraFrameData* currentFrameRecord = nullptr;
  NyraImageData* currentImageRecord = nullptr;
};

}  // namespace NUtils
