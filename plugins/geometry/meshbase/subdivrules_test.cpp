// Subdivision rules: the weights each rule gives the points of a corner's ring, read off by
// moving one point at a time.
#include "plugins/geometry/meshbase/subdivrules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace NUtils {
namespace {

// A ring described by one letter per neighbour: E an edge neighbour, D a quad's diagonal vertex.
struct Shape {
  std::string neighbours;
  // As in ControlRing: -1 for a closed ring, else the index of the second boundary neighbour.
  int gap;
  // When set, the rule also receives an opposite corner, which becomes the last point of the
  // result.
  bool quad;
  // When given, it needs one character more than neighbours, the last one for the centre.
  std::string smooth;  // one flag per entry and the centre; empty: all smoothed
};

using Rule = std::function<PointPair(const ControlRing&, const PointPair*)>;

// The weight of each point (entries 0 .. L, then the opposite corner as L + 1) in the rule's
// result; the second values must get the same weights.
std::vector<float> weights(const Shape& s, const Rule& rule) {
  // The rules are linear in the points, so with one point at x = 1 and the others at 0 the x of
  // the result is that point's weight. The second values are twice as large, so equal weights must
  // give exactly twice the result.
  const int l = int(s.neighbours.size());
  const int points = l + 1 + (s.quad ? 1 : 0);
  std::vector<float> w(static_cast<size_t>(points));
  for (int j = 0; j < points; ++j) {
    std::vector<ControlPoint> ring(size_t(l + 1));
    std::vector<uint8_t> smooth(size_t(l + 1), 1);
    for (int i = 0; i <= l; ++i) {
      const float x = i == j ? 1.0f : 0.0f;
      // The i < l test gives the centre the flag 0.
      ring[size_t(i)] = {{Vector(x, 0.0f, 0.0f), Vector(2.0f * x, 0.0f, 0.0f)}, uint8_t(i < l && s.neighbours[size_t(i)] == 'E')};
      if (!s.smooth.empty()) smooth[size_t(i)] = uint8_t(s.smooth[size_t(i)] == '1');
    }
    const float ox = j == l + 1 ? 1.0f : 0.0f;
    const PointPair opposite{Vector(ox, 0.0f, 0.0f), Vector(2.0f * ox, 0.0f, 0.0f)};
    // The ring only points into the two vectors, which therefore have to live until the rule has
    // returned.
    const ControlRing r{ring.data(), smooth.data(), l, s.gap};
    const PointPair got = rule(r, s.quad ? &opposite : nullptr);
    w[size_t(j)] = got.value.x;
    EXPECT_FLOAT_EQ(got.second.x, 2.0f * got.value.x) << j;
  }
  return w;
}

// Makes a rule that refines the ring and returns one entry of the child; a negative entry stands
// for the centre, whose index depends on the ring.
Rule refined(int entry) {
  return [entry](const ControlRing& r, const PointPair* opposite) {
    std::vector<ControlPoint> ring(size_t(r.lastIndex + 1));
    std::vector<uint8_t> smooth(size_t(r.lastIndex + 1));
    // lastIndex and gap start at 0 so that the checks below show whether the refinement wrote
    // them.
    ControlRing child{ring.data(), smooth.data(), 0, 0};
    refineCornerRing(r, opposite, child);
    EXPECT_EQ(child.lastIndex, r.lastIndex);
    EXPECT_EQ(child.gap, r.gap);
    return ring[size_t(entry < 0 ? r.lastIndex : entry)].point;
  };
}
const Rule limit = [](const ControlRing& r, const PointPair* o) { return cornerLimit(r, o); };
// cornerTangents always computes both tangents, so each of these two rules picks one.
const Rule tangentU = [](const ControlRing& r, const PointPair* o) {
  PointPair u, v;
  cornerTangents(r, o, u, v);
  return u;
};
const Rule tangentV = [](const ControlRing& r, const PointPair* o) {
  PointPair u, v;
  cornerTangents(r, o, u, v);
  return v;
};

TEST(SubdivisionRules, WeightsOfTheRules) {
  const Shape triangles{"EEEEEE", -1, false, ""};
  // Four edge neighbours and four diagonals, the opposite corner included, give n = 4 + 4 / 2 = 6,
  // the same as six triangles.
  const Shape quads{"EDEDEDE", -1, true, ""};
  // Around entry 1 there is a triangle on one side and a quad on the other: entry 0 is a whole
  // wing, while entries 2 and 3 share the other one.
  const Shape mixed{"EEDE", -1, false, ""};
  // The gap lies between entries 1 and 2, so a rule for the centre may use only these two and the
  // centre itself.
  const Shape boundary{"EEEE", 2, false, ""};
  const Shape heldCentre{"EEEEEE", -1, false, "1111110"};
  const Shape allHeld{"EDEDEDE", -1, true, "00000000"};
  // Entry 2 is smoothed and the centre is not, so the edge to entry 2 follows the smooth rule and
  // the edge to entry 3 is halved.
  const Shape oneEndSmooth{"EEEEEE", -1, false, "0010000"};
  // For n = 6 the cosine term is 3 + 2 * 0.5 = 4 and alpha is (40 - 16) / 64 = 0.375, so the
  // centre keeps 0.625, an edge neighbour gets 0.375 / 6 = 1/16 and a diagonal half of that.
  const float s = 1.0f / 16, d = 1.0f / 32;
  struct Case {
    const char* name;
    // A reference, yet the unnamed shapes in the table stay alive as long as cases does, because
    // braced aggregate initialisation extends their lifetime. A constructor in Case would end
    // that.
    const Shape& shape;
    Rule rule;
    std::map<int, float> want;  // point -> weight, others 0
  };
  const Case cases[] = {
      {"regular triangle vertex", triangles, refined(-1), {{0, s}, {1, s}, {2, s}, {3, s}, {4, s}, {5, s}, {6, 0.625f}}},
      {"regular triangle limit", triangles, limit,
       {{0, 1.0f / 12}, {1, 1.0f / 12}, {2, 1.0f / 12}, {3, 1.0f / 12}, {4, 1.0f / 12}, {5, 1.0f / 12}, {6, 0.5f}}},
      {"edge between two triangles", triangles, refined(2), {{6, 0.375f}, {2, 0.375f}, {1, 0.125f}, {3, 0.125f}}},
      {"regular quad corner", quads, refined(-1),
       {{0, s}, {2, s}, {4, s}, {6, s}, {1, d}, {3, d}, {5, d}, {8, d}, {7, 0.625f}}},
      {"edge between two quads", quads, refined(2),
       {{7, 0.375f}, {2, 0.375f}, {0, s}, {1, s}, {3, s}, {4, s}}},
      {"edge beside the patch quad", quads, refined(0),
       {{7, 0.375f}, {0, 0.375f}, {6, s}, {8, s}, {1, s}, {2, s}}},
      {"quad face point", quads, refined(1), {{7, 0.25f}, {1, 0.25f}, {0, 0.25f}, {2, 0.25f}}},
      {"edge between a triangle and a quad", mixed, refined(1), {{4, 0.375f}, {1, 0.375f}, {0, 0.125f}, {2, s}, {3, s}}},
      {"boundary vertex", boundary, refined(-1), {{4, 0.75f}, {1, 0.125f}, {2, 0.125f}}},
      {"boundary limit", boundary, limit, {{4, 4.0f / 6}, {1, 1.0f / 6}, {2, 1.0f / 6}}},
      {"entry before the gap", boundary, refined(1), {{4, 0.5f}, {1, 0.5f}}},
      {"entry after the gap", boundary, refined(2), {{4, 0.5f}, {2, 0.5f}}},
      {"held centre", heldCentre, refined(-1), {{6, 1.0f}}},
      {"held centre's limit", heldCentre, limit, {{6, 1.0f}}},
      {"edge with one smoothed end", oneEndSmooth, refined(2), {{6, 0.375f}, {2, 0.375f}, {1, 0.125f}, {3, 0.125f}}},
      {"edge between held points", oneEndSmooth, refined(3), {{6, 0.5f}, {3, 0.5f}}},
      {"diagonal between held points", allHeld, refined(1), {{7, 0.5f}, {1, 0.5f}}},
      {"open ring of two: along", Shape{"EE", 1, false, ""}, tangentU, {{1, 1.0f}, {0, -1.0f}}},
      {"open ring of two: across", Shape{"EE", 1, false, ""}, tangentV, {{0, 1.0f}, {1, 1.0f}, {2, -2.0f}}},
      {"open ring of three: across", Shape{"EEE", 1, false, ""}, tangentV, {{2, 1.0f}, {3, -1.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> got = weights(c.shape, c.rule);
    for (size_t j = 0; j < got.size(); ++j) {
      const auto it = c.want.find(int(j));
      // A point not listed must have weight 0, so a rule that reaches for a wrong neighbour fails
      // here too.
      EXPECT_NEAR(got[j], it == c.want.end() ? 0.0f : it->second, 1e-6f) << "point " << j;
    }
  }
}

TEST(SubdivisionRules, TangentSeries) {
  constexpr double pi = 3.14159265358979;
  // Closed rings: cosines and sines around all neighbours; a quad patch starts with its opposite corner.
  const std::vector<float> u6 = weights({"EEEEEE", -1, false, ""}, tangentU);
  const std::vector<float> v6 = weights({"EEEEEE", -1, false, ""}, tangentV);
  const std::vector<float> uq = weights({"EDEDEDE", -1, true, ""}, tangentU);
  for (int j = 0; j < 6; ++j) {
    EXPECT_NEAR(u6[size_t(j)], std::cos(2 * pi * j / 6), 1e-6);
    EXPECT_NEAR(v6[size_t(j)], std::sin(2 * pi * j / 6), 1e-6);
  }
  // The centre plays no part in a closed ring's tangents.
  EXPECT_EQ(u6[6], 0.0f);
  // Index 8 is the opposite corner, which takes angle 0; ring entry j - 1 follows at j eighths of
  // a turn.
  EXPECT_NEAR(uq[8], 1.0f, 1e-6);
  for (int j = 1; j <= 7; ++j) EXPECT_NEAR(uq[size_t(j - 1)], std::cos(2 * pi * j / 8), 1e-6);
  // An open ring of five, open between entries 1 and 2: the sine series over entries 0, 3, 4.
  for (bool quad : {false, true}) {
    const std::vector<float> v5 = weights({"EEEEE", 2, quad, ""}, tangentV);
    // The angle is divided by the number of faces around the open ring: four here, five once the
    // opposite corner adds a neighbour.
    const double t = pi / (quad ? 5 : 4);
    // Without the quad, t is pi / 4 and k is about -0.586. Entries 0, 3 and 4 then get 0.414,
    // 0.586 and 0.414, and the two boundary entries -0.707 each; these sum to 0, so moving the
    // whole ring leaves the tangent alone.
    const double k = 2 * std::cos(t) - 2;
    EXPECT_NEAR(v5[1], -std::sin(t), 1e-6);
    EXPECT_NEAR(v5[2], -std::sin(t), 1e-6);
    EXPECT_NEAR(v5[0], -k * std::sin(t), 1e-6);
    EXPECT_NEAR(v5[3], -k * std::sin(2 * t), 1e-6);
    EXPECT_NEAR(v5[4], -k * std::sin(3 * t), 1e-6);
    EXPECT_EQ(v5[5], 0.0f);
    if (quad) {
      // The opposite corner continues the sine series after the last ring entry.
      EXPECT_NEAR(v5[6], -k * std::sin(4 * t), 1e-6);
    }
  }
}

TEST(SubdivisionRules, DisplacementAlongTheTangentNormal) {
  const PointPair u{Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
  const PointPair v{Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 3.0f)};
  PointPair p{Vector(1.0f, 1.0f, 1.0f), Vector(5.0f, 5.0f, 5.0f)};
  // The cross product of the values is (0, 0, 2), normalised to +z, so z goes from 1 to 1.5. For
  // the second values it is (3, 0, 0), which moves x instead.
  displaceLimit(p, u, v, 0.5f);
  EXPECT_FLOAT_EQ(p.value.z, 1.5f);
  EXPECT_FLOAT_EQ(p.second.x, 5.5f);  // the second values have their own normal
  EXPECT_FLOAT_EQ(p.value.x, 1.0f);
  // A degenerate pair: the unnormalised cross product, 2e-7 long.
  const PointPair tiny{Vector(1e-4f, 0.0f, 0.0f), Vector(1e-4f, 0.0f, 0.0f)};
  const PointPair tiny2{Vector(0.0f, 2e-3f, 0.0f), Vector(0.0f, 2e-3f, 0.0f)};
  PointPair q{Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  // The length 2e-7 is below the 1e-6 limit, so it is not scaled to 1 and the move is only 2e-7 *
  // 10 = 2e-6.
  displaceLimit(q, tiny, tiny2, 10.0f);
  EXPECT_NEAR(q.value.z, 2e-6f, 1e-12f);
  const PointPair nan{Vector(NAN, NAN, NAN), Vector(NAN, NAN, NAN)};
  PointPair r = p;
  // A displacement of 0 must return before the tangents are used: a NaN reaching the point would
  // fail the comparison, as NaN equals nothing.
  displaceLimit(r, nan, nan, 0.0f);
  EXPECT_EQ(r.value.z, p.value.z);
}

TEST(SubdivisionRules, RefinementKeepsFlagsAndHeldPoints) {
  std::vector<ControlPoint> ring = {{{Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f)}, 1},
                                    {{Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)}, 0},
                                    {{Vector(-1.0f, 0.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f)}, 1},
                                    {{Vector(3.0f, 4.0f, 5.0f), Vector(6.0f, 7.0f, 8.0f)}, 1}};
  // Only entry 1 is smoothed at first; the last flag is the centre's.
  std::vector<uint8_t> smooth = {0, 1, 0, 0};
  const ControlRing parent{ring.data(), smooth.data(), 3, 2};
  std::vector<ControlPoint> out(4);
  std::vector<uint8_t> outSmooth(4);
  ControlRing child{out.data(), outSmooth.data(), 0, 0};
  refineCornerRing(parent, nullptr, child);
  EXPECT_EQ(out[3].point.second.z, 8.0f);  // the held centre, with its flag, unchanged
  // The centre was given the flag 1 on purpose: a held centre is copied whole, while a smoothed
  // one has the flag reset to 0, as checked further down.
  EXPECT_EQ(out[3].isEdgeNeighbour, 1);
  EXPECT_EQ(outSmooth[3], 0);
  EXPECT_EQ(out[1].isEdgeNeighbour, 0);
  EXPECT_EQ(outSmooth[1], 1);
  EXPECT_EQ(outSmooth[0], 0);
  // parent points at this vector, so the change takes effect without rebuilding the ring. With a
  // smoothed centre every neighbour's new point counts as smoothed, hence the flag of entry 0
  // turns to 1.
  smooth[3] = 1;
  refineCornerRing(parent, nullptr, child);
  EXPECT_EQ(out[3].isEdgeNeighbour, 0);
  EXPECT_EQ(outSmooth[0], 1);
}

}  // namespace
}  // namespace NUtils
