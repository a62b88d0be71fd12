// A point light with hard shadows for the material renders and benchmarks: 60 units of power at
// (-4, -3, 6), falling off with the square of the distance, its probability the mark of a point.
#pragma once

#include <algorithm>

#include "core/shading/interfaces.h"
#include "sdk/interfaces/context.h"

namespace NyraMaterialTest {

using namespace NUtils;

// Serves as both light and sampler: newLightSampler hands out the object itself, so nothing is
// allocated. sampleLight spawns the shadow context, setupSampleDirection aims its ray, and
// getSampleColor later reads the distance and the transparency back from that same context.
class PointLight : public LightInterface, public LightSampler {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(0, 0, 0); }
  LightSampler* newLightSampler(const NyraContext&) override { return this; }
  int getSamplerFlags(const NyraContext&, int) override { return 0; }
  NyraContext* sampleLight(const NyraContext& rc, void*, int& sequenceId, int& flags) override {
    sequenceId = 7;
    flags = lightFlagDiffuse | lightFlagSpecular | lightFlagShadows;
    return rc.newSpawnContext(1, Color(1, 1, 1), rayFlagShadow, rc.normal);
  }
  // Returns 0 and sets up no ray when the light lies below or almost in the plane of the geometric
  // normal. Otherwise the ray ends at the light, so objects behind it cast no shadow.
  float setupSampleDirection(const NyraContext& rc, NyraContext& child, float) override {
    const Vector l(pos[0] - rc.point.x, pos[1] - rc.point.y, pos[2] - rc.point.z);
    const float d = l.length();
    const Vector dir = l / d;
    if (dot(dir, rc.gnormal) < 1e-6) return 0.0f;
    child.traceUnitRay(rc.point, dir, 1e-4, d);
    return 1.0f;
  }
  void getSampleColor(const NyraContext& child, LightSampleResult& r) override {
    // The ray's end is the light's distance: at 2 units the divisor is 4 and each channel gets
    // 60/4 = 15.
    const float d2 = float(child.tmax * child.tmax);
    const Color t = child.result.transparency;
    r.unshadowedColor = Color(kPower, kPower, kPower) / d2;
    r.shadowedColor = r.unshadowedColor * Color(std::max(0.0f, 1 - t.r), std::max(0.0f, 1 - t.g), std::max(0.0f, 1 - t.b));
  }
  float getPdf(const NyraContext&, const Vector&) override { return 1e18f; }
  static constexpr double kPos[3] = {-4, -3, 6};
  static constexpr float kPower = 60;
  double pos[3] = {kPos[0], kPos[1], kPos[2]};
};

}  // namespace NyraMaterialTest
