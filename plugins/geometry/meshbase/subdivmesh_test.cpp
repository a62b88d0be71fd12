// Subdivision patches: leaf counts and codes, single-leaf tessellation, crack-free edge levels,
// vertex grids and point location.
#include "plugins/geometry/meshbase/subdivmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace NUtils {
namespace {

// Tessellates small patches through a callback that stores the triangles it is given, then
// compares the stored leaves with each other and with the helpers for leaf parameters, grid
// indices and point location. The quad tests build their corner rings by hand from a square grid,
// while the triangle tests gather them from a topology after its faces and edges are set up.
// Passing -1 as the leaf code draws the whole patch and passing a leaf's own code draws that leaf
// alone, so the two results can be compared bit for bit. Grids, rings and recorders are local to a
// test, so no state carries over between tests.
struct Leaf {
  PointPair values[3];
  Vector params[3];
  int code;
  int quadIndex;
};

// Keeps the triangles in drawing order and counts the displacement queries. With the default
// displacement of 0 the queries are still made and counted, but the points stay undisplaced.
class Recorder : public DrawCallback {
 public:
  explicit Recorder(float displacement = 0.0f) : displacement_(displacement) {}
  void drawTriangle(const PointPair values[3], const PointPair*, const PointPair*, const Vector params[3],
                    int subIndex) override {
    Leaf leaf{};
    // An array parameter is really a pointer, so sizeof would not give the size of three corners;
    // they are copied one at a time.
    for (int k = 0; k < 3; ++k) {
      leaf.values[k] = values[k];
      leaf.params[k] = params[k];
    }
    leaf.code = subIndex;
    // quadIndex belongs to the base class and differs from triangle to triangle, so it has to be
    // read during the call.
    leaf.quadIndex = quadIndex;
    leaves.push_back(leaf);
  }
  void getDisplacement(int count, const PointPair*, const PointPair*, const PointPair*, const Vector* params,
                       Displacement* out) override {
    EXPECT_EQ(count, 1);
    // The amount depends on the y parameter, so a query made with other parameters changes the
    // resulting points. With 0.05 it is 0.05 at y = 0, 0.075 at y = 0.5 and 0.1 at y = 1.
    out->displacement = displacement_ * (1.0f + params->y);
    queries++;
  }
  std::vector<Leaf> leaves;
  int queries = 0;

 private:
  float displacement_;
};

// Compares the bytes, without tolerance: even 0.0 and -0.0 count as different. quadIndex is left
// out of the comparison.
bool same(const Leaf& a, const Leaf& b) {
  return a.code == b.code && std::memcmp(a.values, b.values, sizeof a.values) == 0 &&
         std::memcmp(a.params, b.params, sizeof a.params) == 0;
}

// A grid of n x n vertices, vertex (x, y) at index y n + x, with a bump in z.
SubdivisionTopology grid(int n) {
  // Only the vertices are filled in; a test that gathers rings from the topology adds faces and
  // edges itself.
  SubdivisionTopology t;
  t.vertexCount = n * n;
  // The bump keeps neighbouring points off a common plane, so smoothing changes z. For n = 4,
  // vertex 5 at (1, 1) gets 0.3 * (10 % 4) = 0.6, and vertices 6, 9 and 10 get 0.3, 0.3 and 0.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) t.values.push_back(Vector(float(x), float(y), 0.3f * float((x * 7 + y * 3) % 4)));
  return t;
}

// The four rings of the quad patch with corner 0 at (x0, y0), counter-clockwise, on the grid:
// ring i is centred on corner i + 1, from the corner before it away from the patch to the corner
// after it, without the opposite corner.
void quadRings(int n, int x0, int y0, CornerRing rings[4], int codes[4]) {
  const int cx[4] = {x0, x0 + 1, x0 + 1, x0}, cy[4] = {y0, y0, y0 + 1, y0 + 1};
  // The eight directions run counter-clockwise from +x. Even indices are the axis directions and
  // odd ones the diagonals, which the edge-neighbour flag below relies on.
  const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4, before = (j + 3) % 4, opposite = (j + 2) % 4;
    auto dir = [&](int c) {
      for (int d = 0; d < 8; ++d)
        if (dx[d] == cx[c] - cx[j] && dy[d] == cy[c] - cy[j]) return d;
      return -1;
    };
    const int start = dir(before);
    // On the 4 x 4 grid with x0 = y0 = 1, ring 0 is centred on (2, 1). The corner before it lies
    // in direction 4 and the opposite one in direction 3, so the step is 1 and the walk visits 4,
    // 5, 6, 7, 0, 1, 2, giving vertices 5, 1, 2, 3, 7, 11, 10.
    const int step = (start + 1) % 8 == dir(opposite) ? 7 : 1;  // turn away from the patch
    rings[i] = CornerRing(8);
    codes[i] = -1;
    bool missing = false;
    // Seven of the eight directions are visited; the eighth leads to the opposite corner, which
    // the tessellator handles apart from the ring.
    for (int k = 0, d = start; k < 7; ++k, d = (d + step) % 8) {
      const int x = cx[j] + dx[d], y = cy[j] + dy[d];
      if (x < 0 || y < 0 || x >= n || y >= n) {
        missing = true;
        continue;
      }
      // The code is the index of the first neighbour after the run of missing ones, so the entries
      // on either side of the gap are code - 1 and code. The walk starts and ends on patch
      // corners, which are in the grid, so the gap is always inside it. For the centre (0, 0) the
      // ring is 4, 1 and the code is 1.
      if (missing && codes[i] == -1) codes[i] = rings[i].count();
      rings[i].append({y * n + x, uint8_t(d % 2 == 0)});
    }
    // The centre goes last, after however many neighbours were found, because the rules look for
    // it there.
    rings[i].append({cy[j] * n + cx[j], 0});
  }
}

// A quad grid has (2^L + 1)^2 vertices and a triangle grid (2^L + 1)(2^L + 2) / 2, so level 3
// gives 81 and 45.
TEST(SubdivisionMesh, GridCountsAndStorage) {
  EXPECT_EQ(quadGridVertexCount(0), 4);
  EXPECT_EQ(quadGridVertexCount(1), 9);
  EXPECT_EQ(quadGridVertexCount(3), 81);
  EXPECT_EQ(triGridVertexCount(0), 3);
  EXPECT_EQ(triGridVertexCount(1), 6);
  EXPECT_EQ(triGridVertexCount(3), 45);
  // The exact sizes pin the storage layout: from 8 to 113 the size grows by 487200 bytes, 4640 for
  // each step of the second argument.
  EXPECT_EQ(subdivStorageBytes(4, 8), 38720);
  EXPECT_LT(subdivStorageBytes(4, 112), kSubdivStackBytes);
  EXPECT_EQ(subdivStorageBytes(4, 113), 525920);
  // Digits are two bits wide. Starting from all ones shows that the old digit is cleared first;
  // merely or-ing 2 into a 3 would leave 3.
  EXPECT_EQ(getDigit(setDigit(0x7fff, 3, 2), 3), 2);
  EXPECT_EQ(setDigit(0, 2, 3), 3 << 4);
}

TEST(SubdivisionMesh, QuadLeavesAreDistinctAndEachCanBeMadeAlone) {
  const SubdivisionTopology t = grid(4);
  for (auto [x0, y0] : {std::pair{1, 1}, std::pair{0, 0}}) {  // interior, then the grid's corner
    CornerRing rings[4];
    int codes[4];
    quadRings(4, x0, y0, rings, codes);
    for (int level : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "quad at " << x0 << "," << y0 << " level " << level);
      const int levels[4] = {level, level, level, level};
      Recorder all(0.05f);
      tessellateQuad(t, levels, &all, rings, codes, nullptr, -1, nullptr);
      // Each level splits a quad into four and each final quad gives two triangles: 2, 8, 32 and
      // 128 leaves.
      ASSERT_EQ(all.leaves.size(), size_t(2) << (2 * level));
      std::set<int> seen;
      for (const Leaf& leaf : all.leaves) {
        EXPECT_TRUE(seen.insert(leaf.code).second);
        // The lowest bit of a code picks the triangle and the rest names the quad. The even
        // triangle carries the quad's index and the odd one -1.
        EXPECT_EQ(leaf.quadIndex, leaf.code & 1 ? -1 : leaf.code >> 1);
        Vector p[3];
        quadLeafParams(level, leaf.code, p);
        EXPECT_EQ(0, std::memcmp(p, leaf.params, sizeof p));
        Recorder one(0.05f);
        // The single-leaf run must repeat the full run's arithmetic exactly, displacement
        // included, since same() allows no rounding difference.
        tessellateQuad(t, levels, &one, rings, codes, nullptr, leaf.code, nullptr);
        ASSERT_EQ(one.leaves.size(), 1u);
        EXPECT_TRUE(same(one.leaves[0], leaf)) << leaf.code;
      }
      if (level == 0) {
        // Orientation 1: corners 3, 1, 2 and 1, 3, 0; limit points, not the input vertices.
        EXPECT_EQ(all.leaves[0].code, 0);
        EXPECT_EQ(all.leaves[1].code, 1);
        EXPECT_EQ(all.leaves[0].params[0].z, 1.0f);
        EXPECT_EQ(all.leaves[0].params[0].y, 0.0f);
        EXPECT_EQ(all.leaves[1].params[2].y, 0.0f);
        EXPECT_EQ(all.leaves[1].params[2].z, 0.0f);
        // z here includes the displacement as well as the smoothing; at y = 0 the callback returns
        // 0.05.
        EXPECT_NE(all.leaves[1].values[2].value.z, t.values[size_t(y0 * 4 + x0)].z);
      }
    }
  }
}

TEST(SubdivisionMesh, TriangleLeavesOfARealMesh) {
  // The grid split into triangles with visible diagonals; the rings come from the topology.
  SubdivisionTopology t = grid(5);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int a = y * 5 + x;
      t.faces.push_back(TopologyFace{{a, a + 1, a + 6}, {}, {1, 1, 1}});
      t.faces.push_back(TopologyFace{{a, a + 6, a + 5}, {}, {1, 1, 1}});
    }
  }
  t.faceCount = int(t.faces.size());
  t.buildEdges(true);
  // Face 10 is (6, 7, 12), whose corners are all inside the grid; face 0 is (0, 1, 6), with two
  // corners on the border, so open rings are covered too.
  for (int face : {10, 0}) {
    CornerRing rings[3] = {CornerRing(8), CornerRing(8), CornerRing(8)};
    int codes[3];
    gatherTriangleRings(t, face, rings, codes);
    for (int level : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "face " << face << " level " << level);
      const int levels[3] = {level, level, level};
      Recorder all(0.05f);
      tessellateTriangle(t, levels, &all, rings, codes, nullptr, -1, nullptr);
      ASSERT_EQ(all.leaves.size(), size_t(1) << (2 * level));
      std::set<int> seen;
      std::map<std::tuple<float, float, float>, int> gridOf;
      std::set<int> grids;
      for (const Leaf& leaf : all.leaves) {
        EXPECT_TRUE(seen.insert(leaf.code).second);
        Recorder one(0.05f);
        tessellateTriangle(t, levels, &one, rings, codes, nullptr, leaf.code, nullptr);
        ASSERT_EQ(one.leaves.size(), 1u);
        EXPECT_TRUE(same(one.leaves[0], leaf));
        // Shared corners share a grid index; distinct corners have distinct ones.
        int g[3];
        triLeafGridIndices(level, leaf.code, g);
        for (int k = 0; k < 3; ++k) {
          const auto key = std::make_tuple(leaf.params[k].x, leaf.params[k].y, leaf.params[k].z);
          // emplace keeps an existing entry, so a corner seen before is checked against the index
          // it had first. Exact floats as keys work only if leaves produce bit-identical
          // parameters for a shared corner.
          auto [it, fresh] = gridOf.emplace(key, g[k]);
          EXPECT_EQ(it->second, g[k]);
          if (fresh) {
            EXPECT_TRUE(grids.insert(g[k]).second);
          }
          EXPECT_LT(g[k], triGridVertexCount(level));
        }
        // The leaf's centroid is found in the leaf, with equal weights.
        const float b[3] = {(leaf.params[0].x + leaf.params[1].x + leaf.params[2].x) / 3.0f,
                            (leaf.params[0].y + leaf.params[1].y + leaf.params[2].y) / 3.0f,
                            (leaf.params[0].z + leaf.params[1].z + leaf.params[2].z) / 3.0f};
        int code, lg[3];
        float w[3];
        locateTriLeaf(level, b, code, w, lg);
        EXPECT_EQ(code, leaf.code);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(w[k], 1.0f / 3, 1e-5f);
          // The located indices must come in the leaf's own corner order, or the weights would be
          // applied to the wrong vertices.
          EXPECT_EQ(lg[k], g[k]);
        }
      }
      EXPECT_EQ(int(grids.size()), triGridVertexCount(level));
    }
  }
}

TEST(SubdivisionMesh, QuadLocationRoundTrips) {
  for (int level : {0, 1, 2, 3}) {
    std::map<std::pair<float, float>, int> gridOf;
    for (int code = 0; code < (2 << (2 * level)); ++code) {
      Vector p[3];
      int g[3];
      quadLeafParams(level, code, p);
      quadLeafGridIndices(level, code, g);
      for (int k = 0; k < 3; ++k) {
        auto [it, fresh] = gridOf.emplace(std::pair{p[k].y, p[k].z}, g[k]);
        // Leaves that touch at a corner must name the same grid vertex.
        EXPECT_EQ(it->second, g[k]);
      }
      // For code 0 at level 0 the corners are 3, 1 and 2, so the centroid is s = t = 2/3, well
      // inside the leaf and away from any tie.
      const float s = (p[0].y + p[1].y + p[2].y) / 3.0f, t = (p[0].z + p[1].z + p[2].z) / 3.0f;
      int found, lg[3];
      float w[3];
      locateQuadLeaf(level, s, t, found, w, lg);
      EXPECT_EQ(found, code) << level;
      float ps = 0, pt = 0;
      for (int k = 0; k < 3; ++k) {
        ps += w[k] * p[k].y;
        pt += w[k] * p[k].z;
        EXPECT_EQ(lg[k], g[k]);
      }
      EXPECT_NEAR(ps, s, 1e-5f);
      EXPECT_NEAR(pt, t, 1e-5f);
    }
    EXPECT_EQ(int(gridOf.size()), quadGridVertexCount(level));
  }
  int code, g[3];
  float w[3];
  // The middle of the patch touches all four children, so this pins which one wins the tie: digit
  // 2.
  locateQuadLeaf(1, 0.5f, 0.5f, code, w, g);
  EXPECT_EQ(getDigit(code >> 1, 0), 2);
  // A weight of exactly 0.5 lies on the border between two children; the tie must go to digit 1.
  const float b[3] = {0.25f, 0.5f, 0.25f};
  locateTriLeaf(1, b, code, w, g);
  EXPECT_EQ(getDigit(code, 0), 1);
}

TEST(SubdivisionMesh, LowerEdgeLevelsInterpolateTheirSegments) {
  const SubdivisionTopology t = grid(4);
  CornerRing rings[4];
  int codes[4];
  quadRings(4, 1, 1, rings, codes);
  const int levels[4] = {2, 2, 1, 2};
  Recorder r;
  tessellateQuad(t, levels, &r, rings, codes, nullptr, -1, nullptr);
  // The lower level on one edge does not thin out the leaves: the count is still that of level 2.
  ASSERT_EQ(r.leaves.size(), 32u);
  // Edge 2 joins corners 2 (s = 1, t = 1) and 3 (s = 0, t = 1).
  std::map<float, PointPair> onEdge;
  for (const Leaf& leaf : r.leaves)
    for (int k = 0; k < 3; ++k)
      if (leaf.params[k].z == 1.0f) onEdge[leaf.params[k].y] = leaf.values[k];
  // The edge still has points at every quarter; the size check also ensures that the lookups below
  // find real entries instead of inserting new ones.
  ASSERT_EQ(onEdge.size(), 5u);
  for (auto [s, a, b] : {std::tuple{0.25f, 0.0f, 0.5f}, std::tuple{0.75f, 0.5f, 1.0f}}) {
    const PointPair mid = (onEdge[a] + onEdge[b]) * 0.5f;
    EXPECT_FLOAT_EQ(onEdge[s].value.x, mid.value.x) << s;
    EXPECT_FLOAT_EQ(onEdge[s].value.z, mid.value.z) << s;
  }
  // Edge 0 keeps its own level: its quarter points are limit points, off the segments.
  std::map<float, PointPair> onEdge0;
  for (const Leaf& leaf : r.leaves)
    for (int k = 0; k < 3; ++k)
      if (leaf.params[k].z == 0.0f) onEdge0[leaf.params[k].y] = leaf.values[k];
  const PointPair mid0 = (onEdge0[0.0f] + onEdge0[0.5f]) * 0.5f;
  EXPECT_NE(onEdge0[0.25f].value.z, mid0.value.z);
}

TEST(SubdivisionMesh, HeldCornersKeepTheirValues) {
  const SubdivisionTopology t = grid(4);
  CornerRing rings[4];
  int codes[4];
  quadRings(4, 1, 1, rings, codes);
  // One bit for each of the 16 vertices, none of them set, so every vertex is held.
  BitArray none;
  none.resize(16);
  std::vector<Vector> second(t.values);
  for (Vector& v : second) v.z += 10.0f;
  const int levels[4] = {1, 1, 1, 1};
  Recorder r;
  tessellateQuad(t, levels, &r, rings, codes, second.data(), -1, &none);
  ASSERT_EQ(r.leaves.size(), 8u);
  const int corner[4] = {5, 6, 10, 9};  // grid vertices of the patch corners
  for (const Leaf& leaf : r.leaves) {
    for (int k = 0; k < 3; ++k) {
      const Vector& p = leaf.params[k];
      // The weights of a point sum to 1, so a shift of the whole second mesh by 10 has to appear
      // unchanged in every leaf corner.
      EXPECT_FLOAT_EQ(leaf.values[k].second.z, leaf.values[k].value.z + 10.0f);
      if ((p.y == 0.0f || p.y == 1.0f) && (p.z == 0.0f || p.z == 1.0f)) {
        // Maps the (s, t) of a patch corner to its number: (0, 0) is 0, (1, 0) is 1, (1, 1) is 2
        // and (0, 1) is 3.
        const int c = p.y == 0.0f ? (p.z == 0.0f ? 0 : 3) : (p.z == 0.0f ? 1 : 2);
        EXPECT_EQ(leaf.values[k].value.z, t.values[size_t(corner[c])].z);
      } else if (p.y == 0.5f && p.z == 0.0f) {
        // Between two held corners: the plain midpoint.
        EXPECT_FLOAT_EQ(leaf.values[k].value.z, (t.values[5].z + t.values[6].z) / 2);
      } else if (p.y == 0.5f && p.z == 0.5f) {
        // The face point of held corners: their centroid.
        EXPECT_FLOAT_EQ(leaf.values[k].value.z, (t.values[5].z + t.values[6].z + t.values[9].z + t.values[10].z) / 4);
      }
    }
  }
}

TEST(SubdivisionMesh, LargeRingsAndLevelsBeyondTheCode) {
  // A ring of 150 entries around each corner (the far ones repeat the grid's vertices).
  const SubdivisionTopology t = grid(4);
  CornerRing rings[4];
  int codes[4];
  quadRings(4, 1, 1, rings, codes);
  CornerRing big[4];
  for (int i = 0; i < 4; ++i) {
    big[i] = CornerRing(8);
    // The first entry and the last two stay in place because they are the patch's own corners: the
    // one before, the one after and the centre. Only the entries between are filler.
    big[i].append(rings[i][0]);
    for (int k = 0; k < 148; ++k) big[i].append({k % 16, uint8_t(k % 2)});
    big[i].append(rings[i][rings[i].count() - 2]);
    big[i].append(rings[i][rings[i].count() - 1]);
  }
  const int levels[4] = {2, 2, 2, 2};
  Recorder r;
  tessellateQuad(t, levels, &r, big, codes, nullptr, -1, nullptr);
  EXPECT_EQ(r.leaves.size(), 32u);
  // Level 20 is taken as 15: one leaf of the deepest tessellation, its code within 31 bits.
  const int deep[4] = {20, 20, 20, 20};
  Recorder one;
  // Level 15 has 2^31 leaves, so only a single one is asked for. Its code is fifteen two-bit
  // digits, all 3, plus the triangle bit.
  tessellateQuad(t, deep, &one, rings, codes, nullptr, 0x7fffffff, nullptr);
  ASSERT_EQ(one.leaves.size(), 1u);
  EXPECT_EQ(one.leaves[0].code, 0x7fffffff);
  Vector p[3];
  quadLeafParams(15, 0x7fffffff, p);
  EXPECT_EQ(0, std::memcmp(p, one.leaves[0].params, sizeof p));
  // A child shares one corner with its parent, so only the other three are queried: 49 in all.
  EXPECT_EQ(one.queries, 4 + 3 * 15);  // the root's corners, then three new corners per level
}

}  // namespace
}  // namespace NUtils

namespace NUtils {
namespace {

// Two faces that share an edge tessellate it to the same points (without displacement, which the
// callbacks take from face parameters).
TEST(SubdivisionMesh, NeighbouringFacesMeetWithoutCracks) {
  const SubdivisionTopology quads = grid(5);
  std::map<float, PointPair> a, b;
  // The quads at x0 = 1 and x0 = 2 share the grid line x = 2, which is s = 1 in the first and s =
  // 0 in the second. t runs the same way in both, so it can serve as the key.
  for (auto [x0, side, out] : {std::tuple{1, 1.0f, &a}, std::tuple{2, 0.0f, &b}}) {
    CornerRing rings[4];
    int codes[4];
    quadRings(5, x0, 1, rings, codes);
    const int levels[4] = {3, 3, 3, 3};
    Recorder r;
    tessellateQuad(quads, levels, &r, rings, codes, nullptr, -1, nullptr);
    for (const Leaf& leaf : r.leaves)
      for (int k = 0; k < 3; ++k)
        if (leaf.params[k].y == side) (*out)[leaf.params[k].z] = leaf.values[k];
  }
  // Level 3 cuts the edge into 8 segments, hence 9 points.
  ASSERT_EQ(a.size(), 9u);
  ASSERT_EQ(b.size(), 9u);
  for (auto& [t, p] : a) {
    EXPECT_NEAR(p.value.x, b[t].value.x, 1e-5f) << t;
    EXPECT_NEAR(p.value.y, b[t].value.y, 1e-5f) << t;
    EXPECT_NEAR(p.value.z, b[t].value.z, 1e-5f) << t;
  }

  SubdivisionTopology tris = grid(5);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int v = y * 5 + x;
      tris.faces.push_back(TopologyFace{{v, v + 1, v + 6}, {}, {1, 1, 1}});
      tris.faces.push_back(TopologyFace{{v, v + 6, v + 5}, {}, {1, 1, 1}});
    }
  }
  tris.faceCount = int(tris.faces.size());
  tris.buildEdges(true);
  // Faces 10 (6, 7, 12) and 11 (6, 12, 11) share the edge 6-12.
  std::map<float, PointPair> c, d;
  // The edge lies opposite corner 1 in face 10 and opposite corner 2 in face 11, so y is 0 on it
  // in one and z in the other. Vertex 6 is corner 0 of both, which makes x a common key.
  for (auto [face, zero, out] : {std::tuple{10, 1, &c}, std::tuple{11, 2, &d}}) {
    CornerRing rings[3] = {CornerRing(8), CornerRing(8), CornerRing(8)};
    int codes[3];
    gatherTriangleRings(tris, face, rings, codes);
    const int levels[3] = {3, 3, 3};
    Recorder r;
    tessellateTriangle(tris, levels, &r, rings, codes, nullptr, -1, nullptr);
    for (const Leaf& leaf : r.leaves)
      for (int k = 0; k < 3; ++k)
        if ((zero == 1 ? leaf.params[k].y : leaf.params[k].z) == 0.0f) (*out)[leaf.params[k].x] = leaf.values[k];
  }
  ASSERT_EQ(c.size(), 9u);
  ASSERT_EQ(d.size(), 9u);
  for (auto& [w, p] : c) {
    EXPECT_NEAR(p.value.x, d[w].value.x, 1e-5f) << w;
    EXPECT_NEAR(p.value.z, d[w].value.z, 1e-5f) << w;
  }
}

}  // namespace
}  // namespace NUtils
