/*
 * Turns a hair index on a mesh face into the knots and radius vectors of one hair. The random
 * draws come from sequences seeded by face and hair index, so callers can generate a hair again
 * instead of storing it, as long as the mapper answers the same. The moving variant runs the
 * static generator on both end faces and converts the pair to positions and rates, and the box
 * runs it over all hair indices. The order of the draws matters: an added draw shifts those after
 * it and changes the hairs.
 */
#include "plugins/geometry/hair/fur_generation.h"

#include <algorithm>
#include <cmath>

namespace NUtils {

namespace {

// v normalised when its length is at least min, else v itself.
Vector normalizedAbove(const Vector& v, float min) {
  const float len = v.length();
  return len >= min ? v / len : v;
}

// A vector too short to have a direction becomes zero, so it adds nothing where it is used.
Vector guardedNormalize(const Vector& v) {
  const float len = v.length();
  return len > kTinyLength ? v / len : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace

// Fewer than two knots make no segment, so the count becomes 0, which stands for no hair. Where K
// - 1 divides, it is therefore at least 1.
int FurSettings::knots() const { return hairKnots < 2 ? 0 : std::min(hairKnots, kMaxHairKnots); }

int FurSettings::sides() const { return hairSides < 1 ? 0 : std::min(hairSides, kMaxHairSides); }

// The defaults leave the settings as they are: factors of 1, and directions along the normal.
float HairMapper::mapLength(const FurFace&, const Vector&, const Vector&, const Vector&) const { return 1.0f; }
Vector HairMapper::mapBendDirection(const FurFace&, const Vector&, const Vector&, const Vector& n) const { return n; }
Vector HairMapper::mapInitialDirection(const FurFace&, const Vector&, const Vector&, const Vector& n) const { return n; }
float HairMapper::mapBend(const FurFace&, const Vector&, const Vector&, const Vector&) const { return 1.0f; }
float HairMapper::mapGravity(const FurFace&, const Vector&, const Vector&, const Vector&) const { return 1.0f; }
float HairMapper::mapDensity(const FurFace&, const Vector&, const Vector&, const Vector&) const { return 1.0f; }
float HairMapper::mapThickness(const FurFace&, const Vector&, const Vector&, const Vector&) const { return 1.0f; }

HairSideTables::HairSideTables(int sides) {
  const int n = std::clamp(sides, 0, kMaxHairSides);
  cosTable.resize(size_t(n));
  sinTable.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    // The closing angle is left out, as it would repeat the first: 4 sides give 0, 90, 180 and 270
    // degrees.
    const float a = float(i) * 6.2831855f / float(n);
    cosTable[size_t(i)] = std::cos(a);
    sinTable[size_t(i)] = std::sin(a);
  }
}

int furHairCount(const FurSettings& s, const FurFace& face, const std::vector<float>& areaList) {
  if (s.distribution == 0) return std::clamp(s.perFace, 0, kMaxHairsPerFace);
  double area;
  // A position outside the list falls back to the area measured from the vertices.
  if (s.fixedAreas != 0 && face.position >= 0 && size_t(face.position) < areaList.size()) {
    area = areaList[size_t(face.position)];
  } else {
    area = 0.5 * double(crossProduct(face.v[1] - face.v[0], face.v[2] - face.v[0]).length());
  }
  const double c = double(s.perArea) * area;
  // The negated test also catches NaN, which gives 0, and keeps large values away from the int
  // conversion below.
  if (!(c < double(kMaxHairsPerFace))) return std::isnan(c) ? 0 : kMaxHairsPerFace;
  // A product of 2.5 gives 3 hairs, and an area of 0 still gives 1.
  return std::max(0, int(std::floor(c)) + 1);
}

Vector hairRootBarycentrics(int faceIndex, int hairIndex) {
  // Unsigned arithmetic wraps for large indices, where a signed product could overflow.
  HairSequence seq(int32_t(uint32_t(hairIndex) * 82093u + uint32_t(faceIndex)));
  const double r1 = seq.next();
  const double r2 = seq.next();
  // The root spreads the points evenly over the area; without it they would crowd towards the
  // third vertex. The weights sum to 1: r1 = 0.5 and r2 = 0.25 give 0.25, 0.25 and 0.5.
  const double s = std::sqrt(r2);
  return Vector(s * (1.0 - r1), s * r1, 1.0 - s);
}

bool generateFurHair(const FurSettings& s, const HairMapper& mapper, const FurFace& face, int hairIndex,
                     Vector* knots, Vector* radius1, Vector* radius2) {
  const int K = s.knots();
  if (K == 0 || s.sides() == 0) return false;
  HairSequence seq(int32_t(uint32_t(face.faceIndex) + uint32_t(hairIndex) * 84903249u));
  const Vector w = hairRootBarycentrics(face.faceIndex, hairIndex);
  const Vector P = face.v[0] * w.x + face.v[1] * w.y + face.v[2] * w.z;
  const Vector N = face.n[0] * w.x + face.n[1] * w.y + face.n[2] * w.z;

  const float density = mapper.mapDensity(face, w, P, N);
  if (seq.next() >= double(density)) return false;

  Vector D0 = mapper.mapInitialDirection(face, w, P, N);
  if (D0.length() < 1e-8f) return false;
  D0 = normalize(D0);

  Vector B = mapper.mapBendDirection(face, w, P, N);
  // e follows the first edge and b lies in the face at right angles to it. They tilt the bend
  // direction sideways; draws of 0.5 leave it unchanged.
  const Vector e = guardedNormalize(face.v[1] - face.v[0]);
  const Vector b = guardedNormalize(crossProduct(crossProduct(face.v[2] - face.v[0], face.v[1] - face.v[0]), e));
  const float r2 = float(seq.next()), r3 = float(seq.next());
  B = B + e * ((r2 - 0.5f) * s.dirVar) + b * ((r3 - 0.5f) * s.dirVar);
  if (B.length() < 1e-8f) return false;
  B = normalize(B);

  const float segments = float(K - 1);
  const float r4 = float(seq.next());
  // The variation lowers the value from its base: a gravityVar of 0.4 and a draw of 0.5 give the
  // factor 0.8. Length and thickness vary in the same way.
  const Vector G = s.gravityVector * s.gravityBase *
                   ((1.0f - s.gravityVar + s.gravityVar * r4) * mapper.mapGravity(face, w, P, N) / segments);
  const float r5 = float(seq.next());
  const float L = s.lengthBase * (1.0f - s.lengthVar + s.lengthVar * r5) * mapper.mapLength(face, w, P, N);
  const float beta = s.bend * mapper.mapBend(face, w, P, N);
  // Written as a negation so that NaN is rejected too.
  if (!(L >= 1e-12f)) return false;
  const float r6 = float(seq.next());
  const float T = s.thicknessBase * (1.0f - s.thicknessVar + s.thicknessVar * r6) * mapper.mapThickness(face, w, P, N);
  if (!(T >= 1e-6f)) return false;

  // The change of direction per knot. For a unit N with B equal to N and no gravity it is zero,
  // and the hair keeps its initial direction.
  const Vector C = (G + B - N) * beta;
  const float step = L / segments;
  Vector X = P, D = D0;
  for (int i = 0; i < K; ++i) {
    knots[i] = X;
    D = D + C;
    const float len = D.length();
    if (!(len >= 1e-6f)) return false;
    D = D / len;
    // D has unit length here, so all segments are equally long: a length of 2 with 5 knots gives
    // steps of 0.5.
    X = X + D * step;
  }
  if (!radius1 || !radius2) return true;

  // Drawn last, so the knots are the same whether or not radii are wanted.
  const float theta = 6.2831855f * float(seq.next());
  const Vector inPlane = (face.v[1] - face.v[0]) * std::cos(theta) + (face.v[2] - face.v[0]) * std::sin(theta);
  const bool tapered = s.taper > 0.01f;
  // The tip keeps at least a hundredth of the thickness. With a taper of 0.5 the radius halfway
  // along is 0.75 * T.
  const float tipScale = std::max(1.0f - s.taper, 0.01f);
  Vector c;
  for (int k = 0; k < K; ++k) {
    const float f = float(k) / segments;
    const float rho = tapered ? T * (1.0f - f + f * tipScale) : T;
    Vector a;
    if (k == 0) {
      const Vector sd = knots[1] - knots[0];
      a = normalizedAbove(crossProduct(inPlane, sd), 1e-6f);
      c = normalizedAbove(crossProduct(sd, a), 1e-6f);
    } else {
      // Inner knots use the direction between their neighbours, the tip that of its last segment.
      // Starting from the previous c carries the frame along the hair, so that it does not twist
      // at random from knot to knot.
      const Vector sd = k == K - 1 ? knots[K - 1] - knots[K - 2] : knots[k + 1] - knots[k - 1];
      a = normalizedAbove(crossProduct(c, sd), 1e-6f);
      c = normalizedAbove(crossProduct(sd, a), 1e-6f);
    }
    radius1[k] = a * rho;
    radius2[k] = c * rho;
  }
  return true;
}

bool generateMovingFurHair(const FurSettings& s, const HairMapper& mapper, const FurFace& start,
                           const FurFace& end, float t0, float t1, int hairIndex, Vector* knots,
                           Vector* radius1, Vector* radius2, Vector* knotRates, Vector* radius1Rates,
                           Vector* radius2Rates) {
  const bool radii = radius1 && radius2 && radius1Rates && radius2Rates;
  if (!generateFurHair(s, mapper, start, hairIndex, knots, radii ? radius1 : nullptr, radii ? radius2 : nullptr))
    return false;
  // The rate arrays first receive the hair of the end face; toRates then converts them in place.
  if (!generateFurHair(s, mapper, end, hairIndex, knotRates, radii ? radius1Rates : nullptr,
                       radii ? radius2Rates : nullptr))
    return false;
  const float span = t1 - t0;
  // An interval without length gives zero rates, so the hair rests at its start.
  const float inv = span > 0.0f ? 1.0f / span : 0.0f;
  const auto toRates = [&](Vector* at0, Vector* rate) {
    for (int k = 0; k < s.knots(); ++k) {
      // The rate must be found before the position is moved back to time 0. A value of 3 at t0 = 1
      // and 7 at t1 = 3 gives rate 2 and position 1.
      rate[k] = (rate[k] - at0[k]) * inv;
      at0[k] = at0[k] - rate[k] * t0;
    }
  };
  toRates(knots, knotRates);
  if (radii) {
    toRates(radius1, radius1Rates);
    toRates(radius2, radius2Rates);
  }
  return true;
}

StaticBox furFaceBox(const FurSettings& s, const HairMapper& mapper, const FurFace& face, int hairCount) {
  StaticBox box;
  const int K = s.knots();
  if (K == 0) return box;
  std::vector<Vector> knots(static_cast<size_t>(K));
  const float m = s.thicknessBase;
  for (int i = 0; i < hairCount; ++i) {
    // Dropped hairs add nothing, so the box stays empty if none survives.
    if (!generateFurHair(s, mapper, face, i, knots.data(), nullptr, nullptr)) continue;
    for (const Vector& p : knots) growAround(box, p, m);
  }
  return box;
}

}  // namespace NUtils
