// A renderer that only holds a sequence record and answers every other question with nothing:
// for tests of code that reads the renderer's records.
#pragma once

#include "core/renderer.h"

namespace NUtils::testing {

class RecordRenderer : public NyraRenderer {
 public:
  explicit RecordRenderer(NyraSequenceData* sequence) { setCurrentSequenceData(sequence); }
  NyraContext* getContextAt(int) override { return nullptr; }
  void clearEnvironmentResult(NyraContext&) override {}
  void shadeEnvironment(NyraContext&) override {}
  void setDefaultRenderChannels(NyraContext&) override {}
  bool findIntersection(NyraContext&) override { return false; }
  void shadeRayResult(NyraContext&) override {}
  int traceRay(NyraContext&) override { return 0; }
  void setDefaultAtmosphericChannels(NyraContext&) override {}
  double getTimeInFrames(double t) override { return t; }
  int beginSequence(NyraSequenceData*) override { return 1; }
  int beginFrame(NyraFrameData*) override { return 1; }
  int renderImage(NyraImageData*) override { return 1; }
  int endFrame() override { return 1; }
  int endSequence() override { return 1; }
  int traceScreenRay(NyraContext&, float, float) override { return 0; }
};

}  // namespace NUtils::testing
