/*
 * Turns a texture into cumulative weight tables and draws texels from them in proportion to
 * brightness. The build fills the rows in parallel, then chains their totals serially into row
 * starts. Sampling inverts the row starts with one random number and the chosen row's cdf with the
 * other, while the lookup reads the same differences for a given cell, so both report the same
 * density for it. Sampling and lookup take no lock, so the table must not be rebuilt or cleared
 * while they run.
 */
#include "plugins/lights/dome/dome_table.h"

#include <algorithm>
#include <cmath>

#include "sdk/utils/multithreaded_for.h"

namespace NUtils {

namespace {

class BuildLoop : public MultiThreadedFor {
public:
  BuildLoop(DomeImportanceTable& table, const DomeImportanceTable::Texel& texel) : table(table), texel(texel) {}
  void body(int j, int thread) override {
    // A work item writes nothing but its own row, so the workers need no lock.
    DomeImportanceRow& row = table.rowList[size_t(j)];
    const int cols = table.cols;
    double d = 0.0;
    for (int i = 0; i < cols; ++i) {
      const float u = (float(i) + 0.5f) / float(cols), v = (float(j) + 0.5f) / float(table.rows);
      const Color c = texel(u, v, thread);
      row.colours[size_t(i)] = c;
      // Stored before the cell's weight is added: weights 1 and 3 give 0, 1 and, after the loop,
      // 4.
      row.cdf[size_t(i)] = d;
      d += (double(c.r) + c.g + c.b) / 3.0;
    }
    row.cdf[size_t(cols)] = d;
    row.total = d;
    const double x = table.blend;
    // The end entry is left out because both distributions end at d. With weights 1 and 3 and
    // blend 0.5, entry 1 becomes 0.5 * 1 + 0.5 * 2 = 1.5.
    for (int i = 0; i < cols; ++i) row.cdf[size_t(i)] = row.cdf[size_t(i)] * x + (1.0 - x) * (double(i) * d / cols);
  }

private:
  DomeImportanceTable& table;
  const DomeImportanceTable::Texel& texel;
};

// The index k of the interval [a[k], a[k + 1]) of n that holds x, by bisection; -1 when none.
template <class F>
int findInterval(double x, int n, F at) {
  // The values must ascend, and at(n) is read too, hence the extra entry in cdf and rowList. An
  // interval of zero width is never returned, since x >= at(mid + 1) moves past it.
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (x >= at(mid + 1))
      lo = mid + 1;
    else if (x < at(mid))
      hi = mid - 1;
    else
      return mid;
  }
  return -1;
}

}  // namespace

void DomeImportanceTable::clear() {
  rowList.clear();
  total = 0.0;
  // Sizes of -1 make built() false.
  cols = rows = maxCols = maxRows = -1;
}

float DomeImportanceTable::build(int c, int r, float x, const Texel& texel, ThreadManager* threads, int threadCount) {
  clear();
  cols = std::max(1, c);
  rows = std::max(1, r);
  maxCols = cols;
  maxRows = rows;
  blend = x;
  rowList.resize(size_t(rows) + 1);
  for (int j = 0; j < rows; ++j) {
    rowList[size_t(j)].cdf.assign(size_t(cols) + 1, 0.0);
    rowList[size_t(j)].colours.assign(size_t(cols) + 1, Color(0.0f, 0.0f, 0.0f));
  }
  BuildLoop loop(*this, texel);
  loop.run(threads, rows, std::max(1, threadCount));
  // Needs the finished totals of the rows before it, so it runs after the parallel loop.
  double running = 0.0;
  for (int j = 0; j < rows; ++j) {
    rowList[size_t(j)].start = running;
    running += rowList[size_t(j)].total;
  }
  total = running;
  rowList[size_t(rows)].start = total;
  for (int k = 0; k < rows; ++k)
    rowList[size_t(k)].start = (1.0 - x) * (double(k) * total / rows) + x * rowList[size_t(k)].start;
  return float(total / (double(cols) * rows));
}

void DomeImportanceTable::sample(float u1, float u2, float& u, float& v, float& inverseDensity, Color& colour) const {
  u = u1;
  v = u2;
  inverseDensity = 1.0f;
  colour = Color(0.0f, 0.0f, 0.0f);
  if (!built()) return;
  const double d = std::max(0.0, double(u2) * total);
  // The intervals are half-open, so a d equal to the total lies in none; the last row takes it, as
  // it does for a wholly black texture, where both are 0.
  const int r = total <= d ? rows - 1 : findInterval(d, rows, [this](int k) { return rowList[size_t(k)].start; });
  if (r < 0) return;
  const double delta = rowList[size_t(r + 1)].start - rowList[size_t(r)].start;
  const double g = delta != 0.0 ? (d - rowList[size_t(r)].start) / delta : 0.0;
  // The row's density relative to uniform. Starts 0, 1 and total 4 with u2 = 0.5 give d = 2, row
  // 1, g = 1/3, h = 3 * 2 / 4 = 1.5 and v = 0.667.
  const double h = total != 0.0 ? delta * rows / total : 0.0;
  v = float((r + g) / rows);
  const DomeImportanceRow& row = rowList[size_t(r)];
  const double m = std::max(0.0, double(u1) * row.total);
  const int c = row.total <= m ? cols - 1 : findInterval(m, cols, [&row](int k) { return row.cdf[size_t(k)]; });
  if (c < 0) {
    inverseDensity = float(h);
    return;
  }
  const double dc = row.cdf[size_t(c + 1)] - row.cdf[size_t(c)];
  const double f = dc != 0.0 ? (m - row.cdf[size_t(c)]) / dc : 0.0;
  const double w = row.total != 0.0 ? dc * cols / row.total : 0.0;
  colour = row.colours[size_t(c)];
  u = float((c + f) / cols);
  // A cell of no weight gets a huge finite value instead of a division by zero.
  inverseDensity = h * w < 1e-12 ? 1e18f : float(1.0 / (h * w));
}

float DomeImportanceTable::lookup(float u, float v, Color& colour) const {
  colour = Color(0.0f, 0.0f, 0.0f);
  if (!built()) return 1e18f;
  // The clamp puts v = 1 in the last row, not on the sentinel, which has no cells.
  const int r = std::clamp(int(std::floor(float(rows) * v)), 0, rows - 1);
  const double g = total != 0.0 ? (rowList[size_t(r + 1)].start - rowList[size_t(r)].start) * rows / total : 0.0;
  const DomeImportanceRow& row = rowList[size_t(r)];
  const int c = std::clamp(int(std::floor(float(cols) * u)), 0, cols - 1);
  const double t = row.total != 0.0 ? (row.cdf[size_t(c + 1)] - row.cdf[size_t(c)]) * cols / row.total : 0.0;
  colour = row.colours[size_t(c)];
  return g * t < 1e-12 ? 1e18f : float(1.0 / (g * t));
}

void DomeTextureTable::build(const DomeImportanceTable::Texel& texel, ThreadManager* threads, int threadCount,
                             Color& colour, float factor) {
  if (!built.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(lock);
    // Tested again because another thread may have built the table while this one waited; the
    // mutex already orders the two, so relaxed is enough.
    if (!built.load(std::memory_order_relaxed)) {
      average = table.build(resolution, resolution, adaptive, texel, threads, threadCount);
      // Stored last, so a thread that sees true without locking also sees the finished table and
      // average.
      built.store(true, std::memory_order_release);
    }
  }
  if (texture) colour = Color(factor * average, factor * average, factor * average);
}

}  // namespace NUtils
