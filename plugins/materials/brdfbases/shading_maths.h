// Small vector operations of the BSDF set-ups: the refracted direction, the dielectric Fresnel
// reflectance, colour clamping and complements, the tangents of a normal and a 3x3 inverse.
#pragma once

#include <algorithm>

#include "core/shading/samplers.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/minmax.h"
#include "sdk/math/vector.h"

namespace NUtils {

// The refraction of the unit direction dir at a surface of unit normal n and relative index ior.
// A direction within about 0.06 degrees of the normal's line passes unchanged. Leaving a denser
// medium beyond the critical angle gives the mirror direction and sets internalReflection; an
// index below 1 on entering bends the ray to the sine 0.95 instead.
Vector refractDir(const Vector& dir, const Vector& n, float ior, bool& internalReflection);

// The normal a mirror reflection of the unit direction d takes: the shading normal n, or the
// geometric normal g where the reflection about n leaves on the other side of the geometric
// surface than d arrived from (near a tessellated silhouette it would enter the object).
inline const Vector& mirrorNormal(const Vector& d, const Vector& n, const Vector& g) {
  const Vector r = d - n * float(2.0 * dot(n, d));
  return -dot(d, g) * dot(r, g) < 0.0 ? g : n;
}

// The mirror reflection of the unit direction d about mirrorNormal(d, n, g), the dot product in
// double.
inline Vector mirrorReflection(const Vector& d, const Vector& n, const Vector& g) {
  const Vector& a = mirrorNormal(d, n, g);
  return d - a * float(2.0 * dot(a, d));
}

// The unpolarised Fresnel reflectance of a dielectric of index ior for the view direction v, the
// normal n and the refracted direction t; 0 for an index within 1e-6 of 1, 1 at grazing incidence.
float fresnelCoeff(const Vector& v, const Vector& n, const Vector& t, float ior);

// x into [0, 1], NaN to 0; each channel of c so.
inline float clamp01(float x) { return floatMin(1.0f, floatMax(0.0f, x)); }
inline Color clamp01(const Color& c) { return Color(clamp01(c.r), clamp01(c.g), clamp01(c.b)); }


// Each channel into [lo, hi].
inline void clampColor(Color& c, float lo, float hi) {
  c.r = c.r > hi ? hi : (c.r < lo ? lo : c.r);
  c.g = c.g > hi ? hi : (c.g < lo ? lo : c.g);
  c.b = c.b > hi ? hi : (c.b < lo ? lo : c.b);
}

// A light's sample of value v weighted against the BRDF's own sampling (the core's power
// heuristic, lightSampleWeight).
inline float misWeighted(float v, float probLight) { return lightSampleWeight(v, probLight); }

// The first two columns of the core's normal frame (makeNormalMatrix).
void computeTangentVectors(const Vector& n, Vector& u, Vector& v);

// Replaces m by its inverse (cofactors in double over the determinant rounded to float) and
// answers 1; a singular m becomes the zero matrix and the answer is 0.
int makeInverse(Matrix& m);

}  // namespace NUtils
