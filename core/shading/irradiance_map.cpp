/*
 * Stores sparse samples of irradiance and answers look-ups at a hit by gathering the samples
 * around it and interpolating their colours. The registry's prepass makes one map per owner and
 * traces the image's grid from coarse to fine; camera rays call lookup(), which places a new
 * sample where too little is known. New samples wait in a locked pending list until endPass() or
 * finish() merges them, so during a pass threads read the sample list and its hash grids without a
 * lock. The calls go init(), then beginPass() and endPass() for each pass, then finish(), after
 * which the map takes no more samples. A bucket map forwards the same calls to one map per image
 * bucket, and the last functions write samples to a file and check them when reading.
 */
#include "core/shading/irradiance_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "core/camera_path.h"
#include "core/engine_frame.h"
#include "core/renderer.h"
#include "core/shading/gi.h"
#include "core/shading/rayserver.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/input_file.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/threads.h"

namespace NUtils {

// Packs the three channels as signed bytes under a shared power-of-two exponent in the top byte.
// frexp puts the largest channel's mantissa between 64 and 128, so it fits a signed byte. For (1,
// 0.5, 0): f is 0.5 and e is 1, the scale is 64, the bytes are 64, 32 and 0, the exponent byte is
// 129 and the word 0x81002040.
uint32_t packIrradiance(const Color& c) {
  const float m = std::max(std::fabs(c.r), std::max(std::fabs(c.g), std::fabs(c.b)));
  // Written as a negated comparison so that a NaN magnitude is caught too. Word 0 is what
  // unpackIrradiance() reads as black.
  if (!(double(m) >= 1e-32) || !std::isfinite(m)) return 0;
  int e = 0;
  const double f = std::frexp(double(m), &e);
  const float s = float(f * 128.0 / double(m));
  // The cast to int32_t truncates towards zero, and the mask keeps a negative value's two's
  // complement byte.
  const auto mantissa = [s](float v) { return uint32_t(int32_t(v * s)) & 0xFFu; };
  return mantissa(c.r) | (mantissa(c.g) << 8) | (mantissa(c.b) << 16) | ((uint32_t(e + 128) & 0xFFu) << 24);
}

// Undoes packIrradiance(), apart from the truncated fractions: for 0x81002040 the exponent is 1
// and the bytes are scaled by 2^-6, so 64 gives 1 and 32 gives 0.5.
Color unpackIrradiance(uint32_t word) {
  if (word == 0) return Color(0.0f, 0.0f, 0.0f);
  const int e = int(word >> 24) - 128;
  const auto channel = [&](int shift) {
    // The cast through int8_t restores the sign of a negative channel; e - 7 takes back the factor
    // 128 of the packing.
    return float(std::ldexp(double(int8_t(uint8_t((word >> shift) & 0xFFu))), e - 7));
  };
  return Color(channel(0), channel(8), channel(16));
}

void writeIrradianceRecord(IrradianceSample& sample, const Color& c) {
  sample.irradiance = packIrradiance(c);
  sample.cleared[0] = sample.cleared[1] = sample.cleared[2] = 0;
  // The same value sampleDistance() answers where no sample is found.
  sample.distance = 1e18f;
}

// The world size of a pixel at rc's hit: the longer of the two hit derivatives. It stays above
// zero, as the fallback is at least 1e-6, so spacings and sample radii derived from it do too.
double pixelFootprint(const NyraContext& rc) {
  const double t = rc.hitDistance;
  Vector x, y;
  rc.hitDerivatives(x, y);
  const double f = std::max(double(x.length()), double(y.length()));
  if (f > 0.0 && std::isfinite(f)) return f;
  // A ray without differentials: a thousandth of its length.
  return 1e-3 * std::max(t, 1e-3);
}

namespace {

// Hashes the grid cell that holds p. floor, not truncation, keeps the cells about the origin
// apart: with cells of 2, -0.5 falls in cell -1 and 0.5 in cell 0. Different cells may share a
// key, so whoever reads a cell must test the distance of each sample in it.
uint64_t cellKey(double cell, const double p[3]) {
  uint64_t k = 0;
  for (int i = 0; i < 3; ++i) {
    const int64_t c = int64_t(std::floor(p[i] / cell));
    k = k * 0x9E3779B97F4A7C15ull + uint64_t(c) * 0xBF58476D1CE4E5B9ull + uint64_t(i);
  }
  return k;
}

float dot3(const float a[3], const Vector& b) { return a[0] * b.x + a[1] * b.y + a[2] * b.z; }

class DefaultIrradianceMap : public IrradianceMap {
 public:
  explicit DefaultIrradianceMap(const IrradianceMapOptions& options) : options(options) {}

  // Returns the map to its empty state, ready for a first pass; the options of the constructor
  // stay. passIndex starts at -1 so that the first beginPass() makes it 0.
  int init(int threadCount, const IrradianceMapSettings& s, int) override {
    settings = s;
    samples.clear();
    levels.clear();
    pending.clear();
    finished = false;
    inPass = false;
    passIndex = -1;
    threads = threadCount;
    return threadCount >= 1 ? 1 : 0;
  }

  // Interpolates where the samples found suffice, and otherwise asks the sampler for the
  // irradiance at the hit. Only a prepass look-up (passKind 3) within an open pass stores what it
  // computed.
  Color lookup(NyraContext& rc, IrradianceSampler* sampler, float exponent, const Color*, int) override {
    if (!rc.hasHit) return Color(0.0f, 0.0f, 0.0f);
    const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
    const Vector n = normalize0(rc.normal), dir = normalize0(rc.dir);
    const bool prepass = rc.passKind == 3;
    std::vector<Found> found;
    // The prepass may judge its samples by another count than the final look-up; 0 leaves the
    // choice to interpSamples.
    gather(p, n, dir, exponent, found, prepass && options.calcInterpSamples > 0 ? options.calcInterpSamples : 0);
    if (options.checkVisibility) dropHidden(rc, found);
    // Outside an open pass, or without a sampler, a prepass look-up makes do with what the map
    // holds; with nothing found that is black.
    if (prepass && !(inPass && !finished && sampler)) return interpolate(found, p, n);
    // Without multipass a pass asks for its samples as though the map were empty.
    if (prepass && !options.multipass && passIndex > 0) found.clear();
    // A new sample refines where the samples disagree, but not on top of another: a finer pass's
    // grid positions lie half its spacing off the coarser pass's along each axis.
    if (!found.empty() &&
        !(prepass && spread(found) > settings.colorThreshold && nearest(p, found) > 0.5 * spacing(rc)))
      return interpolate(found, p, n);
    if (!sampler) return Color(0.0f, 0.0f, 0.0f);
    // The sample's rays are traced as the image's would be.
    const int kind = rc.passKind;
    rc.passKind = 0;
    // In the image itself a hit that no sample reaches is computed on the spot and not stored. The
    // map therefore does not change while the image's threads read it.
    if (!prepass) {
      const Color c = sampler->getIrradiance(rc, 0, nullptr);
      rc.passKind = kind;
      return c;
    }
    // The place and directions are filled in before the sampler runs, as it is handed the record;
    // colour, radius and pass are written after it and replace whatever it left there.
    IrradianceSample s{};
    for (int i = 0; i < 3; ++i) s.position[i] = s.point[i] = float(p[i]);
    s.normal[0] = n.x, s.normal[1] = n.y, s.normal[2] = n.z;
    s.dir[0] = dir.x, s.dir[1] = dir.y, s.dir[2] = dir.z;
    const Color c = sampler->getIrradiance(rc, 0, &s);
    // rc belongs to the caller, so its pass kind has to be put back on both ways out.
    rc.passKind = kind;
    s.color[0] = c.r, s.color[1] = c.g, s.color[2] = c.b;
    // One and a half grid spacings let neighbours overlap: a sample one spacing away weighs 1 -
    // 1/1.5, about 0.33, and one a diagonal away (1.414 spacings) about 0.06.
    s.radius = float(1.5 * spacing(rc));
    s.pass = passIndex;
    // A colour that is not finite would spread to every look-up the sample reaches, and insert()
    // needs a positive radius for its logarithm.
    if (std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && s.radius > 0.0f) {
      // Other threads are reading samples and levels at this moment, so the new sample goes to the
      // pending list and becomes visible at the end of the pass.
      std::lock_guard<std::mutex> g(pendingLock);
      pending.push_back(s);
    }
    return c;
  }

  // Merges what is pending and closes the map: beginPass() and addSamples() do nothing from here
  // until init() runs again.
  void finish(int) override {
    mergePending();
    inPass = false;
    finished = true;
  }

  // Without a callback this is just the count of merged samples. With one, the returned number
  // includes the sample it refused. The callback gets the stored samples themselves: changing a
  // position or radius would leave the sample listed in the cell of its old values.
  int enumSamples(int, EnumIrradianceSamplesCallback* callback) override {
    if (!callback) return int(samples.size());
    int n = 0;
    for (IrradianceSample& s : samples) {
      ++n;
      if (!callback->enumSample(&s)) break;
    }
    return n;
  }

  const IrradianceMapSettings& getSettings() const override { return settings; }

  // The smallest distance value recorded in the samples that a look-up here would use, or 1e18
  // without any. This is the samples' own field, not how far they lie from the hit.
  float sampleDistance(NyraContext& rc) override {
    if (!rc.hasHit) return 1e18f;
    const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
    std::vector<Found> found;
    gather(p, normalize0(rc.normal), normalize0(rc.dir), 0.0f, found);
    if (options.checkVisibility) dropHidden(rc, found);
    float d = 1e18f;
    for (const Found& f : found) d = std::min(d, samples[f.index].distance);
    return d;
  }

  // How far the nearest usable sample lies from the hit, or 1e18 without one. Unlike
  // sampleDistance(), it does not test whether the way to the sample is blocked.
  double nearestSample(NyraContext& rc) override {
    if (!rc.hasHit) return 1e18;
    const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
    std::vector<Found> found;
    gather(p, normalize0(rc.normal), normalize0(rc.dir), 0.0f, found);
    return found.empty() ? 1e18 : nearest(p, found);
  }

  // passIndex counts the passes this map takes part in, not those of the whole prepass: a map that
  // joins at a finer rate still starts at 0. A step that is not positive counts as one pixel.
  void beginPass(float passStep) override {
    if (finished) return;
    step = passStep > 0.0f ? passStep : 1.0f;
    ++passIndex;
    inPass = true;
  }
  // May run for a map that did not join the pass; its pending list is then empty. No look-up may
  // be under way, because the merge grows the lists that look-ups read.
  void endPass() override {
    mergePending();
    inPass = false;
  }
  // Adds samples straight to the map in the order given, without a lock, so it must not overlap
  // with look-ups. Each needs a finite radius above zero (see insert()).
  int addSamples(const IrradianceSample* given, int count) override {
    if (finished || !given || count <= 0) return 0;
    for (int i = 0; i < count; ++i) insert(given[i]);
    return count;
  }

 private:
  // A candidate of one look-up: its index in samples, its weight 1 - distance/radius, and its
  // world distance from the hit.
  struct Found {
    uint32_t index;
    float weight;
    double distance;
  };
  // The samples whose radii share a power-of-two bound. The cell is as wide as that bound, so a
  // sample that reaches a point lies in the point's cell or in one of its 26 neighbours.
  struct Level {
    double cell = 1.0;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
  };

  // The samples that reach p with a normal and a ray direction close enough, weighted by
  // 1 - distance/radius, as the lookup mode picks them from `count` (interpSamples when 0).
  void gather(const double p[3], const Vector& n, const Vector& dir, float exponent, std::vector<Found>& out,
              int count = 0) const {
    // A higher exponent narrows the accepted angle. Up to 15 nothing changes (4/sqrt(16) is 1); at
    // 63 the factor is 4/sqrt(64), half the threshold.
    float angle = settings.normalThreshold;
    if (exponent > 0.0f) angle *= std::min(1.0f, 4.0f / std::sqrt(exponent + 1.0f));
    // Beyond pi the cosine would rise again and a wider threshold would accept less, hence the
    // cap.
    const float cosLimit = std::cos(std::min(angle, 3.14159265f));
    for (const auto& [level, grid] : levels) {
      const double cell = grid.cell;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            // Moving the point by one cell width names the neighbouring cell; a cell without
            // samples has no entry in the map.
            const double q[3] = {p[0] + dx * cell, p[1] + dy * cell, p[2] + dz * cell};
            auto it = grid.cells.find(cellKey(cell, q));
            if (it == grid.cells.end()) continue;
            for (uint32_t i : it->second) {
              const IrradianceSample& s = samples[i];
              const double d[3] = {p[0] - s.position[0], p[1] - s.position[1], p[2] - s.position[2]};
              const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
              if (!(dist < double(s.radius))) continue;
              // Shortens a sample's reach near other surfaces: with a threshold of 2, a sample
              // whose distance is 3 serves hits closer than 1.5. A threshold of 0 turns the test
              // off.
              if (options.distanceThreshold > 0.0f && !(dist * options.distanceThreshold < double(s.distance))) continue;
              if (dot3(s.normal, n) < cosLimit || dot3(s.dir, dir) < cosLimit) continue;
              // Off the sample's tangent plane: another surface.
              const double h = d[0] * s.normal[0] + d[1] * s.normal[1] + d[2] * s.normal[2];
              if (std::fabs(h) > 0.25 * double(s.radius)) continue;
              out.push_back(Found{i, float(1.0 - dist / double(s.radius)), dist});
            }
          }
    }
    // A sample is listed once per cell it is found in: the neighbouring cells share none, but
    // hash collisions may repeat one.
    std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) {
      return a.weight != b.weight ? a.weight > b.weight : a.index < b.index;
    });
    // unique() only drops neighbours that are equal. A repeated sample has the same weight and
    // index both times, so the sort above has put its copies side by side.
    out.erase(std::unique(out.begin(), out.end(), [](const Found& a, const Found& b) { return a.index == b.index; }),
              out.end());
    const size_t keep = size_t(std::max(1, count > 0 ? count : settings.interpSamples));
    // Nearest is not the same as heaviest, since radii differ: at distance 2 of radius 10 a sample
    // weighs 0.8, at distance 1 of radius 2 only 0.5. Ties go by index to keep the order fixed.
    const auto nearestFirst = [](const Found& a, const Found& b) {
      return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
    };
    switch (options.lookupMode) {
      case kLookupNearest:
        std::sort(out.begin(), out.end(), nearestFirst);
        if (out.size() > keep) out.resize(keep);
        break;
      case kLookupQuadBalanced: {
        // The nearest of each quadrant, up to a quarter of the count each, kept heaviest first.
        std::sort(out.begin(), out.end(), nearestFirst);
        const Plane plane(p, n);
        // Rounded up, so the total can pass the count asked for: 10 gives 3 per quadrant and at
        // most 12 samples.
        const size_t perQuadrant = (keep + 3) / 4;
        size_t taken[4] = {0, 0, 0, 0}, kept = 0;
        for (const Found& f : out) {
          double u, v;
          plane.coordinates(samples[f.index].position, u, v);
          const int quadrant = (u >= 0.0 ? 0 : 1) + (v >= 0.0 ? 0 : 2);
          if (taken[quadrant] < perQuadrant) {
            ++taken[quadrant];
            // Compacts in place: kept never runs ahead of the entry being read.
            out[kept++] = f;
          }
        }
        out.resize(kept);
        std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) {
          return a.weight != b.weight ? a.weight > b.weight : a.index < b.index;
        });
        break;
      }
      // Keeps every sample that reaches the hit, whatever the count.
      case kLookupOverlapping: break;
      default:
        // The list is still sorted by weight here, so the cut leaves the heaviest.
        if (out.size() > keep) out.resize(keep);
        break;
    }
  }

  // The hit's tangent plane: coordinates of points about the hit along two axes across its normal.
  struct Plane {
    double origin[3], a[3], b[3];
    Plane(const double p[3], const Vector& n) {
      for (int k = 0; k < 3; ++k) origin[k] = p[k];
      // An axis across the normal, from the world axis the normal leans on least.
      const double nx = n.x, ny = n.y, nz = n.z;
      // The least component is the farthest from parallel to the normal, which keeps the cross
      // product away from zero length. For the normal (0, 0, 1) the x axis is taken, a becomes (0,
      // 1, 0) and b (-1, 0, 0).
      const bool xSmall = std::fabs(nx) <= std::fabs(ny) && std::fabs(nx) <= std::fabs(nz);
      const bool ySmall = !xSmall && std::fabs(ny) <= std::fabs(nz);
      const double e[3] = {xSmall ? 1.0 : 0.0, ySmall ? 1.0 : 0.0, !xSmall && !ySmall ? 1.0 : 0.0};
      a[0] = ny * e[2] - nz * e[1];
      a[1] = nz * e[0] - nx * e[2];
      a[2] = nx * e[1] - ny * e[0];
      const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
      // A zero normal leaves both axes zero, and every point then has the coordinates (0, 0).
      for (double& x : a) x = la > 0.0 ? x / la : 0.0;
      b[0] = ny * a[2] - nz * a[1];
      b[1] = nz * a[0] - nx * a[2];
      b[2] = nx * a[1] - ny * a[0];
    }
    // The offset along the normal is lost here; gather() has already limited it to a quarter of
    // the sample's radius.
    void coordinates(const float q[3], double& u, double& v) const {
      const double d[3] = {q[0] - origin[0], q[1] - origin[1], q[2] - origin[2]};
      u = d[0] * a[0] + d[1] * a[1] + d[2] * a[2];
      v = d[0] * b[0] + d[1] * b[1] + d[2] * b[2];
    }
  };

  // The samples whose way from rc's hit something blocks.
  void dropHidden(const NyraContext& rc, std::vector<Found>& found) const {
    if (found.empty()) return;
    // One child context serves all the rays and is released after the loop; the early return above
    // comes before it is made. The list was already cut to its count by gather(), so fewer samples
    // remain, and if none does, lookup() treats the hit as not sampled.
    NyraContext* nrc = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), rayFlagGI | rayFlagShadow, rc.normal);
    const double bias = rc.services ? rc.services->rayBias : 1e-4;
    size_t kept = 0;
    for (const Found& f : found) {
      const IrradianceSample& s = samples[f.index];
      const Vector d(float(s.position[0] - rc.point.x), float(s.position[1] - rc.point.y),
                     float(s.position[2] - rc.point.z));
      const double length = d.length();
      bool seen = true;
      // The ray runs from bias to length - bias, so that neither the hit's surface nor the
      // sample's stops it. At two biases or less nothing is left to trace and the sample counts as
      // seen.
      if (length > 2.0 * bias) {
        nrc->setRay(rc.point, d * float(1.0 / length), bias, length - bias);
        IntersectionData data;
        seen = !nrc->findIntersection(*nrc, data);
      }
      if (seen) found[kept++] = f;
    }
    found.resize(kept);
    nrc->releaseContext();
  }

  // The look-up's answer from the samples found at p, by the interpolation mode.
  Color interpolate(const std::vector<Found>& found, const double p[3], const Vector& n) const {
    // The fitted and triangulated modes fall back to the weighted mean themselves when the samples
    // do not allow their method.
    switch (options.interpolationMode) {
      case kInterpolateLeastSquares: return fitted(found, p, n, false);
      case kInterpolateDelaunay: return triangulated(found, p, n);
      case kInterpolateVoronoi: return fitted(found, p, n, true);
      default: return weightedMean(found);
    }
  }

  // The samples' places in the hit's tangent plane, scaled by the farthest, with their colours and
  // weights.
  struct Planar {
    // Parallel arrays, one entry per sample. The colours point into the map's sample list and hold
    // only until that list grows.
    std::vector<double> u, v, w;
    std::vector<const float*> color;
  };
  Planar planar(const std::vector<Found>& found, const double p[3], const Vector& n) const {
    Planar q;
    const Plane plane(p, n);
    // Dividing by the largest coordinate puts all places within -1 to 1, so the fixed thresholds
    // of fitted() and triangulated() work at any scene scale. It stays 0 when every sample lies on
    // the hit, and then nothing is divided.
    double far = 0.0;
    for (const Found& f : found) {
      double u, v;
      plane.coordinates(samples[f.index].position, u, v);
      q.u.push_back(u);
      q.v.push_back(v);
      q.w.push_back(f.weight);
      q.color.push_back(samples[f.index].color);
      far = std::max({far, std::fabs(u), std::fabs(v)});
    }
    if (far > 0.0)
      for (size_t i = 0; i < q.u.size(); ++i) q.u[i] /= far, q.v[i] /= far;
    return q;
  }

  // The weighted least-squares plane a + b u + c v through the samples' colours, its value a at the
  // hit, within the samples' colours; the Voronoi weights take each sample's squared distance to
  // its nearest neighbour as the area it stands for.
  Color fitted(const std::vector<Found>& found, const double p[3], const Vector& n, bool voronoi) const {
    // The plane has three unknowns for each channel, so fewer samples cannot determine it.
    if (found.size() < 3) return weightedMean(found);
    Planar q = planar(found, p, n);
    const size_t m = q.u.size();
    if (voronoi) {
      for (size_t i = 0; i < m; ++i) {
        // Samples in a crowd get a small area and so count less together than their number would
        // make them. With at least three samples here, the starting value is always replaced.
        double area = 1e300;
        for (size_t j = 0; j < m; ++j)
          if (j != i) area = std::min(area, (q.u[i] - q.u[j]) * (q.u[i] - q.u[j]) + (q.v[i] - q.v[j]) * (q.v[i] - q.v[j]));
        q.w[i] *= area;
      }
    }
    // The sums of the normal equations: the weights' moments over u and v on the left side, and
    // each channel's colour against 1, u and v on the right.
    double s = 0, su = 0, sv = 0, suu = 0, suv = 0, svv = 0, r[3] = {0, 0, 0}, ru[3] = {0, 0, 0}, rv[3] = {0, 0, 0};
    for (size_t i = 0; i < m; ++i) {
      const double w = q.w[i], u = q.u[i], v = q.v[i];
      s += w, su += w * u, sv += w * v, suu += w * u * u, suv += w * u * v, svv += w * v * v;
      for (int k = 0; k < 3; ++k) r[k] += w * q.color[i][k], ru[k] += w * u * q.color[i][k], rv[k] += w * v * q.color[i][k];
    }
    // The first row of the inverse of the normal equations' matrix, by cofactors.
    const double c0 = suu * svv - suv * suv, c1 = sv * suv - su * svv, c2 = su * suv - sv * suu;
    const double det = s * c0 + su * c1 + sv * c2;
    // Samples on one line give a determinant near zero. It grows with the cube of the weights, so
    // it is compared with s cubed and scaling all weights changes nothing. The strict comparison
    // also sends weights that are all zero to the mean.
    if (!(std::fabs(det) > 1e-9 * s * s * s)) return weightedMean(found);
    float out[3];
    for (int k = 0; k < 3; ++k) {
      float lo = q.color[0][k], hi = lo;
      for (size_t i = 1; i < m; ++i) lo = std::min(lo, q.color[i][k]), hi = std::max(hi, q.color[i][k]);
      // The plane can overshoot where the hit lies outside the samples: with colours of 1 at (0.5,
      // 1) and (0.5, -1) and 0.2 at (1, 0), it gives 1.8 at the hit, which is held to 1.
      out[k] = std::clamp(float((c0 * r[k] + c1 * ru[k] + c2 * rv[k]) / det), lo, hi);
    }
    return Color(out[0], out[1], out[2]);
  }

  // The Delaunay triangle of the (at most 32 nearest) samples that holds the hit: of the triangles
  // holding it, the one whose corners lifted onto the paraboloid of their squared distances pass
  // lowest above it; its corners' colours by their barycentric weights.
  Color triangulated(const std::vector<Found>& found, const double p[3], const Vector& n) const {
    std::vector<Found> near = found;
    std::sort(near.begin(), near.end(), [](const Found& a, const Found& b) {
      return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
    });
    // The triangles grow with the cube of the count: 32 samples already make 4960.
    if (near.size() > 32) near.resize(32);
    const Planar q = planar(near, p, n);
    const size_t m = q.u.size();
    double best = 1e300, weights[3] = {0, 0, 0};
    size_t corners[3] = {0, 0, 0};
    for (size_t i = 0; i < m; ++i)
      for (size_t j = i + 1; j < m; ++j)
        for (size_t k = j + 1; k < m; ++k) {
          const double bu = q.u[j] - q.u[i], bv = q.v[j] - q.v[i], cu = q.u[k] - q.u[i], cv = q.v[k] - q.v[i];
          const double area = bu * cv - bv * cu;
          // Three places on a line enclose nothing, and the area is a divisor below.
          if (std::fabs(area) < 1e-12) continue;
          // The hit is the origin of the plane.
          const double lj = (-q.u[i] * cv + q.v[i] * cu) / area, lk = (bv * q.u[i] - bu * q.v[i]) / area;
          const double li = 1.0 - lj - lk;
          // The small tolerance keeps a hit that lies on an edge shared by two triangles from
          // being lost to both by rounding.
          if (li < -1e-9 || lj < -1e-9 || lk < -1e-9) continue;
          const auto lifted = [&](size_t x) { return q.u[x] * q.u[x] + q.v[x] * q.v[x]; };
          const double h = li * lifted(i) + lj * lifted(j) + lk * lifted(k);
          // On equal heights the first triangle stays, and as the samples are sorted by distance
          // and index the choice is repeatable.
          if (h < best) {
            best = h;
            corners[0] = i, corners[1] = j, corners[2] = k;
            weights[0] = li, weights[1] = lj, weights[2] = lk;
          }
        }
    // No triangle holds the hit: it lies outside the samples, or there are fewer than three that
    // are not in a line.
    if (best == 1e300) return weightedMean(found);
    double c[3] = {0, 0, 0};
    for (int t = 0; t < 3; ++t)
      for (int k = 0; k < 3; ++k) c[k] += weights[t] * q.color[corners[t]][k];
    return Color(float(c[0]), float(c[1]), float(c[2]));
  }

  // The default interpolation and the fallback of the others: each colour counts by how close the
  // hit is to the sample in terms of its radius. Nothing found gives black.
  Color weightedMean(const std::vector<Found>& found) const {
    double sum[3] = {0, 0, 0}, w = 0;
    for (const Found& f : found) {
      const IrradianceSample& s = samples[f.index];
      for (int k = 0; k < 3; ++k) sum[k] += double(f.weight) * s.color[k];
      w += f.weight;
    }
    if (!(w > 0.0)) return Color(0.0f, 0.0f, 0.0f);
    return Color(float(sum[0] / w), float(sum[1] / w), float(sum[2] / w));
  }

  // The world distance of the pass's grid positions at rc's hit.
  double spacing(const NyraContext& rc) const { return double(step) * pixelFootprint(rc); }

  // Compares squared distances and takes the root once at the end. An empty list would give a huge
  // meaningless number, so callers check for that first.
  double nearest(const double p[3], const std::vector<Found>& found) const {
    double best = 1e300;
    for (const Found& f : found) {
      const IrradianceSample& s = samples[f.index];
      const double d[3] = {p[0] - s.position[0], p[1] - s.position[1], p[2] - s.position[2]};
      best = std::min(best, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    return std::sqrt(best);
  }

  // The largest difference of a sample's colour from the mean, relative to the mean's intensity.
  float spread(const std::vector<Found>& found) const {
    const Color mean = weightedMean(found);
    // The floor keeps a nearly black mean from blowing up the ratio. With a mean of 0.5 and a
    // sample 0.2 away from it in one channel, the spread is 0.4.
    const float level = std::max((mean.r + mean.g + mean.b) / 3.0f, 1e-4f);
    float d = 0.0f;
    for (const Found& f : found) {
      const IrradianceSample& s = samples[f.index];
      d = std::max({d, std::fabs(s.color[0] - mean.r), std::fabs(s.color[1] - mean.g), std::fabs(s.color[2] - mean.b)});
    }
    return d / level;
  }

  // The pass's samples in the order of their places, whatever thread placed them first.
  void mergePending() {
    // Threads append in no fixed order, and a sample's index decides ties in gather(), so without
    // the sort the result could vary from run to run.
    std::sort(pending.begin(), pending.end(), [](const IrradianceSample& a, const IrradianceSample& b) {
      return std::tie(a.position[0], a.position[1], a.position[2], a.dir[0], a.dir[1], a.dir[2]) <
             std::tie(b.position[0], b.position[1], b.position[2], b.dir[0], b.dir[1], b.dir[2]);
    });
    for (const IrradianceSample& s : pending) insert(s);
    pending.clear();
  }

  // Appends the sample and lists it in the grid of its radius. The radius must be finite and above
  // zero, as its logarithm is turned into an integer.
  void insert(const IrradianceSample& s) {
    const uint32_t index = uint32_t(samples.size());
    samples.push_back(s);
    // Rounding up makes the cell at least as wide as the radius: for a radius of 3 the level is 2
    // and the cell 4. gather() relies on this when it looks no farther than the adjacent cells.
    const int level = std::clamp(int(std::ceil(std::log2(double(s.radius)))), -80, 80);
    Level& grid = levels[level];
    grid.cell = std::ldexp(1.0, level);
    const double p[3] = {s.position[0], s.position[1], s.position[2]};
    grid.cells[cellKey(grid.cell, p)].push_back(index);
  }

  IrradianceMapOptions options;
  IrradianceMapSettings settings;
  int threads = 1;
  std::vector<IrradianceSample> samples;
  // The grids by the power-of-two exponent of their cell size; a look-up walks all of them.
  std::map<int, Level> levels;
  // Guards pending while a pass runs. mergePending() does not take it, so it must run once the
  // pass's threads are done.
  std::mutex pendingLock;
  std::vector<IrradianceSample> pending;
  // The current pass's grid step in pixels; spacing() turns it into a world distance at a hit.
  float step = 1.0f;
  int passIndex = -1;
  bool inPass = false;
  bool finished = false;
};

// One map for each bucket of the image.
class BucketIrradianceMap : public IrradianceMap {
 public:
  BucketIrradianceMap(const IrradianceMapOptions& options, int width, int height, int bucketWidth, int bucketHeight)
      : bucketWidth(std::max(1, bucketWidth)), bucketHeight(std::max(1, bucketHeight)) {
    // Rounds up so that a partial bucket at the edge is covered: 1000 pixels in buckets of 64 make
    // 16 columns. The members, reached through this, hold at least 1, while the parameters of the
    // same name may be 0.
    columns = std::max(1, (std::max(1, width) + this->bucketWidth - 1) / this->bucketWidth);
    rows = std::max(1, (std::max(1, height) + this->bucketHeight - 1) / this->bucketHeight);
    // A bucket too small for the image would make more maps than pixels are worth.
    while (size_t(columns) * size_t(rows) > kMaxBuckets) {
      // Doubles the bucket's sides and halves the grid, rounding up to keep the image covered.
      // Buckets of one pixel on a 1024 by 1024 image end as 4 by 4, which makes 256 by 256 maps.
      this->bucketWidth *= 2;
      this->bucketHeight *= 2;
      columns = (columns + 1) / 2;
      rows = (rows + 1) / 2;
    }
    for (int i = 0; i < columns * rows; ++i) buckets.push_back(std::make_unique<DefaultIrradianceMap>(options));
  }

  int init(int threads, const IrradianceMapSettings& s, int flags) override {
    settings = s;
    int ok = 1;
    // &= does not stop at a failure, so every map is initialised even when one answers 0.
    for (auto& b : buckets) ok &= b->init(threads, s, flags);
    return ok;
  }
  Color lookup(NyraContext& rc, IrradianceSampler* sampler, float exponent, const Color* filter, int flags) override {
    // A sample belongs to the bucket its ray's image position falls in, and hits of a neighbouring
    // bucket do not find it, however near they are in the scene.
    return bucketOf(rc).lookup(rc, sampler, exponent, filter, flags);
  }
  void finish(int flags) override {
    for (auto& b : buckets) b->finish(flags);
  }
  int enumSamples(int flags, EnumIrradianceSamplesCallback* callback) override {
    int n = 0;
    if (!callback) {
      for (auto& b : buckets) n += b->enumSamples(flags, nullptr);
      return n;
    }
    // Ends with the first sample the callback refuses, as one map would.
    struct Stop : EnumIrradianceSamplesCallback {
      EnumIrradianceSamplesCallback* inner;
      bool stopped = false;
      int enumSample(IrradianceSample* sample) override {
        if (inner->enumSample(sample)) return 1;
        stopped = true;
        return 0;
      }
    } stop;
    stop.inner = callback;
    for (auto& b : buckets) {
      n += b->enumSamples(flags, &stop);
      if (stop.stopped) break;
    }
    return n;
  }
  const IrradianceMapSettings& getSettings() const override { return settings; }
  void beginPass(float step) override {
    for (auto& b : buckets) b->beginPass(step);
  }
  void endPass() override {
    for (auto& b : buckets) b->endPass();
  }
  float sampleDistance(NyraContext& rc) override { return bucketOf(rc).sampleDistance(rc); }
  double nearestSample(NyraContext& rc) override { return bucketOf(rc).nearestSample(rc); }

 private:
  static constexpr size_t kMaxBuckets = 1 << 16;

  // Positions off the image go to the nearest edge bucket, and one that is not finite to column or
  // row 0, so the index stays within the list.
  IrradianceMap& bucketOf(const NyraContext& rc) const {
    const auto index = [](float v, int size, int count) {
      return std::isfinite(v) ? std::clamp(int(std::floor(double(v) / size)), 0, count - 1) : 0;
    };
    const int x = index(rc.imagePos[0], bucketWidth, columns), y = index(rc.imagePos[1], bucketHeight, rows);
    return *buckets[size_t(y) * size_t(columns) + size_t(x)];
  }

  int bucketWidth, bucketHeight, columns = 1, rows = 1;
  IrradianceMapSettings settings;
  std::vector<std::unique_ptr<DefaultIrradianceMap>> buckets;
};

// Mixes two words into one hash with wrapping unsigned arithmetic. The same pair always gives the
// same result, and swapping the two generally gives another.
uint32_t mixBits(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  return h;
}

// One pass of the prepass: the image's grid of positions `step` pixels apart, row by row.
class PrepassJob : public MultiThreaded {
 public:
  NyraRenderer* renderer = nullptr;
  // One context per thread, picked by the thread's index; each ray works on a copy.
  std::vector<NyraContext>* contexts = nullptr;
  ProgressCallback* progress = nullptr;
  float step = 1.0f;
  int columns = 0, rows = 0, pass = 0;
  // The view of the camera path traced (0: the first, or the frame's own without a path).
  int view = 0;
  bool randomize = false;
  // When the pass is shown: the colour of each grid position's ray, row by row; with light, the
  // light given for the ray (per thread) instead.
  std::vector<Color>* shown = nullptr;
  // One slot per thread for the light that showLight() reports for the ray being traced. Null
  // shows the ray's own result instead.
  Color* light = nullptr;
  uint8_t* lightSet = nullptr;
  // The next row not yet taken. Each fetch_add hands a row to exactly one thread, which lets the
  // shown colours be written without a lock.
  std::atomic<int> next{0};

  const char* getThreadName() override { return "irradiance map"; }
  void threadProc(int* abortWord, int* progressCount, int index, int) override {
    if (index < 0 || size_t(index) >= contexts->size()) return;
    int mine = 0;
    for (int row = next.fetch_add(1); row < rows; row = next.fetch_add(1)) {
      // Aborting is looked at once per row, so a row that was begun is traced to its end.
      if ((abortWord && __atomic_load_n(abortWord, __ATOMIC_ACQUIRE)) || (progress && progress->GetAbort())) return;
      for (int column = 0; column < columns; ++column) {
        // A fresh copy for every ray, so nothing one ray changes in the context reaches the next.
        NyraContext rc = (*contexts)[size_t(index)];
        rc.channels = nullptr;
        rc.fragment = nullptr;
        rc.cameraSample = 0;
        rc.cameraSamples = 1;
        rc.passKind = 3;
        // The seed comes from the grid position and the pass, not from the thread, so how rows are
        // shared out does not change a ray's random numbers. The first view keeps this seed; later
        // views mix in their number.
        rc.dmcSeed = mixBits(mixBits(uint32_t(column), uint32_t(row)), uint32_t(pass) ^ 0x494D4150u);
        if (view > 0) rc.dmcSeed = mixBits(rc.dmcSeed, uint32_t(view));
        float dx = 0.5f, dy = 0.5f;
        if (randomize) {
          // The low and high 16 bits give two offsets from 0 up to but not including 1, which
          // keeps the position inside its own cell.
          const uint32_t h = mixBits(rc.dmcSeed, 0x52414E44u);
          dx = float(h & 0xFFFFu) / 65536.0f;
          dy = float(h >> 16) / 65536.0f;
        }
        // Cleared before each ray: one for which no light is reported must show black, not the
        // light of the thread's previous ray.
        if (lightSet) lightSet[index] = 0;
        // Grid to pixel coordinates: column 3 at a step of 4 with the centred offset lands at
        // pixel position 14.
        renderer->traceScreenRay(rc, (float(column) + dx) * step, (float(row) + dy) * step);
        if (shown)
          (*shown)[size_t(row) * size_t(columns) + size_t(column)] =
              !light ? rc.result.color : lightSet[index] ? light[index] : Color(0.0f, 0.0f, 0.0f);
      }
      __atomic_store_n(progressCount, ++mine, __ATOMIC_RELAXED);
    }
  }
};

// A pass's colours into the frame's image: each pixel takes the colour of the grid position whose
// cell holds it.
void showPass(NyraRenderer* renderer, const std::vector<Color>& shown, int columns, int rows, float step, int width,
              int height) {
  EngineImage image(renderer, width, height);
  image.paint(0, 0, width, height, 0, [&](int x, int y) {
    // The limits catch a position rounded past the last cell. With steps below one pixel several
    // cells share a pixel and one of them is shown: at 0.5, pixel 3 takes column 6 and leaves 7.
    const int row = std::min(rows - 1, int(float(y) / step)), column = std::min(columns - 1, int(float(x) / step));
    return shown[size_t(row) * size_t(columns) + size_t(column)];
  });
}

}  // namespace

IrradianceMap* newDefaultIrradianceMap() { return new DefaultIrradianceMap(IrradianceMapOptions()); }
IrradianceMap* newDefaultIrradianceMap(const IrradianceMapOptions& options) { return new DefaultIrradianceMap(options); }
IrradianceMap* newBucketIrradianceMap(const IrradianceMapOptions& options, int width, int height, int bucketWidth,
                                      int bucketHeight) {
  return new BucketIrradianceMap(options, width, height, bucketWidth, bucketHeight);
}
void deleteDefaultIrradianceMap(IrradianceMap* map) { delete map; }

IrradianceMapRegistry::~IrradianceMapRegistry() {
  // Owners that outlive the render give their maps back in release(); what is left is the core's.
  for (Entry& e : entries) delete e.map;
}

// The returned index is what get() takes, and holds until release() empties the list. The map
// itself is null until a prepass has the owner make it.
int IrradianceMapRegistry::registerOwner(IrradianceMapOwner* owner) {
  if (!owner) return -1;
  entries.push_back(Entry{owner, nullptr});
  return int(entries.size()) - 1;
}

// Keeps the light of the prepass's camera rays alone. lookup() sets the pass kind to 0 while a
// sampler works, so what its rays report is turned away here. A second report for the same ray
// replaces the first.
void IrradianceMapRegistry::showLight(const NyraContext& rc, const Color& c) {
  if (!showingLight || rc.rayLevel != 0 || rc.passKind != 3 || rc.photon) return;
  if (rc.threadIndex < 0 || size_t(rc.threadIndex) >= shownColor.size()) return;
  shownColor[size_t(rc.threadIndex)] = c;
  shownSet[size_t(rc.threadIndex)] = 1;
}

IrradianceMap* IrradianceMapRegistry::get(int index) const {
  return (index >= 0 && index < int(entries.size())) ? entries[size_t(index)].map : nullptr;
}

// Each map goes back to the owner that made it, and clearing the list keeps the destructor from
// deleting it a second time.
void IrradianceMapRegistry::release() {
  for (Entry& e : entries)
    if (e.map) e.owner->deleteIrradianceMap(e.map);
  entries.clear();
}

// Makes the owners' maps and fills them pass by pass, from the coarsest rate of all maps to the
// finest. Returns 1 when done or when there is nothing to do, and 0 when aborted.
int IrradianceMapRegistry::prepass(NyraRenderer* renderer, std::vector<NyraContext>& contexts,
                                   ThreadManager* threadManager, ProgressCallback* progress, int width, int height) {
  if (entries.empty() || !renderer || contexts.empty() || !threadManager) return 1;
  ++prepasses;
  // Starts with lo above hi, so that if no owner makes a map the test below the loop notices it.
  int lo = 1 << 20, hi = -(1 << 20);
  for (Entry& e : entries) {
    if (e.map) e.owner->deleteIrradianceMap(e.map);
    // A map from an earlier prepass is given back first, so each prepass starts empty. An owner
    // may answer null and is then skipped throughout.
    e.map = e.owner->newIrradianceMap();
    if (!e.map) continue;
    const IrradianceMapSettings& s = e.map->getSettings();
    lo = std::min(lo, std::min(s.minRate, s.maxRate));
    hi = std::max(hi, std::max(s.minRate, s.maxRate));
  }
  if (lo > hi) return 1;
  // Rates beyond these would trace fewer than one ray in 256 pixels, or 64 a pixel.
  lo = std::clamp(lo, -8, 3);
  hi = std::clamp(hi, -8, 3);
  // Runs only after every owner has made its map and the range of rates is known.
  for (Entry& e : entries)
    if (e.map) e.owner->prepassBegin(renderer, e.map);
  const int passes = hi - lo + 1;
  if (progress) {
    progress->SetProgTitle("Irradiance map prepass");
    progress->logInfo("Irradiance map prepass: %i map(s), rates %i to %i", count(), lo, hi);
    progress->SetTotal(passes);
    progress->SetProgress(0);
  }
  width = std::max(1, width);
  height = std::max(1, height);
  CameraPath path(renderer, cameraPath);
  int aborted = 0;
  for (int rate = lo; rate <= hi && !aborted; ++rate) {
    // Each rate halves the step: -2 gives 4 pixels between positions, 0 gives 1 and 1 gives 0.5.
    const float step = float(std::ldexp(1.0, -rate));
    // A map takes part only at rates within its own range, whichever way round its two rates are
    // given. At other rates it has no open pass, and its look-ups interpolate without adding
    // samples.
    for (Entry& e : entries) {
      if (!e.map) continue;
      const IrradianceMapSettings& s = e.map->getSettings();
      if (rate >= std::min(s.minRate, s.maxRate) && rate <= std::max(s.minRate, s.maxRate)) e.map->beginPass(step);
    }
    // Rounded up so that the last, partial cell is traced as well: 10 pixels at a step of 4 make 3
    // columns.
    const int columns = std::max(1, int(std::ceil(double(width) / step)));
    const int rows = std::max(1, int(std::ceil(double(height) / step)));
    for (int view = 0; view < path.size() && !aborted; ++view) {
      path.use(view);
      PrepassJob job;
      job.renderer = renderer;
      job.contexts = &contexts;
      job.progress = progress;
      job.step = step;
      job.columns = columns;
      job.rows = rows;
      job.pass = rate - lo;
      job.view = view;
      job.randomize = randomize;
      const bool shownView = show && view == path.own();
      std::vector<Color> shown;
      if (shownView) {
        shown.assign(size_t(job.columns) * size_t(job.rows), Color(0.0f, 0.0f, 0.0f));
        job.shown = &shown;
        if (!showDirect) {
          // Sized before the threads start, because the job keeps raw pointers into both lists and
          // showLight() checks thread indices against their size.
          shownColor.assign(contexts.size(), Color(0.0f, 0.0f, 0.0f));
          shownSet.assign(contexts.size(), 0);
          job.light = shownColor.data();
          job.lightSet = shownSet.data();
          showingLight = true;
        }
      }
      aborted = threadManager->run(int(contexts.size()), &job, progress, 0);
      // Reports of light outside this run are ignored again.
      showingLight = false;
      if (progress && progress->GetAbort()) aborted = 1;
      if (shownView && !aborted) showPass(renderer, shown, job.columns, job.rows, step, width, height);
    }
    // Goes back to the frame's own view, after an aborted pass too.
    path.use(path.own());
    int total = 0;
    for (Entry& e : entries)
      if (e.map) {
        // Samples are merged once all views of the pass are traced, so the views do not see each
        // other's new samples within a pass.
        e.map->endPass();
        total += e.map->enumSamples(0, nullptr);
      }
    // A pass cut by an abort is not done.
    if (progress && !aborted) {
      progress->SetProgress(rate - lo + 1);
      progress->logInfo("Irradiance map prepass: pass %i of %i done, %i samples", rate - lo + 1, passes, total);
    }
  }
  // After an abort the owners get neither prepassEnd() nor irradianceMapDone(). The maps stay in
  // the entries until release() or the next prepass gives them back.
  if (aborted) {
    if (progress) progress->logInfo("Irradiance map prepass: aborted");
    return 0;
  }
  for (Entry& e : entries) {
    if (!e.map) continue;
    e.owner->prepassEnd(renderer, e.map);
    // Passes the address of the entry's pointer, so the owner can change which map the entry
    // holds.
    e.owner->irradianceMapDone(&e.map);
  }
  return 1;
}

namespace {

constexpr char kMapMagic[8] = {'N', 'Y', 'I', 'R', 'R', 'M', 'A', 'P'};
constexpr uint32_t kMapVersion = 1;
// Eight bytes of magic, four of version, four of zero and eight for the sample count.
constexpr size_t kMapHeader = 24;

class CollectSamples : public EnumIrradianceSamplesCallback {
 public:
  std::vector<IrradianceSample> samples;
  int enumSample(IrradianceSample* s) override {
    samples.push_back(*s);
    return 1;
  }
};

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
// Tests the squared length, so the length itself may be off by about one percent. A NaN fails both
// comparisons.
bool unit3(const float v[3]) {
  const float l = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  return l > 0.98f && l < 1.02f;
}

}  // namespace

// Writes the header and then the samples as they lie in memory. The file thus depends on the
// layout of IrradianceSample, and a change to that struct needs a new kMapVersion.
bool saveIrradianceSamples(IrradianceMap& map, const std::string& path) {
  if (path.empty()) return false;
  CollectSamples all;
  map.enumSamples(0, &all);
  const uint32_t version = kMapVersion, zero = 0;
  const uint64_t count = all.samples.size();
  std::vector<char> out(kMapHeader + count * sizeof(IrradianceSample));
  std::memcpy(out.data(), kMapMagic, 8);
  std::memcpy(out.data() + 8, &version, 4);
  std::memcpy(out.data() + 12, &zero, 4);
  std::memcpy(out.data() + 16, &count, 8);
  if (count) std::memcpy(out.data() + kMapHeader, all.samples.data(), count * sizeof(IrradianceSample));
  return writeFileReplacing(path, out.data(), out.size());
}

// Reads into a list of its own and hands it over at the very end, so on failure samples is left as
// it was and error holds the reason, worded to follow the file's name.
bool loadIrradianceSamples(const std::string& path, std::vector<IrradianceSample>& samples, std::string& error) {
  std::string data;
  if (const int failure = NUtils::readInputFile(path.c_str(), data)) {
    error = std::string("cannot be read (") + NUtils::inputFileErrorText(failure) + ")";
    return false;
  }
  const size_t size = data.size();
  const char* header = data.data();
  // The size comes first, since the comparison and the copies below read the header's 24 bytes.
  if (size < size_t(kMapHeader) || std::memcmp(header, kMapMagic, 8) != 0) {
    error = "is no irradiance map";
    return false;
  }
  uint32_t version = 0, zero = 0;
  uint64_t count = 0;
  std::memcpy(&version, header + 8, 4);
  std::memcpy(&zero, header + 12, 4);
  std::memcpy(&count, header + 16, 8);
  // Limiting the count before multiplying keeps the product from wrapping, and the exact match
  // with the file's size means the count cannot ask for more memory than the file's own data
  // fills.
  if (version != kMapVersion || zero != 0 || count > (uint64_t(1) << 32) ||
      uint64_t(size) != kMapHeader + count * sizeof(IrradianceSample)) {
    error = "is damaged";
    return false;
  }
  std::vector<IrradianceSample> read(count);
  if (count) std::memcpy(read.data(), header + kMapHeader, count * sizeof(IrradianceSample));
  // The map relies on these values: a radius that is not positive and finite would break the level
  // computed in insert(), and directions not of unit length would falsify the angle tests of
  // gather(). An infinite distance is accepted, a NaN is not.
  for (const IrradianceSample& s : read)
    if (!finite3(s.position) || !finite3(s.point) || !finite3(s.color) || !unit3(s.normal) || !unit3(s.dir) ||
        !(s.radius > 0.0f) || !std::isfinite(s.radius) || s.pass < 0 || std::isnan(s.distance)) {
      error = "is damaged";
      return false;
    }
  samples = std::move(read);
  return true;
}

// Null when the context has no services or no registry, when the index is not registered, or when
// no map has been made for it yet.
IrradianceMap* getIrradianceMap(const NyraContext& rc, int index) {
  return (rc.services && rc.services->irradianceMaps) ? rc.services->irradianceMaps->get(index) : nullptr;
}

}  // namespace NUtils
