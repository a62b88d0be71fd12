// The smoothed mesh on the ray server: one primitive per motion interval that, when a ray reaches
// it, copies its mesh into world orientation, rates every edge, groups the faces into quads (two
// triangles across an invisible edge) and lone triangles and inserts one smoothed face per group;
// each face, when a ray reaches it, tessellates its subdivision limit surface at its edge levels
// (displaced through the instance when it displaces) into leaf triangles. Hits climb leaf, face,
// primitive; the primitive fills the record.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "core/shading/primitives.h"
#include "plugins/geometry/meshbase/displacement.h"
#include "plugins/geometry/meshbase/leaftriangles.h"
#include "plugins/geometry/meshbase/subdivmesh.h"

namespace NUtils {

// The face parameter of a smoothed face mapped to a mesh triangle and its corner weights: a lone
// triangle's barycentrics (x0, x1, x2) or a quad's (0, s, t) over the invisible edge's faces.
struct FaceMapping {
  bool isQuad = false;
  int triangle = 0;  // lone triangle: its face index
  int t0 = 0, k0 = 0, t1 = 0, k1 = 0;  // quad: the edge's faces and slots

  void map(float s, float t, int& meshTriangle, float w[3]) const;
  // The quad parameters (s, t) of a mesh triangle's weights.
  void inverse(int meshTriangle, const float w[3], float& s, float& t) const;
};

// Fills a topology from three vertex indices per face and the mesh's edge visibility: the edges,
// then every face with two or three invisible edges made all visible, then the border edges
// (fewer than two faces) visible. What stays invisible are quad diagonals.
void buildSmoothTopology(const int* faceVertices, MeshInfo* mesh, SubdivisionTopology& topology);
// The level of an edge subdivision count: 0 below 2, else the smallest k with 2^k >= n, at most
// the engine's largest level.
int subdivLevel(int subdivs);

// project(v, n): v turned into the plane normal to n, keeping its length; zero when v is zero or
// parallel to n.
Vector projectToPlane(const Vector& v, const Vector& n);

// One face of the smoothed mesh: a lone triangle or a quad. Tri is StaticTriangle (Box StaticBox)
// or MovingTriangle (Box MovingBox, one motion segment t0 .. t1).
template <class Tri, class Box>
class SmoothedTriangle : public DynamicPrimitive<Box>, public SmoothedSurface {
 public:
  struct UVWRecord {
    Vector uvw;
    Vector dUVWdP[3];
  };

  SmoothedTriangle() { this->needsPreparation = 1; }
  ~SmoothedTriangle() override;
  SmoothedTriangle(const SmoothedTriangle&) = delete;
  SmoothedTriangle& operator=(const SmoothedTriangle&) = delete;

  // Set-up: the levels of the face's edges (three or four counts), its corner rings and the box
  // of its (displaced) limit surface. Bytes held.
  int init(bool quad, const int edgeSubdivs[], const SubdivisionTopology* topology, int faceIndex, int channelCount,
           StaticSmoothedDisplacementFunc* displacement, int key, RayTreePrimitive* target, int renderId,
           const Vector* endVertices, float t0, float t1, const SubdivisionTopology* channelTopologies);

  int expand(DynamicRaycaster<Box>* registry, int key) override;
  int collapse(DynamicRaycaster<Box>* registry, int key) override;
  void getBBox(Box& box) override { box = bbox; }
  void splitBBox(int axisCode, float position, Box& left, Box& right) override;
  int getTypeCode() override;

  // The shading normal at a hit on one of the face's leaf triangles (weights of its corners),
  // at the ray's time; not normalised.
  Vector smoothNormal(const RayTreePrimitive* leaf, const float b[3], float time, int key);
  // The mesh triangle and its weights at a hit on a leaf triangle.
  void mapHitToFace(const RayTreePrimitive* leaf, const float b[3], float weights[3], int& meshTriangle) const;
  void getUVW(Vector& uvw, int meshTriangle, const float weights[3], int channel, const BitArray* smoothing, int spare,
              Vector* dUVWdP) override;

  int vertexCount() const { return isQuad ? quadGridVertexCount(level) : triGridVertexCount(level); }
  int subTriangleCount() const { return subCount; }
  int firstSubIdValue() const { return firstSubId; }
  int levelValue() const { return level; }
  bool degenerate() const { return cornerCodes[0] == -100; }

  // Tessellates the face (or only sub-triangle target, -1 for all) at its edge levels.
  void tessellate(DrawCallback* callback, const SubdivisionTopology& topo, const CornerRing* ringSet,
                  const int* codes, const Vector* secondValues, int target, const BitArray* smoothing) const;
  // The corner parameters and grid indices of sub-triangle k.
  void leafCorners(int k, Vector c[3], int grid[3]) const;
  Vector displacementAt(const Vector& param, int key);

  TriangleList<Tri> triangles;
  int channelCount = 0;
  // Per channel: the uvw records of the tessellation vertices and their marks (a mark is
  // published after its record).
  std::vector<std::unique_ptr<UVWRecord[]>> channelCache;
  std::vector<std::unique_ptr<std::atomic<uint8_t>[]>> channelDone;
  std::vector<std::array<CornerRing, 4>> channelRings;
  std::vector<std::array<int, 4>> channelCornerCodes;
  bool channelsReady = false;
  std::unique_ptr<Vector[]> normals;
  std::unique_ptr<Vector[]> endNormals;
  std::unique_ptr<std::atomic<uint8_t>[]> positionKnown;
  std::unique_ptr<Vector[]> positions;
  std::unique_ptr<Vector[]> endPositions;
  int firstSubId = -1;
  int subCount = 0;
  int faceIndex = 0;
  Box bbox;
  int edgeLevels[4] = {0, 0, 0, 0};
  CornerRing rings[4];
  int cornerCodes[4] = {0, 0, 0, 0};
  bool isQuad = false;
  FaceMapping mapping;
  const Vector* endVertices = nullptr;
  const SubdivisionTopology* topology = nullptr;
  const SubdivisionTopology* channelTopologies = nullptr;
  float t0 = 0.0f, t1 = 0.0f;
  StaticSmoothedDisplacementFunc* displacement = nullptr;
  // -1 for a mirrored instance: its faces wind the other way in world space, so the limit
  // tangents' normal points into the mesh and the displacement goes against it.
  float displacementSign = 1.0f;
  int level = 0;
  // Serialises the lazy fills of positions and uvw records of render threads.
  std::mutex fillLock;

 private:
  int ensureChannelCaches();
  int freeChannelCaches();
  void gatherCornerRings(const SubdivisionTopology& topo, int face, CornerRing out[4], int codes[4]) const;
};

using StaticSmoothedTriangle = SmoothedTriangle<StaticTriangle, StaticBox>;
using MovingSmoothedTriangle = SmoothedTriangle<MovingTriangle, MovingBox>;

// The smoothed mesh of one instance over one motion interval (N = 0: the one sample; N = 1:
// samples sampleIndex and sampleIndex + 1).
template <class Box, int N>
class SmoothedMeshPrimitive : public DynamicPrimitive<Box> {
 public:
  using Face = std::conditional_t<N == 0, StaticSmoothedTriangle, MovingSmoothedTriangle>;

  SmoothedMeshPrimitive(BaseDisplacedMeshInstance* instance, int sampleIndex);
  ~SmoothedMeshPrimitive() override;

  int expand(DynamicRaycaster<Box>* registry, int key) override;
  int collapse(DynamicRaycaster<Box>* registry, int key) override;
  void getBBox(Box& box) override { box = bbox; }
  void splitBBox(int axisCode, float position, Box& left, Box& right) override;
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;

  // The faces the last expansion made (quads first, in edge order, then lone triangles).
  int faceCount() const { return int(faces.size()); }
  Face& face(int i) { return *faces[size_t(i)]; }

  BaseDisplacedMeshInstance* instance;
  Box bbox;
  SubdivisionTopology topology;
  MeshInfo* meshInfoStart = nullptr;
  MeshInfo* meshInfoEnd = nullptr;
  BaseSmoothedMeshShadeData<N> shadeData;
  BaseDisplacedMeshShadeInstance<N> shadeInstance;
  int channelCount = 0;
  std::vector<SubdivisionTopology> channelTopologies;
  std::vector<std::unique_ptr<Face>> faces;
  int sampleIndex = 0;
  int firstId = -1;
  int memUsage = 0;
  std::vector<Vector> endVertices;

 private:
  int buildLocalMesh();
  int createFace(bool quad, int index, const int* levels, int key, DynamicRaycaster<Box>* registry);
  float intervalStart() const;
  float intervalEnd() const;
};

using StaticSmoothedMeshPrimitive = SmoothedMeshPrimitive<StaticBox, 0>;
using MovingSmoothedMeshPrimitive = SmoothedMeshPrimitive<MovingBox, 1>;

}  // namespace NUtils
