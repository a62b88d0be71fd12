// A texture for the lights' tests whose plug-in begins its frame after the light's, as one that a
// scene makes after the light does: until then it answers the grey of a texture without its
// mapping. It begins its frame where the core begins the frame's camera sampler, after every
// plug-in's frame begin (the light's among them) and before the geometry's compile.
#pragma once

#include "core/camera.h"
#include "plugins/lights/base/light_test_scene.h"

namespace NyraLightTest {

struct LateTexture : TestTexture, NyraCameraSampler {
  // The texture's colour once its frame has begun.
  virtual AColor begunColor(const NyraContext& rc) = 0;
  AColor getTexColor(const NyraContext& rc) override {
    return begun ? begunColor(rc) : AColor(0.5f, 0.5f, 0.5f, 1.0f);
  }
  void frameBegin(NyraRenderer*) override { begun = true; }
  // The scene's frames begin the texture's late (the texture outlives the scene).
  void beginAfterTheLight(LightScene& s) {
    begun = false;
    s.sequence.cameraSampler = this;
  }
  bool begun = true;
};

}  // namespace NyraLightTest
