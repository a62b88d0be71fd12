// The base of the uvw generators: a derived generator supplies the base map at a shading point;
// the base puts the pre-transform (a transform texture, or "uvw_transform" sampled over the
// motion-blur interval), per-axis wrap, crop and coverage, the final transform, the derivative
// scale and mirror tiling around it, and caches the map per thread and shading point.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/thread_cache.h"

namespace NUtils {

class UVWGenBase;

// One axis of the map's offset wrapped, cropped and covered; valid is cleared where the axis
// leaves its sector. wrapMode 0 wraps on the 0.5 boundary, any other value on integers.
float wrapCoordinate(float x, float coverage, int crop, int wrap, bool& valid, int wrapMode);
// Mirror tiling with period 2.
float mirrorCoordinate(float x);
// The uvw footprint of two steps a and b: per axis the extent of the box spanned by 0, a and b.
inline Vector boxExtent(const Vector& a, const Vector& b) {
  Vector f;
  for (int k = 0; k < 3; ++k) f[k] = std::fmax(0.0f, std::fmax(a[k], b[k])) - std::fmin(0.0f, std::fmin(a[k], b[k]));
  return f;
}

// The generator's state and its output "uvw_coords".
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

  // The whole map at the shading point and whether it is valid there (cached per thread).
  Transform computeTransform(const NyraContext& rc, bool& valid);
  // The map applied to the context's point relative to its reference point, in double precision.
  static Vector mapPoint(const Transform& t, const NyraContext& rc);
  // The pre-transform of the frame: one value at the frame time, or count samples over the
  // motion-blur interval. It maps the base transform's points as the parameter gives it, whatever
  // the frame's scene offset (a base in world space, as the planar world's, adds the offset itself).
  void setupTransformSamples(const NyraFrameData& frame, NyraPluginParameter* param, int count);

  TraceTransform uvwTransform = TraceTransform(Transform(1));
  TraceTransform texTransform = TraceTransform(Transform(1));
  TextureTransformInterface* uvwTransformTex = nullptr;
  int wrap[3] = {0, 0, 0};
  int crop[3] = {0, 0, 0};
  Vector coverage{1.0f, 1.0f, 1.0f};
  ThreadResultCaches<TransformEntry> transformCaches;
  UVWGenBase* baseSource = nullptr;
  int wrapMode = 0;
  float duvwScale = 1.0f;
  int sampleCount = 0;
  std::vector<Transform> samples;
  int nsamples = 0;
  // Whether the scene set "uvw_transform_tex" (an unset one binds a constant of its default).
  bool transformTexSet = false;
};

class UVWGenBase : public NyraUVWGen {
 public:
  explicit UVWGenBase(NyraPluginDesc* desc) : NyraUVWGen(desc) {}
  ~UVWGenBase() override { uvwTex.transformCaches.free(); }

  // transformFlag is the flag "uvw_transform" is declared with (1: an object transform, whose
  // offset is taken relative to the frame's origin point).
  template <class T>
  static void addUVWGenParams(ParamTable<T>& p, int transformFlag = 0) {
    p.addParamTransform("uvw_transform", nullptr, transformFlag, Transform(1), -1,
                        "Initial transformation on the uvw coordinates, before mirror, crop etc");
    p.addParamTextureTransform("uvw_transform_tex", &UVWGenBase::transformTexMember, Transform(1), -1);
    p.addParamTransform("tex_transform", &UVWGenBase::texTransformMember, 0, Transform(1), -1,
                        "Final transformation on the resulting uvw coordinates, after mirror, crop etc");
    p.addParamInt("nsamples", &UVWGenBase::nsamplesMember, 0, -1, "Number of uvw transform samples");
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
    p.addParamFloat("duvw_scale", &UVWGenBase::duvwScaleMember, 1.0f, -1,
                    "Additional scale factor for the texture derivatives");
  }

  // The generator's own map from a world point near the hit to its raw uvw space; it may clear
  // valid.
  virtual Transform getBaseTransform(const NyraContext& rc, bool& valid) = 0;
  // The wrap, crop and coverage of one axis (0 u, 1 v, 2 w) of the pre-transformed point; a
  // generator with a rule of its own overrides it.
  virtual float wrapAxis(int axis, float x, bool& valid) {
    return wrapCoordinate(x, uvwTex.coverage[axis], uvwTex.crop[axis], uvwTex.wrap[axis], valid, uvwTex.wrapMode);
  }

  Vector getUVW(const NyraContext& rc, bool& valid) override;
  Vector getUVWDerivs(const NyraContext& rc, bool& valid) override;
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override {
    return uvwTex.computeTransform(rc, valid);
  }

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  UVWTex uvwTex;

 private:
  // The bound members: the parameter values, copied into uvwTex at every frame begin.
  TextureTransformInterface* transformTexMember = nullptr;
  TraceTransform texTransformMember = TraceTransform(Transform(1));
  int nsamplesMember = 0;
  int wrapU = 0, wrapV = 0, wrapW = 0;
  int cropU = 0, cropV = 0, cropW = 0;
  Vector coverageMember{1.0f, 1.0f, 1.0f};
  int wrapModeMember = 0;
  float duvwScaleMember = 1.0f;
};

}  // namespace NUtils
