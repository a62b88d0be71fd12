// The arithmetic the light libraries share: the frame around a direction, the intensity-units
// factor, the decay fall-off of point lights and the photon emission time.
#pragma once

#include <algorithm>

#include "sdk/math/color.h"
#include "sdk/math/minmax.h"
#include "sdk/math/vector.h"

namespace NUtils {

// Two unit vectors u, v that make a right-handed frame {u, v, d} with the unit direction d.
void makeLightFrame(const Vector& d, Vector& u, Vector& v);

// Intensity units of a light's `units` parameter.
enum LightUnits {
  lightUnitsDefault = 0,
  lightUnitsLumens = 1,
  lightUnitsLumensPerArea = 2,  // lm/m/m/sr
  lightUnitsWatts = 3,
  lightUnitsWattsPerArea = 4,  // w/m/m/sr
};

// The factor that turns a colour of the given units and intensity into the light's colour.
// scaleFlux and scaleRadiance come from the scene's units; emissionArea is the light's
// normalisation of a total flux (4 pi^2 for a point light). A colour of average 0 (or an
// emission area of 0) with photometric units gives the factor 0: the light is black.
float lightUnitsFactor(int units, float intensity, const Color& color, float scaleFlux, float scaleRadiance,
                       float emissionArea);

// The fall-off 1 / d^decay of a point light at squared distance d2. A point exactly at the
// light (d2 == 0) with a positive decay gets 0: it has no direction to the light.
float decayAttenuation(float d2, float decay);

// The time in [0, 1] at which a photon leaves: 0 when photon times are off; otherwise the
// quasi-random u shaped by `shape` (1 uniform, 0.5 and below the triangular distribution,
// between them a blend).
float photonEmissionTime(bool photonTimes, float shape, float u);

// Photons a light emits for its subdivisions: subdivs squared when enabled (at most the int
// range), else 0.
int lightPhotonCount(bool enabled, int subdivs);

}  // namespace NUtils
