// The subsurface BRDFs' dipole model: the per-frame tables (diffuse Fresnel reflectance, the
// single-scatter weight, the reduced albedo by total diffuse reflectance), the coefficients of a
// shading point and the refraction the single-scatter terms share.
#pragma once

#include "sdk/math/color.h"
#include "sdk/math/vector.h"

namespace NUtils {

class SequenceDataUnitsInfo;

inline float& channel(Color& c, int i) { return i == 0 ? c.r : (i == 1 ? c.g : c.b); }
inline float channel(const Color& c, int i) { return i == 0 ? c.r : (i == 1 ? c.g : c.b); }

// The diffuse Fresnel reflectance of the relative index eta.
float diffuseFresnelReflectance(float eta);
// The single-scatter integral h of the index eta (a constant below 1.000001).
double singleScatterH(float eta);
// Centimetres per scene unit (100 without a units record), divided by scale above 1e-5.
float sssUnitsFactor(const SequenceDataUnitsInfo* units, float scale);

struct SSSFrameTables {
  static constexpr int kAlbedoEntries = 129;

  Color unitColor{1.0f, 1.0f, 1.0f};
  float fdr = 0.0f, A = 1.0f;
  float singleScatterWeight = 0.0f;
  float g = 0.0f;
  // Entry i: the reduced albedo whose total diffuse reflectance is i / 128 (per channel).
  float reducedAlbedo[kAlbedoEntries][3] = {};

  // From the units factor, the index, the phase anisotropy g and the single-scatter mode (0 none).
  void compute(float unitsFactor, float ior, float g, int mode);
  // The reduced albedo of the total diffuse reflectance x in channel c, interpolated.
  float albedoOf(float x, int c) const;
};

// The total diffuse reflectance of the reduced albedo a with A = (1 + Fdr) / (1 - Fdr).
double dipoleReflectance(double a, double A);

// The dipole coefficients of a shading point, per channel.
struct DipoleCoefficients {
  Color sigmaA, sigmaSPrime, alphaPrime, sigmaTPrime, sigmaTr, D, sigmaSHalf, Rd, sigmaT, alpha, zr, zv;
  Color radiusFactor{1.0f, 1.0f, 1.0f};

  // From the reflectance R and the radii in scene units; a blur limit above the smallest nonzero
  // radius widens every radius to it (the radius factor keeps the ratio).
  void compute(const SSSFrameTables& t, const Color& R, const Color& radius, float blurLimit);
  // The dipole profile at squared distance d2 in channel c.
  float profile(int c, float d2) const;
};

// The refraction of the unit direction d at the normal N with the relative index eta; leaving
// past the critical angle gives the mirror direction (and sets *mirrored).
Vector sssRefract(const Vector& d, const Vector& N, float eta, bool* mirrored = nullptr);

}  // namespace NUtils
