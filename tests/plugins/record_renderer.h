// A renderer that only carries a sequence and a frame record: what plug-in tests hand the render
// and frame hooks.
#pragma once

#include "core/records.h"
#include "core/renderer.h"

namespace plugin_testing {

// Satisfies the renderer interface with stubs, so that a plug-in hook can be called without
// rendering anything. The constructor installs the two records, which are what a hook can read
// back through the renderer. Tracing reports no hit, shading leaves the context untouched, and the
// sequence and frame steps return 1 without doing any work.
class RecordRenderer : public NUtils::NyraRenderer {
 public:
  RecordRenderer(NUtils::NyraSequenceData* sd, NUtils::NyraFrameData* fd) {
    setCurrentSequenceData(sd);
    setCurrentFrameData(fd);
  }
  // Null whatever the index, so code that dereferences the context it asks for cannot run against
  // this renderer.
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

}  // namespace plugin_testing
