/*
 * Emits photons from the lights, stores them where they land on diffuse surfaces, and estimates
 * the light at a point from the photons around it. PhotonMaps keeps up to two maps, one global and
 * one for caustics; prepareFrame loads or traces each of them, saves a traced one, and then builds
 * its search tree. Look-ups find nothing until build has run, because clear and load drop the
 * tree. Tracing is split into chunks that threads take from a shared counter, each chunk filling a
 * vector of its own, and the vectors are joined in emission order.
 */
#include "core/shading/photon_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/records.h"
#include "core/render_channels.h"
#include "core/render_settings.h"
#include "core/renderer.h"
#include "core/shading/gi.h"
#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/input_file.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/threads.h"

namespace NUtils {

namespace {

// Sequence ids of the photons' emission and of their diffuse bounces.
constexpr uint32_t kEmitSequence = 0x50480001u;
constexpr uint32_t kBounceSequence = 0x50480002u;
// Ray flags of photon rays: caustic photons (the reflective and refractive BRDFs pass them on with
// the surfaces' caustics multipliers and trace one sample each); diffuse photons add 0x400.
constexpr int kPhotonFlags = rayFlagCaustics;
constexpr int kDiffusePhotonFlag = 0x400;
constexpr int kSpecularFlags = rayFlagReflection | rayFlagRefraction;
// What the lights' photon powers are scaled by, over the photon count of the light, so that the
// photons of a light carry its flux in the units of its direct light.
constexpr double kPhotonScale = 2.0 * M_PI * M_PI;
constexpr int kPhotonsPerChunk = 256;
constexpr long long kMaxPhotons = 1 << 24;
// Photons count for a look-up whose normal is within 45 degrees of theirs.
constexpr float kFacing = 0.7f;
// Below this path weight a photon goes on by chance, its weight raised to match.
constexpr float kLowWeight = 0.05f;
constexpr char kMagic[8] = {'N', 'Y', 'P', 'H', 'O', 'T', 'O', 'N'};
// The header is the 8 magic bytes, two 32-bit values and a 64-bit count: 8 + 8 + 8 = 24. A photon
// is 3 doubles of position and 9 floats of normal, direction and power: 24 + 36 = 60. save and
// load must both change with the layout.
constexpr size_t kHeaderBytes = 24, kPhotonBytes = 60;

// The hit's normal at unit length on the side the ray came from.
Vector facingNormal(const NyraContext& rc) {
  // The geometric normal steps in where the shading normal has no length. Both storing and looking
  // up come through here, so a photon and a look-up on the same side of a surface get normals that
  // agree.
  Vector n = normalize0(rc.normal);
  if (n.lengthSqr() == 0.0f) n = normalize0(rc.gnormal);
  if (dot(n, rc.dir) > 0.0f) n = -n;
  return n;
}

double dist2(const double a[3], const double b[3]) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

// With both normals at unit length this is the cosine of the angle between them, which is what
// kFacing is compared with.
float facing(const Photon& ph, const Vector& n) { return ph.n[0] * n.x + ph.n[1] * n.y + ph.n[2] * n.z; }

// A photon projected onto the look-up's tangent plane.
struct Planar {
  double x, y;
  bool operator<(const Planar& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// The area of the convex hull of the points (monotone chain).
double hullArea(std::vector<Planar>& pts) {
  // Fewer than three points enclose no area. The sort below reorders the caller's points.
  if (pts.size() < 3) return 0.0;
  std::sort(pts.begin(), pts.end());
  std::vector<Planar> h(2 * pts.size());
  auto cross = [](const Planar& o, const Planar& a, const Planar& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // The first pass builds the lower chain from left to right. A cross product of 0 also drops the
  // middle point, so points on one line and duplicates leave no corners behind.
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0.0) --k;
    h[k++] = pts[i];
  }
  // The way back builds the upper chain. The bound t keeps it from removing corners of the lower
  // one, and the last point pushed is the first again, which closes the outline for the sum below.
  for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0.0) --k;
    h[k++] = pts[i - 1];
  }
  // Shoelace formula: for the unit square the terms are 0, 1, 1 and 0, and half their sum is the
  // area 1.
  double a = 0.0;
  for (size_t i = 0; i + 1 < k; ++i) {
    a += h[i].x * h[i + 1].y - h[i + 1].x * h[i].y;
  }
  return std::fabs(a) * 0.5;
}

// Orders the range [lo, hi) into a balanced k-d tree without pointers: the middle element is the
// node, the lower half its left side and the upper half its right. Seven photons have their root
// at 3 and its children at 1 and 5. PhotonMap::nearest finds the nodes by the same (lo + hi) / 2,
// so both must split alike.
void buildTree(std::vector<Photon>& ph, std::vector<uint8_t>& axis, size_t lo, size_t hi) {
  if (hi - lo <= 1) {
    if (hi > lo) axis[lo] = 0;
    return;
  }
  double mn[3] = {1e300, 1e300, 1e300}, mx[3] = {-1e300, -1e300, -1e300};
  for (size_t i = lo; i < hi; ++i)
    for (int a = 0; a < 3; ++a) {
      mn[a] = std::min(mn[a], ph[i].p[a]);
      mx[a] = std::max(mx[a], ph[i].p[a]);
    }
  // Splits along the axis on which the photons spread widest; on a tie the earlier axis stays.
  int ax = 0;
  for (int a = 1; a < 3; ++a)
    if (mx[a] - mn[a] > mx[ax] - mn[ax]) ax = a;
  const size_t mid = (lo + hi) / 2;
  std::nth_element(ph.begin() + long(lo), ph.begin() + long(mid), ph.begin() + long(hi),
                   [ax](const Photon& a, const Photon& b) { return a.p[ax] < b.p[ax]; });
  // Stored by position after nth_element has put the node's photon there, since the axes are not
  // moved along with the photons.
  axis[mid] = uint8_t(ax);
  buildTree(ph, axis, lo, mid);
  buildTree(ph, axis, mid + 1, hi);
}

}  // namespace

PhotonMap::PhotonMap() = default;
PhotonMap::~PhotonMap() = default;

void PhotonMap::clear() {
  photons.clear();
  axis.clear();
  built = false;
}

// Merges close photons first and builds the tree after, as merging changes the photons' indices. A
// merge distance of 0, below 0, infinite or NaN leaves the photons as they are.
void PhotonMap::build(float maxDensity) {
  if (maxDensity > 0.0f && std::isfinite(maxDensity) && !photons.empty()) {
    // Cells as wide as the merge distance: a photon's partner lies in the 27 cells around it.
    const double cell = double(maxDensity), d2 = cell * cell;
    // floor keeps the cells equally wide on both sides of 0: with a cell of 0.5, -0.2 falls in
    // cell -1 and 0.2 in cell 0. Two cells may share a key, which only adds candidates, since the
    // distance and the normals are tested afterwards.
    auto key = [cell](const double p[3], int dx, int dy, int dz) {
      const int64_t x = int64_t(std::floor(p[0] / cell)) + dx, y = int64_t(std::floor(p[1] / cell)) + dy,
                    z = int64_t(std::floor(p[2] / cell)) + dz;
      return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^ uint64_t(z) * 0x165667B19E3779F9ull;
    };
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
    std::vector<Photon> kept;
    for (const Photon& ph : photons) {
      const Vector n(ph.n[0], ph.n[1], ph.n[2]);
      Photon* into = nullptr;
      for (int dx = -1; dx <= 1 && !into; ++dx)
        for (int dy = -1; dy <= 1 && !into; ++dy)
          for (int dz = -1; dz <= 1 && !into; ++dz) {
            auto it = cells.find(key(ph.p, dx, dy, dz));
            if (it == cells.end()) continue;
            for (uint32_t i : it->second)
              if (dist2(kept[i].p, ph.p) < d2 && facing(kept[i], n) > kFacing) {
                into = &kept[i];
                break;
              }
          }
      // The first partner found takes the power, not the nearest one, and keeps its own position,
      // normal and direction. The total power stays the same, but which photons remain depends on
      // the order they come in.
      if (into) {
        for (int c = 0; c < 3; ++c) into->power[c] += ph.power[c];
      } else {
        cells[key(ph.p, 0, 0, 0)].push_back(uint32_t(kept.size()));
        kept.push_back(ph);
      }
    }
    photons.swap(kept);
  }
  axis.assign(photons.size(), 0);
  buildTree(photons, axis, 0, photons.size());
  built = true;
}

// Collects up to k photons within the squared distance maxD2 whose normals agree with n. The
// result is a heap with the farthest photon in front, not a sorted list; lookup and
// autoSearchDistance read their radius from that front element.
void PhotonMap::nearest(const double p[3], const Vector& n, int k, double maxD2, std::vector<Found>& found) const {
  found.clear();
  if (!built || photons.empty() || k <= 0) return;
  auto less = [](const Found& a, const Found& b) { return a.d2 < b.d2; };
  double limit = maxD2;
  // An explicit stack of ranges, nearer sides first.
  struct Range {
    size_t lo, hi;
    double planeD2;  // the squared distance to the range's side of the splitting plane
  };
  // A range popped puts back at most two, so the stack grows by at most one entry per level of the
  // tree. The tree is balanced, and 2^24 photons make about 25 levels, far below the 128 entries.
  Range stack[128];
  int top = 0;
  stack[top++] = Range{0, photons.size(), 0.0};
  while (top > 0) {
    const Range r = stack[--top];
    // The limit may have shrunk since the range was pushed, so its plane is tested again here.
    if (r.hi <= r.lo || r.planeD2 >= limit) continue;
    const size_t mid = (r.lo + r.hi) / 2;
    const Photon& ph = photons[mid];
    const int ax = axis[mid];
    const double d = p[ax] - ph.p[ax];
    const double d2 = dist2(p, ph.p);
    if (d2 < limit && facing(ph, n) > kFacing) {
      if (int(found.size()) < k) {
        found.push_back(Found{float(d2), uint32_t(mid)});
        std::push_heap(found.begin(), found.end(), less);
      } else {
        std::pop_heap(found.begin(), found.end(), less);
        found.back() = Found{float(d2), uint32_t(mid)};
        std::push_heap(found.begin(), found.end(), less);
      }
      // Once k photons are held, only nearer ones matter. With k = 3 and squared distances 4, 1
      // and 9 the limit is 9; a photon at 2 then replaces the 9, and the limit falls to 4.
      if (int(found.size()) == k) limit = std::min(maxD2, double(found.front().d2));
    }
    // The near side keeps the distance of the range it came from, while the far side lies at least
    // |d| away. On the plane itself (d = 0) the upper half counts as near and the lower one is
    // still searched, since equal coordinates may lie on both sides.
    const Range nearSide = d < 0.0 ? Range{r.lo, mid, r.planeD2} : Range{mid + 1, r.hi, r.planeD2};
    const Range farSide = d < 0.0 ? Range{mid + 1, r.hi, d * d} : Range{r.lo, mid, d * d};
    // The far side is taken last, and only while the splitting plane is within reach then.
    if (d * d < limit && top < 127) stack[top++] = farSide;
    if (top < 127) stack[top++] = nearSide;
  }
}

// Takes up to 64 photons spread over the array, measures how far each must reach for maxPhotons
// neighbours, and returns twice the median. Reaches of 1, 2, 3 and 10 give 2 * 3 = 6, so a few
// stray photons do not widen the search. Needs the built tree.
double PhotonMap::autoSearchDistance(int maxPhotons) const {
  if (photons.empty()) return 1e18;
  const size_t samples = std::min<size_t>(64, photons.size());
  std::vector<double> reach;
  std::vector<Found> found;
  for (size_t i = 0; i < samples; ++i) {
    const Photon& ph = photons[i * photons.size() / samples];
    nearest(ph.p, Vector(ph.n[0], ph.n[1], ph.n[2]), maxPhotons, 1e300, found);
    if (!found.empty()) reach.push_back(std::sqrt(double(found.front().d2)));
  }
  if (reach.empty()) return 1e18;
  std::nth_element(reach.begin(), reach.begin() + long(reach.size() / 2), reach.end());
  const double d = 2.0 * reach[reach.size() / 2];
  // Each photon finds itself at distance 0, so a lone photon gives 0 here; the search is then left
  // practically unlimited.
  return d > 0.0 ? d : 1e18;
}

// Stores at each photon the estimate made there, for lookup to average later. The copy of the
// settings turns prefiltering off, as the filtered values do not exist yet, and sets the
// multiplier to 1, as lookup applies it when it averages.
void PhotonMap::prefilter(const PhotonEstimate& estimate) {
  PhotonEstimate plain = estimate;
  plain.prefilterSamples = 0;
  plain.multiplier = 1.0f;
  std::vector<Color> values(photons.size());
  for (size_t i = 0; i < photons.size(); ++i) {
    const Photon& ph = photons[i];
    Color c(0.0f, 0.0f, 0.0f);
    lookup(ph.p, Vector(ph.n[0], ph.n[1], ph.n[2]), plain, c);
    values[i] = c;
  }
  for (size_t i = 0; i < photons.size(); ++i) {
    photons[i].filtered[0] = values[i].r;
    photons[i].filtered[1] = values[i].g;
    photons[i].filtered[2] = values[i].b;
  }
}

// Averages the prefiltered values of the nearest photons if asked to, and otherwise divides the
// power of the photons by the area they cover. Where no photon is in reach it returns false and
// leaves the result untouched.
bool PhotonMap::lookup(const double p[3], const Vector& n, const PhotonEstimate& e, Color& result) const {
  std::vector<Found> found;
  // Keeps the square finite: 1e150 squared is 1e300, still within a double's range.
  const double sd = std::min(e.searchDistance, 1e150);
  const double maxD2 = sd * sd;
  if (e.prefilterSamples > 0) {
    nearest(p, n, e.prefilterSamples, maxD2, found);
    if (found.empty()) return false;
    Color sum(0.0f, 0.0f, 0.0f);
    for (const Found& f : found) {
      const Photon& ph = photons[f.index];
      sum += Color(ph.filtered[0], ph.filtered[1], ph.filtered[2]);
    }
    result = sum * (e.multiplier / float(found.size()));
    return true;
  }
  nearest(p, n, e.maxPhotons, maxD2, found);
  if (found.empty()) return false;
  // Fewer photons than asked for: they stand for the whole search disk.
  const double r2 = int(found.size()) < e.maxPhotons && e.searchDistance < 1e17 ? maxD2 : double(found.front().d2);
  // If 30 photons are asked for and 10 lie within a search distance of 2, r2 is 4 and the area
  // 12.57. With a practically unlimited distance the farthest photon found sets the radius
  // instead, as that disk would thin the light to nothing.
  double area = M_PI * r2;
  if (e.convexHull && found.size() >= 3) {
    const Matrix frame = makeNormalMatrix(n);
    // The look-up point is one of the hull's corners: photons that lie to one side of it (a lit
    // patch's, seen from its shadow) do not stand for the area around it.
    std::vector<Planar> pts{Planar{0.0, 0.0}};
    pts.reserve(found.size() + 1);
    for (const Found& f : found) {
      const Photon& ph = photons[f.index];
      const Vector d(float(ph.p[0] - p[0]), float(ph.p[1] - p[1]), float(ph.p[2] - p[2]));
      pts.push_back(Planar{double(dot(d, frame.f[0])), double(dot(d, frame.f[1]))});
    }
    // The hull of k photons spread evenly over a disk covers this share of it on average (fitted
    // to random disks), so that the estimate of an evenly lit surface does not rise; where the
    // photons cover part of the disk only (at an edge), the hull follows them.
    const double k = double(found.size());
    // For k = 8 the share is 1 - 3.7507 / 4 + 2.7022 / 8 = 0.40, so the hull is enlarged 2.5
    // times; for k = 1000 it is about 0.965.
    const double share = std::clamp(1.0 - 3.7507 * std::pow(k, -2.0 / 3.0) + 2.7022 / k, 0.05, 1.0);
    const double hull = hullArea(pts) / share;
    // Photons on one line have a hull of 0 and fall back to the disk. The smaller area is taken,
    // so the correction cannot push the area beyond the disk.
    if (hull > 0.0) area = std::min(area, hull);
  }
  // The area is 0 when every photon found lies exactly on the look-up point; dividing by it would
  // give an infinite colour.
  if (!(area > 0.0)) return false;
  double sum[3] = {0.0, 0.0, 0.0};
  auto addPower = [&](uint32_t index, double share) {
    const Photon& ph = photons[index];
    // dir points back to where the photon came from, so this drops light that arrived from behind
    // the look-up's surface. Such a photon has still counted towards k and the area.
    if (ph.dir[0] * n.x + ph.dir[1] * n.y + ph.dir[2] * n.z <= 0.0f) return;
    for (int c = 0; c < 3; ++c) sum[c] += share * double(ph.power[c]);
  };
  for (const Found& f : found) addPower(f.index, 1.0);
  // Photons with a total power of 10 in a disk of radius 1 give 10 / (3.14 * 3.14), about 1.01,
  // before the multiplier.
  const double k = double(e.multiplier) / (area * M_PI);
  result = Color(float(sum[0] * k), float(sum[1] * k), float(sum[2] * k));
  return true;
}

namespace {

// The tolerance is on the squared length, so the length itself may be off by about 0.0005.
// Infinite and NaN components fail.
bool unit(const float v[3]) {
  const double l = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
  return std::isfinite(l) && std::fabs(l - 1.0) < 1e-3;
}

}  // namespace

// Writes the photons in their present order. The filtered colours and the tree are left out, since
// prefilter and build make them again from what is stored.
bool PhotonMap::save(const std::string& path) const {
  std::string out;
  out.reserve(kHeaderBytes + photons.size() * kPhotonBytes);
  out.append(kMagic, 8);
  putFileValue(out, uint32_t(1));
  putFileValue(out, uint32_t(0));
  putFileValue(out, uint64_t(photons.size()));
  for (const Photon& ph : photons) {
    for (double v : ph.p) putFileValue(out, v);
    for (float v : ph.n) putFileValue(out, v);
    for (float v : ph.dir) putFileValue(out, v);
    for (float v : ph.power) putFileValue(out, v);
  }
  return writeFileReplacing(path, out.data(), out.size());
}

// Replaces the photons only after the whole file has passed its checks; on failure the map stays
// as it was. The error texts are worded to follow the file's name in prepareFrame's message.
bool PhotonMap::load(const std::string& path, std::string& error) {
  std::string data;
  if (const int failure = NUtils::readInputFile(path.c_str(), data)) {
    error = std::string("cannot be read (") + NUtils::inputFileErrorText(failure) + ")";
    return false;
  }
  if (data.size() < kHeaderBytes || std::memcmp(data.data(), kMagic, 8) != 0) {
    error = "is no photon map";
    return false;
  }
  const char* at = data.data() + 8;
  const uint32_t version = takeFileValue<uint32_t>(at);
  takeFileValue<uint32_t>(at);
  const uint64_t count = takeFileValue<uint64_t>(at);
  if (version != 1) {
    error = "is a photon map of an unknown version";
    return false;
  }
  // The division comes first so that count * kPhotonBytes cannot overflow in the second test. A
  // file of 144 bytes holds (144 - 24) / 60 = 2 photons; one of 150 bytes with a count of 2 passes
  // the first test and fails the second.
  if (count > (data.size() - kHeaderBytes) / kPhotonBytes || data.size() != kHeaderBytes + count * kPhotonBytes) {
    error = "is damaged";
    return false;
  }
  std::vector<Photon> read(static_cast<size_t>(count));
  for (Photon& ph : read) {
    for (double& v : ph.p) v = takeFileValue<double>(at);
    for (float& v : ph.n) v = takeFileValue<float>(at);
    for (float& v : ph.dir) v = takeFileValue<float>(at);
    for (float& v : ph.power) v = takeFileValue<float>(at);
    ph.filtered[0] = ph.filtered[1] = ph.filtered[2] = 0.0f;
    // The look-ups take products of these vectors for cosines and add the powers up, so one vector
    // of a wrong length or one NaN would spoil every estimate around it.
    bool ok = unit(ph.n) && unit(ph.dir);
    for (int c = 0; c < 3; ++c)
      ok = ok && std::isfinite(ph.p[c]) && std::isfinite(ph.power[c]) && ph.power[c] >= 0.0f;
    if (!ok) {
      error = "is damaged";
      return false;
    }
  }
  // The old axes belong to the old photons, so build must run before the next look-up.
  photons.swap(read);
  axis.clear();
  built = false;
  return true;
}

// Tracing.

namespace {

// One thread's photons of one chunk: where the photon's hits go.
class ChunkPath : public PhotonPath {
 public:
  // Holds a reference to its chunk's vector and appends to it without a lock, so a path serves one
  // thread and must not outlive the vector.
  ChunkPath(std::vector<Photon>& out, bool caustic, int bounces, bool skipCausticPaths, bool keepDirect)
      : out(out), caustic(caustic), bounces(bounces), skipCausticPaths(skipCausticPaths), keepDirect(keepDirect) {}

  // Handles one landing of a photon: thins out weak photons, stores this one if the map wants it,
  // sends on a diffuse bounce, and lets the surface trace its specular rays. Those rays land here
  // again, so a whole path runs through this method.
  void hit(NyraContext& rc, BSDFSampler* sampler) override {
    if (!sampler) return;
    // The BRDFs that spawned this ray gave it flags of their own: a reflection or refraction flag
    // says the photon came here from a specular surface.
    const bool specular = (rc.rayFlags & kSpecularFlags) != 0;
    rc.rayFlags |= kPhotonFlags | (caustic ? 0 : kDiffusePhotonFlag);
    const float weight = rc.rayWeight.maxComponentValue();
    if (!(weight > 0.0f)) return;
    if (weight < kLowWeight) {
      // A weight of 0.01 gives keep = 0.2: one photon in five goes on, its weight raised to 0.05,
      // so the average stays 0.01.
      const float keep = weight / kLowWeight;
      if (DMCSampler::value(rc.dmcSeed, kBounceSequence, 1, 3) >= keep) return;
      rc.rayWeight *= 1.0f / keep;
    }
    BRDFSampler* brdf = sampler->getBRDF(rc.backSide ? bsdfSideBack : bsdfSideFront);
    if (brdf) {
      // Asked with the context first, a layered BSDF weighs its layers by what their BRDFs let
      // through at this hit (getBRDF leaves the weights by layer transparency alone), as the
      // camera's rays weigh them.
      brdf->getTransparency(rc);
      Color lightMult(1.0f, 1.0f, 1.0f);
      const Color diffuse = brdf->getDiffuseColor(lightMult);
      if (diffuse.maxComponentValue() > 0.0f) {
        // Before the first diffuse bounce a photon came either straight from the light or off a
        // specular surface. The caustics map keeps only the second kind; the global map drops the
        // first unless keepDirect is set, and the second if skipCausticPaths is set. After a
        // diffuse bounce both flags are false and the global map keeps the photon.
        const bool direct = rc.giDepth == 0 && !specular;
        const bool specularOnly = rc.giDepth == 0 && specular;
        const bool keep = caustic ? specularOnly : !((direct && !keepDirect) || (specularOnly && skipCausticPaths));
        const Vector n = facingNormal(rc);
        if (keep) store(rc, n);
        // With bounces = 1 a photon at depth 0 bounces once, and the one landing at depth 1 is
        // stored but goes no further.
        if (!caustic && rc.giDepth < bounces) bounce(rc, diffuse, n);
      }
    }
    // Reached whether or not the photon was stored, as a surface may have both a diffuse and a
    // specular part.
    sampler->traceBSDFForward(rc, 0);
  }

 private:
  void store(const NyraContext& rc, const Vector& n) {
    // What the light emitted times what the path has let through. Black photons would use up
    // places among the nearest ones without adding light.
    const Color power = rc.photonPower * rc.rayWeight;
    if (!std::isfinite(power.r) || !std::isfinite(power.g) || !std::isfinite(power.b) || power.isBlack()) return;
    Photon ph;
    ph.p[0] = rc.point.x;
    ph.p[1] = rc.point.y;
    ph.p[2] = rc.point.z;
    ph.n[0] = n.x;
    ph.n[1] = n.y;
    ph.n[2] = n.z;
    const Vector back = normalize0(-rc.dir);
    ph.dir[0] = back.x;
    ph.dir[1] = back.y;
    ph.dir[2] = back.z;
    ph.power[0] = power.r;
    ph.power[1] = power.g;
    ph.power[2] = power.b;
    ph.filtered[0] = ph.filtered[1] = ph.filtered[2] = 0.0f;
    out.push_back(ph);
  }

  // On by chance in proportion to the surface's reflectance, cosine-weighted.
  void bounce(const NyraContext& rc, const Color& diffuse, const Vector& n) {
    // A reflectance of (0.5, 0.25, 0.25) gives q = 0.5: half the photons go on, weighted (1, 0.5,
    // 0.5), which averages to the reflectance. Fewer photons go on, but their weights stay high.
    const float q = std::min(1.0f, diffuse.maxComponentValue());
    if (DMCSampler::value(rc.dmcSeed, kBounceSequence, 0, 0) >= q) return;
    const float u = DMCSampler::value(rc.dmcSeed, kBounceSequence, 0, 1);
    const float v = DMCSampler::value(rc.dmcSeed, kBounceSequence, 0, 2);
    // A point spread evenly over the unit disk and lifted onto the hemisphere is
    // cosine-distributed, so the weight needs no cosine. u = 0.25 gives a radius of 0.5 and a
    // height of 0.87.
    const double r = std::sqrt(double(u)), phi = 2.0 * M_PI * double(v);
    const Vector d = makeNormalMatrix(n) * Vector(float(r * std::cos(phi)), float(r * std::sin(phi)),
                                                  float(std::sqrt(std::max(0.0, 1.0 - double(u)))));
    // The direction was drawn around the shading normal and may point below the real surface,
    // where the photon would pass into the object; such a bounce ends here.
    Vector g = normalize0(rc.gnormal);
    if (dot(g, rc.dir) > 0.0f) g = -g;
    if (!(dot(d, g) > 0.0f)) return;
    // Kind 0: a diffuse bounce does not count against the ray depth of specular rays.
    NyraContext* nrc = rc.newSpawnContext(0, diffuse * (1.0f / q), (rc.rayFlags & ~kSpecularFlags) | rayFlagGI, n);
    // The depth is what hit compares with the bounce limit. The new seed gives the next landing
    // other random numbers than this one, which would otherwise repeat its choices.
    nrc->giDepth = rc.giDepth + 1;
    nrc->dmcSeed = mixGISeed(rc.dmcSeed, kBounceSequence);
    nrc->origin = rc.point;
    nrc->traceUnitDir(d, rc.services ? rc.services->rayBias : 1e-4, 1e18);
    nrc->releaseContext();
  }

  std::vector<Photon>& out;
  bool caustic;
  int bounces;
  bool skipCausticPaths;
  bool keepDirect;
};

// The photons first to last - 1 of one light. The weight is shared by all photons of the light,
// not just those of the chunk.
struct EmitChunk {
  LightInterface* light;
  int lightIndex;
  int first, last;
  float weight;
};

// Threads draw chunk numbers from next until none are left, and each writes only to its chunk's
// own vector, so no lock is needed. The counter is not set back, so a job object serves one run.
class PhotonsJob : public MultiThreaded {
 public:
  std::vector<NyraContext>* contexts = nullptr;
  const std::vector<EmitChunk>* chunks = nullptr;
  std::vector<std::vector<Photon>>* out = nullptr;
  ProgressCallback* progress = nullptr;
  bool caustic = false, skipCausticPaths = false, keepDirect = false;
  int bounces = 0, frame = 0;
  std::atomic<int> next{0};

  const char* getThreadName() override { return "photons"; }
  void threadProc(int* abortWord, int* progressCount, int index, int) override {
    if (index < 0 || size_t(index) >= contexts->size()) return;
    const int count = int(chunks->size());
    int mine = 0;
    for (int c = next.fetch_add(1); c < count; c = next.fetch_add(1)) {
      // Asked between chunks only, so up to kPhotonsPerChunk photons per thread are still traced
      // after an abort.
      if ((abortWord && __atomic_load_n(abortWord, __ATOMIC_ACQUIRE)) || (progress && progress->GetAbort())) return;
      const EmitChunk& chunk = (*chunks)[size_t(c)];
      ChunkPath path((*out)[size_t(c)], caustic, bounces, skipCausticPaths, keepDirect);
      // Light 3 enters as 6 for the global map and as 7 for the caustics, so the two maps get
      // different photons. Neither the thread nor the chunk enters the seed, which keeps the
      // photons the same for any number of threads.
      const uint32_t seed = mixGISeed(uint32_t(chunk.lightIndex) * 2u + (caustic ? 1u : 0u), uint32_t(frame) ^ kEmitSequence);
      for (int k = chunk.first; k < chunk.last; ++k) {
        // Each photon starts from a fresh copy of the thread's context; the fields reset below
        // keep camera, depth and path state from reaching it.
        NyraContext P = (*contexts)[size_t(index)];
        P.channels = nullptr;
        P.fragment = nullptr;
        P.cameraSample = 0;
        P.cameraSamples = 1;
        P.parent = nullptr;
        P.rayFlags = kPhotonFlags | (caustic ? 0 : kDiffusePhotonFlag);
        P.rayLevel = 0;
        P.secondDepth = 0;
        P.giDepth = 0;
        P.passKind = 0;
        P.hasHit = false;
        P.photon = nullptr;
        P.rayWeight = Color(1.0f, 1.0f, 1.0f);
        P.photonPower = Color(0.0f, 0.0f, 0.0f);
        // Each photon is a context of its own for the lights that mark the contexts they emit.
        P.identity = newContextIdentity();
        // The photons of a light are the samples of one sequence, so they spread evenly.
        P.dmcSeed = seed;
        P.dmcSequence = int(kEmitSequence);
        P.dmcSample = k;
        P.dmcDimension = 0;
        chunk.light->emitPhoton(P, chunk.weight);
        const Color& power = P.photonPower;
        // A light that emits nothing for this sample leaves the power at 0, and the photon is
        // skipped. The sum tests all three channels for NaN and infinity at once.
        if (!(power.maxComponentValue() > 0.0f) || !std::isfinite(power.r + power.g + power.b)) continue;
        P.photon = &path;
        // Emission used the sequence shared by the light's photons; from here each photon has a
        // seed of its own, so its choices along the path do not follow those of its neighbours.
        P.dmcSeed = mixGISeed(seed, uint32_t(k));
        P.dmcSequence = 0;
        P.dmcSample = 0;
        P.traceCurrentRay();
      }
      __atomic_store_n(progressCount, ++mine, __ATOMIC_RELAXED);
    }
  }
};

}  // namespace

// Brings the settings into range in the member copies, leaving g and c as given so that the log
// can compare what was asked with what is used, and then fills in the estimates for the look-ups.
PhotonMaps::PhotonMaps(const NyraParams::PhotonMap& g, bool useGlobal, const NyraParams::Caustics& c,
                       ProgressCallback* log)
    : global(g), causticSettings(c), useGlobal(useGlobal), useCaustics(c.on != 0), messages(log) {
  auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
  global.bounces = std::clamp(global.bounces, 1, 1000);
  global.max_photons = std::clamp(global.max_photons, 1, 10000);
  global.prefilter_samples = std::clamp(global.prefilter_samples, 1, 10000);
  global.multiplier = std::max(0.0f, finite(global.multiplier, 1.0f));
  global.max_density = std::max(0.0f, finite(global.max_density, 0.0f));
  global.retrace_corners = std::max(0.0f, finite(global.retrace_corners, 0.0f));
  global.retrace_bounces = std::clamp(global.retrace_bounces, 0, 1000);
  // Written as a negated comparison so that NaN, like 0 and negative distances, means a
  // practically unlimited search.
  if (!(global.search_distance > 0.0f)) global.search_distance = 1e18f;
  causticSettings.max_photons = std::clamp(causticSettings.max_photons, 1, 10000);
  causticSettings.multiplier = std::max(0.0f, finite(causticSettings.multiplier, 1.0f));
  causticSettings.max_density = std::max(0.0f, finite(causticSettings.max_density, 0.0f));
  if (!(causticSettings.search_distance > 0.0f)) causticSettings.search_distance = 1e18f;
  if (useGlobal) {
    logClampedCount(log, "SettingsPhotonMap bounces", g.bounces, global.bounces);
    logClampedCount(log, "SettingsPhotonMap max_photons", g.max_photons, global.max_photons);
    logClampedCount(log, "SettingsPhotonMap prefilter_samples", g.prefilter_samples, global.prefilter_samples);
    logClampedCount(log, "SettingsPhotonMap retrace_bounces", g.retrace_bounces, global.retrace_bounces);
  }
  if (useCaustics) logClampedCount(log, "SettingsCaustics max_photons", c.max_photons, causticSettings.max_photons);
  globalEstimate.maxPhotons = global.max_photons;
  globalEstimate.searchDistance = double(global.search_distance);
  globalEstimate.convexHull = global.convex_hull_estimate != 0;
  // 0 samples makes lookup estimate from the photons' powers directly.
  globalEstimate.prefilterSamples = global.prefilter ? global.prefilter_samples : 0;
  globalEstimate.multiplier = global.multiplier;
  causticEstimate.maxPhotons = causticSettings.max_photons;
  causticEstimate.searchDistance = double(causticSettings.search_distance);
  causticEstimate.multiplier = causticSettings.multiplier;
}

PhotonMaps::~PhotonMaps() = default;

// Makes the enabled maps ready for look-ups, the global one first. Returns 0 only if tracing was
// aborted; a file that cannot be read or written is logged and the frame goes on.
int PhotonMaps::prepareFrame(NyraRenderer* renderer, std::vector<NyraContext>& contexts, ThreadManager* threads,
                             ProgressCallback* progress) {
  if (!renderer || contexts.empty() || !threads) return 1;
  for (int caustic = 0; caustic < 2; ++caustic) {
    if (!(caustic ? useCaustics : useGlobal)) continue;
    PhotonMap& map = caustic ? causticPhotons : globalPhotons;
    const char* name = caustic ? "Caustics" : "Photon map";
    const unsigned mode = caustic ? causticSettings.mode : global.mode;
    const std::string& file = caustic ? causticSettings.file : global.file;
    bool loaded = false;
    if (mode == 1) {
      std::string error;
      if (file.empty()) {
        error = "is not given";
      } else if (map.load(file, error)) {
        loaded = true;
        if (progress) progress->logInfo("%s: %zu photons read from \"%s\"", name, map.size(), file.c_str());
      }
      if (!loaded && progress)
        progress->logError("%s: \"%s\" %s; the map is computed instead", name, file.c_str(), error.c_str());
    }
    if (!loaded) {
      map.clear();
      if (!buildMap(caustic != 0, renderer, contexts, threads, progress)) return 0;
    }
    // Saved as traced, so that a map read back is built as this one is.
    const int autoSave = caustic ? causticSettings.auto_save : global.auto_save;
    const std::string& saveFile = caustic ? causticSettings.auto_save_file : global.auto_save_file;
    if (!loaded && autoSave && !saveFile.empty()) {
      if (map.save(saveFile)) {
        if (progress) progress->logInfo("%s: %zu photons saved to \"%s\"", name, map.size(), saveFile.c_str());
      } else if (progress) {
        progress->logError("%s: \"%s\" cannot be written", name, saveFile.c_str());
      }
    }
    map.build(caustic ? causticSettings.max_density : global.max_density);
    if (!caustic) {
      // Both steps search the tree, so they follow build. The distance comes before the prefilter,
      // whose estimates are made with it.
      if (global.auto_search_distance) globalEstimate.searchDistance = map.autoSearchDistance(global.max_photons);
      if (global.prefilter) map.prefilter(globalEstimate);
    }
  }
  return 1;
}

// Traces one map's photons into it, and returns 0 without adding any if the run was aborted. The
// map must be empty beforehand, as the photons are added to what it holds.
int PhotonMaps::buildMap(bool caustic, NyraRenderer* renderer, std::vector<NyraContext>& contexts,
                         ThreadManager* threads, ProgressCallback* progress) {
  PhotonMap& map = caustic ? causticPhotons : globalPhotons;
  const ShadingServices* services = contexts[0].services;
  const GlobalLightManager* lights = services ? services->lightManager : nullptr;
  std::vector<EmitChunk> chunks;
  long long total = 0, asked = 0;
  for (int i = 0; lights && i < lights->getNumLights(); ++i) {
    LightInterface* light = lights->getLight(i);
    if (!light) continue;
    const long long wanted = caustic ? light->getNumCausticPhotons() : light->getNumPhotons();
    asked += std::max(wanted, 0LL);
    // Lights share the cap in their order: of two lights asking for 10,000,000 photons each, the
    // second gets 6,777,216. The weight below is derived from the reduced count, so that light
    // keeps its flux and only its estimate gets coarser.
    const long long n = std::min<long long>(wanted, kMaxPhotons - total);
    if (n <= 0) continue;
    total += n;
    const float weight = float(kPhotonScale / double(n));
    // 600 photons become the chunks 0 to 256, 256 to 512 and 512 to 600, the end not included.
    for (long long first = 0; first < n; first += kPhotonsPerChunk)
      chunks.push_back(EmitChunk{light, i, int(first), int(std::min<long long>(n, first + kPhotonsPerChunk)), weight});
  }
  const char* name = caustic ? "Caustics" : "Photon map";
  // Logged once per map for the life of this object, not again for each frame.
  if (asked > total && !capLogged[caustic]) {
    capLogged[caustic] = true;
    logClampedCount(progress, caustic ? "The lights' caustics photons" : "The lights' photons", asked, total);
  }
  if (progress) {
    progress->SetProgTitle(caustic ? "Caustics" : "Photon map");
    progress->logInfo("%s: emitting %lld photons", name, total);
    progress->SetTotal(int(chunks.size()));
    progress->SetProgress(0);
  }
  std::vector<std::vector<Photon>> out(chunks.size());
  PhotonsJob job;
  job.contexts = &contexts;
  job.chunks = &chunks;
  job.out = &out;
  job.progress = progress;
  job.caustic = caustic;
  job.bounces = global.bounces;
  // The caustics map holds the light of the purely specular paths; the global map does not then.
  job.skipCausticPaths = !caustic && useCaustics;
  job.keepDirect = !caustic && storeDirect;
  job.frame = renderer->getFrameData().currentFrame;
  // Without photons to emit, no threads are started, and the empty map counts as a success.
  int aborted = chunks.empty() ? 0 : threads->run(int(contexts.size()), &job, progress, 0);
  if (progress && progress->GetAbort()) aborted = 1;
  if (aborted) {
    if (progress) progress->logInfo("%s: aborted", name);
    return 0;
  }
  // In emission order, so the map does not depend on the thread count.
  for (const auto& chunk : out)
    for (const Photon& ph : chunk) map.add(ph);
  if (progress) {
    progress->SetProgress(int(chunks.size()));
    progress->logInfo("%s: %zu photons stored", name, map.size());
  }
  return 1;
}

Color PhotonMaps::globalLight(const NyraContext& rc) const {
  Color c(0.0f, 0.0f, 0.0f);
  if (!useGlobal || !rc.hasHit) return c;
  const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
  if (!globalPhotons.lookup(p, facingNormal(rc), globalEstimate, c)) return Color(0.0f, 0.0f, 0.0f);
  return c;
}

Color PhotonMaps::caustics(const NyraContext& rc) const {
  Color c(0.0f, 0.0f, 0.0f);
  // Photon rays must not read the map they are filling, and shadow rays need no colour from it.
  if (!useCaustics || !rc.hasHit || rc.photon || (rc.rayFlags & rayFlagShadow)) return c;
  const DefaultNyraSurfaceProperties* props = rc.getSurfaceProperties();
  const float receive = props ? props->receiveCaustics : 1.0f;
  if (!(receive > 0.0f)) return c;
  const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
  if (!causticPhotons.lookup(p, facingNormal(rc), causticEstimate, c)) return Color(0.0f, 0.0f, 0.0f);
  return c * receive;
}

// Replaces the services' photon maps, deleting the old ones. The pointer is cleared before the
// early return, so it does not dangle when neither map is wanted. The new object holds no photons
// until prepareFrame has run.
void configurePhotonMaps(ShadingServices* services, const NyraSequenceData* sequence, bool globalMap) {
  if (!services) return;
  delete services->photons;
  services->photons = nullptr;
  if (!sequence || (!globalMap && !sequence->caustics.on)) return;
  services->photons = new PhotonMaps(sequence->photonMap, globalMap, sequence->caustics, sequence->progress);
}

}  // namespace NUtils
