// The numerical core of the spherical-harmonics baking and rendering: the real basis evaluated by
// recurrence, tables of it at stratified sample directions, the projection of a light of finite
// angular size, the band window, the interpolation of coefficient sets over a triangle, the
// barycentric weights of a ray against a triangle and the 4-byte colour code of hit records.
//
// Coefficient order: band l, order m (-l <= m <= l) is at index l * (l + 1) + m; a set of highest
// band L holds (L + 1)^2 coefficients.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/math/color.h"
#include "sdk/utils/rand15.h"

namespace nyra_SphericalHarmonics {

using NUtils::Color;
using NUtils::Vector;

inline int shIndex(int l, int m) { return l * (l + 1) + m; }
inline int shCount(int L) { return (L + 1) * (L + 1); }

// The recurrence factors of the basis up to band L, stored as floats at shIndex(l, m) for m >= 0.
class ShRecurrence {
 public:
  explicit ShRecurrence(int L = 0) { init(L); }
  void init(int L);
  int highestBand() const { return L; }
  // Writes Y(l, m) at the unit direction d for every l <= L into out (shCount(L) floats).
  void eval(const Vector& d, float* out) const;

  float a(int l, int m) const { return A[size_t(shIndex(l, m))]; }
  float b(int l, int m) const { return B[size_t(shIndex(l, m))]; }

 private:
  int L = 0;
  std::vector<float> A, B;
};

// The basis at a set of directions: row i holds the shCount(L) values at direction i.
class ShSampleTable {
 public:
  ShSampleTable() = default;
  ShSampleTable(int L, const std::vector<Vector>& directions) { init(L, directions); }
  void init(int L, const std::vector<Vector>& directions);
  int highestBand() const { return L; }
  int numCoeffs() const { return K; }
  int numDirections() const { return n; }
  const float* row(int direction) const { return values.data() + size_t(direction) * size_t(K); }

 private:
  int L = 0, K = 1, n = 0;
  std::vector<float> values;
};

// The number of directions stratifiedDirections makes: n * n, or n * (n / 2) over the hemisphere
// (0 when either factor is below 1).
int stratifiedDirectionCount(int n, bool hemisphere);
// Stratified directions around the +y pole, row after row (s over n, i over n or n / 2), each from
// two draws of the 15-bit generator; over the hemisphere only y >= 0.
std::vector<Vector> stratifiedDirections(int n, bool hemisphere, NUtils::Rand15& random);

// The projection of a directional light of angular radius theta (at least 0.017 radians): the
// zonal factors of the cap times the basis at the light's direction.
class ShConeProjector {
 public:
  static constexpr float minAngle = 0.017f;
  // The first initialisation sets L and the angle; later ones do nothing.
  void init(int L, float angle);
  bool initialised() const { return ready; }
  // The coefficients (shCount(L) floats) of a light from direction d with the angle.
  const float* project(const Vector& d, float angle);
  float zonal(int l) const { return c[size_t(l)]; }
  float angle() const { return theta; }
  void release();

 private:
  void setAngle(float angle);
  bool ready = false;
  int L = 0;
  float theta = minAngle;
  std::vector<float> c;
  ShRecurrence recurrence;
  std::vector<float> basis, coeffs;
};

// The window weight of band l (1 <= l <= L) at strength s.
float bandWindowWeight(int l, int L, float strength);
// Multiplies every coefficient of bands 1 to L of count functions (K coefficients of C
// interleaved channels each) by its band's window weight; band 0 stays.
void applyBandWindow(float* data, int64_t count, int L, int K, int C, float strength);

// out[j * C + k] = b0 F[i0][j][k] + b1 F[i1][j][k] + b2 F[i2][j][k], where function i of F holds K
// coefficients of C interleaved channels. Nothing is written when C or K is below 1.
void interpolateTransfer(const float* F, const int corner[3], const float b[3], int C, int K, float* out);

// The barycentric weights (1 - u - v, u, v) of the ray (o, d) in the plane of the triangle p0, p1,
// p2, without a hit test.
void rayBarycentrics(const Vector& o, const Vector& d, const Vector& p0, const Vector& p1, const Vector& p2,
                     float out[3]);

// The shared-exponent code of a colour: three signed bytes and an exponent byte.
struct ShHitColor {
  int8_t rgb[3] = {0, 0, 0};
  uint8_t exponent = 0;
};
ShHitColor encodeHitColor(const Color& c);
Color decodeHitColor(const ShHitColor& code);

}  // namespace nyra_SphericalHarmonics
