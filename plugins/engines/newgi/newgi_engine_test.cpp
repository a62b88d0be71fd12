// The NewGI plug-in's settings: the engine kind, the mode of the sequence's mode record and the
// renderer it installs, and the renderer's answers as a global light manager.
#include "plugins/engines/newgi/newgi_engine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/shading/samplers.h"
#include "sdk/interfaces/context.h"

using namespace NUtils;
using nyra_NewGI::NewGIEngine;

namespace {

struct Engine {
  NyraParameterListDesc params;
  UserPluginDesc<NewGIEngine> desc{&params};
  NewGIEngine engine{&desc};
};

uint32_t bitsOf(float v) {
  uint32_t b = 0;
  std::memcpy(&b, &v, 4);
  return b;
}

}  // namespace

TEST(NewGIEngine, TheModeRecordChoosesTheModeAndTheEngineRendersTheFrames) {
  const struct {
    bool record;
    int value, mode;
  } cases[] = {{false, 0, 1}, {true, 1, 2}, {true, 2, 3}, {true, 0, 1}, {true, 3, 1}, {true, -1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.record << " " << c.value);
    Engine e;
    EXPECT_EQ(e.engine.renderer.mode, -1);
    NyraSequenceData sequence;
    NewGIModeRecord record;
    record.mode = c.value;
    if (c.record) {
      ASSERT_TRUE(sequence.addInterface(&record, 0));
    }
    e.engine.writeSettings(&sequence);
    EXPECT_EQ(e.engine.renderer.mode, c.mode);
    EXPECT_EQ(sequence.giEngineKind, 2);
    EXPECT_EQ(sequence.globalLightManager, &e.engine.renderer);
    if (c.record) sequence.removeInterface(&record);
  }
}

TEST(NewGIEngine, TheRendererAnswersAsAGlobalLightManager) {
  Engine e;
  NyraContext rc;
  const Color d = e.engine.renderer.evalDiffuse(rc);
  for (float v : {d.r, d.g, d.b}) EXPECT_EQ(bitsOf(v), 0x3B808081u);
  EXPECT_EQ(e.engine.renderer.isGatheringPoint(rc), 0);
  const Color ray = e.engine.renderer.getRayContribution(rc);
  EXPECT_EQ(ray.r + ray.g + ray.b, 3.0f);
  struct Black : BRDFSampler {
    Color getDiffuseColor(Color& m) override { return m; }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(1, 1, 1); }
  } brdf;
  EXPECT_TRUE(e.engine.renderer.evalLight(rc, brdf).isBlack());
  // A frame without a plug-in renderer renders nothing and does not fail.
  e.engine.renderer.frameBegin(nullptr);
}
