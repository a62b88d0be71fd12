// TexSampler: twenty-one outputs, each a texture object that reports one property of the point
// being shaded (positions, normals and directions in world, object and camera space, times, the
// facing ratio, the material id, the camera's clipping planes from the scene's box, the uvw of map
// channel 0 and the image position).
#pragma once

#include <atomic>
#include <mutex>

#include "plugins/framework/plugin_library.h"
#include "plugins/textures/sampler/output_objects.h"

namespace nyra_TexSampler {
using namespace NUtils;

// A vector or float output computed from the context at each call, with constant bounds.
struct SamplerVector : VectorOutput {
  using Value = Vector (*)(const NyraContext&);
  SamplerVector(Value value, float range) : value(value), range(range) {}
  Vector getTexVector(const NyraContext& rc) override { return value(rc); }
  void getTexVectorBounds(Vector& low, Vector& high) override {
    low = Vector(-range, -range, -range);
    high = Vector(range, range, range);
  }
  Value value;
  float range;
};
struct SamplerFloat : FloatOutput {
  using Value = float (*)(const NyraContext&);
  SamplerFloat(Value value, float low, float high) : value(value), low(low), high(high) {}
  float getTexFloat(const NyraContext& rc) override { return value(rc); }
  void getTexFloatBounds(float& lo, float& hi) override {
    lo = low;
    hi = high;
  }
  Value value;
  float low, high;
};

struct CamToWorldTex : TextureTransformInterface {
  PluginBase* getPlugin() override { return nullptr; }
  Transform getTexTransform(const NyraContext& rc) override;
};

struct MtlIDTex : TextureIntInterface {
  PluginBase* getPlugin() override { return nullptr; }
  int getTexInt(const NyraContext& rc) override;
};

// The near and far clipping planes of the frame's camera, computed once per frame by the first
// output that asks (double-checked: computed is stored with release after the planes).
struct ClipPlaneCache {
  std::mutex lock;
  float nearPlane = 0.1f, farPlane = 0.1f;
  std::atomic<int> computed{0};
  // The depths in front of the camera of the scene box's eight corners, each at least 0.1: their
  // smallest (below 1e30) and their largest (above 0.1).
  void update(const NyraContext& rc);
};

struct ClipPlaneTex : FloatOutput {
  explicit ClipPlaneTex(bool farPlane) : farPlane(farPlane) {}
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override {
    low = 0.0f;
    high = 1e9f;
  }
  ClipPlaneCache* cache = nullptr;
  bool farPlane;
};

class TexSampler : public NyraPlugin {
 public:
  static constexpr const char* typeName = "TexSampler";
  static constexpr PluginID pluginID = 2005072201;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexSampler>& p);

  explicit TexSampler(NyraPluginDesc* desc);

  // Points the clip-plane outputs at the instance's cache.
  void renderBegin(NyraRenderer* renderer) override;
  // The planes are computed anew in each frame.
  void frameBegin(NyraRenderer* renderer) override;

  SamplerVector point, pointObject, pointCamera, normal, normalObject, normalCamera, gnormal;
  CamToWorldTex camToWorld;
  SamplerVector view_dir;
  SamplerFloat frame_time, ray_time, facing_ratio;
  MtlIDTex material_id;
  SamplerFloat flipped_normal;
  ClipPlaneTex cameraNearClipPlane{false};
  ClipPlaneTex cameraFarClipPlane{true};
  ClipPlaneCache clipPlanes;
  SamplerVector uvCoord, rayDirection, pixelCenter, tangentUCamera, tangentVCamera;
};

}  // namespace nyra_TexSampler
