// Displaced triangles of the 3D path. A static face (StaticDisplacedTriangle) reports a box that
// bounds its displacement and, when a ray reaches it, splits itself in its own barycentric space
// until every piece needs at most 16 segments per edge (a StaticDisplacedSubTriangle, a grid
// whose box is presampled) or, after six levels, still 512 or more (a nested
// StaticDisplacedTriangle that splits again when a ray reaches it). A moving face
// (MovingDisplacedTriangle) is one moving grid. Grid vertices blend between two power-of-two
// levels by the local edge factor, so faces that share an edge make the same vertices along it.
#pragma once

#include <memory>
#include <vector>

#include "plugins/geometry/displacedmesh/grids.h"
#include "plugins/geometry/meshbase/displacement.h"

namespace NUtils {

// The resolution of a grid for its largest edge factor: 1 up to 1, else the next power of two.
int gridResolution(float largestFactor);
// The local edge factor at the grid point (u, v) of a triangle with edge factors f01, f12, f20.
float localEdgeFactor(float f01, float f12, float f20, float u, float v);
// The value of grid vertex (i, j) of a grid of n segments as a grid of level c would give it: the
// linear interpolation over the coarse cell of the stored values.
Vector gridValueAtLevel(const std::vector<Vector>& values, int n, int i, int j, int c);
// The geomorphed value of vertex (i, j): between the levels 2^L and 2^(L + 1) around the local
// factor F (L = floor(log2 F)).
Vector geomorphedValue(const std::vector<Vector>& values, int n, int i, int j, float F);

// The box of a piece of a face (corners P, normals N, the top face's corners Q) under the
// displacement range lo .. hi: the corners moved by the range along their normals and, sideways,
// by the range's x and y times the top face's longer edge.
void displacedFaceBox(const Vector P[3], const Vector N[3], const Vector Q[3], const Vector& lo, const Vector& hi,
                      StaticBox& box);

class StaticDisplacedSubTriangle;

class StaticDisplacedTriangle : public DynamicPrimitive<StaticBox>, public PooledInBlocks<StaticDisplacedTriangle> {
 public:
  StaticDisplacedTriangle() { needsPreparation = 1; }
  ~StaticDisplacedTriangle() override;

  // A face of the mesh: world corners and normals; its children's ids follow at its expansion.
  void initTop(StaticDisplacementFunc* displacement, const Vector p[3], const Vector n[3], int faceIndex,
               RayTreePrimitive* owner, int id);
  int getTypeCode() override { return 0x1000; }
  // The corners moved by the displacement range along their normals (and sideways by the
  // range's x and y along the face's edges).
  void getBBox(StaticBox& box) override;
  void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override;
  int expand(DynamicRaycaster<StaticBox>* registry, int key) override;
  int collapse(DynamicRaycaster<StaticBox>* registry, int key) override;

  int subTriangleCount() const;
  int nestedCount() const;

  int firstChildId = -1;
  Vector P[3];
  Vector N[3];
  // The corners in the top face's barycentric space.
  Vector B[3] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
  StaticDisplacementFunc* displacement = nullptr;
  StaticDisplacedSubTriangle* subHead = nullptr;
  StaticDisplacedTriangle* nestedHead = nullptr;
  StaticDisplacedTriangle* top = this;
  StaticDisplacedTriangle* next = nullptr;
  StaticBox cachedBox;
  int faceIndex = 0;
  int lastBytes = 0;
  // The levels of splitting above this triangle (0 for a face).
  int splitDepth = 0;

 private:
  void initNested(StaticDisplacedTriangle* parent, const Vector p[3], const Vector n[3], const Vector b[3], int id);
  // Visits the leaves of the subdivision in order: (f01, f12, f20, corners, fine).
  template <class F>
  void subdivide(const Vector& b0, const Vector& b1, const Vector& b2, int depth, F&& emit);
  void freeChildren();
};

class StaticDisplacedSubTriangle : public StaticGrid, public PooledInBlocks<StaticDisplacedSubTriangle> {
 public:
  using PooledInBlocks<StaticDisplacedSubTriangle>::operator new;
  using PooledInBlocks<StaticDisplacedSubTriangle>::operator delete;

  // A piece of the parent's face; computes its box by sampling the displacement at its grid.
  void init(StaticDisplacedTriangle* parent, const float factors[3], const Vector p[3], const Vector n[3],
            const Vector b[3], int id, int key);
  int getTypeCode() override { return 0x1010; }
  int expand(DynamicRaycaster<StaticBox>* registry, int key) override;
  int collapse(DynamicRaycaster<StaticBox>* registry, int key) override;
  // The displaced position of the grid point with local weights (1 - u - v, u, v) for the
  // displacement d, and the displacement there.
  Vector displacedPoint(float u, float v, const Vector& d) const;
  Vector displacementAt(float u, float v, int key) const;
  // The normal of the displaced surface at a hit of one of its micro-triangles, from central
  // differences of footprint x; not normalised.
  Vector displacedNormal(const RayTreePrimitive* hit, const float weights[3], float x, int key) const;

  StaticDisplacedTriangle* parent = nullptr;
  Vector P[3];
  Vector N[3];
  float factors[3] = {1.0f, 1.0f, 1.0f};
  StaticDisplacedSubTriangle* next = nullptr;
  std::vector<Vector> grid;
  std::vector<uint8_t> mask;
};

class MovingDisplacedTriangle : public MovingGrid {
 public:
  // A face over the interval t0 .. t1 from its corners and normals at both ends; the moving box
  // samples the displacement at global times 0 and 1.
  void init(MovingDisplacementFunc* displacement, const float factors[3], const Vector start[3],
            const Vector startNormals[3], const Vector end[3], const Vector endNormals[3], float t0, float t1,
            int faceIndex, RayTreePrimitive* owner, int id, int key);
  int getTypeCode() override { return 0x1020; }
  int expand(DynamicRaycaster<MovingBox>* registry, int key) override;
  int collapse(DynamicRaycaster<MovingBox>* registry, int key) override;
  // The displaced position at global time T of the point of weights (1 - u - v, u, v).
  Vector displacedPoint(float u, float v, float T, const Vector& d) const;
  Vector displacementAt(float u, float v, float T, int key) const;
  // The normal of the displaced surface at a hit of one of its micro-triangles at time T, from
  // central differences of footprint x; not normalised.
  Vector displacedNormal(const RayTreePrimitive* hit, const float weights[3], float x, float T, int key) const;

  Vector C[3], M[3], V[3], U[3];
  MovingDisplacementFunc* displacement = nullptr;
  float factors[3] = {1.0f, 1.0f, 1.0f};
  int faceIndex = 0;
  std::vector<Vector> base;
  std::vector<Vector> velocity;
  std::vector<uint8_t> mask;
};

}  // namespace NUtils
