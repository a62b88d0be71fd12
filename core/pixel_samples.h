// A pixel's grid of camera samples and what each sample weighs under the image filter.
#pragma once

#include <cstddef>
#include <vector>

#include "sdk/interfaces/nyra_api.h"

namespace NUtils {

class ImageFilter;

// The n x n cells of a pixel, each weighed by the image filter at its centre's offset from the
// pixel centre, in the order the samples take them: an adaptive sampler's first samples one in each
// cell of its first pass's grid, then the rest row by row (a fixed grid's row by row). The pixel is
// its samples' weighted sum over the sum of all the cells' weights, whichever of them were traced.
//
// An adaptive pixel that takes fewer than all of the rest draws them in proportion to the magnitude
// of their weights: the rest's cells of one sign lie along a line, each as long as its weight, and
// points evenly spaced along it from a place t pick the cells they fall in. A point stands for the
// line's length over the points, with the sign of its cell; a cell picked by several points stands
// for all of them. Each cell is then picked by as many points, on average over t, as its weight
// holds, so the pixel's expected value is the whole grid's; and the drawn samples' weights always
// sum to the rest's, so a pixel of one colour keeps it exactly. The positive and the negative cells
// (a filter's negative lobes) are drawn apart, each taking at least one point.
class NYRA_API PixelSamples {
 public:
  // A drawn sample: its number and its weight.
  struct Drawn {
    int sample;
    double weight;
  };

  // The grid of side `side` whose first samples lie one in each cell of the grid of side
  // `firstSide` (the side itself for a fixed grid), weighed by the filter: equally without one, for
  // a single cell, or when the cells' weights sum to nothing.
  void setUp(int firstSide, int side, ImageFilter* filter);

  int side() const { return n; }
  int cells() const { return n * n; }
  int first() const { return firstCount; }
  int rest() const { return n * n - firstCount; }
  // The cell (row by row) of sample number s.
  int cellOf(int s) const { return cellsBySample[size_t(s)]; }
  // The offset of column (or row) i's centre from the pixel centre, in pixels.
  float offset(int i) const { return offsets[size_t(i)]; }
  // The filter's weight of sample s's cell.
  double weight(int s) const { return weights[size_t(s)]; }
  // The sum of every cell's weight: what the pixel's weighted samples are divided by.
  double sum() const { return total; }

  // `fresh` of the rest drawn from the place t (0 <= t < 1) into out, each with the weight it
  // stands for; every one of them with its own weight when fresh is all of the rest.
  void draw(int fresh, double t, std::vector<Drawn>& out) const;

 private:
  int n = 0, firstSide = 0, firstCount = 0;
  std::vector<int> cellsBySample;
  std::vector<float> offsets;
  std::vector<double> weights;
  double total = 0.0;
};

}  // namespace NUtils
