// Subdivision topologies: edges, normals and the corner rings of the Part's meshes.
#include "plugins/geometry/meshbase/subdivtopology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace NUtils {
namespace {

// Faces given as three corners; an edge listed in invisible is invisible in every face that has it.
SubdivisionTopology makeTopology(int vertices, const std::vector<std::vector<int>>& faces,
                                 const std::vector<std::pair<int, int>>& invisible = {}) {
  SubdivisionTopology t;
  t.vertexCount = vertices;
  for (int i = 0; i < vertices; ++i) {
    // The centre at the origin, the others around it on the unit circle.
    const float a = float(i) * 6.2831853f / float(vertices > 1 ? vertices - 1 : 1);
    // With 7 vertices the outer six stand 60 degrees apart. With 3 the step is 180 degrees and the
    // triangle is flat, which does not matter to the rings: they are read from indices, not
    // positions.
    t.values.push_back(i == 0 ? Vector(0.0f, 0.0f, 0.0f) : Vector(std::cos(a), std::sin(a), 0.0f));
  }
  t.faceCount = int(faces.size());
  for (const auto& f : faces) {
    TopologyFace face{};
    for (int k = 0; k < 3; ++k) {
      face.vertex[k] = f[size_t(k)];
      face.edgeVisibility[k] = 1.0f;
      for (auto [p, q] : invisible) {
        const int a = f[size_t(k)], b = f[size_t((k + 1) % 3)];
        // Compared in both directions, since two faces that share an edge usually list its ends in
        // opposite order.
        if ((a == p && b == q) || (a == q && b == p)) face.edgeVisibility[k] = -1.0f;
      }
    }
    t.faces.push_back(face);
  }
  // Has to follow the last face: it sizes its arrays by faceCount and fills the edge slots that
  // the ring walks read.
  t.buildEdges(true);
  return t;
}

struct Ring {
  std::vector<std::pair<int, int>> entries;  // vertex, isEdgeNeighbour
  int gap;
};

Ring ringOf(const SubdivisionTopology& t, int face, int k) {
  CornerRing rings[3] = {CornerRing(8), CornerRing(8), CornerRing(8)};
  int codes[3];
  // Gathers all three rings and hands back one. Ring k has corner (k + 1) mod 3 as its centre, so
  // asking for corner 2 of face (0, 1, 2) gives the ring around vertex 0.
  gatherTriangleRings(t, face, rings, codes);
  Ring r{{}, codes[k]};
  for (const RingEntry& e : rings[k]) r.entries.emplace_back(e.vertex, e.isEdgeNeighbour);
  return r;
}

// A fan of six triangles around vertex 0 over the outer vertices 1 .. 6.
std::vector<std::vector<int>> fanOfSix() {
  std::vector<std::vector<int>> faces;
  // The modulo closes the fan: for i = 6 the face is (0, 6, 1).
  for (int i = 1; i <= 6; ++i) faces.push_back({0, i, i % 6 + 1});
  return faces;
}

TEST(SubdivisionTopology, CornerRingsOfTheMeshShapes) {
  const SubdivisionTopology lone = makeTopology(3, {{0, 1, 2}});
  const SubdivisionTopology fan = makeTopology(7, fanOfSix());
  // The spoke 0-3 is invisible: faces (0, 2, 3) and (0, 3, 4) make the quad 0, 2, 3, 4.
  const SubdivisionTopology quad = makeTopology(7, fanOfSix(), {{0, 3}});
  // The edge 0-1 has three faces, so a walk stops on it at once and face 0 gets the same ring as a
  // lone triangle.
  const SubdivisionTopology three = makeTopology(5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  struct Case {
    const char* name;
    const SubdivisionTopology& topology;
    int face, corner;
    Ring want;
  };
  // Worked case "closed fan, rim": the centre is vertex 1 and the ring starts with 0. The walk
  // crosses edge 0-1 into face (0, 6, 1), appends 6 and stops at the border edge 6-1, so the gap
  // is 2. The second walk stops at once on border edge 1-2, then 2 and the centre 1 are appended.
  const Case cases[] = {
      {"lone triangle, corner 0", lone, 0, 0, {{{0, 1}, {2, 1}, {1, 0}}, 1}},
      {"lone triangle, corner 1", lone, 0, 1, {{{1, 1}, {0, 1}, {2, 0}}, 1}},
      {"lone triangle, corner 2", lone, 0, 2, {{{2, 1}, {1, 1}, {0, 0}}, 1}},
      {"closed fan, centre", fan, 0, 2, {{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {1, 1}, {0, 0}}, -1}},
      {"closed fan, rim", fan, 0, 0, {{{0, 1}, {6, 1}, {2, 1}, {1, 0}}, 2}},
      {"quad, centre on the invisible edge", quad, 0, 2, {{{2, 1}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {1, 1}, {0, 0}}, -1}},
      {"quad, rim beside it", quad, 0, 1, {{{1, 1}, {3, 1}, {4, 0}, {0, 1}, {2, 0}}, 1}},
      {"quad, rim on the invisible edge", quad, 2, 0, {{{0, 0}, {2, 1}, {4, 1}, {3, 0}}, 2}},
      {"quad, rim of the patch quad", quad, 2, 1, {{{3, 1}, {5, 1}, {0, 1}, {4, 0}}, 1}},
      {"edge of three faces", three, 0, 0, {{{0, 1}, {2, 1}, {1, 0}}, 1}},
  };
  for (const Case& c : cases) {
    // Puts the case name into a failure message, as the checks below share their lines between all
    // cases.
    SCOPED_TRACE(c.name);
    const Ring got = ringOf(c.topology, c.face, c.corner);
    EXPECT_EQ(got.entries, c.want.entries);
    EXPECT_EQ(got.gap, c.want.gap);
  }
}

TEST(SubdivisionTopology, EdgesRecordTheirFacesAndVisibility) {
  const SubdivisionTopology quad = makeTopology(7, fanOfSix(), {{0, 3}});
  // Six spokes and six rim edges; without sharing, the six faces would give 18.
  EXPECT_EQ(quad.edgeCount, 12);
  const TopologyEdge& spoke = quad.edges[size_t(quad.faces[2].edge[0])];  // (0, 3) of face (0, 3, 4)
  EXPECT_EQ(spoke.vertex[0], 3);  // first met in face (0, 2, 3) as its slot 2
  EXPECT_EQ(spoke.vertex[1], 0);
  EXPECT_EQ(spoke.visible, 0);
  EXPECT_EQ(spoke.faceCount, 2);
  EXPECT_EQ(spoke.face[0], 1);
  EXPECT_EQ(spoke.face[1], 2);
  EXPECT_EQ(spoke.slot[0], 2);
  EXPECT_EQ(spoke.slot[1], 0);
  EXPECT_EQ(spoke.oppositeVertex[0], 2);
  EXPECT_EQ(spoke.oppositeVertex[1], 4);
  // The mean of the faces' triples: face 1 has (1, 1, -1), face 2 (-1, 1, 1).
  EXPECT_FLOAT_EQ(spoke.averageVisibility[0], 0.0f);
  EXPECT_FLOAT_EQ(spoke.averageVisibility[1], 1.0f);
  EXPECT_FLOAT_EQ(spoke.averageVisibility[2], 0.0f);

  SubdivisionTopology mixed = makeTopology(4, {{0, 1, 2}, {1, 0, 3}});
  mixed.faces[1].edgeVisibility[0] = -1.0f;  // one face sees the shared edge, the other not
  // Reuses the array of the first build, so the shared edge must be started afresh and not keep
  // its old count and flag. One face that sees the edge is enough to make it visible.
  mixed.buildEdges(false);
  EXPECT_EQ(mixed.edges[size_t(mixed.faces[0].edge[0])].visible, 1);

  const SubdivisionTopology three = makeTopology(5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  const TopologyEdge& shared = three.edges[size_t(three.faces[0].edge[0])];
  EXPECT_EQ(shared.faceCount, 3);
  // The third face is counted but leaves the second one's record in place.
  EXPECT_EQ(shared.face[1], 1);
  EXPECT_EQ(shared.oppositeVertex[1], 3);
}

TEST(SubdivisionTopology, NormalsAndMemory) {
  SubdivisionTopology t;
  t.vertexCount = 4;
  t.values = {Vector(0.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(4.0f, 0.0f, 0.0f)};
  t.faceCount = 2;
  // The second face has its corners at x = 0, 2 and 4 on one line and shares the edge 0-1 with the
  // first.
  t.faces = {TopologyFace{{0, 1, 2}, {}, {1, 1, 1}}, TopologyFace{{0, 1, 3}, {}, {1, 1, 1}}};
  EXPECT_EQ(t.getMemUsage(), 12u * 4);  // only the values
  t.buildEdges(true);
  // The legs are 2 long, so the area is 2 and the stored value, twice that, is 4.
  EXPECT_FLOAT_EQ(t.faceAreas[0], 4.0f);
  EXPECT_FLOAT_EQ(t.faceNormals[0].z, 1.0f);
  EXPECT_EQ(t.faceAreas[1], 0.0f);  // collinear corners
  EXPECT_EQ(t.faceNormals[1].z, 0.0f);
  // Vertex 0 belongs to both faces, but the flat one adds nothing to its normal. Vertex 3 has just
  // the flat face and stays at zero.
  EXPECT_FLOAT_EQ(t.valueNormals[0].z, 1.0f);
  EXPECT_EQ(t.valueNormals[3].z, 0.0f);
  EXPECT_EQ(t.edgeCount, 5);
  // Four values and four normals take 96 bytes, two face normals 24, two areas 8 and five edges
  // 260: 388 in all. The second vertex set has no arrays yet.
  EXPECT_EQ(t.getMemUsage(), 12u * 4 * 2 + 12 * 2 + 4 * 2 + 52 * 5);
  t.secondValues = t.values;
  t.computeNormals(SubdivisionTopology::VertexSet::secondValues);
  EXPECT_EQ(t.getMemUsage(), 12u * 4 * 4 + 12 * 2 * 2 + 4 * 2 * 2 + 52 * 5);
  t.auxArray = {1, 2, 3};
  t.auxCount = 3;
  t.buildEdges(false);
  EXPECT_EQ(t.auxCount, 0);
  // The same total as before the aux array was set, because the rebuild drops that array and
  // leaves the second vertex set alone.
  EXPECT_EQ(t.getMemUsage(), 12u * 4 * 4 + 12 * 2 * 2 + 4 * 2 * 2 + 52 * 5);
}

}  // namespace
}  // namespace NUtils
