// Subdivision patches: one face of a smoothed mesh (a lone triangle, or a quad of two triangles
// joined by an invisible edge) tessellated recursively to its edge levels, crack-free, with every
// leaf triangle (or one chosen by its leaf code) reported to a callback; and the leaf-code,
// vertex-grid and point-location arithmetic of the tessellation.
#pragma once

#include <cstdint>

#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/geometry/meshbase/subdivrules.h"
#include "plugins/geometry/meshbase/subdivtopology.h"
#include "sdk/math/vector.h"

namespace NUtils {

// Receives what a tessellation makes: displacement queries for new limit points and the leaf
// triangles.
class DrawCallback {
 public:
  struct Displacement {
    float displacement;
    int corner;
  };
  virtual ~DrawCallback() = default;
  // values, dU and dV hold the three corners' limit points and tangents, params their face
  // parameters; subIndex is the leaf code.
  virtual void drawTriangle(const PointPair values[3], const PointPair dU[3], const PointPair dV[3],
                            const Vector params[3], int subIndex) = 0;
  virtual void getDisplacement(int count, const PointPair* values, const PointPair* dU, const PointPair* dV,
                               const Vector* params, Displacement* out) = 0;
  // Set before each leaf triangle of a quad: the leaf quad's code before its first triangle, -1
  // before its second.
  int quadIndex = 0;
};

// Edge levels above this are clamped: the leaf code holds two bits per level.
constexpr int kMaxSubdivLevel = 15;

// The level storage of one tessellation: 40 slots of N corner rings of m entries each.
struct SubdivLevelStorage {
  int corners = 0;
  int entries = 0;
  ControlPoint* points = nullptr;
  uint8_t* flags = nullptr;
  ControlPoint* ring(int slot, int corner) const { return points + (size_t(slot) * size_t(corners) + size_t(corner)) * size_t(entries); }
  uint8_t* smooth(int slot, int corner) const { return flags + (size_t(slot) * size_t(corners) + size_t(corner)) * size_t(entries); }
};

// The bytes of the level storage of a quad (4 corners) or triangle (3) with rings of m entries.
int64_t subdivStorageBytes(int corners, int entries);
// At or above this the storage comes from the heap, one block per tessellation.
constexpr int64_t kSubdivStackBytes = 524288;

template <int N>
class SubdivMesh {
 public:
  virtual ~SubdivMesh() = default;
  virtual void subdivideAll(int levels, int code) = 0;
  virtual void subdivideToLeaf(int levels, int code) = 0;

  void startAll(const int levels[N]);
  void startToLeaf(const int levels[N], int targetLeaf);

  const SubdivLevelStorage* storage = nullptr;
  ControlPoint* ring[N] = {};
  uint8_t* smooth[N] = {};
  int lastIndex[N] = {};
  int gap[N] = {};
  DrawCallback* callback = nullptr;
  int edgeLevel[N] = {};
  int depth = 0;
  PointPair limit[N] = {};
  PointPair tangentU[N] = {};
  PointPair tangentV[N] = {};
  uint8_t limitValid[N] = {};
  Vector param[N] = {};

 protected:
  void bind(int slot);
  ControlRing view(int corner) const { return {ring[corner], smooth[corner], lastIndex[corner], gap[corner]}; }
  virtual const PointPair* opposite(int corner) const = 0;
  void computeCornerLimits();
  int largestLevel() const;
  // Binds r to this node's refinement slot and writes the refined rings of every corner there.
  void refineRings(SubdivMesh& r) const;
};

class QuadSubdivMesh : public SubdivMesh<4> {
 public:
  QuadSubdivMesh();
  void subdivideAll(int levels, int code) override;
  void subdivideToLeaf(int levels, int code) override;

  PointPair center{};
  int orientation = 1;

 protected:
  const PointPair* opposite(int corner) const override {
    const int o = (corner + 2) % 4;
    return &ring[o][lastIndex[o]].point;
  }

 private:
  void refine(QuadSubdivMesh& r) const;
  void buildChild(int i, const QuadSubdivMesh& r, QuadSubdivMesh& c) const;
  void emit(int code, int only) const;
};

class TriSubdivMesh : public SubdivMesh<3> {
 public:
  TriSubdivMesh();
  void subdivideAll(int levels, int code) override;
  void subdivideToLeaf(int levels, int code) override;

 protected:
  const PointPair* opposite(int) const override { return nullptr; }

 private:
  void refine(TriSubdivMesh& r) const;
  void buildChild(int i, const TriSubdivMesh& r, TriSubdivMesh& c) const;
};

// Tessellates one face. ring i (from gatherTriangleRings, or assembled for a quad) is centred on
// patch corner (i + 1) mod N. secondValues and smoothVertices may be null; targetLeaf -1 reports
// every leaf.
void tessellateQuad(const SubdivisionTopology& topology, const int edgeLevels[4], DrawCallback* callback,
                    const CornerRing rings[4], const int cornerCodes[4], const Vector* secondValues, int targetLeaf,
                    const BitArray* smoothVertices);
void tessellateTriangle(const SubdivisionTopology& topology, const int edgeLevels[3], DrawCallback* callback,
                        const CornerRing rings[3], const int cornerCodes[3], const Vector* secondValues, int targetLeaf,
                        const BitArray* smoothVertices);

inline int getDigit(int x, int p) { return (x & (3 << (2 * p))) >> (2 * p); }
inline int setDigit(int x, int p, int i) { return (x & ~(3 << (2 * p))) | (i << (2 * p)); }

int quadGridVertexCount(int levels);
int triGridVertexCount(int levels);
void quadLeafParams(int levels, int code, Vector params[3]);
void triLeafParams(int levels, int code, Vector params[3]);
void quadLeafGridIndices(int levels, int code, int grid[3]);
void triLeafGridIndices(int levels, int code, int grid[3]);
void locateQuadLeaf(int levels, float s, float t, int& code, float weights[3], int grid[3]);
void locateTriLeaf(int levels, const float barycentrics[3], int& code, float weights[3], int grid[3]);

}  // namespace NUtils
