// The dome's texture importance table: the texture on a grid over the texel square (u for cos of
// the zenith angle, v for the azimuth over 2 pi, an equal-area parameterisation), kept as a
// marginal distribution over rows and a conditional one over each row's columns, each blended
// with the uniform distribution.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "sdk/math/color.h"

namespace NUtils {

class ThreadManager;

struct DomeImportanceRow {
  double total = 0.0;
  // cols + 1 cumulative weights, from 0 to the total.
  std::vector<double> cdf;
  double start = 0.0;
  // The colour of each cell (cols + 1 entries, the last one unused).
  std::vector<Color> colours;
};

class DomeImportanceTable {
public:
  // The texture's colour at texel (u, v) for a worker thread.
  using Texel = std::function<Color(float u, float v, int thread)>;

  // Fills a cols x rows grid from texel, one row per work item on the manager's threads (on the
  // caller without a manager); blend 1 is pure importance, 0 uniform. Answers the average
  // luminance.
  float build(int cols, int rows, float blend, const Texel& texel, ThreadManager* threads, int threadCount);
  // Texel coordinates for two numbers in [0, 1), their inverse density over the texel square and
  // the cell's colour.
  void sample(float u1, float u2, float& u, float& v, float& inverseDensity, Color& colour) const;
  // The inverse density and the colour of the cell of (u, v).
  float lookup(float u, float v, Color& colour) const;
  bool built() const { return cols > 0 && rows > 0; }
  void clear();

  double total = 0.0;
  // rows + 1 rows: the last is a sentinel starting at the total.
  std::vector<DomeImportanceRow> rowList;
  int cols = -1, rows = -1, maxCols = -1, maxRows = -1;
  float blend = 1.0f;
};

// The table with the texture settings it is built from: built once per frame, by whichever thread
// asks first.
class DomeTextureTable {
public:
  // Builds the table unless built (tested before and inside the lock); with a texture in use the
  // colour becomes the grey of factor times the average.
  void build(const DomeImportanceTable::Texel& texel, ThreadManager* threads, int threadCount, Color& colour,
             float factor);
  bool usesTexture() const { return texture; }
  void reset() { built.store(false, std::memory_order_release); }

  DomeImportanceTable table;
  int resolution = 0;
  bool texture = false;
  float adaptive = 1.0f;
  float average = 0.0f;
  std::atomic<bool> built{false};
  std::mutex lock;
};

}  // namespace NUtils
