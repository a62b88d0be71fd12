// The spectral data of the daylight model: colour-matching functions, the extraterrestrial solar
// irradiance, the absorption tables of ozone, mixed gases and water vapour, the refractivity of
// air and the aerosol factor K, and the conversions from spectra to colours.
#pragma once

#include <array>
#include <vector>

#include "sdk/math/color.h"

namespace nyra_sunsky {
using NUtils::Color;

// A spectrum: its value at a wavelength in nm.
class Spectrum {
 public:
  virtual ~Spectrum() = default;
  virtual float sample(float lambda) const = 0;
};

// Samples on a regular grid [minimum, maximum] (not owned), linear between them; 0 outside
// [minimum, maximum).
class RegularSpectrum : public Spectrum {
 public:
  RegularSpectrum(float minimum, float maximum, int count, const float* samples)
      : minimum(minimum), maximum(maximum), count(count), samples(samples) {}
  float sample(float lambda) const override;

 private:
  float minimum, maximum;
  int count;
  const float* samples;
};

// CIE XYZ of a spectrum: 5 nm steps from 360 to 710 nm over the colour-matching functions.
void spectrumToXYZ(const Spectrum& s, float& X, float& Y, float& Z);
// Linear RGB (CIE primaries, equal-energy white) of XYZ.
Color xyzToRGB(float X, float Y, float Z);

// The colour-matching functions: 71 samples from 360 nm by 5.
constexpr int cmfCount = 71;
constexpr float cmfFirst = 360.0f, cmfStep = 5.0f;
extern const float cmfX[cmfCount], cmfY[cmfCount], cmfZ[cmfCount];

// Extraterrestrial solar spectral irradiance in W/(m^2 cm^-1) on the wavenumbers 60, 80, ...,
// 49960 cm^-1 (generated: see the README).
constexpr int solarCount = 2496;
constexpr float solarFirstWavenumber = 60.0f, solarWavenumberStep = 20.0f;
const std::array<float, solarCount>& solarIrradiance();
// The 4 nm bins from 350 to 806 nm the sun's spectrum is computed on, in W/(m^2 nm), as binned
// from the solar table.
constexpr int sunBinCount = 114;
constexpr float sunBinFirst = 350.0f, sunBinLast = 806.0f;
std::array<float, sunBinCount> binnedSolarIrradiance();
// The bin values the solar table is made to give.
extern const float sunBinTargets[sunBinCount];

// Absorption coefficients by wavelength (nm), linear between the listed wavelengths, 0 below the
// first and from the last on: ozone, mixed gases, water vapour.
float ozoneAbsorption(float lambda);
float gasAbsorption(float lambda);
float waterAbsorption(float lambda);

// (n^2 - 1)^2 of air in units of 1e-7 on 300 .. 800 nm by 10 (51 samples); the aerosol factor K
// on 300 .. 800 nm by 1 (501 samples, generated: see the README).
extern const float airRefractivity[51];
const std::array<float, 501>& mieFactor();

}  // namespace nyra_sunsky
