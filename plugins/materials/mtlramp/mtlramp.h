// The ramp material's shading: ramps of keys looked up by a scalar taken from the lighting or
// viewing geometry, and MayaRampBRDF, the sampler that lights a point through them and traces its
// reflections and refractions.
#pragma once

#include <cstddef>
#include <vector>

#include "core/shading/samplers.h"
#include "core/shading/volume_multi.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"

namespace nyra_MtlRamp {

using namespace NUtils;

// What a ramp's input is taken from.
enum RampInputMode {
  rampLightAngle = 0,
  rampFacingAngle = 1,
  rampBrightness = 2,
  rampNormalizedBrightness = 3,
  rampHalfAngle = 4,
};

// Where the input is taken: the point, and for a lookup under a light its direction and colour
// (null without a light) or the half-angle cosine of a highlight.
struct RampPoint {
  const NyraContext& rc;
  const Vector* light = nullptr;
  const Color* lightColor = nullptr;
  float halfAngle = 0.0f;
};

// The input of the mode at the point, not limited to 1.
float rampInput(int mode, const RampPoint& at);

struct MayaColorRampKey {
  // 0 none, 1 linear, 2 smooth, 3 spline; any other value is none.
  int interpolation = 0;
  float position = 0.0f;
  TextureInterface* texture = nullptr;  // null: the colour
  AColor color{0.0f, 0.0f, 0.0f, 0.0f};
};

struct MayaFloatRampKey {
  int interpolation = 0;
  float position = 0.0f;
  TextureFloatInterface* texture = nullptr;  // null: the value
  float value = 0.0f;
};

// A ramp: its keys in ascending order of position and the mode its input is taken in.
template <class Key, class Value>
class MayaRamp {
 public:
  static constexpr int kGrowth = 100;

  int count() const { return int(keys.size()); }
  std::size_t capacity() const { return keys.capacity(); }
  // n keys (the storage grows to the next multiple of 100 above n), then sorted by position.
  void resize(int n) {
    if (n < 0) n = 0;
    if (int(keys.capacity()) < n) keys.reserve(std::size_t(n + kGrowth - n % kGrowth));
    keys.resize(std::size_t(n));
  }
  Key& operator[](int i) { return keys[std::size_t(i)]; }
  const Key& operator[](int i) const { return keys[std::size_t(i)]; }
  // Each slot takes the first key of the smallest position among it and the later ones.
  void sort() {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::size_t m = i;
      for (std::size_t j = i + 1; j < keys.size(); ++j)
        if (keys[m].position > keys[j].position) m = j;
      if (m != i) std::swap(keys[i], keys[m]);
    }
  }
  // The ramp's value at x (limited to at most 1); zero without keys.
  Value lookup(const NyraContext& rc, float x) const;
  // The value at the input of the ramp's mode at the point.
  Value lookupAt(const RampPoint& at) const { return lookup(at.rc, rampInput(inputMode, at)); }

  int inputMode = rampFacingAngle;

 private:
  std::vector<Key> keys;
};

using MayaColorRamp = MayaRamp<MayaColorRampKey, AColor>;
using MayaFloatRamp = MayaRamp<MayaFloatRampKey, float>;

// The BRDF of one shading point: a diffuse term from the colour ramp, a highlight from the
// specular and roll-off ramps, reflections and refractions by the reflectivity ramp, the
// environment, ambient and incandescence ramps. It answers the side it was made for.
class MayaRampBRDF : public BRDFSampler, public BSDFSampler {
 public:
  struct Inputs {
    const MayaColorRamp* color = nullptr;
    float diffuse = 1.0f;
    AColor ambient{0.0f, 0.0f, 0.0f, 1.0f};
    const MayaColorRamp* specular = nullptr;
    const MayaFloatRamp* rollOff = nullptr;
    float eccentricity = 0.5f;
    float specularity = 1.0f;
    int refractions = 0;
    int refractionLimit = -1;
    float ior = 1.55f;
    VolumetricInterface* volume = nullptr;
    const MayaColorRamp* incandescence = nullptr;
    const MayaColorRamp* transparency = nullptr;
    const MayaColorRamp* environment = nullptr;
    const MayaFloatRamp* reflectivity = nullptr;
    int reflectionLimit = 0;
  };

  void init(const NyraContext& rc, const Inputs& in);
  // The cosine power of an eccentricity: -1 above 0.9999 (no highlight), else 1/(1-e)^3.5 - 1.
  static float eccentricityToPower(float e);

  Color getDiffuseColor(Color& lightMult) override { return lightMult = Color(0.0f, 0.0f, 0.0f); }
  Color getLightMult(Color& lightMult) override { return lightMult = Color(1.0f, 1.0f, 1.0f); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext&) override { return transparency; }

  BRDFSampler* getBRDF(BSDFSide side) override { return (side == bsdfSideBack) == (backSide != 0) ? this : nullptr; }
  NyraVolume* getVolume(const NyraContext&) override { return in.volume; }

  const Inputs& inputs() const { return in; }
  float cosinePower() const { return power; }
  bool isOpaque() const { return opaque; }
  float brightness() const { return accumulated; }

 private:
  // The relative index of refraction across the surface at rc.
  float relativeIOR(const NyraContext& rc, bool entering) const;
  // Traces a child of the given flags along dir and adds what it sees times w to rc's result.
  void traceChild(NyraContext& rc, int flags, const Vector& dir, float w, bool mirror);

  Inputs in;
  float power = 0.0f;
  Matrix toLocal{1};
  int backSide = 0;
  bool opaque = true;
  Color transparency{0.0f, 0.0f, 0.0f};
  bool brightnessMode = false;
  float accumulated = 0.0f;
};

}  // namespace nyra_MtlRamp
