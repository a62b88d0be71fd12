/*
 * Packs flat per-vertex hair lists into a key, derives the positions and radius vectors that
 * strands need, and looks up colours and tangents at a hit. `makeMayaHairKey` comes first: it sets
 * the counts and offsets through which the other functions find a strand's vertices, and keeps
 * only strands that every non-empty list covers. Lookups turn a hit into a vertex index and blend
 * that vertex with the next one by the hit's `v`.
 */
#include "plugins/geometry/hair/maya_hair.h"

#include <cstdint>

namespace NUtils {

namespace {

// Shorter vectors come back unchanged, so a zero vector stays zero instead of being divided by its
// length.
Vector normalizedAbove(const Vector& v, float min) {
  const float len = v.length();
  return len >= min ? v / len : v;
}

// The first vertex of the hit segment, or -1 when the hit lies outside the key.
int64_t hitVertex(const MayaHairKey& key, const MayaHairHit& hit) {
  // A segment needs its end vertex too: a strand of 4 vertices accepts segments 0 to 2.
  if (hit.strand < 0 || hit.strand >= key.strandCount() || hit.segment < 0 ||
      hit.segment + 1 >= key.counts[size_t(hit.strand)])
    return -1;
  return int64_t(key.offsets[size_t(hit.strand)]) + hit.segment;
}

// `out` is left untouched on failure. With v = 0.25 the result is three quarters of value i and
// one quarter of the next.
template <class T>
bool interpolate(const std::vector<T>& values, int64_t i, float v, T& out) {
  if (i < 0 || size_t(i) + 1 >= values.size()) return false;
  const T& a = values[size_t(i)];
  const T& b = values[size_t(i) + 1];
  out = a * (1.0f - v) + b * v;
  return true;
}

// The values interpolated at vertex i, or the value without a list when the list is empty.
bool interpolateOr(const std::vector<Color>& values, const Color& none, int64_t i, float v, Color& out) {
  // Checked before the empty list, so a hit outside the key fails even where a constant would be
  // available.
  if (i < 0) return false;
  if (values.empty()) {
    out = none;
    return true;
  }
  return interpolate(values, i, v, out);
}

}  // namespace

// Returns how many strands were dropped from the end. With counts {4, 3, 5} and 10 vertices the
// sums 4 and 7 fit but 12 does not, so two strands stay and 1 is returned. A negative count also
// ends the loop, dropping everything from there on.
int makeMayaHairKey(MayaHairKey& key, double time, std::vector<int> counts, std::vector<Vector> vertices,
                    std::vector<float> widths, std::vector<Color> colors, std::vector<Color> incandescence,
                    std::vector<Color> transparency, float opacity) {
  key.time = time;
  int64_t limit = int64_t(vertices.size());
  limit = std::min(limit, int64_t(widths.size()));
  // An empty colour list means a constant is used instead, so it must not lower the limit to zero.
  for (size_t n : {colors.size(), incandescence.size(), transparency.size()})
    if (n > 0) limit = std::min(limit, int64_t(n));
  key.offsets.clear();
  int64_t sum = 0;
  size_t kept = 0;
  for (; kept < counts.size(); ++kept) {
    const int c = counts[kept];
    if (c < 0 || sum + c > limit) break;
    key.offsets.push_back(int(sum));
    sum += c;
  }
  const int dropped = int(counts.size() - kept);
  counts.resize(kept);
  key.counts = std::move(counts);
  key.vertices = std::move(vertices);
  key.widths = std::move(widths);
  key.colors = std::move(colors);
  key.incandescence = std::move(incandescence);
  key.transparency = std::move(transparency);
  const float t = 1.0f - opacity;
  key.constantTransparency = Color(t, t, t);
  return dropped;
}

// Gives two vectors of length `width`, perpendicular to each other and to `t`. A zero `t` gives
// zero vectors.
void mayaHairRadii(const Vector& t, float width, Vector& r1, Vector& r2) {
  const Vector k1(0.6437820196151733f, 0.9843199849128723f, 0.3246319890022278f);
  const Vector k2(0.4329020082950592f, 0.43222999572753906f, 0.9089530110359192f);
  Vector a = crossProduct(t, k1);
  // When `t` is almost parallel to `k1` the cross product nearly vanishes and gives no reliable
  // direction, so a second fixed vector is tried.
  if (a.lengthSqr() < 1e-12f) a = crossProduct(t, k2);
  const float len = a.length();
  a = len > 0.0f ? a / len : a;
  const Vector b = crossProduct(t, a);
  const float blen = b.length();
  r1 = a * width;
  r2 = (blen > 0.0f ? b / blen : b) * width;
}

// Vertices of strands with fewer than two knots, or of no kept strand, get zero radius vectors.
// Widths are applied after the transform, so its scale does not change them.
void prepareMayaStrands(const MayaHairKey& key, const TraceTransform& tm, std::vector<Vector>& positions,
                        std::vector<Vector>& radius1, std::vector<Vector>& radius2) {
  const size_t n = key.vertices.size();
  positions.resize(n);
  radius1.assign(n, Vector(0.0f, 0.0f, 0.0f));
  radius2.assign(n, Vector(0.0f, 0.0f, 0.0f));
  for (size_t i = 0; i < n; ++i) positions[i] = (tm * TracePoint(key.vertices[i])).toVector();
  for (int s = 0; s < key.strandCount(); ++s) {
    const int count = key.counts[size_t(s)];
    if (count < 2) continue;
    const size_t o = size_t(key.offsets[size_t(s)]);
    for (int j = 0; j < count; ++j) {
      const size_t i = o + size_t(j);
      // The ends have one neighbour and use the adjoining segment; inner knots use the line
      // between both neighbours, which smooths the direction across the bend.
      Vector t = j == 0 ? positions[o + 1] - positions[o]
                 : j == count - 1 ? positions[i] - positions[i - 1]
                                  : positions[i + 1] - positions[i - 1];
      const float len = t.length();
      if (len > 1e-12f) t = t / len;
      mayaHairRadii(t, key.widths[i], radius1[i], radius2[i]);
    }
  }
}

bool mayaHairColor(const MayaHairKey& key, const MayaHairHit& hit, Color& out) {
  return interpolateOr(key.colors, Color(1.0f, 1.0f, 1.0f), hitVertex(key, hit), hit.v, out);
}

bool mayaHairIncandescence(const MayaHairKey& key, const MayaHairHit& hit, Color& out) {
  return interpolateOr(key.incandescence, Color(0.0f, 0.0f, 0.0f), hitVertex(key, hit), hit.v, out);
}

bool mayaHairTransparency(const MayaHairKey& key, const MayaHairHit& hit, Color& out) {
  return interpolateOr(key.transparency, key.constantTransparency, hitVertex(key, hit), hit.v, out);
}

// `positions` must be indexed like the key's vertices. With `rates`, each position is first moved
// to `time`; a rate list of another size is refused.
bool mayaHairTangent(const MayaHairKey& key, const std::vector<Vector>& positions, const MayaHairHit& hit,
                     Vector& out, const std::vector<Vector>* rates, float time) {
  const int64_t i = hitVertex(key, hit);
  if (i < 0 || size_t(i) + 1 >= positions.size() || (rates && rates->size() != positions.size())) return false;
  const size_t k = size_t(i);
  const auto p = [&](size_t j) { return rates ? positions[j] + (*rates)[j] * time : positions[j]; };
  // The first segment has no predecessor to blend from, so its direction is constant.
  if (hit.segment == 0) {
    out = normalizedAbove(p(k + 1) - p(k), 1e-6f);
    return true;
  }
  // The blend runs from the previous segment's direction at v = 0 to this one's at v = 1, where
  // the next segment starts, so the tangent does not jump at a knot.
  const Vector a = normalize0(p(k) - p(k - 1)), b = normalize0(p(k + 1) - p(k));
  out = normalizedAbove(a + (b - a) * hit.v, 1e-6f);
  return true;
}

}  // namespace NUtils
