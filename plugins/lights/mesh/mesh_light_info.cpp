/*
 * Turns an animated mesh into one record per time sample, from which points are sampled, distances
 * tested and rays traced. The build has to run first: it copies vertices and faces, sums the areas
 * and puts the usable faces into a tree. A time lookup then picks a record and a fraction towards
 * the next one, and point sampling starts from that pair. Range and ray queries walk the tree from
 * its bounds and derive each child's box from the split on the way down. A separate loop fills a
 * square texture by rows and averages it.
 */
#include "plugins/lights/mesh/mesh_light_info.h"

#include <algorithm>
#include <cmath>

#include "plugins/geometry/meshbase/meshinstance.h"

namespace NUtils {

namespace {

// The squared distance from p to the triangle (a, b, c): its interior, edges or corners.
float triangleDistanceSqr(const Vector& p, const Vector& a, const Vector& b, const Vector& c) {
  // The dot products tell which region of the triangle p projects into. Corners and edges are
  // ruled out one after another, and each test relies on the earlier ones having failed, so their
  // order matters.
  const Vector ab = b - a, ac = c - a, ap = p - a;
  const float d1 = float(dot(ab, ap)), d2 = float(dot(ac, ap));
  if (d1 <= 0.0f && d2 <= 0.0f) return (p - a).lengthSqr();
  const Vector bp = p - b;
  const float d3 = float(dot(ab, bp)), d4 = float(dot(ac, bp));
  if (d3 >= 0.0f && d4 <= d3) return (p - b).lengthSqr();
  const float vc = d1 * d4 - d3 * d2;
  // Here vc is the unscaled weight of corner c; zero or less puts p on the outer side of edge ab.
  // The foot then lies d1 / (d1 - d3) along it: d1 = 1 and d3 = -3 give a quarter of the way from
  // a to b.
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return (p - (a + ab * (d1 / (d1 - d3)))).lengthSqr();
  const Vector cp = p - c;
  const float d5 = float(dot(ab, cp)), d6 = float(dot(ac, cp));
  if (d6 >= 0.0f && d5 <= d6) return (p - c).lengthSqr();
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return (p - (a + ac * (d2 / (d2 - d6)))).lengthSqr();
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    return (p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))))).lengthSqr();
  const float denom = va + vb + vc;
  // The negated test also catches a NaN sum, so the division below never sees zero or NaN.
  if (!(std::fabs(denom) > 0.0f)) return (p - a).lengthSqr();
  const float v = vb / denom, w = vc / denom;
  return (p - (a + ab * v + ac * w)).lengthSqr();
}

// The smallest and largest squared distances from p to a box (min x y z, max x y z). Inline: a
// shading point's cut-off asks it of the whole tree's box first, which mostly settles it.
[[gnu::always_inline]] inline void boxDistances(const Vector& p, const float box[6], float& nearest, float& farthest) {
  // Summed apart from the outputs, which might alias the box.
  float n = 0.0f, f2 = 0.0f;
  const float q[3] = {p.x, p.y, p.z};
  for (int k = 0; k < 3; ++k) {
    const float lo = box[k], hi = box[k + 3];
    // Per axis, the gap to the box is zero inside it, while the farthest point is the more distant
    // face. With lo = 0, hi = 2 and q = 3 the gap is 1 and the farthest 3.
    const float d = q[k] < lo ? lo - q[k] : (q[k] > hi ? q[k] - hi : 0.0f);
    n += d * d;
    const float f = std::max(std::fabs(q[k] - lo), std::fabs(q[k] - hi));
    f2 += f * f;
  }
  nearest = n;
  farthest = f2;
}

// The box of an inner node's child (0 below its split, 1 above).
void childBox(const SDNode& node, const float box[6], int side, float sub[6]) {
  // A child differs from its parent in one face only: the split replaces the upper bound of the
  // lower child or the lower bound of the upper one.
  std::copy(box, box + 6, sub);
  if (side == 0)
    sub[node.axis() + 3] = node.split();
  else
    sub[node.axis()] = node.split();
}

// Searches a subtree for a face within range; a budget that runs out counts as found. Out of
// line, so that the test of the tree's box alone saves no registers for it.
[[gnu::noinline]] bool searchNode(const MeshLightAtTimeTree& tree, const MeshLightAtTime& record, const SDNode& node,
                                  const float box[6], const Vector& p, float r2, int budget) {
  // Leaves come before the budget check, so a leaf reached with nothing left is still tested face
  // by face; only an inner node gives up.
  if (node.isLeaf()) {
    const int n = node.faceCount();
    if (n == 0) return false;
    MeshLightAtTimeFace* const* faces = tree.leafFaces(node);
    for (int i = 0; i < n; ++i) {
      const int f = faces[i]->face;
      if (triangleDistanceSqr(p, record.vertex(f, 0), record.vertex(f, 1), record.vertex(f, 2)) < r2) return true;
    }
    return false;
  }
  if (budget <= 0) return true;
  const SDNode* children = tree.children(node);
  for (int side = 0; side < 2; ++side) {
    float sub[6];
    childBox(node, box, side, sub);
    float nearest, farthest;
    boxDistances(p, sub, nearest, farthest);
    // Boxes settle what they can without touching a face: a child wholly out of range is skipped,
    // one wholly in range ends the search as found. Only a box straddling the range is descended
    // into.
    if (r2 < nearest) continue;
    if (r2 >= farthest) return true;
    if (searchNode(tree, record, children[side], sub, p, r2, budget - 1)) return true;
  }
  return false;
}

// The distance along the unit dir at which the ray from p meets the triangle (a, b, c), or a
// negative value; the ray starts a hair past p.
double triangleHit(const Vector& p, const Vector& dir, const Vector& a, const Vector& b, const Vector& c) {
  // Solves for the hit in doubles, with u and v as the weights of corners b and c. The sign of det
  // is not tested, so both sides of the triangle can be hit.
  const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double d[3] = {dir.x, dir.y, dir.z};
  const double q[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
  const double det = e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2];
  // A determinant near zero means a ray parallel to the plane or a triangle without area; written
  // this way, the test turns away NaN too.
  if (!(std::fabs(det) > 1e-20)) return -1.0;
  const double s[3] = {double(p.x) - a.x, double(p.y) - a.y, double(p.z) - a.z};
  const double u = (s[0] * q[0] + s[1] * q[1] + s[2] * q[2]) / det;
  if (u < 0.0 || u > 1.0) return -1.0;
  const double r[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
  const double v = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / det;
  if (v < 0.0 || u + v > 1.0) return -1.0;
  const double t = (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
  // Hits at or before 1e-6 are dropped, so a ray leaving a surface does not meet that same surface
  // at its start.
  return t > 1e-6 ? t : -1.0;
}

// Keeps the nearer of the stored hit and this face; on a tie the earlier one stays, so testing the
// same face twice changes nothing. The normal follows the winding a, b, c and is not turned
// towards the ray.
void takeFace(const Vector& p, const Vector& dir, const Vector& a, const Vector& b, const Vector& c, MeshLightHit& best) {
  const double t = triangleHit(p, dir, a, b, c);
  if (t < 0.0 || (best.found && t >= best.distance)) return;
  best.found = true;
  best.distance = t;
  best.normal = normalize0(crossProduct(b - a, c - a));
}

// The part [t0, t1] of the ray inside the box, false when it misses it.
bool clipToBox(const Vector& p, const Vector& dir, const float box[6], double& t0, double& t1) {
  // Narrows the caller's interval by one pair of planes per axis, so t0 and t1 must hold the
  // wanted limits on entry. For o = -1, d = 1 and a box from 0 to 2, the axis allows 1 to 3.
  const double o[3] = {p.x, p.y, p.z}, d[3] = {dir.x, dir.y, dir.z};
  for (int k = 0; k < 3; ++k) {
    // A ray parallel to these planes never crosses them, and dividing by zero could yield NaN; it
    // is enough that the origin lies between them.
    if (d[k] == 0.0) {
      if (o[k] < box[k] || o[k] > box[k + 3]) return false;
      continue;
    }
    double a = (box[k] - o[k]) / d[k], b = (box[k + 3] - o[k]) / d[k];
    // A negative direction meets the upper plane first.
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

void hitNode(const MeshLightAtTimeTree& tree, const MeshLightAtTime& record, const SDNode& node, const float box[6],
             const Vector& p, const Vector& dir, MeshLightHit& best) {
  // The best hit so far limits the ray, so a subtree that starts beyond it is dropped by the clip.
  double t0 = 0.0, t1 = best.found ? best.distance : 1e30;
  if (!clipToBox(p, dir, box, t0, t1)) return;
  if (node.isLeaf()) {
    MeshLightAtTimeFace* const* faces = node.faceCount() > 0 ? tree.leafFaces(node) : nullptr;
    for (int i = 0; i < node.faceCount(); ++i) {
      const int f = faces[i]->face;
      takeFace(p, dir, record.vertex(f, 0), record.vertex(f, 1), record.vertex(f, 2), best);
    }
    return;
  }
  const SDNode* children = tree.children(node);
  const float d[3] = {dir.x, dir.y, dir.z};
  // The child the ray enters first is visited first. A hit found there shortens the ray and often
  // spares the other child.
  const int nearSide = d[node.axis()] >= 0.0f ? 0 : 1;
  for (int side : {nearSide, 1 - nearSide}) {
    float sub[6];
    childBox(node, box, side, sub);
    hitNode(tree, record, children[side], sub, p, dir, best);
  }
}

}  // namespace

// Picks one of three ways: blended faces between two samples, the record's tree, or a plain loop
// over the faces when there is no tree.
MeshLightHit nearestHit(const MeshLightAtTime& record, const MeshLightAtTime* next, float fraction, const Vector& p,
                        const Vector& dir) {
  MeshLightHit best;
  const int n = record.faceCount();
  if (next && fraction > 0.0f && next->faceCount() == n) {
    // Between two motion samples the tree holds neither: every face at the time.
    for (int f = 0; f < n; ++f) {
      Vector v[3];
      // At fraction 0.25 a corner is three quarters this record's and one quarter the next one's.
      // Corners are paired by face number, hence the check for equal face counts.
      for (int k = 0; k < 3; ++k) v[k] = record.vertex(f, k) * (1.0f - fraction) + next->vertex(f, k) * fraction;
      takeFace(p, dir, v[0], v[1], v[2], best);
    }
    return best;
  }
  if (record.tree && record.tree->root()) {
    hitNode(*record.tree, record, *record.tree->root(), record.tree->bounds(), p, dir, best);
    return best;
  }
  for (int f = 0; f < n; ++f) takeFace(p, dir, record.vertex(f, 0), record.vertex(f, 1), record.vertex(f, 2), best);
  return best;
}

// The cast is unchecked, so the pointer must be a MeshLightAtTime, as build sets it in the tree's
// faceContext. Corners are written one after another, x y z each.
void MeshLightAtTimeFace::getVertices(const void* record, float v[9]) const {
  const auto* r = static_cast<const MeshLightAtTime*>(record);
  for (int k = 0; k < 3; ++k) {
    const Vector& p = r->vertex(face, k);
    v[3 * k] = p.x;
    v[3 * k + 1] = p.y;
    v[3 * k + 2] = p.z;
  }
}

// The range r2 is a squared distance. The whole tree's box is asked first, and the search starts
// only if the range cuts through it; without a tree nothing is in range.
bool MeshLightAtTime::withinRange(const Vector& p, float r2) const {
  if (!tree || !tree->root()) return false;
  const float* box = tree->bounds();
  float nearest, farthest;
  boxDistances(p, box, nearest, farthest);
  if (r2 < nearest) return false;
  if (r2 >= farthest) return true;
  return searchNode(*tree, *this, *tree->root(), box, p, r2, 29);
}

// The first coordinate picks the row and the second the column, matching the layout the build loop
// writes. With side 4, 0.6 gives 2, and 1.0 gives 4, which is clamped to 3. The side must be at
// least 1.
const AColor& CachedTexture::at(float u, float v) const {
  const int r = side;
  const int i = std::clamp(int(std::floor(u * float(r))), 0, r - 1);
  const int j = std::clamp(int(std::floor(v * float(r))), 0, r - 1);
  return texels[size_t(i) * size_t(r) + size_t(j)];
}

// Replaces all records, so pointers handed out earlier by getRecord or timeAt end here.
void MeshLightInfo::build(ThreadManager* threads) {
  records.clear();
  numSamples = std::max(0, getNumTimeSamples());
  std::unique_ptr<ThreadManagerJobRunner> runner;
  if (threads) runner = std::make_unique<ThreadManagerJobRunner>(threads);
  for (int t = 0; t < numSamples; ++t) {
    auto r = std::make_unique<MeshLightAtTime>();
    const int nv = std::max(0, getNumVertices(t));
    r->vertices.resize(size_t(nv));
    for (int i = 0; i < nv; ++i) r->vertices[size_t(i)] = getVertex(i, t);
    const int nf = std::max(0, getNumFaces(t));
    r->faces.resize(size_t(nf) * 3);
    for (int j = 0; j < nf; ++j) {
      int a = 0, b = 0, c = 0;
      getFace(j, a, b, c, t);
      // A face naming a vertex outside the list is taken as the degenerate face of vertex 0.
      if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) a = b = c = 0;
      r->faces[size_t(3 * j)] = a;
      r->faces[size_t(3 * j + 1)] = b;
      r->faces[size_t(3 * j + 2)] = c;
    }
    // Without vertices even index 0 is out of range, so the faces have to go before anything below
    // reads a corner.
    if (nv == 0) {
      r->faces.clear();
    }
    const int faces = r->faceCount();
    // The extra last entry holds the total, so each face's share can be read as the difference
    // from the entry after it.
    r->areas.resize(size_t(faces) + 1);
    r->frames.resize(size_t(faces));
    for (int j = 0; j < faces; ++j) {
      MeshLightAtTime::FaceFrame& f = r->frames[size_t(j)];
      for (int k = 0; k < 3; ++k) f.corner[k] = r->vertex(j, k);
      f.normal = MeshLightAtTime::windingNormal(f.corner[0], f.corner[1], f.corner[2]);
    }
    double total = 0.0;
    r->tree = std::make_unique<MeshLightAtTimeTree>();
    // The tree keeps a plain pointer to its record. Moving the unique_ptr into records later
    // leaves the record's address as it is.
    r->tree->faceContext = r.get();
    int inserted = 0;
    for (int j = 0; j < faces; ++j) {
      const Vector p0 = r->vertex(j, 0), p1 = r->vertex(j, 1), p2 = r->vertex(j, 2);
      const float area = 0.5f * crossProduct(p1 - p0, p2 - p0).length();
      // A non-finite area counts as zero, as it would otherwise spoil every running sum after it.
      r->areas[size_t(j)] = {std::isfinite(area) ? area : 0.0f, total, j};
      total += r->areas[size_t(j)].area;
      const double ex = double(p1.x) - p0.x, ey = double(p1.y) - p0.y, ez = double(p1.z) - p0.z;
      const double fx = double(p2.x) - p0.x, fy = double(p2.y) - p0.y, fz = double(p2.z) - p0.z;
      const double cx = ey * fz - ez * fy, cy = ez * fx - ex * fz, cz = ex * fy - ey * fx;
      const double len = std::sqrt(cx * cx + cy * cy + cz * cz);
      // Faces too thin or not finite stay out of the tree but keep their area entry, so the table
      // is still indexed by face number.
      if (!std::isfinite(len) || len < 1e-12) continue;
      r->tree->faces.append()->face = j;
      ++inserted;
    }
    r->areas[size_t(faces)] = {0.0f, total, faces};
    for (int j = 0; j < faces; ++j) {
      MeshLightArea& e = r->areas[size_t(j)];
      // Areas 2, 0 and 3 give running sums 0, 2, 2 and a final 5, so the steps are 2, 0 and 3 and
      // the inverses 0.5, 0 and a third. A zero step gets 0 instead of a division by zero.
      const double step = r->areas[size_t(j + 1)].before - e.before;
      e.inverse = step > 0.0 ? 1.0 / step : 0.0;
    }
    r->totalArea = total;
    if (inserted > 0)
      r->tree->build(nullptr, runner.get(), 0);
    else
      r->tree.reset();
    records.push_back(std::move(r));
  }
}

// Times 0 to 1 span all samples evenly: with three of them, 0.75 gives x = 1.5, so index 1 and
// fraction 0.5.
const MeshLightAtTime* MeshLightInfo::getRecord(double time, int& index, float& fraction) const {
  const int n = int(records.size());
  index = 0;
  fraction = 0.0f;
  if (n == 0) return nullptr;
  if (n == 1) return records[0].get();
  const double x = double(n - 1) * time;
  index = std::clamp(int(std::floor(x)), 0, n - 1);
  if (index == n - 1) {
    // The last sample is expressed as the end of the last interval, so index + 1 stays a valid
    // record whenever there are two or more.
    index = n - 2;
    fraction = 1.0f;
  } else {
    fraction = float(x - index);
  }
  return records[size_t(index)].get();
}

// The next record is set only if its face count matches, since blending pairs faces by number.
// Both pointers are owned by records.
MeshLightTime MeshLightInfo::timeAt(double time) {
  MeshLightTime at;
  at.record = getRecord(time, at.index, at.fraction);
  const size_t i = size_t(at.index);
  if (at.record && records.size() > 1 && i + 1 < records.size() &&
      records[i + 1]->faceCount() == at.record->faceCount())
    at.next = records[i + 1].get();
  at.flips = flipsNormals();
  return at;
}

MeshLightPoint MeshLightInfo::samplePoint(double time, float u, float v, int thread) {
  MeshLightPoint out = placePoint(timeAt(time), u, v);
  // A negative face means no point was placed, so there is no colour to look up.
  if (out.face < 0) return out;
  const AColor c = emitterColor(time, out.face, out.bary, u, v, thread);
  out.color = Color(c.color.r, c.color.g, c.color.b);
  out.transparency = 1.0f - c.alpha;
  return out;
}

CachedTextureBuildLoop::CachedTextureBuildLoop(CachedTexture& target, int side, Sampler sampler, void* owner,
                                               int threads)
    : target(target), sampler(sampler), owner(owner), sums(size_t(std::max(1, threads)), AColor(0, 0, 0, 0)) {
  // The texels get their full size here, before rows are filled, so body never resizes storage
  // that other threads write to.
  target.side = side;
  target.texels.assign(size_t(side) * size_t(side), AColor(0, 0, 0, 0));
}

// Rows can run at the same time: each writes its own texels, and each thread adds to its own sum,
// so no lock is needed as long as thread numbers differ and lie within sums.
void CachedTextureBuildLoop::body(int row, int thread) {
  const int r = target.side;
  const size_t slot = size_t(std::clamp(thread, 0, int(sums.size()) - 1));
  AColor& sum = sums[slot];
  for (int i = 0; i < r; ++i) {
    // Samples are taken at texel centres: with side 4, row 1 is sampled at 0.375, which the lookup
    // maps back to row 1.
    const AColor c = sampler(owner, (float(row) + 0.5f) / float(r), (float(i) + 0.5f) / float(r), thread);
    target.texels[size_t(row) * size_t(r) + size_t(i)] = c;
    sum.color += c.color;
    sum.alpha += c.alpha;
  }
}

// Joins the per-thread sums, so it must wait until all rows are done. With side 2, alphas 1, 1, 0
// and 0 average to 0.5.
AColor CachedTextureBuildLoop::average() const {
  AColor total(0, 0, 0, 0);
  for (const AColor& s : sums) {
    total.color += s.color;
    total.alpha += s.alpha;
  }
  const float n = float(target.side) * float(target.side);
  if (n > 0.0f) {
    total.color /= n;
    total.alpha /= n;
  }
  return total;
}

}  // namespace NUtils
