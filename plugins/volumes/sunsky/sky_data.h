// The sun and sky of one frame: the parameter block the sky and the sun share, and SkyData, which
// the sky texture evaluates for each ray and the sun light samples its disc with: the Perez
// luminance and chromaticity of the daylight model (or the CIE clear and overcast skies), the
// sun's spectrum through the atmosphere, the scattering coefficients and the sun's frame.
#pragma once

#include <vector>

#include "core/shading/interfaces.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/color.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace NUtils {
class NyraContext;
class ShaderSource;
class OCLData;
}  // namespace NUtils

namespace nyra_sunsky {
using namespace NUtils;

constexpr InterfaceID EXT_SUN = 2006030177;

enum SkyModel { skyPreetham = 0, skyCIEClear = 1, skyCIEOvercast = 2 };

// The block a sun hands a sky that follows it, and the input of SkyData::init. The defaults are
// those of a block before filling.
struct SunSkyParams {
  Vector sunDir{0.57735026f, 0.57735026f, 0.57735026f};
  Vector upDir{0.0f, 0.0f, 1.0f};
  float turbidity = 3.0f;
  float sizeMultiplier = 1.0f;
  float intensityMultiplier = 1.0f;
  float ozone = 0.35f;
  float waterVapour = 2.0f;
  float shadowBias = 0.0f;
  int shadowSubdivs = 8;
  TextureInterface* shadowColorTex = nullptr;
  int invisible = 0;
  float targetDistance = 100.0f;
  float photonRadius = 50.0f;
  Vector sunPosition{0.0f, 0.0f, 0.0f};
  int spectralUnits = 0;
  int reserved = 1;
  int skyModel = skyPreetham;
  float horizIllum = 25000.0f;
  float photometricScale = 1.0f;
  int affectDiffuse = 1;
  int affectSpecular = 1;
};

// EXT_SUN: a sun's parameter block at a time; with cacheFirst the sun first refreshes its
// parameters at that time and point.
class NyraSunInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SUN; }
  const char* getInterfaceName() override { return "EXT_SUN"; }
  virtual void getSunParams(double time, SunSkyParams& block, const TracePoint& point, int cacheFirst) = 0;
};

// The sun disc's radiance and its light colour (an RGB whose mean is the illuminance / 2 pi).
struct SunSpectrum {
  Color disc{0.0f, 0.0f, 0.0f};
  Color light{0.0f, 0.0f, 0.0f};
};

class SkyData {
 public:
  void init(const SunSkyParams& block);

  // The sky radiance along unit direction d for a ray sampled with density pdf (relative to the
  // uniform hemisphere); skipSun leaves the disc out.
  Color eval(const Vector& d, float pdf, bool skipSun) const;
  // The same for a context's ray, a direction below the horizon lifted just above it; the disc
  // weighed by the ray's sampling density, left out on GI rays.
  Color evalForContext(const NyraContext& rc) const;
  // The interactive engine's text and data of the sky: 1 when it wrote something.
  int getSource(const char* part, const char* result, const char* scope, ShaderSource& source, OCLData& data) const;
  // The engine's table of sky colours without the disc: 100 x 100 entries of four floats, row i at
  // zenith angle i / 100 pi, column j at azimuth (2 j / 100 - 1) pi, directions below the horizon
  // lifted just above it.
  std::vector<float> skyTable() const;

  // The sun's disc radiance and light colour for a sun zenith angle, turbidity, ozone column
  // (cm), sun radius (km) and water vapour (cm).
  static SunSpectrum sunSpectrum(float thetaS, float turbidity, float ozone, float radius, float waterVapour);

  float thetaS = 0.0f, thetaS2 = 0.0f, thetaS3 = 0.0f;
  float T = 0.0f, T2 = 0.0f;
  float chi = 0.0f;
  float Yz = 0.0f, xz = 0.0f, yz = 0.0f;
  float perez_Y[5] = {0, 0, 0, 0, 0};
  float perez_x[5] = {0, 0, 0, 0, 0};
  float perez_y[5] = {0, 0, 0, 0, 0};
  float CIEmul = 0.0f;
  Color sunColor{0.0f, 0.0f, 0.0f};
  Color sunLightColor{0.0f, 0.0f, 0.0f};
  float cosSunRadius = 1.0f;
  Color beta_m{0.0f, 0.0f, 0.0f}, beta_p{0.0f, 0.0f, 0.0f};
  // Columns u, v, w (the sun direction) and the sun's position; and world to sun frame.
  Transform sunFrame{1};
  Transform sunFrameInverse{1};
  SunSkyParams params;
};

// The CIE skies' normalisation sum over the hemisphere around `up` (the quadrature of 50 x 200
// directions); 0 for the other models.
double cieSkySum(int model, const Vector& sunDir, const Vector& up);

}  // namespace nyra_sunsky
