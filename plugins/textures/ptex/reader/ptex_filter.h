// Filters over a per-face texture: the value of a face at a point (u, v) of the face's unit square
// (triangle faces: u, v >= 0, u + v <= 1) with a footprint, the point's rates of change along the
// screen axes (du/dx, dv/dx) and (du/dy, dv/dy).
#pragma once

#include <memory>

#include "plugins/textures/ptex/reader/ptex_texture.h"

namespace NPtex {

// The filter numbers of the options. Quad textures have point, bilinear, box and cubic filters (the
// cubic ones of the Mitchell-Netravali family: the bicubic by its sharpness, the B-spline,
// Catmull-Rom and Mitchell ones by their fixed shapes); the Gaussian filter is the box, any other
// number the point filter. Triangle textures have the point filter (0) and a triangle filter (any
// other number).
enum FilterType {
  filterPoint = 0,
  filterBilinear = 1,
  filterBox = 2,
  filterGaussian = 3,
  filterBicubic = 4,
  filterBSpline = 5,
  filterCatmullRom = 6,
  filterMitchell = 7,
};

enum class FilterKind { point, bilinear, box, cubic, trianglePoint, triangle };

// 16 bytes: the size field lets callers built against another layout be refused.
struct FilterOptions {
  int structSize = sizeof(FilterOptions);
  int filter = filterPoint;
  // Blend the two reductions nearest the footprint instead of taking the coarser.
  bool lerp = false;
  // Of the bicubic filter: 0 the B-spline (smoothest) to 1 the Catmull-Rom (sharpest), held in [0, 1].
  float sharpness = 0.0f;
};
static_assert(sizeof(FilterOptions) == 16);

FilterKind filterKind(MeshType mesh, int filterType);

class Filter {
 public:
  // Null without a texture or for options of another size. The texture must outlive the filter.
  static std::unique_ptr<Filter> make(const Texture* texture, const FilterOptions& options);

  FilterKind kind() const { return filterKind_; }
  // Channels [first, first + count) of `face` at (u, v) into result; the footprint is scaled by
  // width and widened by blur (both in face units). The point filters read level 0 and ignore the
  // footprint; the others read the reduction whose texels the footprint covers (a blend of the two
  // nearest with lerp), so a zero footprint reads level 0. Channels past the texture's, a face out
  // of range and a non-finite point give 0.
  void eval(float* result, int first, int count, int face, float u, float v, float uw1, float vw1, float uw2,
            float vw2, float width = 1.0f, float blur = 0.0f) const;

 private:
  Filter(const Texture* texture, const FilterOptions& options);
  // One level's value of the filter into out (all channels from first, count of them).
  void evalLevel(float* out, int first, int count, int face, int level, float u, float v, float wu, float wv) const;

  const Texture* texture;
  FilterOptions options;
  FilterKind filterKind_;
  // The cubic filter's B and C (Mitchell-Netravali).
  float cubicB = 0.0f, cubicC = 0.0f;
};

}  // namespace NPtex
