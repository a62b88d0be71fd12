// The TheNyra glossy lobe: a cosine-weighted point of the hemisphere warped through the view
// direction into a microfacet normal, with the density of the reflected direction from the
// Jacobian of the warp. Densities are relative to uniform hemisphere sampling (2*pi per sr).
#pragma once

#include "sdk/math/matrix.h"
#include "sdk/math/vector.h"

namespace NUtils {

// The reflected direction r of the view direction d for the sample values (uc, vc) in [0, 1),
// the lobe parameter g in [0, 1) and the lobe frame F (local to world) with its inverse.
void sampleTheNyraLobe(Vector& r, float uc, float vc, float g, const Vector& d, const Matrix& F, float& density,
                       const Matrix& Finv);

// The density of the unit direction dir; 0 where no sample reaches it.
float theNyraLobeDensity(const Vector& dir, float g, const Vector& d, const Matrix& Finv);

}  // namespace NUtils
