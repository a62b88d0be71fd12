/*
 * Turns a point and its screen-space footprint into filtered channel values of one texture face.
 * The constructor settles the filter's kind and cubic shape once; eval then cleans the input,
 * measures the footprint in texels and picks one reduction level, or two to blend. evalLevel does
 * the weighting within a level and relies on eval for a valid face and level, u and v in [0, 1]
 * and at most 256 channels. Evaluation changes nothing in the filter, which borrows its texture
 * without owning it.
 */
#include "plugins/textures/ptex/reader/ptex_filter.h"

#include <algorithm>
#include <cmath>

namespace NPtex {

FilterKind filterKind(MeshType mesh, int filterType) {
  if (mesh == MeshType::triangle) return filterType == filterPoint ? FilterKind::trianglePoint : FilterKind::triangle;
  switch (filterType) {
    case filterBilinear: return FilterKind::bilinear;
    case filterBicubic:
    case filterBSpline:
    case filterCatmullRom:
    case filterMitchell: return FilterKind::cubic;
    case filterBox:
    case filterGaussian: return FilterKind::box;
    default: return FilterKind::point;
  }
}

std::unique_ptr<Filter> Filter::make(const Texture* texture, const FilterOptions& options) {
  if (!texture || options.structSize != int(sizeof(FilterOptions))) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Filter>(new Filter(texture, options));
}

Filter::Filter(const Texture* texture, const FilterOptions& options)
    : texture(texture), options(options), filterKind_(filterKind(texture->meshType(), options.filter)) {
  // B and C start at 0, so each case sets just its non-zero ones; the kinds other than cubic never
  // read them.
  switch (options.filter) {
    case filterBicubic: {
      // Along the family's line B + 2C = 1, from the B-spline to the Catmull-Rom filter.
      const float s = std::isfinite(options.sharpness) ? std::clamp(options.sharpness, 0.0f, 1.0f) : 0.0f;
      cubicB = 1.0f - s;
      cubicC = 0.5f * s;
      break;
    }
    case filterBSpline: cubicB = 1.0f; break;
    case filterCatmullRom: cubicC = 0.5f; break;
    case filterMitchell: cubicB = cubicC = 1.0f / 3.0f; break;
    default: break;
  }
}

namespace {

// The Mitchell-Netravali kernel of B and C at distance x (in texels).
float cubicWeight(float x, float B, float C) {
  // The kernel is even and reaches two texels each way. For any B and C, its values at four points
  // one texel apart around the centre add up to 1, so the cubic filter needs no division by a
  // total.
  x = std::fabs(x);
  const float x2 = x * x, x3 = x2 * x;
  float k = 0.0f;
  if (x < 1.0f)
    k = (12.0f - 9.0f * B - 6.0f * C) * x3 + (-18.0f + 12.0f * B + 6.0f * C) * x2 + (6.0f - 2.0f * B);
  else if (x < 2.0f)
    k = (-B - 6.0f * C) * x3 + (6.0f * B + 30.0f * C) * x2 + (-12.0f * B - 48.0f * C) * x + (8.0f * B + 24.0f * C);
  return k / 6.0f;
}

// A footprint extent: finite and within the face.
float extent(float w) { return std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 1.0f; }

// The clamp matters at the far edge: x = n, from u = 1, belongs to the last texel, n - 1.
int cell(float x, int n) { return std::clamp(int(std::floor(x)), 0, n - 1); }

}  // namespace

void Filter::evalLevel(float* out, int first, int count, int face, int level, float u, float v, float wu,
                       float wv) const {
  const Res r = texture->levelRes(face, level);
  const int ru = r.u(), rv = r.v();
  // Level 0 is read from the texture; a reduction is looked up once for the whole evaluation.
  const float* reduced = level > 0 ? texture->reduction(face, level) : nullptr;
  const size_t channels = size_t(texture->numChannels());
  auto texel = [&](float* dst, int u, int v) {
    if (!reduced) {
      texture->getTexel(face, u, v, dst, first, count);
      return;
    }
    // Reductions are stored row by row, ru texels to a row, with each texel's channels side by
    // side.
    const float* src = reduced + (size_t(v) * size_t(ru) + size_t(u)) * channels;
    std::copy(src + first, src + first + count, dst);
  };
  float t[256];
  switch (filterKind_) {
    case FilterKind::point:
      texel(out, cell(u * float(ru), ru), cell(v * float(rv), rv));
      return;
    case FilterKind::trianglePoint:
    case FilterKind::triangle: {
      // The sub-triangle holding the point: the upright one of its grid cell, or the inverted one,
      // which lives at the texel mirrored over the diagonal.
      const float ut = u * float(ru), vt = v * float(ru);
      // Both axes are scaled by ru, as a triangle's grid has the same number of cells along u and
      // v.
      const int ui = cell(ut, ru), vi = cell(vt, ru);
      if (ui + vi > ru - 1) {
        // A corner on the long edge: the inverted triangle of the cell below and left of it.
        const int a = std::max(ui - 1, 0), b = std::clamp(vi - 1, 0, std::max(ru - 2 - a, 0));
        texel(out, ru - 1 - b, ru - 1 - a);
      } else if ((ut - float(ui)) + (vt - float(vi)) <= 1.0f) {
        texel(out, ui, vi);
      } else {
        // With ru = 4, a point in the upper half of cell (1, 0) reads texel (3, 2).
        texel(out, ru - 1 - vi, ru - 1 - ui);
      }
      return;
    }
    case FilterKind::bilinear: {
      // Texel centres lie at half-integers, so the shift by 0.5 makes whole numbers of x and y
      // fall on centres. In a row of four texels, u = 0.25 gives x = 0.5, halfway between texels 0
      // and 1.
      const float x = u * float(ru) - 0.5f, y = v * float(rv) - 0.5f;
      const float fx0 = std::floor(x), fy0 = std::floor(y);
      const float ax = x - fx0, ay = y - fy0;
      // Within half a texel of an edge both indices clamp to the same texel, so the edge value
      // extends outwards: u = 0 gives fx0 = -1 and i0 = i1 = 0.
      const int i0 = std::clamp(int(fx0), 0, ru - 1), i1 = std::clamp(int(fx0) + 1, 0, ru - 1);
      const int j0 = std::clamp(int(fy0), 0, rv - 1), j1 = std::clamp(int(fy0) + 1, 0, rv - 1);
      const int corners[4][2] = {{i0, j0}, {i1, j0}, {i0, j1}, {i1, j1}};
      const float weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
      std::fill(out, out + count, 0.0f);
      for (int k = 0; k < 4; ++k) {
        if (weights[k] == 0.0f) continue;
        texel(t, corners[k][0], corners[k][1]);
        for (int c = 0; c < count; ++c) out[c] += weights[k] * t[c];
      }
      return;
    }
    case FilterKind::cubic: {
      // Four texels along each axis around the point, the face's edge texels standing in for those
      // past it (a filter never crosses a face's edge).
      const float x = u * float(ru) - 0.5f, y = v * float(rv) - 0.5f;
      // Left unclamped here, since the weights need the true distances; the clamp comes when the
      // texel is read.
      const int i0 = int(std::floor(x)), j0 = int(std::floor(y));
      float wx[4], wy[4];
      for (int k = 0; k < 4; ++k) {
        wx[k] = cubicWeight(x - float(i0 - 1 + k), cubicB, cubicC);
        wy[k] = cubicWeight(y - float(j0 - 1 + k), cubicB, cubicC);
      }
      std::fill(out, out + count, 0.0f);
      for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
          const float w = wx[a] * wy[b];
          // Weights can be negative (Catmull-Rom gives -0.0625 at distance 1.5) and must still
          // count, so the test is for exactly zero.
          if (w == 0.0f) continue;
          texel(t, std::clamp(i0 - 1 + a, 0, ru - 1), std::clamp(j0 - 1 + b, 0, rv - 1));
          for (int c = 0; c < count; ++c) out[c] += w * t[c];
        }
      return;
    }
    case FilterKind::box: {
      // The texels the footprint's rectangle overlaps, weighted by the overlap; along an axis of
      // no extent, the texel holding the point.
      auto span = [](float centre, float w, int n, int& lo, int& hi, float& a, float& b) {
        a = std::clamp((centre - 0.5f * w) * float(n), 0.0f, float(n));
        b = std::clamp((centre + 0.5f * w) * float(n), 0.0f, float(n));
        // The overlap of such a thin span would be close to nothing, so the span becomes one whole
        // texel with weight 1 along this axis.
        if (b - a < 1e-6f) {
          lo = hi = cell(centre * float(n), n);
          a = float(lo);
          b = float(lo + 1);
        } else {
          lo = cell(a, n);
          // An end exactly on a texel border leaves out the next texel. For n = 4, centre 0.5 and
          // w = 0.25, the span [1.5, 2.5] takes texels 1 and 2, half of each.
          hi = std::max(lo, std::min(int(std::ceil(b)) - 1, n - 1));
        }
      };
      int i0, i1, j0, j1;
      float xa, xb, ya, yb;
      span(u, wu, ru, i0, i1, xa, xb);
      span(v, wv, rv, j0, j1, ya, yb);
      std::fill(out, out + count, 0.0f);
      float total = 0.0f;
      for (int j = j0; j <= j1; ++j) {
        const float wy = std::min(float(j + 1), yb) - std::max(float(j), ya);
        for (int i = i0; i <= i1; ++i) {
          const float w = (std::min(float(i + 1), xb) - std::max(float(i), xa)) * wy;
          if (w <= 0.0f) continue;
          texel(t, i, j);
          for (int c = 0; c < count; ++c) out[c] += w * t[c];
          total += w;
        }
      }
      // Dividing by the covered area makes this an average, also where the face's edge has cut the
      // rectangle short.
      if (total > 0.0f)
        for (int c = 0; c < count; ++c) out[c] /= total;
      return;
    }
  }
}

void Filter::eval(float* result, int first, int count, int face, float u, float v, float uw1, float vw1, float uw2,
                  float vw2, float width, float blur) const {
  if (count <= 0) return;
  // Clears the full requested count before it is reduced below, so early returns and channels past
  // the texture's leave zeros.
  std::fill(result, result + count, 0.0f);
  const int channels = texture->numChannels();
  if (face < 0 || face >= texture->numFaces() || first < 0 || first >= channels || !std::isfinite(u) ||
      !std::isfinite(v))
    return;
  // 256 is the size of the stack buffers here and in evalLevel.
  count = std::min({count, channels - first, 256});
  if (texture->isConstant(face)) {
    texture->getTexel(face, 0, 0, result, first, count);
    return;
  }
  u = std::clamp(u, 0.0f, 1.0f);
  v = std::clamp(v, 0.0f, 1.0f);
  const bool triangle = filterKind_ == FilterKind::triangle || filterKind_ == FilterKind::trianglePoint;
  // Scales the point towards the origin onto the long edge: (1, 1) becomes (0.5, 0.5).
  if (triangle && u + v > 1.0f) {
    const float s = u + v;
    u /= s;
    v /= s;
  }
  if (filterKind_ == FilterKind::point || filterKind_ == FilterKind::trianglePoint) {
    evalLevel(result, first, count, face, 0, u, v, 0.0f, 0.0f);
    return;
  }
  // The footprint's extent along u and v, and the level whose texels it covers.
  float wu = extent((std::fabs(uw1) + std::fabs(uw2)) * width + blur);
  // Adding the absolute rates gives the bounding box of the parallelogram the two screen axes
  // span. A non-finite sum counts as the whole face.
  float wv = extent((std::fabs(vw1) + std::fabs(vw2)) * width + blur);
  if (triangle) wu = wv = std::max(wu, wv);
  const Res r = texture->faceRes(face);
  // The axis covering more texels decides the level. On a 4 x 2 face a full-face footprint covers
  // 4 texels, so f = 2, the single-texel level.
  const float texels = std::max(wu * float(r.u()), wv * float(r.v()));
  const int last = texture->levelCount(face) - 1;
  const float f = texels > 1.0f ? std::log2(texels) : 0.0f;
  if (!options.lerp) {
    // Rounding up takes the coarser level: 1.41 texels give f = 0.5 and read level 1.
    evalLevel(result, first, count, face, std::min(int(std::ceil(f)), last), u, v, wu, wv);
    return;
  }
  const int fine = std::min(int(std::floor(f)), last), coarse = std::min(fine + 1, last);
  // Past the last level both indices are equal, and a weight of 0 keeps f - fine from exceeding 1.
  // Otherwise f = 0.5 mixes levels 0 and 1 equally.
  const float a = coarse == fine ? 0.0f : f - float(fine);
  evalLevel(result, first, count, face, fine, u, v, wu, wv);
  if (a <= 0.0f) return;
  float other[256];
  evalLevel(other, first, count, face, coarse, u, v, wu, wv);
  for (int c = 0; c < count; ++c) result[c] = (1.0f - a) * result[c] + a * other[c];
}

}  // namespace NPtex
