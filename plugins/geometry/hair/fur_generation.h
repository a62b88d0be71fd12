// Fur grown on a triangle: the hair count of a face, the roots, and the knots and radius vectors
// of each hair, a pure function of (face, hair index) and the fur settings.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/textures/base/random.h"
#include "raytrees/boxes.h"
#include "sdk/math/vector.h"

namespace NUtils {

// Knots and sides beyond these are not generated; the values are clamped to them.
inline constexpr int kMaxHairKnots = 1024;
inline constexpr int kMaxHairSides = 64;
// The most hairs one face grows (a per-area count is clamped to it).
inline constexpr int kMaxHairsPerFace = 1 << 20;

// The sequence of the hair roots and shapes: the sine-perturbed drand48 generator started at the
// seed sign-extended to 64 bits, with the value of its first step discarded.
class HairSequence {
 public:
  explicit HairSequence(int32_t seed) {
    rand.state = uint64_t(int64_t(seed));
    rand.step();
  }
  double next() { return rand.nextDouble(); }

 private:
  SineRand48 rand;
};

// The values of the fur parameters that generation reads.
struct FurSettings {
  float lengthBase = 100.0f;
  float thicknessBase = 0.01f;
  float gravityBase = 10.0f;
  Vector gravityVector{0.0f, 1.0f, 0.0f};
  float dirVar = 0.0f, lengthVar = 0.0f, thicknessVar = 0.0f, gravityVar = 0.0f;
  float bend = 0.0f, taper = 0.0f;
  int hairSides = 3, hairKnots = 8;
  int distribution = 0, perFace = 10;
  float perArea = 10.0f;
  int fixedAreas = 0;
  int flatNormals = 0;

  // hair_knots and hair_sides within their bounds; 0 when no hair can be made (fewer than 2
  // knots or no side).
  int knots() const;
  int sides() const;
};

// A face as generation sees it: its index in the mesh, its position in the enumeration (for the
// area list), and its world-space corners and unit vertex normals at one time step.
struct FurFace {
  int faceIndex = 0;
  int position = 0;
  Vector v[3];
  Vector n[3];
};

// The texture values at a hair root; the defaults are the values without a texture.
class HairMapper {
 public:
  virtual ~HairMapper() = default;
  virtual float mapLength(const FurFace&, const Vector& bary, const Vector& root, const Vector& normal) const;
  virtual Vector mapBendDirection(const FurFace&, const Vector& bary, const Vector& root, const Vector& normal) const;
  virtual Vector mapInitialDirection(const FurFace&, const Vector& bary, const Vector& root, const Vector& normal) const;
  virtual float mapBend(const FurFace&, const Vector& bary, const Vector& root, const Vector& normal) const;
  virtual float mapGravity(const FurFace&, const Vector& bary, const Vector& root, const Vector& normal) const;
  virtual float mapDensity(const FurFace&, const Vector& bary, const Vector& root, const Vector& normal) const;
  virtual float mapThickness(const FurFace&, const Vector& bary, const Vector& root, const Vector& normal) const;
  // The mapper that a render thread's expansions use (this one by default).
  virtual const HairMapper& forThread(int thread) const {
    (void)thread;
    return *this;
  }
};

// The cosine and sine tables of the hair's cross-section directions (single precision).
struct HairSideTables {
  std::vector<float> cosTable, sinTable;
  explicit HairSideTables(int sides);
};

// The number of hairs of a face; areaList is the area list (may be empty).
int furHairCount(const FurSettings& s, const FurFace& face, const std::vector<float>& areaList);

// The barycentric weights of the root of a hair on the face's three corners.
Vector hairRootBarycentrics(int faceIndex, int hairIndex);

// Generates one hair into knots (and, when both are given, the two radius vectors of each knot),
// each an array of s.knots() entries. Answers false when the hair does not exist; then nothing
// the caller may read was written.
bool generateFurHair(const FurSettings& s, const HairMapper& mapper, const FurFace& face, int hairIndex,
                     Vector* knots, Vector* radius1, Vector* radius2);

// A hair of a moving face: the start values extrapolated to normalised time 0 and the rates, so the
// value at time t of [t0, t1] is start + rate * t. Answers false when either end culls the hair.
bool generateMovingFurHair(const FurSettings& s, const HairMapper& mapper, const FurFace& start,
                           const FurFace& end, float t0, float t1, int hairIndex, Vector* knots,
                           Vector* radius1, Vector* radius2, Vector* knotRates, Vector* radius1Rates,
                           Vector* radius2Rates);

// Extends the box by the cube of half-side margin around p.
inline void growAround(StaticBox& box, const Vector& p, float margin) {
  const float lo[3] = {p.x - margin, p.y - margin, p.z - margin}, hi[3] = {p.x + margin, p.y + margin, p.z + margin};
  box.grow(lo);
  box.grow(hi);
}

// The box of every knot of the face's hairs widened by thickness_base on each axis; empty when the
// face grows no hair.
StaticBox furFaceBox(const FurSettings& s, const HairMapper& mapper, const FurFace& face, int hairCount);

}  // namespace NUtils
