// The voxel trees and disk octree against brute-force tests of every face and disk.
#include "plugins/geometry/meshfile/voxeltrees.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/geometry/meshfile/test_support.h"
#include "raytrees/testscenes.h"

namespace NUtils {
namespace {

using testing::bytesOf;
using testing::ChannelData;

// The reference: every face tested with the both-sided test over (lo, hi), the nearest kept.
struct Reference {
  // The fields past hit hold a result only when hit is true; a miss keeps distance 0 and face -1.
  bool hit = false;
  double distance = 0;
  int face = -1;
  float w[3] = {0, 0, 0};
};

// The reference triangle test of corners p over [lo, hi]: the static form excludes the interval
// ends; the moving form includes them, refuses a zero den first and tests v against 1 - u - v.
bool referenceHit(const double p[3][3], const double o[3], const double d[3], double lo, double hi, bool moving,
                  double& distance, float& u, float& w) {
  // The tests compare distances and weights for exact equality, so the order of operations and the
  // places where doubles narrow to float are part of the reference. An equally valid rearrangement
  // here could differ in the last bit and fail them.
  const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double den = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  // With den 0 and the origin in the face's plane, side below would be 0, which the inclusive test
  // lets through to the divisions by den. The static form needs no such line: its side becomes num
  // * num, which is never below 0.
  if (moving && den == 0) return false;
  const double t[3] = {p[0][0] - o[0], p[0][1] - o[1], p[0][2] - o[2]};
  const double num = n[0] * t[0] + n[1] * t[1] + n[2] * t[2];
  // The distance is t = num / den, and side equals den * den * (t - lo) * (t - hi), so its sign
  // tells whether t lies between the ends without dividing and whatever the sign of den. For num
  // 4, den 2 and the interval 0 to 3, side is 4 * -2 = -8, and t = 2 is inside.
  const double side = (num - lo * den) * (num - hi * den);
  // The static form is written as a negation so that a NaN side is refused too. In the moving form
  // a NaN would pass, but bruteForceAt has already dropped faces whose area is not finite.
  if (moving ? side > 0 : !(side < 0)) return false;
  const double q[3] = {t[1] * d[2] - t[2] * d[1], t[2] * d[0] - t[0] * d[2], t[0] * d[1] - t[1] * d[0]};
  u = float((e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / den);
  // One comparison refuses both ends of the range: u < u * u holds for u below 0 and for u above
  // 1. The values 0 and 1 pass, so a ray through an edge still hits.
  if (u < u * u) return false;
  w = float(-(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / den);
  // Both forms ask that w lie between 0 and 1 - u with the ends included. With u = 0.25 and w =
  // 0.875 the static product is 0.125 * 0.875, above 0, so the point is outside the third edge.
  if (moving ? (1.0f - u - w) * w < 0 : (w - 1.0f + u) * w > 0) return false;
  distance = num / den;
  return true;
}

// Every face of the mesh tested, the nearest kept. Static: faces whose cross product is not finite
// or below 1e-12 are left out. Moving (velocities given): the faces at time fraction F, corners
// moved by their velocity times F, left out when their area is not finite at either end of the
// frame or zero at both.
Reference bruteForceAt(const std::vector<float>& v, const std::vector<uint32_t>& f, const std::vector<float>* vel,
                       const RayQuery& ray, double F, int idBits) {
  Reference best;
  // The negated range test also catches a NaN time. rayTable produces times on both sides of the
  // frame, and for those the moving tree must report a miss.
  if (vel && !(F >= 0 && F <= 1)) return best;
  // The search never reaches past 1e30f, even if the segment does. From here on, hi is the
  // distance of the nearest face found so far.
  double hi = std::min(ray.segEnd, double(1e30f));
  const double o[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  // Returns the length of the cross product, which is twice the triangle's area. It is worked out
  // in float, so large coordinates can overflow to infinity here and the face is then dropped as
  // not finite.
  auto area = [](const float a[3], const float b[3], const float c[3]) {
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  };
  for (size_t k = 0; k < f.size() / 3; ++k) {
    float start[3][3], end[3][3];
    double p[3][3];
    for (int c = 0; c < 3; ++c) {
      for (int a = 0; a < 3; ++a) {
        start[c][a] = v[3 * f[3 * k + c] + a];
        end[c][a] = vel ? start[c][a] + (*vel)[3 * f[3 * k + c] + a] : start[c][a];
        // The moved corner is rounded to float before it is widened, and F is narrowed first.
        // Interpolating in double would give slightly different corners and break the exact
        // comparison of distances.
        p[c][a] = vel ? double(start[c][a] + (*vel)[3 * f[3 * k + c] + a] * float(F)) : double(start[c][a]);
      }
    }
    if (vel) {
      const float l0 = area(start[0], start[1], start[2]), l1 = area(end[0], end[1], end[2]);
      // Both ends must be without area for the face to go. One that starts as a point and opens up
      // during the frame can be hit later, so it stays.
      if (!std::isfinite(l0) || !std::isfinite(l1) || (l0 < 1e-12f && l1 < 1e-12f)) continue;
    } else {
      const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (!std::isfinite(len) || len < 1e-12) continue;
    }
    // A face's hit id is the voxel's id bits XORed with the face number. The skipped face is left
    // out before the hit test, so it cannot shorten hi and hide a face behind it.
    if ((idBits ^ int(k)) == ray.skipId) continue;
    double t;
    float u, w;
    if (!referenceHit(p, o, d, ray.rayStart, hi, vel != nullptr, t, u, w)) continue;
    // Shrinking hi makes the next faces compete with this one. Apart from rounding, a tie keeps
    // the earlier face in the static form, which excludes the interval's end, and takes the later
    // face in the moving form, which includes it.
    hi = t;
    best.hit = true;
    best.distance = t;
    best.face = int(k);
    // The weights follow the face's corner order: corner 0 gets the remainder, corner 1 gets u and
    // corner 2 gets w.
    best.w[0] = 1.0f - u - w;
    best.w[1] = u;
    best.w[2] = w;
  }
  return best;
}

Reference bruteForce(const std::vector<float>& v, const std::vector<uint32_t>& f, const RayQuery& ray, int idBits) {
  return bruteForceAt(v, f, nullptr, ray, 0, idBits);
}

// A random mesh in [0, 10]^3: small triangles, some with two equal corners, some with a NaN corner.
struct RandomMesh {
  // Positions and velocities are flat arrays with three floats per vertex and the same vertex
  // order, so one index from f addresses both.
  std::vector<float> v;
  std::vector<uint32_t> f;
  std::vector<float> vel;

  // Each face adds three vertices of its own, so face k starts at vertex 3 * k. The corners lie up
  // to 0.6 from a centre in the cube and may therefore stick out of it slightly. The fixed seed
  // makes repeated runs of one build see the same mesh.
  RandomMesh(int faces, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(0.0f, 10.0f), off(-0.6f, 0.6f), speed(-0.3f, 0.3f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < faces; ++k) {
      const float c[3] = {pos(rng), pos(rng), pos(rng)};
      const uint32_t base = uint32_t(v.size() / 3);
      for (int corner = 0; corner < 3; ++corner) {
        for (int a = 0; a < 3; ++a) v.push_back(c[a] + off(rng));
        for (int a = 0; a < 3; ++a) vel.push_back(speed(rng));
      }
      // Positions are copied but velocities are not. A face on these corners has no area for a
      // static tree, while in a moving voxel the two corners drift apart and the face remains a
      // candidate.
      if (k % 97 == 5) {
        for (int a = 0; a < 3; ++a) v[3 * (base + 2) + a] = v[3 * (base + 1) + a];  // two equal corners
      }
      // The first corner of this vertex group is used by face k in both branches below and by no
      // other face, so the NaN spoils exactly one face and leaves its neighbours intact.
      if (k % 89 == 7) v[3 * base + 1] = nan;
      // Every fifth face shares the edge of the face before it.
      if (k % 5 == 4) {
        // The two indices before base are the last two corners of the previous group, so the faces
        // meet along that edge. Face 4 has base 12 and uses vertices 10, 11 and 12. Vertices 13
        // and 14 belong to no face.
        f.insert(f.end(), {base - 2, base - 1, base});
      } else {
        f.insert(f.end(), {base, base + 1, base + 2});
      }
    }
  }

  std::vector<ChannelData> channels(bool velocities) const {
    // The 12 is the size of one element in bytes: three floats for a vertex or velocity, three
    // 32-bit indices for a face.
    std::vector<ChannelData> out = {{MESH_CHANNEL_VERTICES, 0, 12, bytesOf(v)}, {MESH_CHANNEL_FACES, 0, 12, bytesOf(f)}};
    if (velocities) out.push_back({MESH_CHANNEL_VELOCITIES, 0, 12, bytesOf(vel)});
    return out;
  }
};

class VoxelTreesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxeltrees_XXXXXX";
    // mkdtemp writes the final name into its argument, so the pattern has to be a writable array
    // and not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The files go first because rmdir removes only an empty directory.
    for (const std::string& p : files_) std::remove(p.c_str());
    rmdir(dir_.c_str());
  }
  // Writes the voxels into a file and opens it.
  void writeAndOpen(const std::vector<std::vector<ChannelData>>& voxels, DefMeshFile& file) {
    testing::MemoryMesh mesh;
    for (const auto& ch : voxels) mesh.add(ch, testing::makeBox(0, 0, 0, 10, 10, 10), VOXEL_FLAG_GEOMETRY);
    const std::string path = dir_ + "/m" + std::to_string(files_.size()) + ".nrmesh";
    // The path is recorded before the write, so TearDown also removes a file left by a failed
    // write. The number in the name comes from the list's length, which keeps the files of one
    // test apart when it calls this in a loop.
    files_.push_back(path);
    // A failed ASSERT leaves only this helper, not the test that called it. The callers check the
    // voxel they then fetch for null.
    ASSERT_EQ(mesh.writeToFile(path.c_str()), 1);
    ASSERT_EQ(file.open(path.c_str()), 1);
  }
  std::string dir_;
  std::vector<std::string> files_;
};

// The inverse direction and signs a ray carries, as the core prepares them.
void prepareRay(RayQuery& r) {
  for (int a = 0; a < 3; ++a) {
    // A zero component would give an infinite inverse. The clamp turns 0.0 into 1e18 and -0.0 into
    // -1e18, which agrees with the sign below because signbit is also true for -0.0.
    r.invDirection[a] = std::clamp(1.0 / double(r.direction[a]), -1e18, 1e18);
    r.dirSign[a] = std::signbit(r.direction[a]) ? 1 : 0;
  }
}

// Rays from outside and inside the mesh's box, axis-aligned ones among them.
std::vector<RayQuery> rayTable(uint32_t seed, int n) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-2.0f, 12.0f), dir(-1.0f, 1.0f);
  std::vector<RayQuery> rays;
  for (int i = 0; i < n; ++i) {
    RayQuery r;
    for (int a = 0; a < 3; ++a) {
      r.origin[a] = pos(rng);
      r.direction[a] = dir(rng);
    }
    // The two rules overlap when i is a multiple of 77. Ray 0, for example, gets x = 0.0 and y =
    // -0.0 and runs parallel to the z axis.
    if (i % 7 == 0) r.direction[i % 3] = 0.0f;
    if (i % 11 == 0) r.direction[(i + 1) % 3] = -0.0f;
    // This must follow the zeroing above, since the inverses and signs are derived from the final
    // direction.
    prepareRay(r);
    r.time = float(i % 13) / 10.0f - 0.1f;  // -0.1 to 1.1
    // The mixed starts and ends put faces in front of, inside and behind the segment, so the walks
    // must honour both bounds and not merely find the nearest face along the line.
    r.segStart = r.rayStart = i % 3 == 0 ? 0.5 : 0.0;
    r.segEnd = i % 4 == 0 ? 6.0 : 1e18;
    rays.push_back(r);
  }
  return rays;
}

void expectSameHit(const Reference& want, int got, const RayQuery& ray, int idBits, const std::string& what) {
  // The result must be exactly 0 or 1; another nonzero value counts as a failure. On a mismatch
  // the helper stops here, so the hit fields of a miss are never compared.
  ASSERT_EQ(got, int(want.hit)) << what;
  if (!want.hit) return;
  EXPECT_EQ(ray.hit.distance, want.distance) << what;
  EXPECT_EQ(ray.hit.faceIndex, want.face) << what;
  // idBits is voxelHitId for face 0. This check relies on the face number being XORed into the id,
  // the same rule by which bruteForceAt skips a face.
  EXPECT_EQ(ray.hit.hitId, idBits ^ want.face) << what;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ray.hit.weights[k], want.w[k]) << what << " weight " << k;
}

// Bundles of 64 rays of the table, each into its octant, as the bundle record carries them.
void fillBundle(const std::vector<RayQuery>& rays, size_t first, RayBunch& bunch, HitBunch& hits, bool shared) {
  bunch.count = kBunchLanes;
  bunch.sharedOrigin = shared;
  for (int r = 0; r < kBunchLanes; ++r) {
    // The index wraps so that a bundle near the table's end is still full. With 400 rays and first
    // = 384, lanes 0 to 15 take rays 384 to 399 and lane 16 starts again at ray 0.
    const RayQuery& q = rays[(first + size_t(r)) % rays.size()];
    // Every lane gets its own origin even when the origin is shared. In that case lane 0's origin
    // counts for all of them, as laneRay reads it.
    bunch.originX[r] = float(q.origin[0]);
    bunch.originY[r] = float(q.origin[1]);
    bunch.originZ[r] = float(q.origin[2]);
    // Lane r points into octant r % 8.
    bunch.directionX[r] = (r & 1) ? -std::fabs(q.direction[0]) - 0.01f : std::fabs(q.direction[0]) + 0.01f;
    // Bits 0, 1 and 2 of the lane number make x, y and z negative, so lane 5 points to -x, +y, -z.
    // The added 0.01 keeps each component away from zero, so the zeros of the table do not blur
    // which octant a lane belongs to.
    bunch.directionY[r] = (r & 2) ? -std::fabs(q.direction[1]) - 0.01f : std::fabs(q.direction[1]) + 0.01f;
    bunch.directionZ[r] = (r & 4) ? -std::fabs(q.direction[2]) - 0.01f : std::fabs(q.direction[2]) + 0.01f;
    bunch.segStart[r] = q.segStart;
    bunch.segEnd[r] = q.segEnd;
    bunch.skipId[r] = -1;
    // Only the hit flag is cleared. The distances, ids and weights of a lane mean nothing until
    // its flag is set, and the comparison reads them only then.
    hits.hit[r] = 0;
  }
  // Derives the inverse directions and signs from the lanes, so it has to come after they are
  // filled. laneRay reads those derived values back.
  prepareBunchLanes(bunch);
}

// Rebuilds one lane as a single ray, so that a bundle can be held against the same reference as
// the single-ray walk. The time is not set, as the static reference does not use it.
RayQuery laneRay(const RayBunch& b, int r) {
  RayQuery q;
  const int o = b.sharedOrigin ? 0 : r;
  q.origin[0] = b.originX[o];
  q.origin[1] = b.originY[o];
  q.origin[2] = b.originZ[o];
  q.direction[0] = b.directionX[r];
  q.direction[1] = b.directionY[r];
  q.direction[2] = b.directionZ[r];
  q.invDirection[0] = b.invDirectionX[r];
  q.invDirection[1] = b.invDirectionY[r];
  q.invDirection[2] = b.invDirectionZ[r];
  q.dirSign[0] = b.signX[r];
  q.dirSign[1] = b.signY[r];
  q.dirSign[2] = b.signZ[r];
  q.segStart = q.rayStart = b.segStart[r];
  q.segEnd = b.segEnd[r];
  q.skipId = b.skipId[r];
  return q;
}

// The kind asked for and the kind that serves it can differ: a moving primitive on a voxel without
// velocities falls back to the static tree.
struct TreeCase {
  const char* name;
  int kind;          // what the primitive asks for
  bool velocities;   // whether the voxel has them
  int builtKind;     // the tree that serves it
  bool bundles;
};

// Every combination of case and thread count opens its own file and voxel, so each tree is built
// afresh. One thread and eight must both agree exactly with the reference, which makes the result
// independent of how the build was divided.
TEST_F(VoxelTreesTest, TreesGiveTheNearestFaceOfBruteForce) {
  const TreeCase cases[] = {
      {"moving primitive without velocities", VOXEL_MOTION_TREE, false, VOXEL_STATIC_TREE, true},
      {"static kind", VOXEL_STATIC_TREE, true, VOXEL_STATIC_TREE, true},
      {"static primitive: the bunch tree", VOXEL_BUNCH_TREE, true, VOXEL_BUNCH_TREE, true},
      {"moving primitive: the motion-blur tree", VOXEL_MOTION_TREE, true, VOXEL_MOTION_TREE, false},
  };
  const RandomMesh mesh(3000, 17);
  const std::vector<RayQuery> rays = rayTable(5, 400);
  constexpr int kId = 0x1234;
  const int idBits = voxelHitId(kId, 0);
  for (const TreeCase& c : cases) {
    for (int threads : {1, 8}) {
      const std::string what = std::string(c.name) + ", " + std::to_string(threads) + " thread(s)";
      DefMeshFile file;
      writeAndOpen({mesh.channels(c.velocities)}, file);
      MeshVoxel* voxel = file.getVoxel(0, nullptr);
      ASSERT_NE(voxel, nullptr);
      TreeJobPool pool(threads);
      const uint64_t bytes = requestVoxelGeometry(*voxel, threads > 1 ? &pool : nullptr, c.kind, 0.0f, 1.0f, threads);
      EXPECT_GT(bytes, 0u) << what;
      EXPECT_EQ(voxelTreeKind(*voxel, c.kind), c.builtKind) << what;
      int hits = 0;
      for (size_t i = 0; i < rays.size(); ++i) {
        // The walk writes its hit into the ray it is given. It gets a copy, so the reference below
        // starts from the untouched table entry.
        RayQuery ray = rays[i];
        const int got = intersectVoxel(*voxel, c.kind, ray, kId);
        hits += got;
        // The reference follows the tree that was built, not the voxel's data. Two cases have
        // velocities but use a static kind, and there the velocities must have no effect.
        const Reference want = c.builtKind == VOXEL_MOTION_TREE
                                   ? bruteForceAt(mesh.v, mesh.f, &mesh.vel, rays[i], rays[i].time, idBits)
                                   : bruteForce(mesh.v, mesh.f, rays[i], idBits);
        expectSameHit(want, got, ray, idBits, what + ", ray " + std::to_string(i));
      }
      // If the walk and the reference both missed everything, every comparison would pass. This
      // floor of 100 hits among the 400 rays rules out such an empty success.
      EXPECT_GT(hits, 100) << what;
      if (!c.bundles) {
        // Bundles come from static primitives only: a motion-blur tree answers none.
        RayBunch bunch;
        HitBunch hitBunch;
        fillBundle(rays, 0, bunch, hitBunch, false);
        intersectVoxelBundle(*voxel, c.kind, bunch, hitBunch, kId);
        EXPECT_EQ(hitBunch.allMissed, 1) << what;
        for (int r = 0; r < kBunchLanes; ++r) EXPECT_EQ(hitBunch.hit[r], 0) << what;
      }
      if (c.bundles) {
        for (bool shared : {false, true}) {
          for (size_t first = 0; first < rays.size(); first += 128) {
            RayBunch bunch;
            HitBunch hits;
            fillBundle(rays, first, bunch, hits, shared);
            intersectVoxelBundle(*voxel, c.kind, bunch, hits, kId);
            bool any = false;
            for (int r = 0; r < kBunchLanes; ++r) {
              const Reference want = bruteForce(mesh.v, mesh.f, laneRay(bunch, r), idBits);
              const std::string lane = what + ", bundle " + std::to_string(first) + " lane " + std::to_string(r);
              ASSERT_EQ(hits.hit[r], want.hit ? 1 : 0) << lane;
              any |= want.hit;
              if (!want.hit) continue;
              EXPECT_EQ(hits.distance[r], want.distance) << lane;
              EXPECT_EQ(hits.faceIndex[r], want.face) << lane;
              EXPECT_EQ(hits.hitId[r], idBits ^ want.face) << lane;
              EXPECT_EQ(hits.weight0[r], want.w[0]) << lane;
              EXPECT_EQ(hits.weight1[r], want.w[1]) << lane;
              EXPECT_EQ(hits.weight2[r], want.w[2]) << lane;
            }
            // The summary flag must agree with the lanes: 1 when none of them hit, 0 as soon as
            // one did.
            EXPECT_EQ(hits.allMissed, any ? 0 : 1) << what;
          }
        }
      }
      file.releaseVoxel(voxel, nullptr);
    }
  }
}

// Two triangles sharing the edge x = 1 of the unit square at z = 0: faces 0 (left) and 1 (right).
std::vector<ChannelData> squareVoxel() {
  // Vertex 6 repeats the position of vertex 1 under another index. Face 2 (1, 6, 2) therefore has
  // three different indices and still no area, which comparing indices would not reveal.
  const std::vector<float> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0, 1, 0, 0};
  // Face 2 repeats a corner: no area.
  const std::vector<uint32_t> f = {0, 1, 2, 1, 3, 2, 1, 6, 2};
  return {{MESH_CHANNEL_VERTICES, 0, 12, bytesOf(v)}, {MESH_CHANNEL_FACES, 0, 12, bytesOf(f)}};
}

TEST_F(VoxelTreesTest, RayCasesOfTheStaticAndBunchWalks) {
  DefMeshFile file;
  writeAndOpen({squareVoxel()}, file);
  MeshVoxel* voxel = file.getVoxel(0, nullptr);
  ASSERT_NE(voxel, nullptr);
  // Both trees are built on the same voxel and live side by side; the kind passed to the walk
  // selects which one answers.
  requestVoxelGeometry(*voxel, nullptr, VOXEL_STATIC_TREE, 0, 1);
  requestVoxelGeometry(*voxel, nullptr, VOXEL_BUNCH_TREE, 0, 1);
  constexpr int kId = 7;
  struct Case {
    const char* name;
    double origin[3];
    float direction[3];
    // The ends are doubles because one case depends on it: the segment end 2.0000001 rounds to 2
    // in float, and the hit at distance 2 would then lie on the excluded end and be lost.
    double segStart, segEnd;
    // In the skip cases the ray meets the shared edge x = 1. With the left face skipped from z =
    // 1, the right face must still be hit, because edges are inclusive. Started on the edge
    // itself, the right face lies at distance 0, which the open interval refuses.
    int skipFace;  // -1: none
    int face;      // -1: no hit
    // Distances count in lengths of the direction vector, which need not be a unit vector. From z
    // = -3 with direction z = 2 the face at z = 0 is at 1.5, not 3.
    double distance;
  };
  const Case cases[] = {
      {"straight down onto the left face", {0.75, 0.5, 2}, {0, 0, -1}, 0, 1e18, -1, 0, 2},
      {"from below: both sides are hit", {1.5, 0.25, -3}, {0, 0, 2}, 0, 1e18, -1, 1, 1.5},
      {"leaving the left face at the shared edge", {1, 0.5, 0}, {0.5, 0, -1e-3f}, 0, 1e18, 0, -1, 0},
      {"skip id of the left face, through the edge", {1, 0.5, 1}, {0, 0, -1}, 0, 1e18, 0, 1, 1},
      {"parallel to the faces", {-1, 0.5, 0}, {1, 0, 0}, 0, 1e18, -1, -1, 0},
      {"hit exactly at the segment end", {0.75, 0.5, 2}, {0, 0, -1}, 0, 2, -1, -1, 0},
      {"segment end just past the hit", {0.75, 0.5, 2}, {0, 0, -1}, 0, 2.0000001, -1, 0, 2},
      {"hit before the segment start", {0.75, 0.5, 2}, {0, 0, -1}, 2.5, 1e18, -1, -1, 0},
      {"outside the faces", {3, 0.5, 2}, {0, 0, -1}, 0, 1e18, -1, -1, 0},
  };
  for (int kind : {VOXEL_STATIC_TREE, VOXEL_BUNCH_TREE}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (kind == VOXEL_STATIC_TREE ? " (static)" : " (bunch)");
      RayQuery ray;
      for (int a = 0; a < 3; ++a) {
        ray.origin[a] = c.origin[a];
        ray.direction[a] = c.direction[a];
      }
      prepareRay(ray);
      ray.segStart = ray.rayStart = c.segStart;
      ray.segEnd = c.segEnd;
      ray.skipId = c.skipFace < 0 ? -1 : voxelHitId(kId, c.skipFace);
      const int got = intersectVoxel(*voxel, kind, ray, kId);
      EXPECT_EQ(got, c.face >= 0 ? 1 : 0) << name;
      if (got && c.face >= 0) {
        EXPECT_EQ(ray.hit.faceIndex, c.face) << name;
        EXPECT_DOUBLE_EQ(ray.hit.distance, c.distance) << name;
        EXPECT_NEAR(ray.hit.weights[0] + ray.hit.weights[1] + ray.hit.weights[2], 1.0f, 1e-6f) << name;
      }
    }
  }
  file.releaseVoxel(voxel, nullptr);
}

// The steps build on each other: memory and request counts are checked against the values left by
// the earlier calls, so inserting or reordering requests changes the expected numbers.
TEST_F(VoxelTreesTest, GeometryIsBuiltOncePerKindAndSharedByItsRequests) {
  DefMeshFile file;
  writeAndOpen({squareVoxel()}, file);
  MeshVoxel* voxel = file.getVoxel(0, nullptr);
  ASSERT_NE(voxel, nullptr);
  const uint64_t loaded = voxel->getMemUsage();
  const uint64_t first = requestVoxelGeometry(*voxel, nullptr, VOXEL_STATIC_TREE, 0, 1);
  EXPECT_GT(first, 0u);
  // The returned byte count must be exactly what the voxel's own memory figure grows by. A
  // repeated request returns 0 because it adds nothing.
  EXPECT_EQ(voxel->getMemUsage(), loaded + first);
  // Again, and as a moving primitive on a voxel without velocities: the same static tree.
  EXPECT_EQ(requestVoxelGeometry(*voxel, nullptr, VOXEL_STATIC_TREE, 0, 1), 0u);
  EXPECT_EQ(requestVoxelGeometry(*voxel, nullptr, VOXEL_MOTION_TREE, 0, 1), 0u);
  // Requests are counted even when they find the tree already there. Three calls have been made so
  // far, and only the first built something.
  EXPECT_EQ(voxel->geometryRequests, 3);
  // An unknown kind builds nothing and hits nothing.
  EXPECT_EQ(requestVoxelGeometry(*voxel, nullptr, 5, 0, 1), 0u);
  RayQuery ray;
  ray.origin[0] = 0.75;
  ray.origin[1] = 0.5;
  ray.origin[2] = 2;
  ray.direction[2] = -1;
  ray.segEnd = 1e18;
  EXPECT_EQ(intersectVoxel(*voxel, 5, ray, 1), 0);
  EXPECT_EQ(intersectVoxel(*voxel, VOXEL_MOTION_TREE, ray, 1), 1);
  // The face without area is not in the static tree.
  auto* holder = dynamic_cast<VoxelGeometry*>(voxel->geometry);
  const VoxelStaticTree* tree = holder->staticTree();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->faces.count(), 2);
  EXPECT_EQ(holder->bunchTree(), nullptr);
  // A static primitive of another node on the same voxel gets a bunch tree of its own, whose
  // store holds every face; its build leaves the face without area out of the leaves.
  const uint64_t before = voxel->getMemUsage();
  const uint64_t bunch = requestVoxelGeometry(*voxel, nullptr, VOXEL_BUNCH_TREE, 0, 1);
  EXPECT_GT(bunch, 0u);
  EXPECT_EQ(voxel->getMemUsage(), before + bunch);
  ASSERT_NE(holder->bunchTree(), nullptr);
  EXPECT_EQ(holder->bunchTree()->count(), 3);
  // Adding the bunch tree must not rebuild or move the static tree, since the pointer taken
  // earlier is still in use.
  EXPECT_EQ(holder->staticTree(), tree);
  std::vector<int> listed;
  for (int i = 0; i < holder->bunchTree()->numLeafFaces(); ++i) listed.push_back(holder->bunchTree()->leafFaces()[i]->face);
  std::sort(listed.begin(), listed.end());
  // Duplicates are removed before the comparison, so a face may be listed in more than one leaf.
  // What matters is that faces 0 and 1 are present and face 2 is absent.
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  EXPECT_EQ(listed, (std::vector<int>{0, 1}));
  // Releasing the voxel frees its geometry with it.
  file.releaseVoxel(voxel, nullptr);
  MeshVoxel* again = file.getVoxel(0, nullptr);
  EXPECT_EQ(again->geometry, nullptr);
  EXPECT_EQ(again->geometryRequests, 0);
  file.releaseVoxel(again, nullptr);
}

TEST_F(VoxelTreesTest, ConcurrentRequestsBuildOnceAndTraceTheSameTree) {
  const RandomMesh mesh(2000, 3);
  DefMeshFile file;
  writeAndOpen({mesh.channels(false)}, file);
  MeshVoxel* voxel = file.getVoxel(0, nullptr);
  ASSERT_NE(voxel, nullptr);
  const std::vector<RayQuery> rays = rayTable(9, 64);
  TreeJobPool pool(4);
  std::vector<uint64_t> bytes(8);
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // All eight threads ask for the same tree through one shared pool. Each traces as soon as
      // its request returns, so the call must not come back before the tree is complete, even for
      // a thread that did not build it. Each thread writes to its own slot of bytes and wrong,
      // which needs no lock.
      bytes[size_t(t)] = requestVoxelGeometry(*voxel, &pool, VOXEL_STATIC_TREE, 0, 1, 4);
      for (const RayQuery& r : rays) {
        RayQuery ray = r;
        const int got = intersectVoxel(*voxel, VOXEL_STATIC_TREE, ray, 1);
        const Reference want = bruteForce(mesh.v, mesh.f, r, voxelHitId(1, 0));
        if (got != int(want.hit) || (got && ray.hit.faceIndex != want.face)) wrong[size_t(t)]++;
      }
    });
  }
  for (auto& th : threads) th.join();
  int builders = 0;
  for (int t = 0; t < 8; ++t) {
    // The builder is recognised by its nonzero byte count. The other seven requests must return 0.
    builders += bytes[size_t(t)] > 0;
    EXPECT_EQ(wrong[size_t(t)], 0) << t;
  }
  EXPECT_EQ(builders, 1);
  file.releaseVoxel(voxel, nullptr);
}

// ---- point mode ----

struct DiskReference {
  bool hit = false;
  double t = 0;
  int disk = -1;
};

// Intersects each disk's plane and measures how far the point lies from the centre. Ties keep the
// disk with the lower index, because a later one must be strictly nearer.
DiskReference bruteForceDisks(const std::vector<PtCloudDisk>& disks, const RayQuery& ray) {
  DiskReference best;
  double bestT = double(1e30f);
  for (size_t i = 0; i < disks.size(); ++i) {
    const PtCloudDisk& d = disks[i];
    const double c = ray.direction[0] * double(d.normal[0]) + ray.direction[1] * double(d.normal[1]) +
                     ray.direction[2] * double(d.normal[2]);
    if (c == 0) continue;
    double num = 0, dir2 = 0, dist2 = 0;
    for (int k = 0; k < 3; ++k) num += double(d.normal[k]) * (double(d.center[k]) - ray.origin[k]);
    const double t = num / c;
    for (int k = 0; k < 3; ++k) {
      const double p = ray.origin[k] + t * ray.direction[k] - d.center[k];
      dist2 += p * p;
      dir2 += double(ray.direction[k]) * ray.direction[k];
    }
    const double r2 = double(d.radius) * d.radius;
    // Besides lying within the radius and strictly inside the segment, the hit must be at least
    // one radius away from the origin. The last term compares squares: with a unit direction, t =
    // 0.8 and radius 1, 1 <= 0.64 fails and the disk is ignored.
    if (r2 >= dist2 && ray.segStart < t && t < ray.segEnd && t < bestT && r2 <= dir2 * t * t) {
      bestT = t;
      best = {true, t, int(i)};
    }
  }
  return best;
}

TEST_F(VoxelTreesTest, PointModeHitsTheNearestDiskOfItsLevel) {
  // One level of 300 disks over the random mesh's faces, each on its face's first corner.
  const RandomMesh mesh(300, 11);
  std::vector<PtCloudDisk> disks;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), radius(0.05f, 0.6f);
  for (int k = 0; k < 300; ++k) {
    // The normals are random and unrelated to the faces, so some disks face against their source
    // triangle. Such hits are found but not reported, as the check further down expects.
    float n[3] = {unit(rng), unit(rng), unit(rng)};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const uint32_t corner = mesh.f[3 * size_t(k)];
    PtCloudDisk d{{n[0] / len, n[1] / len, n[2] / len},
                  {mesh.v[3 * corner], mesh.v[3 * corner + 1], mesh.v[3 * corner + 2]},
                  radius(rng),
                  uint32_t(k)};
    // Only the disk's centre is repaired. The source face keeps its NaN corner, so its projected
    // area is NaN and a hit on this disk is expected to go unreported.
    if (std::isnan(d.center[1])) d.center[1] = 5.0f;
    disks.push_back(d);
  }
  const std::vector<float> level = {100.0f, -1, -1, -1, 11, 11, 11};
  std::vector<ChannelData> ch = mesh.channels(false);
  ch.push_back({MESH_CHANNEL_POINT_LEVELS, 0, 28, bytesOf(level)});
  // A disk record takes 32 bytes: three floats of normal, three of centre, the radius and the
  // index of its source face.
  ch.push_back({MESH_CHANNEL_POINT_LEVEL_BASE, 0, 32, bytesOf(disks)});
  DefMeshFile file;
  writeAndOpen({ch}, file);
  MeshVoxel* voxel = file.getVoxel(0, nullptr);
  ASSERT_NE(voxel, nullptr);
  ASSERT_TRUE(voxel->pointMode);
  const uint64_t first = requestVoxelGeometry(*voxel, nullptr, VOXEL_BUNCH_TREE, 0, 1);
  EXPECT_GT(first, 0u);
  const PointOctreeHolder* octree = voxel->pointOctree;
  // The octree others may walk stays: a second request reuses it.
  EXPECT_EQ(requestVoxelGeometry(*voxel, nullptr, VOXEL_STATIC_TREE, 0, 1), 0u);
  EXPECT_EQ(voxel->pointOctree, octree);

  const PtCloudDisk* stored = static_cast<const PtCloudDisk*>(voxel->findChannel(MESH_CHANNEL_POINT_LEVEL_BASE)->data);
  int hits = 0;
  for (const RayQuery& r : rayTable(21, 600)) {
    RayQuery ray = r;
    const int got = intersectVoxel(*voxel, VOXEL_BUNCH_TREE, ray, 3);
    const DiskReference want = bruteForceDisks(disks, r);
    // A hit whose source face has no projected area is not reported.
    bool reportable = want.hit;
    if (want.hit) {
      const uint32_t f = disks[size_t(want.disk)].faceIndex;
      const float* p[3] = {&mesh.v[3 * mesh.f[3 * f]], &mesh.v[3 * mesh.f[3 * f + 1]], &mesh.v[3 * mesh.f[3 * f + 2]]};
      const double e1[3] = {double(p[1][0]) - p[0][0], double(p[1][1]) - p[0][1], double(p[1][2]) - p[0][2]};
      const double e2[3] = {double(p[2][0]) - p[0][0], double(p[2][1]) - p[0][1], double(p[2][2]) - p[0][2]};
      const float* n = disks[size_t(want.disk)].normal;
      // This is the cross product of the face's edges along the disk's normal, twice the signed
      // projected area. The comparison below fails for a tiny, a negative and a NaN value alike.
      // The ray then counts as a miss; no farther disk is reported in place of the nearest one.
      const double D = (e1[1] * e2[2] - e1[2] * e2[1]) * n[0] + (e1[2] * e2[0] - e1[0] * e2[2]) * n[1] +
                       (e1[0] * e2[1] - e1[1] * e2[0]) * n[2];
      reportable = D >= 1e-8;
    }
    ASSERT_EQ(got, reportable ? 1 : 0);
    if (!got) continue;
    ++hits;
    EXPECT_EQ(ray.hit.distance, want.t);
    EXPECT_EQ(ray.hit.faceIndex, int(disks[size_t(want.disk)].faceIndex));
    // The id is made from the disk's index while faceIndex names the source face. The next check
    // confirms that the stored disks kept their order, without which the index in the id would
    // point to another disk.
    EXPECT_EQ(ray.hit.hitId, voxelHitId(3, want.disk));
    EXPECT_EQ(stored[want.disk].faceIndex, disks[size_t(want.disk)].faceIndex);
    EXPECT_NEAR(ray.hit.weights[0] + ray.hit.weights[1] + ray.hit.weights[2], 1.0f, 1e-4f);
  }
  EXPECT_GT(hits, 20);
  file.releaseVoxel(voxel, nullptr);
}

TEST_F(VoxelTreesTest, DiskCases) {
  // Face 0 lies in z = 0; face 1 is a sliver whose projection along z has no area.
  const std::vector<float> v = {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 2, 1e-9f, 0, 1};
  const std::vector<uint32_t> f = {0, 1, 2, 3, 4, 5};
  const std::vector<PtCloudDisk> disks = {
      {{0, 0, 1}, {1, 1, 0}, 0.5f, 0},   // 0: on face 0
      {{0, 0, 1}, {3, 3, 0}, 0.5f, 1},   // 1: source face without projected area
      {{0, 0, 1}, {1, 3, 0.2f}, 1.0f, 0},  // 2: the ray below starts inside its radius
  };
  const std::vector<float> level = {1.0f, -1, -1, -1, 5, 5, 5};
  DefMeshFile file;
  writeAndOpen({{{MESH_CHANNEL_VERTICES, 0, 12, bytesOf(v)},
                 {MESH_CHANNEL_FACES, 0, 12, bytesOf(f)},
                 {MESH_CHANNEL_POINT_LEVELS, 0, 28, bytesOf(level)},
                 {MESH_CHANNEL_POINT_LEVEL_BASE, 0, 32, bytesOf(disks)}}},
               file);
  MeshVoxel* voxel = file.getVoxel(0, nullptr);
  ASSERT_NE(voxel, nullptr);
  requestVoxelGeometry(*voxel, nullptr, VOXEL_BUNCH_TREE, 0, 1);
  struct Case {
    const char* name;
    double origin[3];
    int skipDisk;
    bool hit;
    // The weights place the hit point in the source face. The point (1, 1) in the triangle (0, 0),
    // (4, 0), (0, 4) lies a quarter along each edge, which leaves 0.5 for the first corner.
    float weights[3];
  };
  const Case cases[] = {
      {"disk on its face", {1, 1, 3}, -1, true, {0.5f, 0.25f, 0.25f}},
      {"skip id of the disk", {1, 1, 3}, 0, false, {}},
      {"degenerate source face", {3, 3, 3}, -1, false, {}},
      {"disk nearer than its radius", {1, 3, 1}, -1, false, {}},
      {"beside every disk", {3, 1, 3}, -1, false, {}},
  };
  for (const Case& c : cases) {
    RayQuery ray;
    for (int a = 0; a < 3; ++a) ray.origin[a] = c.origin[a];
    ray.direction[0] = ray.direction[1] = 0;
    ray.direction[2] = -1;
    for (int a = 0; a < 3; ++a) {
      ray.invDirection[a] = 1.0 / double(ray.direction[a]);
      ray.dirSign[a] = std::signbit(ray.direction[a]);
    }
    ray.segStart = 0;
    ray.segEnd = 1e18;
    ray.skipId = c.skipDisk < 0 ? -1 : voxelHitId(9, c.skipDisk);
    const int got = intersectVoxel(*voxel, VOXEL_BUNCH_TREE, ray, 9);
    EXPECT_EQ(got, c.hit ? 1 : 0) << c.name;
    if (got && c.hit) {
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(ray.hit.weights[k], c.weights[k]) << c.name << " " << k;
      EXPECT_EQ(ray.hit.faceIndex, 0) << c.name;
    }
  }
  // A moving primitive renders the voxel's triangles, not its disks.
  requestVoxelGeometry(*voxel, nullptr, VOXEL_MOTION_TREE, 0, 1);
  RayQuery ray;
  // The point (3, 0.5) is inside face 0, since 3 + 0.5 < 4, but outside every disk's radius. The
  // same ray therefore tells the two representations apart: a hit for the moving kind, a miss for
  // the bunch kind.
  ray.origin[0] = 3;
  ray.origin[1] = 0.5;
  ray.origin[2] = 3;
  ray.direction[2] = -1;
  ray.segEnd = 1e18;
  EXPECT_EQ(intersectVoxel(*voxel, VOXEL_MOTION_TREE, ray, 9), 1);
  EXPECT_EQ(ray.hit.faceIndex, 0);
  EXPECT_EQ(intersectVoxel(*voxel, VOXEL_BUNCH_TREE, ray, 9), 0);
  file.releaseVoxel(voxel, nullptr);
}

}  // namespace
}  // namespace NUtils

namespace NUtils {
namespace {

TEST(MovingFaceBoxTest, VelocityBoxAndClampedTimes) {
  const std::vector<float> v = {0, 0, 0, 2, 0, 0, 0, 3, 1};
  const std::vector<uint32_t> f = {0, 1, 2};
  struct Case {
    const char* name;
    std::vector<float> velocities;
    float t0, t1;
    float velocity[3];
    // The minimum corner comes first, then the maximum. The bounds are relative to the mean
    // velocity and cover the whole frame: the case starting at 0.5 expects the same box as the one
    // starting at 0, and only its times differ.
    float box[6];
    float times[2];
  };
  const Case cases[] = {
      // Equal velocities: that velocity, and the bounds of the start positions.
      {"equal velocities", {1, 2, 3, 1, 2, 3, 1, 2, 3}, 0, 1, {1, 2, 3}, {0, 0, 0, 2, 3, 1}, {0, 1}},
      {"times clamped to the frame", {1, 2, 3, 1, 2, 3, 1, 2, 3}, -0.5f, 2, {1, 2, 3}, {0, 0, 0, 2, 3, 1}, {0, 1}},
      // One corner moving by 3 in x: mean 1; relative to it the corners sweep -1 .. +2 over [0, 1].
      {"one corner moving", {0, 0, 0, 3, 0, 0, 0, 0, 0}, 0, 1, {1, 0, 0}, {-1, 0, 0, 4, 3, 1}, {0, 1}},
      {"half the frame", {0, 0, 0, 3, 0, 0, 0, 0, 0}, 0.5f, 1, {1, 0, 0}, {-1, 0, 0, 4, 3, 1}, {0.5f, 1}},
  };
  for (const Case& c : cases) {
    // The casts read the flat arrays as vectors, so a Vector has to be exactly three packed
    // floats.
    VoxelMotionContext ctx{reinterpret_cast<const Vector*>(v.data()), reinterpret_cast<const Vector*>(c.velocities.data()),
                           f.data()};
    MotionBox box;
    computeMovingFaceBox(box, ctx, 0, c.t0, c.t1);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(box.velocity[k], c.velocity[k]) << c.name << " velocity " << k;
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(box.box[k], c.box[k]) << c.name << " box " << k;
    EXPECT_FLOAT_EQ(box.times[0], c.times[0]) << c.name;
    EXPECT_FLOAT_EQ(box.times[1], c.times[1]) << c.name;
  }
}

TEST_F(VoxelTreesTest, MovingVoxelCases) {
  // Face 0: the unit right triangle at z = 0 moving by +2 in x over the frame. Face 1: all three
  // corners at x = 10 at the start (no area), spread after one frame of motion.
  const std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 5, 0, 10, 5, 0, 10, 5, 0};
  const std::vector<float> vel = {2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<uint32_t> f = {0, 1, 2, 3, 4, 5};
  DefMeshFile file;
  writeAndOpen({{{MESH_CHANNEL_VERTICES, 0, 12, bytesOf(v)},
                 {MESH_CHANNEL_FACES, 0, 12, bytesOf(f)},
                 {MESH_CHANNEL_VELOCITIES, 0, 12, bytesOf(vel)}}},
               file);
  MeshVoxel* voxel = file.getVoxel(0, nullptr);
  ASSERT_NE(voxel, nullptr);
  // The moving primitive's interval is [0.5, 1.5] in ray time.
  EXPECT_GT(requestVoxelGeometry(*voxel, nullptr, VOXEL_MOTION_TREE, 0.5f, 1.5f), 0u);
  auto* holder = dynamic_cast<VoxelGeometry*>(voxel->geometry);
  ASSERT_NE(holder->motionTree(), nullptr);
  EXPECT_EQ(holder->motionTree()->triangles.count(), 2);  // the face without area at the start stays
  // A static node showing the same proxy: its own bunch tree, without motion.
  EXPECT_GT(requestVoxelGeometry(*voxel, nullptr, VOXEL_BUNCH_TREE, 0, 1), 0u);
  struct Case {
    const char* name;
    int kind;
    double x, y;
    // Ray time maps linearly from the interval 0.5 to 1.5 onto the frame fraction 0 to 1. At time
    // 1.0 the fraction is 0.5, face 0 has moved by half of 2, and the ray at x = 1.2 meets it
    // where x = 0.2 was at the start. Times outside the interval miss.
    float time;
    // The end of the segment is inclusive for the moving walk: a face at distance 3 is hit with
    // segEnd 3. The static and bunch walks refuse the same situation.
    double segEnd;
    int face;  // -1: no hit
  };
  const Case cases[] = {
      {"start of the interval", VOXEL_MOTION_TREE, 0.2, 0.2, 0.5f, 1e18, 0},
      {"moved away at its end", VOXEL_MOTION_TREE, 0.2, 0.2, 1.5f, 1e18, -1},
      {"moved there at its end", VOXEL_MOTION_TREE, 2.2, 0.2, 1.5f, 1e18, 0},
      {"half way", VOXEL_MOTION_TREE, 1.2, 0.2, 1.0f, 1e18, 0},
      {"before the interval", VOXEL_MOTION_TREE, 0.2, 0.2, 0.25f, 1e18, -1},
      {"after the interval", VOXEL_MOTION_TREE, 2.2, 0.2, 1.75f, 1e18, -1},
      {"hit exactly at the segment end is accepted", VOXEL_MOTION_TREE, 0.2, 0.2, 0.5f, 3, 0},
      {"face grown from no area", VOXEL_MOTION_TREE, 10.2, 5.2, 1.5f, 1e18, 1},
      {"static node: no motion", VOXEL_BUNCH_TREE, 0.2, 0.2, 1.5f, 1e18, 0},
      {"static node: the face without area", VOXEL_BUNCH_TREE, 10.2, 5.2, 1.5f, 1e18, -1},
  };
  for (const Case& c : cases) {
    RayQuery ray;
    ray.origin[0] = c.x;
    ray.origin[1] = c.y;
    ray.origin[2] = 3;
    ray.direction[0] = ray.direction[1] = 0;
    ray.direction[2] = -1;
    prepareRay(ray);
    ray.time = c.time;
    ray.segStart = ray.rayStart = 0;
    ray.segEnd = c.segEnd;
    const int got = intersectVoxel(*voxel, c.kind, ray, 2);
    EXPECT_EQ(got, c.face >= 0 ? 1 : 0) << c.name;
    if (got && c.face >= 0) {
      EXPECT_EQ(ray.hit.faceIndex, c.face) << c.name;
      EXPECT_DOUBLE_EQ(ray.hit.distance, 3) << c.name;
    }
  }
  file.releaseVoxel(voxel, nullptr);
}

}  // namespace
}  // namespace NUtils

namespace NUtils {
namespace {

// Refuses every allocation once armed.
class RefusingAllocator : public SDBuildAllocator {
 public:
  void* allocate(size_t bytes) override { return armed ? nullptr : SDBuildAllocator::allocate(bytes); }
  // Atomic because the progress callback sets it while several build threads may be allocating.
  std::atomic<bool> armed{true};
};

class ArmingProgress : public testscenes::QuietProgress {
 public:
  explicit ArmingProgress(RefusingAllocator& a) : allocator(a) {}
  void SetTotal(int t) override { total = t; }
  int GetTotal() override { return total; }
  // Arms the allocator in the middle of a build, so the gathering step succeeds and later
  // allocations fail. The allocator is held by reference and must outlive this object.
  void dataPrepared() override { allocator.armed = true; }
  RefusingAllocator& allocator;
  int total = 0;
};

TEST(VoxelBunchTreeTest, BuildsOutOfMemoryEndEmptyAndBuildAgain) {
  const RandomMesh mesh(6000, 23);
  MeshVoxel voxel;
  testing::fillVoxel(voxel, mesh.channels(false));
  voxel.vertices = voxel.getVertices();
  voxel.faces = voxel.getFaces();
  struct Case {
    const char* name;
    int threads;
    bool fromTheStart;  // else every allocation after the faces are gathered fails
  };
  const Case cases[] = {
      {"the first thread's arrays", 1, true},
      {"after gathering, one thread", 1, false},
      {"after gathering, eight threads", 8, false},
  };
  for (const Case& c : cases) {
    VoxelBunchTree tree;
    tree.voxel = &voxel;
    // The faces are stored once, before the first build. The second build below gets no new ones,
    // so a failed build must leave this store intact.
    for (int k = 0; k < 6000; ++k) tree.newElement()->face = k;
    RefusingAllocator allocator;
    allocator.armed = c.fromTheStart;
    ArmingProgress progress(allocator);
    tree.setAllocator(&allocator);
    TreeJobPool pool(c.threads);
    EXPECT_EQ(tree.build(&progress, c.threads > 1 ? &pool : nullptr, c.threads), 0) << c.name;
    EXPECT_EQ(tree.root(), nullptr) << c.name;
    RayQuery ray = rayTable(3, 1)[0];
    // Walking a tree whose build failed must report a plain miss and not follow the null root.
    EXPECT_EQ(intersectBunchVoxelTree(tree, voxel.vertices, voxel.faces, ray, 1), 0) << c.name;
    // Going back to the default allocator lets the second build succeed. It also leaves the tree
    // without a pointer to the local allocator, which is destroyed before the tree.
    tree.setAllocator(nullptr);
    EXPECT_EQ(tree.build(nullptr, c.threads > 1 ? &pool : nullptr, c.threads), 1) << c.name;
    EXPECT_NE(tree.root(), nullptr) << c.name;
  }
}

TEST(VoxelBunchTreeTest, MemoryFiguresCountFourBytesPerStoredFace) {
  const RandomMesh mesh(300, 29);
  MeshVoxel voxel;
  testing::fillVoxel(voxel, mesh.channels(false));
  voxel.vertices = voxel.getVertices();
  voxel.faces = voxel.getFaces();
  VoxelBunchTree tree;
  tree.voxel = &voxel;
  for (int k = 0; k < 300; ++k) tree.newElement()->face = k;
  // Never built: the face store's one block of 1000 records.
  EXPECT_EQ(tree.getMemUsage(), 4u * 1000 + 20);
  ASSERT_EQ(tree.build(nullptr, nullptr, 1), 1);
  // The expected figure below assumes a single node block, which holds 1000 nodes of 8 bytes plus
  // 20. The fixed parts add up to 4020 + 152 + 8020 = 12192 bytes, and each leaf entry adds 4, so
  // 300 entries would give 13392.
  ASSERT_LE(tree.nodeCount(), 1000);
  // Built on one thread: the store, one released slot record, the flat leaf array and one node block.
  EXPECT_EQ(tree.getMemUsage(), (4u * 1000 + 20) + (80 + 36 + 36) + 4u * uint64_t(tree.numLeafFaces()) + (8u * 1000 + 20));
}

}  // namespace
}  // namespace NUtils
