// UVWGenChannel: the uvw of a mapping channel of the hit surface (or of an input generator),
// through an initial transform, per-axis crop, coverage or wrap, a final transform and mirror
// tiling. The library carries its own slim generator base: the chain without the transform
// texture, the motion samples of the initial transform and the derivative scale.
#pragma once

#include <cstdint>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/thread_cache.h"

namespace nyra_uvwgenchannel {
using namespace NUtils;

class UVWGenBase;

// The base's parameters and working state, and its output "uvw_coords".
class UVWTex : public TextureVectorInterface {
 public:
  struct TransformEntry {
    uint32_t key = 0;
    Transform tm{1};
    bool valid = false;
  };

  PluginBase* getPlugin() override { return nullptr; }
  Vector getTexVector(const NyraContext& rc) override;
  void getTexVectorBounds(Vector& low, Vector& high) override {
    low = Vector(-1e18f, -1e18f, -1e18f);
    high = Vector(1e18f, 1e18f, 1e18f);
  }
  Vector getVectorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The final transform at the shading point and its validity, once per thread, slot and stamp.
  Transform computeTransform(const NyraContext& rc, bool& valid);

  TraceTransform uvw_transform = TraceTransform(Transform(1));
  TraceTransform tex_transform = TraceTransform(Transform(1));
  int wrap_u = 0, wrap_v = 0, wrap_w = 0;
  int crop_u = 0, crop_v = 0, crop_w = 0;
  Vector coverage{1.0f, 1.0f, 1.0f};
  ThreadResultCaches<TransformEntry> caches;
  // The generator asked for the base transform; null until the first render begin.
  UVWGenBase* owner = nullptr;
  int wrap_mode = 0;
};

class UVWGenBase : public NyraUVWGen {
 public:
  explicit UVWGenBase(NyraPluginDesc* desc) : NyraUVWGen(desc) {}
  ~UVWGenBase() override { uvwTex.caches.free(); }

  template <class T>
  static void addUVWGenParams(ParamTable<T>& p) {
    p.addParamTransform("uvw_transform", &UVWGenBase::uvwTransform, 0, Transform(1), -1,
                        "Initial transformation on the uvw coordinates, before mirror, crop etc");
    p.addParamTransform("tex_transform", &UVWGenBase::texTransform, 0, Transform(1), -1,
                        "Final transformation on the resulting uvw coordinates, after mirror, crop etc");
    p.addParamInt("wrap_u", &UVWGenBase::wrapU, 0, -1, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
    p.addParamInt("wrap_v", &UVWGenBase::wrapV, 0, -1, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
    p.addParamInt("wrap_w", &UVWGenBase::wrapW, 0, -1, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
    p.addParamInt("crop_u", &UVWGenBase::cropU, 0, -1, "1 to crop in the u-direction");
    p.addParamInt("crop_v", &UVWGenBase::cropV, 0, -1, "1 to crop in the v-direction");
    p.addParamInt("crop_w", &UVWGenBase::cropW, 0, -1, "1 to crop in the w-direction");
    p.addParamVector("coverage", &UVWGenBase::coverageMember, Vector(1.0f, 1.0f, 1.0f), -1, "Coverage");
    p.addOutputParamTextureVector("uvw_coords", &UVWGenBase::uvwTex,
                                  "The uvw coordinates for the specified channel at the current shading point");
    p.addParamInt("wrap_mode", &UVWGenBase::wrapModeMember, 0, -1,
                  "Wrap mode (0 - wrap on 0.5 boundary; 1 - wrap on integer boundary");
  }

  // The generator's raw map at the shading point; it may clear valid.
  virtual Transform getBaseUVWTransform(const NyraContext& rc, bool& valid) = 0;

  Vector getUVW(const NyraContext& rc, bool& valid) override;
  Vector getUVWDerivs(const NyraContext& rc, bool& valid) override;
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override { return uvwTex.computeTransform(rc, valid); }

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;

  UVWTex uvwTex;

 private:
  // The bound members, copied into uvwTex at every frame begin.
  TraceTransform uvwTransform = TraceTransform(Transform(1));
  TraceTransform texTransform = TraceTransform(Transform(1));
  int wrapU = 0, wrapV = 0, wrapW = 0;
  int cropU = 0, cropV = 0, cropW = 0;
  Vector coverageMember{1.0f, 1.0f, 1.0f};
  int wrapModeMember = 0;
};

class UVWGenChannel : public UVWGenBase {
 public:
  static constexpr const char* typeName = "UVWGenChannel";
  static constexpr PluginID pluginID = 2004120801;
  static constexpr InterfaceID mainInterface = EXT_UVWGEN;

  static void parameters(ParamTable<UVWGenChannel>& p) {
    addUVWGenParams(p);
    p.addParamInt("uvw_channel", &UVWGenChannel::uvw_channel, 1, -1);
    p.addParamBool("use_double_sided_mode", &UVWGenChannel::use_double_sided_mode, false, -1,
                   "If this is true then we will use uvw_channel for front-side and uvw_channel + 1 for back-side "
                   "contexts. This is primarily for Nyra for SketchUp.");
    p.addParamPlugin("uvwgen", &UVWGenChannel::uvwgen, EXT_UVWGEN, -1,
                     "Optional UVWGen from which the initial uvw coordinates will be taken, instead of the surface "
                     "point");
  }

  explicit UVWGenChannel(NyraPluginDesc* desc) : UVWGenBase(desc) { bindParameters(this); }

  Transform getBaseUVWTransform(const NyraContext& rc, bool& valid) override;
  void frameBegin(NyraRenderer* renderer) override;
  // The query's answer for uvw_channel; 0 without a query.
  int queryMapChannel(int request, MapChannelQuery* query, int value, float weight) override {
    return query ? query->query(request, uvw_channel, value, weight) : 0;
  }

  int uvw_channel = 1;
  int use_double_sided_mode = 0;
  PluginBase* uvwgen = nullptr;
  UVWGenInterface* input = nullptr;
};

}  // namespace nyra_uvwgenchannel
