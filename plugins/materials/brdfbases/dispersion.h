// Dispersion: the index of refraction by wavelength (Cauchy) and the RGB weights of a wavelength.
#pragma once

#include "sdk/math/color.h"

namespace NUtils {

// The wavelengths a dispersive sample draws from, in micrometres: first + range * u.
constexpr float kDispersionFirstWavelength = 0.385f;
constexpr float kDispersionWavelengthRange = 0.325f;

// The index at a wavelength (micrometres) of a glass with index ior at the sodium D line and
// the Abbe number abbe (which must be above 0).
float cauchyIOR(float wavelength, float ior, float abbe);

// The colour-matching values (x, y, z in r, g, b) at a wavelength in nanometres; black outside
// [360, 710).
Color spectrumToXYZ(float nanometres);

// The colour-matching table: sample i (0 to 70) at 360 + 5 i nanometres, its x, y and z in r, g
// and b.
constexpr int kColourMatchingSamples = 71;
constexpr float kColourMatchingStart = 360.0f, kColourMatchingStep = 5.0f;
Color colourMatchingSample(int i);

// CIE RGB (equal-energy white) of an XYZ triple.
Color xyzToRGB(const Color& xyz);

// The weights a ray of the given wavelength (micrometres) brings its colour back with; a flat
// spectrum averages to white over the sampled range.
Color spectralWeights(float wavelength);

}  // namespace NUtils
