/*
 * Finds the nearest hits of packets and single rays in a static face tree, and of packets in an
 * object tree. Both packet walks group lanes by the signs of their directions, so that a group
 * agrees on which child is near, and go down the near side while the far side waits on a fixed
 * stack. In the static tree a lane stops at the first leaf that gives it a hit; in the object tree
 * it goes on until its interval starts beyond its hit. The hit distance set by the caller is the
 * upper limit that a search shrinks.
 */
#include "plugins/engines/rt/traversal.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "plugins/engines/rt/packethits.h"

namespace NUtils {

namespace {

// The root box test accepts a lane whose exit reaches its entry within this factor (1 + 2^-20).
constexpr double kRootSlack = 1.0000009536743164;
// The traversal keeps one stack entry a level below the root, which the build bounds.
constexpr int kStackEntries = SDTree32::kMaxLevelsBelowRoot + 1;

// A subtree and the lanes that still have to visit it. exit[k] belongs to lanes[k], so the two are
// compacted together; exit is indexed by position, not by lane number.
struct Entry {
  const SDNode* node;
  uint32_t count;
  uint8_t lanes[kPacketLanes];
  double exit[kPacketLanes];
};

// enter and done are indexed by lane number. One enter per lane is enough because the walk runs
// front to back: when an entry is taken up, its lanes have finished everything nearer.
struct State {
  Entry* top;
  int nextLane;
  double enter[kPacketLanes];
  uint8_t done[kPacketLanes];
};

// A leaf's faces and the packet its lanes belong to.
struct Leaf {
  const RayPacket& p;
  PacketHitRecord& hits;
  State& s;
  Bunch::SDFace* const* faces;
  int n;
};

// What every kernel takes of a face: its first vertex, and its edges and normal in single
// precision, widened.
struct FaceSetUp {
  double ax, ay, az;
  double e1x, e1y, e1z, e2x, e2y, e2z;
  double nx, ny, nz;
  explicit FaceSetUp(const Bunch::SDFace& f) {
    const float* v = f.v;
    // v holds three vertices of three floats. Edges and normal (e1 x e2) are rounded to float
    // before they are widened, so all kernels start from the same rounded values and agree on a
    // face.
    const float fe1x = v[3] - v[0], fe1y = v[4] - v[1], fe1z = v[5] - v[2];
    const float fe2x = v[6] - v[0], fe2y = v[7] - v[1], fe2z = v[8] - v[2];
    const float fnx = fe1y * fe2z - fe2y * fe1z;
    const float fny = fe1z * fe2x - fe2z * fe1x;
    const float fnz = fe2y * fe1x - fe1y * fe2x;
    ax = v[0], ay = v[1], az = v[2];
    e1x = fe1x, e1y = fe1y, e1z = fe1z;
    e2x = fe2x, e2y = fe2y, e2z = fe2z;
    nx = fnx, ny = fny, nz = fnz;
  }
};

// Writes primitive, ids, distance and weights together, so a nearer face leaves nothing of a
// farther one behind. Vertex 0 gets the weight the others leave: u = 0.25 and v = 0.5 give bary0 =
// 0.25.
void takeHit(Leaf& leaf, int lane, Bunch::SDFace* f, double t, double u, double v) {
  PacketHitRecord& h = leaf.hits;
  h.hitPrim[lane] = f;
  h.hitFaceId[lane] = f->faceId();
  h.hitId[lane] = f->faceId();
  h.hitDistance[lane] = t;
  h.bary1[lane] = static_cast<float>(u);
  h.bary2[lane] = static_cast<float>(v);
  h.bary0[lane] = static_cast<float>(1.0 - u - v);
  h.hit[lane] = 1;
}

// The lane's interval in the leaf, widened a little: its entry stored back, its exit kept in
// the entry. Answers the exit it had before.
double openInterval(Leaf& leaf, int k, int lane) {
  Entry& top = *leaf.s.top;
  const double x0 = top.exit[k];
  // Entry 10 and exit 20 become 9.99989 and 20.00021. faceHit wants the distance strictly inside
  // the interval, so without the margin a face lying in a split plane would be missed from both
  // sides. The margin does not reach before tMin or past a known hit.
  const double e = std::max(leaf.p.tMin[lane], leaf.s.enter[lane] * 0.99999 - 1e-5);
  leaf.s.enter[lane] = e;
  top.exit[k] = std::min(leaf.hits.hitDistance[lane], x0 * 1.00001 + 1e-5);
  return x0;
}

// A hit ends the lane, since later leaves lie farther along it. Without a hit the unwidened exit
// goes back, because afterLeaf makes it the start of the next leaf and the margins would otherwise
// add up.
void closeInterval(Leaf& leaf, int k, int lane, bool took, double x0) {
  if (took) {
    leaf.s.done[lane] = 1;
    leaf.hits.noHit = 0;
  } else {
    leaf.s.top->exit[k] = x0;
  }
}

// Where the ray from o along d meets the face strictly inside (e, x): its distance t and the
// weights u of vertex 1 and v of vertex 2. The kernel of every lane and of single rays.
inline bool faceHit(const FaceSetUp& s, const double o[3], const double d[3], double e, double x, double& t,
                    double& u, double& v) {
  // w runs from the ray's origin to vertex 0. For the face (0,0,0), (1,0,0), (0,1,0) and a ray
  // from (0.25, 0.5, 1) along (0, 0, -1), num and den are both -1, so t = 1; c is (0.5, -0.25, 0),
  // which gives u = 0.25 and v = 0.5.
  const double wx = s.ax - o[0], wy = s.ay - o[1], wz = s.az - o[2];
  const double num = s.nx * wx + s.ny * wy + s.nz * wz;
  const double den = s.nx * d[0] + s.ny * d[1] + s.nz * d[2];
  // Tests e < t < x without dividing: the product is negative only when num / den lies between the
  // two. For a parallel ray den is 0 and the product is num squared, so the face is rejected
  // before 1 / den is formed. The negated comparison rejects NaN as well.
  if (!((num - e * den) * (num - x * den) < 0.0)) return false;
  const double r = 1.0 / den;
  const double cx = d[2] * wy - d[1] * wz, cy = d[0] * wz - d[2] * wx, cz = d[1] * wx - d[0] * wy;
  u = (s.e2x * cx + s.e2y * cy + s.e2z * cz) * r;
  // Holds just for u from 0 to 1: u = 1.2 fails because its square is 1.44.
  if (!(u >= u * u)) return false;
  v = -(s.e1x * cx + s.e1y * cy + s.e1z * cz) * r;
  // Holds just for v from 0 to 1 - u. With u = 0.25, v = 0.5 gives -0.125 and passes, while v =
  // 0.8 gives 0.04 and fails.
  if (!((v - 1.0 + u) * v <= 0.0)) return false;
  t = num * r;
  return true;
}

// One lane against the leaf's faces.
void leafSingle(Leaf& leaf, int k) {
  const int lane = leaf.s.top->lanes[k];
  if (leaf.s.done[lane]) return;
  const RayPacket& p = leaf.p;
  const double x0 = openInterval(leaf, k, lane);
  const double e = leaf.s.enter[lane];
  // A reference into the entry: each hit taken narrows the interval for the remaining faces, so
  // the last one taken is the nearest.
  double& x = leaf.s.top->exit[k];
  const double o[3] = {p.origin[0][lane], p.origin[1][lane], p.origin[2][lane]};
  const double d[3] = {p.direction[0][lane], p.direction[1][lane], p.direction[2][lane]};
  bool took = false;
  for (int i = 0; i < leaf.n; i++) {
    Bunch::SDFace* f = leaf.faces[i];
    double t, u, v;
    if (!faceHit(FaceSetUp(*f), o, d, e, x, t, u, v)) continue;
    // The skip id and tMax are tested before x changes, because a refused face must not hide a
    // valid one behind it. The tMax test is needed since the widened exit can lie past tMax.
    if (f->faceId() == static_cast<int>(p.skipFaceId[lane])) continue;
    if (!(t <= p.tMax[lane])) continue;
    takeHit(leaf, lane, f, t, u, v);
    x = t;
    took = true;
  }
  closeInterval(leaf, k, lane, took, x0);
}

// Two lanes at once, each as leafSingle computes it. shared, when given, is the one origin of
// every lane (the products with it are formed once per face).
void leafPair(Leaf& leaf, int k, const double* shared) {
  // Takes positions k and k + 1 of the top entry, so k + 1 must be below its count.
  const int l0 = leaf.s.top->lanes[k], l1 = leaf.s.top->lanes[k + 1];
  const bool live[2] = {!leaf.s.done[l0], !leaf.s.done[l1]};
  if (!live[0] && !live[1]) return;
  const RayPacket& p = leaf.p;
  const int lanes[2] = {l0, l1};
  double x0[2] = {0.0, 0.0}, e[2] = {0.0, 0.0}, x[2] = {0.0, 0.0};
  for (int j = 0; j < 2; j++) {
    // A finished lane is neither opened here nor closed at the end; liveMask keeps its zeros from
    // counting as a hit.
    if (!live[j]) continue;
    x0[j] = openInterval(leaf, k + j, lanes[j]);
    e[j] = leaf.s.enter[lanes[j]];
    x[j] = leaf.s.top->exit[k + j];
  }
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d liveMask = _mm_castsi128_pd(_mm_set_epi64x(live[1] ? -1 : 0, live[0] ? -1 : 0));
  // _mm_set_pd takes the high half first, so lanes[j] ends up in half j and in bit j of the move
  // masks.
  const __m128d E = _mm_set_pd(e[1], e[0]);
  __m128d X = _mm_set_pd(x[1], x[0]);
  const __m128d tMax = _mm_set_pd(p.tMax[l1], p.tMax[l0]);
  const __m128d ox = _mm_set_pd(p.origin[0][l1], p.origin[0][l0]);
  const __m128d oy = _mm_set_pd(p.origin[1][l1], p.origin[1][l0]);
  const __m128d oz = _mm_set_pd(p.origin[2][l1], p.origin[2][l0]);
  const __m128d dx = _mm_set_pd(p.direction[0][l1], p.direction[0][l0]);
  const __m128d dy = _mm_set_pd(p.direction[1][l1], p.direction[1][l0]);
  const __m128d dz = _mm_set_pd(p.direction[2][l1], p.direction[2][l0]);
  bool took[2] = {false, false};
  for (int i = 0; i < leaf.n; i++) {
    Bunch::SDFace* f = leaf.faces[i];
    const FaceSetUp s(*f);
    const __m128d nx = _mm_set1_pd(s.nx), ny = _mm_set1_pd(s.ny), nz = _mm_set1_pd(s.nz);
    __m128d wx, wy, wz, num;
    if (shared) {
      const double swx = s.ax - shared[0], swy = s.ay - shared[1], swz = s.az - shared[2];
      wx = _mm_set1_pd(swx);
      wy = _mm_set1_pd(swy);
      wz = _mm_set1_pd(swz);
      num = _mm_set1_pd(s.nx * swx + s.ny * swy + s.nz * swz);
    } else {
      wx = _mm_sub_pd(_mm_set1_pd(s.ax), ox);
      wy = _mm_sub_pd(_mm_set1_pd(s.ay), oy);
      wz = _mm_sub_pd(_mm_set1_pd(s.az), oz);
      num = _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, wx), _mm_mul_pd(ny, wy)), _mm_mul_pd(nz, wz));
    }
    const __m128d den = _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, dx), _mm_mul_pd(ny, dy)), _mm_mul_pd(nz, dz));
    const __m128d plane =
        _mm_mul_pd(_mm_sub_pd(num, _mm_mul_pd(E, den)), _mm_sub_pd(num, _mm_mul_pd(X, den)));
    // m starts with the interval test and later tests can only clear bits. A rejected half still
    // runs through the division and the products, but its results are masked away.
    __m128d m = _mm_and_pd(_mm_cmplt_pd(plane, zero), liveMask);
    if (_mm_movemask_pd(m) == 0) continue;
    const __m128d r = _mm_div_pd(one, den);
    const __m128d cx = _mm_sub_pd(_mm_mul_pd(dz, wy), _mm_mul_pd(dy, wz));
    const __m128d cy = _mm_sub_pd(_mm_mul_pd(dx, wz), _mm_mul_pd(dz, wx));
    const __m128d cz = _mm_sub_pd(_mm_mul_pd(dy, wx), _mm_mul_pd(dx, wy));
    const __m128d u = _mm_mul_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(s.e2x), cx), _mm_mul_pd(_mm_set1_pd(s.e2y), cy)),
                   _mm_mul_pd(_mm_set1_pd(s.e2z), cz)),
        r);
    m = _mm_and_pd(m, _mm_cmpge_pd(u, _mm_mul_pd(u, u)));
    const __m128d dot1 =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(s.e1x), cx), _mm_mul_pd(_mm_set1_pd(s.e1y), cy)),
                   _mm_mul_pd(_mm_set1_pd(s.e1z), cz));
    // The xor with -0.0 flips the sign bits, which is the negation faceHit applies to the same dot
    // product.
    const __m128d v = _mm_mul_pd(_mm_xor_pd(dot1, sign), r);
    m = _mm_and_pd(m, _mm_cmple_pd(_mm_mul_pd(_mm_add_pd(_mm_sub_pd(v, one), u), v), zero));
    const __m128d t = _mm_mul_pd(num, r);
    m = _mm_and_pd(m, _mm_cmple_pd(t, tMax));
    int bits = _mm_movemask_pd(m);
    for (int j = 0; j < 2; j++)
      if ((bits >> j & 1) && f->faceId() == static_cast<int>(p.skipFaceId[lanes[j]])) bits &= ~(1 << j);
    if (bits == 0) continue;
    double ts[2], us[2], vs[2];
    _mm_storeu_pd(ts, t);
    _mm_storeu_pd(us, u);
    _mm_storeu_pd(vs, v);
    const __m128d taken = _mm_castsi128_pd(_mm_set_epi64x((bits & 2) ? -1 : 0, (bits & 1) ? -1 : 0));
    // Chooses per half: with only lane 0 taken at t = 4, exits of 10 and 8 become 4 and 8. The
    // next face is then tested against the shortened interval.
    X = _mm_or_pd(_mm_and_pd(taken, t), _mm_andnot_pd(taken, X));
    for (int j = 0; j < 2; j++) {
      if (!(bits >> j & 1)) continue;
      takeHit(leaf, lanes[j], f, ts[j], us[j], vs[j]);
      took[j] = true;
    }
  }
  double xs[2];
  _mm_storeu_pd(xs, X);
  for (int j = 0; j < 2; j++) {
    if (!live[j]) continue;
    leaf.s.top->exit[k + j] = xs[j];
    closeInterval(leaf, k + j, lanes[j], took[j], x0[j]);
  }
}

// The lanes of the top entry against a leaf: four at a time, then two, then one.
void intersectLeaf(const SDTree32& tree, const SDNode& node, const RayPacket& p, PacketHitRecord& hits, State& s) {
  // The leaf must have at least one face, which the callers check: faces[0] is read for the
  // prefetch.
  Leaf leaf{p, hits, s, tree.leafFaces() + node.link(), node.faceCount()};
  __builtin_prefetch(leaf.faces[0]);
  const int count = static_cast<int>(s.top->count);
  double shared[3] = {p.origin[0][0], p.origin[1][0], p.origin[2][0]};
  // When distinctOrigins is 0, lane 0's origin stands for the whole packet. Only the groups of
  // four use it; the leftover pair loads its origins lane by lane.
  const double* sharedOrigin = p.distinctOrigins == 0 ? shared : nullptr;
  s.nextLane = 0;
  // nextLane carries on from loop to loop. With 7 lanes, positions 0 to 3 go as two pairs, 4 and 5
  // as one pair, and 6 alone.
  for (; s.nextLane + 4 <= count; s.nextLane += 4) {
    const uint8_t* l = s.top->lanes + s.nextLane;
    if (s.done[l[0]] && s.done[l[1]] && s.done[l[2]] && s.done[l[3]]) continue;
    leafPair(leaf, s.nextLane, sharedOrigin);
    leafPair(leaf, s.nextLane + 2, sharedOrigin);
  }
  for (; s.nextLane + 2 <= count; s.nextLane += 2) leafPair(leaf, s.nextLane, nullptr);
  for (; s.nextLane < count; s.nextLane++) leafSingle(leaf, s.nextLane);
}

// Moves the lanes' start to where this leaf ended, which is where the waiting far side begins. It
// has to run after empty leaves too, or the next entry would be walked with a stale start.
void afterLeaf(State& s) {
  const Entry& top = *s.top;
  for (uint32_t k = 0; k < top.count; k++) s.enter[top.lanes[k]] = top.exit[k];
}

}  // namespace

// Resets noHit but not the per-lane hits, so hitDistance must hold each lane's limit on entry. The
// octant groups are walked one after another from stack[0]; done is not reset between them because
// a lane belongs to one group only.
void traceStaticTreePacket(const SDTree32& tree, RayPacket& p, PacketHitRecord& hits) {
  hits.noHit = 1;
  const SDNode* root = tree.root();
  if (!root) return;
  Entry stack[kStackEntries];
  Entry octants[8];
  State s;
  std::memset(s.done, 0, sizeof s.done);
  const float* box = tree.bbox();
  Entry& first = stack[0];
  first.node = root;
  first.count = 0;
  const uint32_t count = std::min<uint32_t>(p.count, kPacketLanes);
  for (uint32_t i = 0; i < count; i++) {
    double t0 = p.tMin[i], t1 = p.tMax[i];
    for (int a = 0; a < 3; a++) {
      const bool neg = p.dirNegative[a][i] != 0;
      const double o = p.origin[a][i];
      // box holds the three minima, then the three maxima. A negative direction meets the maximum
      // first, so the swap makes p0 the entry plane and p1 the exit plane.
      const double p0 = neg ? box[a + 3] : box[a];
      const double p1 = neg ? box[a] : box[a + 3];
      t0 = std::max(t0, (p0 - o) * p.invDirection[a][i]);
      t1 = std::min(t1, (p1 - o) * p.invDirection[a][i]);
    }
    // The slack keeps a lane whose exit falls short of its entry by rounding alone. A dropped lane
    // is put in no entry, so its unset enter is not read later.
    if (!(t1 * kRootSlack >= t0)) continue;
    s.enter[i] = t0;
    first.lanes[first.count] = static_cast<uint8_t>(i);
    first.exit[first.count++] = t1;
  }
  if (first.count == 0) return;

  // A lone leaf has no children to order, so the lanes need no grouping by octant.
  if (root->isLeaf() && root->faceCount() > 0) {
    s.top = &first;
    intersectLeaf(tree, *root, p, hits, s);
    return;
  }

  for (Entry& o : octants) {
    o.node = root;
    o.count = 0;
  }
  for (uint32_t k = 0; k < first.count; k++) {
    const int lane = first.lanes[k];
    // The signs form a number from 0 to 7: direction (-1, 2, -3) gives 1 + 0 + 4 = 5. This relies
    // on dirNegative being 0 or 1. Bit a later tells for the whole group whether the second child
    // of a split on axis a is the near one.
    const int o = p.dirNegative[0][lane] + 2 * p.dirNegative[1][lane] + 4 * p.dirNegative[2][lane];
    Entry& e = octants[o];
    e.lanes[e.count] = static_cast<uint8_t>(lane);
    e.exit[e.count++] = first.exit[k];
  }

  for (int o = 0; o < 8; o++) {
    if (octants[o].count == 0) continue;
    stack[0].node = octants[o].node;
    stack[0].count = octants[o].count;
    std::memcpy(stack[0].lanes, octants[o].lanes, octants[o].count);
    std::memcpy(stack[0].exit, octants[o].exit, octants[o].count * sizeof(double));
    s.top = &stack[0];
    for (;;) {
      Entry& cur = *s.top;
      if (cur.count == 0) {
        if (s.top == stack) break;
        s.top--;
        continue;
      }
      const SDNode* node = cur.node;
      if (!node->isLeaf()) {
        const int a = node->axis();
        const double split = node->split();
        const SDNode* pair = tree.children(*node);
        const int b = (o >> a) & 1;
        const SDNode* nearChild = b ? pair + 1 : pair;
        const SDNode* farChild = b ? pair : pair + 1;
        // The build bounds the depth, so the entry above always exists.
        Entry& nearE = *(s.top + 1);
        nearE.node = nearChild;
        nearE.count = 0;
        uint32_t farCount = 0;
        const uint32_t n = cur.count;
        // cur is rewritten in place as the far entry while its lanes are read. farCount never
        // passes k, so no unread lane is overwritten. The near lanes go into the entry above,
        // which is walked first.
        for (uint32_t k = 0; k < n; k++) {
          const int lane = cur.lanes[k];
          if (s.done[lane]) continue;
          const double x = cur.exit[k];
          const double t = (split - double(p.origin[a][lane])) * p.invDirection[a][lane];
          const double e = s.enter[lane];
          // A lane with the interval 2 to 10 goes only near for t = 12, only far for t = 1, and to
          // both for t = 6. In the last case near gets the exit 6 and far keeps 10; afterLeaf sets
          // the start to 6 before far is taken up.
          if ((t - e) * (t - x) > 0.0) {
            if (t >= e) {
              nearE.lanes[nearE.count] = static_cast<uint8_t>(lane);
              nearE.exit[nearE.count++] = x;
            } else {
              cur.lanes[farCount] = static_cast<uint8_t>(lane);
              cur.exit[farCount++] = x;
            }
          } else {
            nearE.lanes[nearE.count] = static_cast<uint8_t>(lane);
            nearE.exit[nearE.count++] = t;
            cur.lanes[farCount] = static_cast<uint8_t>(lane);
            cur.exit[farCount++] = x;
          }
        }
        cur.node = farChild;
        cur.count = farCount;
        s.top = &nearE;
        continue;
      }
      if (node->faceCount() > 0) intersectLeaf(tree, *node, p, hits, s);
      afterLeaf(s);
      if (s.top == stack) break;
      s.top--;
    }
  }
}

namespace {

// 1 / d clamped to [-1e18, 1e18] (1e18 for a NaN), as a packet's lanes take it.
double clampedInverse(float d) {
  // A zero component gives an infinite inverse, and infinity times a zero plane distance would be
  // NaN; clamped to 1e18 the product stays 0. NaN is caught first because std::clamp would hand it
  // through.
  const double inv = 1.0 / static_cast<double>(d);
  if (std::isnan(inv)) return 1e18;
  return std::clamp(inv, -1e18, 1e18);
}

}  // namespace

// The packet walk for one ray, with the same box test and faceHit. Answers 1 with ray.hit filled
// when a face lies strictly nearer than the hit distance passed in, otherwise 0. Each waiting span
// carries its own start, so no step like afterLeaf is needed.
int traceStaticTreeRay(const SDTree32& tree, RayQuery& ray) {
  const SDNode* root = tree.root();
  if (!root) return 0;
  const double o[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  double inv[3];
  bool negative[3];
  for (int a = 0; a < 3; a++) {
    inv[a] = clampedInverse(ray.direction[a]);
    // signbit counts -0.0 as negative, which matches its inverse of -1e18; a test for less than
    // zero would pair that inverse with the wrong planes.
    negative[a] = std::signbit(ray.direction[a]);
  }
  const double start = ray.rayStart;
  double end = std::min(ray.maxDistance, ray.hit.distance);
  const float* box = tree.bbox();
  double t0 = start, t1 = end;
  for (int a = 0; a < 3; a++) {
    const double p0 = negative[a] ? box[a + 3] : box[a];
    const double p1 = negative[a] ? box[a] : box[a + 3];
    t0 = std::max(t0, (p0 - o[a]) * inv[a]);
    t1 = std::min(t1, (p1 - o[a]) * inv[a]);
  }
  if (!(t1 * kRootSlack >= t0)) return 0;

  struct Span {
    const SDNode* node;
    double enter, exit;
  };
  Span stack[kStackEntries];
  int top = 0;
  stack[0] = {root, t0, t1};
  while (top >= 0) {
    Span cur = stack[top--];
    // Down to the leaf the span starts in; the far sides wait on the stack.
    while (!cur.node->isLeaf()) {
      const int a = cur.node->axis();
      const SDNode* pair = tree.children(*cur.node);
      const SDNode* nearChild = negative[a] ? pair + 1 : pair;
      const SDNode* farChild = negative[a] ? pair : pair + 1;
      const double t = (double(cur.node->split()) - o[a]) * inv[a];
      // A positive product means the split lies outside the span, which then continues in one
      // child whole. Otherwise the part from t on waits, and the part up to t goes down.
      if ((t - cur.enter) * (t - cur.exit) > 0.0) {
        cur.node = t >= cur.enter ? nearChild : farChild;
        continue;
      }
      // The build bounds the depth: one waiting span a level.
      stack[++top] = {farChild, t, cur.exit};
      cur = {nearChild, cur.enter, t};
    }
    const int n = cur.node->faceCount();
    if (n == 0) continue;
    // The leaf's interval widened as a lane's is.
    const double e = std::max(start, cur.enter * 0.99999 - 1e-5);
    double x = std::min(end, cur.exit * 1.00001 + 1e-5);
    Bunch::SDFace* const* faces = tree.leafFaces() + cur.node->link();
    bool took = false;
    for (int i = 0; i < n; i++) {
      Bunch::SDFace* f = faces[i];
      double t, u, v;
      if (!faceHit(FaceSetUp(*f), o, d, e, x, t, u, v)) continue;
      // The face the ray passes over: its skip id, or the face it leaves.
      if (f->faceId() == ray.skipIdFor(f)) continue;
      if (!(t <= ray.maxDistance)) continue;
      ray.hit.primitive = f;
      ray.hit.faceIndex = ray.hit.hitId = f->faceId();
      ray.hit.distance = t;
      ray.hit.weights[0] = static_cast<float>(1.0 - u - v);
      ray.hit.weights[1] = static_cast<float>(u);
      ray.hit.weights[2] = static_cast<float>(v);
      x = t;
      took = true;
    }
    // Spans come off the stack front to back, so a hit here ends the search; shrinking x has
    // already made it the nearest in the leaf.
    if (took) return 1;
  }
  return 0;
}

namespace {

// A lane stays in a box when its exit reaches its entry within this factor (1 + 2^-20).
constexpr double kBoxSlack = 1.0000009536743164;

// positionEnd runs parallel to list.lanes, while the walk's laneStart is indexed by lane number.
struct ObjectEntry {
  ObjectTree::Node* node;
  PacketLaneList list;
};

// The lanes of a packet and their hits as the object tree's primitives see them.
class ObjectTreeLanes : public PacketLanes {
 public:
  ObjectTreeLanes(const RayPacket& p, PacketHitRecord& h) : p_(p), h_(h) {}

  // Hands the primitive the lane's best hit so far as its limit: with a segment end of 8 and a hit
  // at 5, the segment stops at 5.
  void getLaneRay(int lane, double start, double end, RayQuery& ray) override {
    loadLaneRay(p_, lane, ray);
    ray.segStart = start;
    ray.segEnd = std::min(end, h_.hitDistance[lane]);
    ray.hit.distance = h_.hitDistance[lane];
    ray.hit.primitive = h_.hitPrim[lane];
    ray.hit.faceIndex = h_.hitFaceId[lane];
    ray.hit.hitId = h_.hitId[lane];
  }

  // Keeps the nearest hit in the record. A tie is accepted, so the later of two equal hits stays;
  // a NaN distance fails the comparison and changes nothing.
  bool setLaneHit(int lane, const RayQuery& ray) override {
    if (!(ray.hit.distance <= h_.hitDistance[lane])) return false;
    h_.hitDistance[lane] = ray.hit.distance;
    h_.hitPrim[lane] = ray.hit.primitive;
    h_.hitFaceId[lane] = ray.hit.faceIndex;
    h_.hitId[lane] = ray.hit.hitId;
    h_.bary0[lane] = ray.hit.weights[0];
    h_.bary1[lane] = ray.hit.weights[1];
    h_.bary2[lane] = ray.hit.weights[2];
    h_.hit[lane] = 1;
    return true;
  }

 private:
  const RayPacket& p_;
  PacketHitRecord& h_;
};

}  // namespace

// Narrows the listed lanes to the box and compacts the list in place, k never being ahead of i.
// Lanes that are inactive or miss the box leave the list with their laneStart unchanged. Answers
// false when no lane is left.
bool clipPacketToBox(const StaticBox& box, uint32_t flags, double* laneStart, PacketLaneList& list,
                     const RayPacket& p, const uint8_t* active) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < list.count; i++) {
    const int r = list.lanes[i];
    if (!active[r]) continue;
    double start = laneStart[r], end = list.positionEnd[i];
    for (int a = 0; a < 3; a++) {
      // The axis is clipped when either of its bounds differs from the parent's.
      if (!(flags & (0x110000u << a))) continue;
      const bool neg = p.dirNegative[a][r] != 0;
      const double o = p.origin[a][r];
      const double enter = (double(neg ? box.pmax[a] : box.pmin[a]) - o) * p.invDirection[a][r];
      const double exit = (double(neg ? box.pmin[a] : box.pmax[a]) - o) * p.invDirection[a][r];
      start = std::max(start, enter);
      end = std::min(end, exit);
    }
    if (!(end * kBoxSlack >= start)) continue;
    laneStart[r] = start;
    list.positionEnd[k] = end;
    list.lanes[k] = static_cast<uint8_t>(r);
    k++;
  }
  list.count = k;
  return k > 0;
}

// Unlike in the static tree, a hit does not end a lane; the lane is retired once its start has
// passed the hit. noHit is only cleared here, not set, so a hit from an earlier trace still
// counts.
void traceObjectTreePacket(ObjectTree& tree, ObjectTree::Node* root, RayPacket& p, PacketHitRecord& hits) {
  using Node = ObjectTree::Node;
  const uint32_t count = std::min<uint32_t>(p.count, kPacketLanes);
  const int thread = static_cast<int>(p.threadIndex);
  RayTreeHandler* handler = tree.handler();
  ObjectTreeLanes view(p, hits);

  PacketLaneList octants[8];
  for (uint32_t r = 0; r < count; r++) {
    const int o = p.dirNegative[0][r] + 2 * p.dirNegative[1][r] + 4 * p.dirNegative[2][r];
    octants[o].lanes[octants[o].count++] = static_cast<uint8_t>(r);
  }
  uint8_t active[kPacketLanes];
  std::memset(active, 1, sizeof active);
  double laneStart[kPacketLanes];
  double leafStart[kPacketLanes];
  double leafEnd[kPacketLanes];
  ObjectEntry stack[kObjectWalkEntries];
  PacketLaneList saved;
  bool found = false;

  for (int o = 0; o < 8; o++) {
    if (octants[o].count == 0) continue;
    PacketLaneList& first = stack[0].list;
    stack[0].node = root;
    first.count = octants[o].count;
    for (uint32_t i = 0; i < first.count; i++) {
      const int r = octants[o].lanes[i];
      const double end = std::min(p.tMax[r], hits.hitDistance[r]);
      first.lanes[i] = static_cast<uint8_t>(r);
      first.positionEnd[i] = end;
      // Storing the limit as the hit distance lets one comparison cover both tMax and earlier
      // hits: tMax 100 with a hit at 30 gives 30.
      hits.hitDistance[r] = end;
      laneStart[r] = p.tMin[r];
    }
    int top = 0;
    while (top >= 0) {
      ObjectEntry& cur = stack[top];
      PacketLaneList& list = cur.list;
      Node* node = cur.node;
      if (list.count == 0 || !node) {
        top--;
        continue;
      }
      // Copied before the steps below shorten ends and drop lanes: after a leaf, laneStart must
      // move to the unclipped ends, where the waiting far side begins.
      saved.count = list.count;
      std::memcpy(saved.lanes, list.lanes, list.count);
      std::memcpy(saved.positionEnd, list.positionEnd, list.count * sizeof(double));
      for (uint32_t i = 0; i < list.count; i++) {
        const int r = list.lanes[i];
        if (!active[r]) continue;
        // What is left for this lane lies beyond its hit, so it is retired for the rest of the
        // packet's walk. clipPacketToBox then drops it from the lists it still stands in.
        if (laneStart[r] > hits.hitDistance[r]) {
          active[r] = 0;
        } else {
          list.positionEnd[i] = std::min(list.positionEnd[i], hits.hitDistance[r]);
        }
      }
      uint32_t flags = node->flags.load(std::memory_order_acquire);
      if (!clipPacketToBox(node->box, flags, laneStart, list, p, active)) {
        top--;
        continue;
      }
      // Preparation waits until a lane has reached the node's box. The flags are read again
      // afterwards because the leaf test below must see what the preparation left.
      if (!(flags & ObjectTree::kReady) && node->count != 0) {
        tree.preparePacketNode(thread, node);
        flags = node->flags.load(std::memory_order_acquire);
      }

      if (!(flags & ObjectTree::kLeaf)) {
        // One entry a level: the depth bound keeps the entry above inside the stack.
        if (top + 1 >= kObjectWalkEntries) throw std::length_error("object tree deeper than the packet walk's stack");
        const int a = static_cast<int>(flags & 3u);
        const bool upperNear = ((o >> a) & 1) != 0;
        ObjectEntry& nearE = stack[top + 1];
        nearE.node = upperNear ? node->upper : node->lower;
        nearE.list.count = 0;
        cur.node = upperNear ? node->lower : node->upper;
        const float split = node->split;
        uint32_t farCount = 0;
        for (uint32_t i = 0; i < list.count; i++) {
          const int r = list.lanes[i];
          const double start = laneStart[r], end = list.positionEnd[i];
          const double t = double(split - p.origin[a][r]) * p.invDirection[a][r];
          // The same three-way choice as in the static walk; a split exactly at start or end sends
          // the lane to both sides.
          if ((t - start) * (t - end) > 0.0) {
            if (start > t) {
              list.lanes[farCount] = static_cast<uint8_t>(r);
              list.positionEnd[farCount++] = end;
            } else {
              nearE.list.lanes[nearE.list.count] = static_cast<uint8_t>(r);
              nearE.list.positionEnd[nearE.list.count++] = end;
            }
          } else {
            nearE.list.lanes[nearE.list.count] = static_cast<uint8_t>(r);
            nearE.list.positionEnd[nearE.list.count++] = t;
            list.lanes[farCount] = static_cast<uint8_t>(r);
            list.positionEnd[farCount++] = end;
          }
        }
        list.count = farCount;
        top++;
        continue;
      }

      if (node->count != 0) {
        // Start 10 and end 20 become 9.9989 and 20.0021, so that a hit on the leaf's border is not
        // lost. leafStart is indexed by lane and leafEnd by list position, like the arrays they
        // come from.
        for (uint32_t i = 0; i < list.count; i++) {
          const int r = list.lanes[i];
          leafStart[r] = std::max(p.tMin[r], laneStart[r] * 0.9999 - 0.0001);
          leafEnd[i] = std::min(p.tMax[r], list.positionEnd[i] * 1.0001 + 0.0001);
        }
        for (ObjectTree::Entry* e = node->first; e; e = e->next) {
          RayTreePrimitive* prim = e->primitive;
          // A primitive that needs preparation stands for its prepared parts, which are tested.
          if (prim->needsPreparation) continue;
          if (prim->intersectPacket(view, leafStart, leafEnd, list.lanes, static_cast<int>(list.count))) found = true;
          if (handler) handler->onPrimitiveTested(thread, prim);
        }
      }
      // Lanes that missed this leaf's box move on as well, since saved still lists them.
      for (uint32_t i = 0; i < saved.count; i++) laneStart[saved.lanes[i]] = saved.positionEnd[i];
      top--;
    }
  }
  if (found) hits.noHit = 0;
}

// Searches on top of the hits already in the record, so an object replaces a static face only when
// it is no farther away. The walk and the acquiring of owners both happen between the handler's
// beginQuery and endQuery.
void queryObjectTreePacket(ObjectTree& tree, RayPacket& p, PacketHitRecord& hits) {
  if (!tree.hasRoot()) return;
  // Refuses the tree by its depth limit before any walk starts, rather than partway through one.
  if (tree.depthLimit > kObjectTreeDepthBound)
    throw std::length_error("object tree may split deeper than the packet walk's stack");
  const int thread = static_cast<int>(p.threadIndex);
  RayTreeHandler* handler = tree.handler();
  if (handler) handler->beginQuery(thread);
  const uint32_t count = std::min<uint32_t>(p.count, kPacketLanes);
  RayTreePrimitive* before[kPacketLanes];
  for (uint32_t i = 0; i < count; i++) {
    hits.ownerHandle[i] = nullptr;
    before[i] = hits.hitPrim[i];
  }
  // A walk that starts over starts from these hits: one it found may be a removed primitive's.
  const PacketHitRecord start = hits;
  // Pairs beginPacketWalk with endPacketWalk on every way out of the block, exceptions included.
  // Restarted walks stay inside the same pair.
  struct Walk {
    ObjectTree& tree;
    explicit Walk(ObjectTree& t) : tree(t) { tree.beginPacketWalk(); }
    ~Walk() { tree.endPacketWalk(); }
  };
  {
    Walk walk(tree);
    for (;;) {
      try {
        traceObjectTreePacket(tree, tree.root(), p, hits);
        break;
      } catch (const NDTree::TreeModifiedException&) {
        // Brings back distances and noHit too: a short distance left by the abandoned walk would
        // hide farther hits that are still valid.
        hits = start;
      }
    }
  }
  for (uint32_t i = 0; i < count; i++) {
    RayTreePrimitive* prim = hits.hitPrim[i];
    // A lane that came in with a static face and kept it stays at a null handle. Owners are
    // acquired per lane, so an object newly hit by two lanes is acquired twice.
    if (!prim || prim == before[i]) continue;
    hits.ownerHandle[i] = prim->owner;
    if (prim->owner && handler) handler->acquireObject(thread, prim->owner);
  }
  if (handler) handler->endQuery(thread);
}

}  // namespace NUtils
