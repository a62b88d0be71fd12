/*
 * Rebuilds trim regions from three flat lists, each read by its own forward cursor. The int list
 * drives the walk: it says what comes next and how many floats to take from the other two. When
 * values run out, false is returned through every level, so finished regions survive and the one
 * under construction is dropped.
 */
#include "plugins/geometry/nurbs/packed_trims.h"

#include <algorithm>

namespace NUtils {

namespace {

// The arrays are borrowed and must outlive the parse. The cursors are not rewound, so one reader
// serves one parse.
class PackedTrimsReader {
public:
  PackedTrimsReader(const int* counts, int countLength, const float* cvs, int cvLength, const float* knots,
                    int knotLength)
      : counts(counts), cvs(cvs), knots(knots), countLength(std::max(0, countLength)),
        cvLength(std::max(0, cvLength)), knotLength(std::max(0, knotLength)) {}

  // The counts 1, 1, 1, 4, 4, 1, -1, -1 give one region whose outer loop has one run: a curve of 4
  // vertices, 4 knots and degree 1, then the end of the run and of the region.
  bool parse(std::vector<TrimRegion>& regions) {
    regions.clear();
    int r = 0;
    if (!nextCount(r)) return false;
    // Every region takes at least its end mark: more regions than count values cannot be met.
    regions.reserve(size_t(std::clamp(r, 0, countLength - countCursor)));
    for (int i = 0; i < r; ++i) {
      TrimRegion region;
      for (;;) {
        int tag = 0;
        if (!nextCount(tag)) return false;
        if (tag == -1) break;
        if (tag == 0) {
          region.inners.emplace_back();
          if (!readLoop(region.inners.back())) return false;
        } else if (tag == 1) {
          // A later outer loop replaces an earlier one, whose values stay consumed.
          region.outer.clear();
          if (!readLoop(region.outer)) return false;
        }
      }
      regions.push_back(std::move(region));
    }
    return true;
  }

private:
  bool nextCount(int& value) {
    if (countCursor >= countLength) return false;
    value = counts[countCursor++];
    return true;
  }

  bool readLoop(TrimLoop& loop) {
    int runs = 0;
    if (!nextCount(runs)) return false;
    for (int g = 0; g < runs; ++g) {
      for (;;) {
        int nCV = 0, nKnots = 0, degree = 0;
        if (!nextCount(nCV)) return false;
        if (nCV == -1) break;
        if (!nextCount(nKnots) || !nextCount(degree)) return false;
        if (nCV < 0 || nKnots < 0) return false;
        // Doubling in 64 bits keeps a large vertex count from overflowing int, and testing before
        // the reserve keeps it from requesting the memory.
        if (int64_t(nCV) * 2 > int64_t(cvLength - cvCursor) || nKnots > knotLength - knotCursor) return false;
        TrimCurve& curve = loop.emplace_back();
        curve.degree = degree;
        curve.cvs.reserve(size_t(nCV));
        for (int i = 0; i < nCV; ++i) {
          const float a = cvs[cvCursor++];
          const float b = cvs[cvCursor++];
          curve.cvs.emplace_back(a, b, 1.0f);
        }
        // The first and the last given knot are repeated once.
        curve.knots.assign(size_t(nKnots) + 2, 0.0);
        // Knots 0, 1, 2, 3 are stored as 0, 0, 1, 2, 3, 3; without knots the two zeros remain.
        if (nKnots != 0) {
          curve.knots[0] = double(knots[knotCursor]);
          for (int i = 0; i < nKnots; ++i) curve.knots[size_t(i) + 1] = double(knots[knotCursor++]);
          curve.knots[size_t(nKnots) + 1] = curve.knots[size_t(nKnots)];
        }
      }
    }
    return true;
  }

  const int* counts;
  const float* cvs;
  const float* knots;
  int countLength, cvLength, knotLength;
  int countCursor = 0, cvCursor = 0, knotCursor = 0;
};

}  // namespace

bool decodePackedTrims(const int* counts, int countLength, const float* cvs, int cvLength, const float* knots,
                       int knotLength, std::vector<TrimRegion>& regions) {
  PackedTrimsReader reader(counts, countLength, cvs, cvLength, knots, knotLength);
  return reader.parse(regions);
}

}  // namespace NUtils
