// The displaced mesh on the ray server: one primitive per motion interval that stands for the
// whole mesh. It reports the box of the displaced mesh and, when a ray reaches it, makes one
// displaced triangle per usable face (3D: StaticDisplacedTriangle or MovingDisplacedTriangle;
// 2D: a prism over the sample map) and registers them as its children; collapse frees them.
// Hits on any descendant climb to it, and it fills the intersection record.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

#include "plugins/geometry/displacedmesh/displaced_triangles.h"
#include "plugins/geometry/displacedmesh/tri2d_primitives.h"
#include "plugins/geometry/meshbase/displacement.h"

namespace nyra_GeomStaticDisplacedMesh {

using namespace NUtils;

class DisplacedMeshInstance;

// An edge of the mesh: its two vertices as the first face lists them, the faces it joins, its
// position in each (edge e of a face joins corners e and e + 1 mod 3) and the opposite vertices.
struct MeshEdge {
  int v0 = 0, v1 = 0;
  int face0 = -1, face1 = -1;
  int slot0 = -1, slot1 = -1;
  int opposite0 = -1, opposite1 = -1;
  int faceCount = 0;
};

// The edges of a triangle list, each shared edge once: faces are visited from the last to the
// first; a third face on an edge makes a record of its own.
struct MeshEdgeTable {
  std::vector<MeshEdge> edges;
  std::vector<int> faceEdges;  // three per face
  void build(const int* faces, int faceCount);
};

template <class Box, int Moving, int TwoD>
class DisplacedMeshPrimitive : public DynamicPrimitive<Box> {
 public:
  using Child = std::conditional_t<
      TwoD != 0, std::conditional_t<Moving != 0, MovingDisplacedTri2d, StaticDisplacedTri2d>,
      std::conditional_t<Moving != 0, MovingDisplacedTriangle, StaticDisplacedTriangle>>;

  // The mesh of interval key (0 for the static forms); the box of its displaced faces.
  DisplacedMeshPrimitive(DisplacedMeshInstance* instance, int key);
  ~DisplacedMeshPrimitive() override;
  DisplacedMeshPrimitive(const DisplacedMeshPrimitive&) = delete;
  DisplacedMeshPrimitive& operator=(const DisplacedMeshPrimitive&) = delete;

  // Reserves one id per face at the first expansion; faces whose normal has no length make no
  // child. Bytes of the children made (or freed).
  int expand(DynamicRaycaster<Box>* registry, int thread) override;
  int collapse(DynamicRaycaster<Box>* registry, int thread) override;
  void getBBox(Box& b) override { b = box; }
  void splitBBox(int axisCode, float position, Box& left, Box& right) override;
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;

  int childCount() const { return createdCount; }
  Child& child(int i) { return *children[size_t(i)]; }
  // The face of a child by its id.
  int faceOf(const RayTreePrimitive* c) const { return c->id - firstId; }
  float intervalStart() const;
  float intervalEnd() const;

  DisplacedMeshInstance* instance;
  Box box;
  MeshInfo* startMesh = nullptr;
  MeshInfo* endMesh = nullptr;
  BaseMeshShadeData<Moving> shadeData;
  BaseDisplacedMeshShadeInstance<Moving> shadeInstance;
  std::vector<std::unique_ptr<Child>> children;
  int key = 0;
  int createdCount = 0;
  int firstId = -1;
  ::MapChannel* channel = nullptr;

 private:
  // Corner c of face f at key k: its world position and its world normal (unit unless shorter
  // than 1e-6).
  void corner(MeshInfo* mesh, int k, int f, int c, Vector& p, Vector& n) const;
  bool faceUsable(MeshInfo* mesh, int f) const;
  // The 2D forms: a face's prism over the sample map, and the record of a hit on one.
  template <class Tri>
  bool setUpTri2d(Tri& t, int f, const Vector p[3], const Vector n[3], MeshInfo* end);
  template <class Tri>
  bool fillTri2dHit(const RayQuery& ray, RayTreePrimitive* leaf, Vector& w, Vector q[3], int& face,
                    IntersectionData& data);
};

using StaticDisplacedMeshPrimitive = DisplacedMeshPrimitive<StaticBox, 0, 0>;
using MovingDisplacedMeshPrimitive = DisplacedMeshPrimitive<MovingBox, 1, 0>;
using StaticDisplacedMeshPrimitive_2d = DisplacedMeshPrimitive<StaticBox, 0, 1>;
using MovingDisplacedMeshPrimitive_2d = DisplacedMeshPrimitive<MovingBox, 1, 1>;

}  // namespace nyra_GeomStaticDisplacedMesh
