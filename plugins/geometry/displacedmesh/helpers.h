// What the displaced-mesh primitives shade and sample through: the shading normal of a displaced
// surface from the texture's bump gradient, a shade data that answers one fixed uv, the sampler
// of the displacement texture at a uv, and the frame map of the subdivided channel.
#pragma once

#include "plugins/geometry/meshbase/displacement.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"

namespace NUtils {

// The shading normal of the context's hit bent by the displacement texture's bump gradient: the
// two surface tangents made perpendicular to the normal and scaled to the pixel footprint become
// the context's position differentials, and the gradient times the amount leans the normal
// (n = N + b x N, kept at |N|).
class DisplacementNormalShader : public MeshShader {
 public:
  explicit DisplacementNormalShader(const DisplacementParams* params) : params(params) {}
  Vector* evaluate(NyraContext& rc) override;

  const DisplacementParams* params;
  Vector normal{0.0f, 0.0f, 0.0f};
};

// A shade data for one texture lookup: every channel's uvw is (u, v, 0), its derivative the
// identity.
class SimpleMappedSurface : public NyraShadeData, public MappedSurface {
 public:
  SimpleMappedSurface(float u, float v) : u(u), v(v) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MAPPED_SURFACE ? static_cast<MappedSurface*>(this) : nullptr;
  }
  PluginBase* getPlugin() override { return this; }
  void getUVWTransform(Transform& result, const NyraContext&, int) override {
    result = Transform(Matrix(1), Vector(u, v, 0.0f));
  }
  void getUVW(Vector& result, const NyraContext&, int) override { result = Vector(u, v, 0.0f); }
  float getLastVertexWeight(const NyraContext&, int) override { return 0.0f; }

  float u, v;
};

// The displacement texture at a uv position, for the workers of a sample map (each passes its
// own thread index).
class TextureSampler {
 public:
  virtual float sample(float u, float v, int thread) = 0;

 protected:
  ~TextureSampler() = default;
};

// The texture's value at (u, v) on a context prepared for sampling: the colour texture's mean
// (it wins) or the float texture's value; 0 without either. Amount and shift are not applied.
float sampleDisplacementTexture(const DisplacementParams& params, NyraContext& rc, float u, float v);
// Prepares a context for sampling: reset, a camera-like ray set-up (ray type 0x20001), and the
// filter differentials (blur, 0, 0) and (0, blur, 0) with filtering, else zero.
void prepareSamplingContext(NyraContext& rc, const DisplacementParams& params);

// The matrix M with M a = c, M b = d and M n_ab = n_cd, the normals scaled by the root mean
// square length of their pair; false (M left alone) when a and b give no normal. When c and d
// give none, n_cd is c (or d) turned a quarter about z, at its length.
bool mapTangentFrame(const Vector& a, const Vector& b, const Vector& c, const Vector& d, Vector M[3]);

}  // namespace NUtils
