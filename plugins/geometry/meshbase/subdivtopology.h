// The topology of a mesh to subdivide: its triangles, edges and normals, and the one-rings of the
// corners of a triangle that subdivision patches start from. Two triangles that share an
// invisible edge form a quad.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/math/vector.h"
#include "sdk/utils/table.h"

namespace NUtils {

struct TopologyFace {
  int vertex[3];
  // Edge slot k joins corner k and corner (k + 1) mod 3.
  int edge[3];
  // A slot is visible when its value is above 0.
  float edgeVisibility[3];
};

struct TopologyEdge {
  // In the order of the first face that used the edge.
  int vertex[2];
  uint8_t visible;
  float averageVisibility[3];
  // 2 for an interior manifold edge; above 2 counts as open.
  int faceCount;
  int face[2];
  int slot[2];
  int oppositeVertex[2];
};

struct RingEntry {
  int vertex;
  // 1 when joined to the ring's centre by a visible edge, 0 for the far corner of a quad that
  // holds the centre (and for the centre itself).
  uint8_t isEdgeNeighbour;
};

using CornerRing = Table<RingEntry>;

// One topology per geometry key and per mapping channel. Arrays that are empty are absent.
struct SubdivisionTopology {
  enum class VertexSet { values, secondValues };

  int faceCount = 0;
  std::vector<TopologyFace> faces;
  int vertexCount = 0;
  std::vector<Vector> values;
  std::vector<Vector> valueNormals;
  std::vector<Vector> secondValues;
  std::vector<Vector> secondNormals;
  std::vector<Vector> faceNormals;
  std::vector<float> faceAreas;
  std::vector<Vector> secondFaceNormals;
  std::vector<float> secondFaceAreas;
  int edgeCount = 0;
  std::vector<TopologyEdge> edges;
  int auxCount = 0;
  std::vector<int> auxArray;
  Vector origin{0.0f, 0.0f, 0.0f};

  // Rebuilds the edge list and the normals of values. With reallocate the edge array is made
  // anew, else the existing one is reused. Vertex indices of the faces are trusted.
  void buildEdges(bool reallocate);
  // Fills the face normals, face areas (twice the triangle area) and unit vertex normals of one
  // vertex set, allocating the arrays that are missing.
  void computeNormals(VertexSet set);
  uint64_t getMemUsage() const;
};

// Appends the three corner rings of the face to the empty rings and sets each corner code to the
// ring's gap: -1 for a closed fan, else the index c with entries c - 1 and c its boundary
// neighbours. Ring k is centred on corner (k + 1) mod 3: it starts at corner k, runs around the
// centre away from the face to corner (k + 2) mod 3 and ends with the centre.
void gatherTriangleRings(const SubdivisionTopology& topology, int face, CornerRing rings[3], int cornerCodes[3]);

}  // namespace NUtils
