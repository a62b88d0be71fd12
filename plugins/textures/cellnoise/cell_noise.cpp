/*
 * Finds the feature points nearest to a position by walking the neighbouring lattice cells in a
 * fixed order, and takes bump gradients by finite differences. The order tables are constants
 * sorted by least possible distance, which lets a search stop as soon as no later cell can matter.
 * nearestJitteredPoints draws each cell's point from its hash and passes its running second
 * distance to the search as the stopping limit. cellBumpStep supplies a step for
 * finiteDifferenceBump.
 */
#include "plugins/textures/cellnoise/cell_noise.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/mapped_texture.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

// Cells c apart have |c| - 1 whole cells between them, so -3 gives 4, while the same or a touching
// cell gives 0.
constexpr int squaredGap(int c) {
  const int a = c < 0 ? -c : c;
  return a > 1 ? (a - 1) * (a - 1) : 0;
}

constexpr std::array<CellOffset3, cellSearchLength3> buildOrder3() {
  std::array<CellOffset3, cellSearchLength3> order{};
  int n = 0;
  for (int dx = -3; dx <= 3; ++dx)
    for (int dy = -3; dy <= 3; ++dy)
      for (int dz = -3; dz <= 3; ++dz)
        order[n++] = CellOffset3{dx, dy, dz, squaredGap(dx) + squaredGap(dy) + squaredGap(dz)};
  // The comparison leaves no ties, so the order is unique although std::sort is not stable.
  std::sort(order.begin(), order.end(), [](const CellOffset3& a, const CellOffset3& b) {
    if (a.bound != b.bound) return a.bound < b.bound;
    const int la = a.dx * a.dx + a.dy * a.dy + a.dz * a.dz, lb = b.dx * b.dx + b.dy * b.dy + b.dz * b.dz;
    if (la != lb) return la < lb;
    if (a.dx != b.dx) return a.dx < b.dx;
    if (a.dy != b.dy) return a.dy < b.dy;
    return a.dz < b.dz;
  });
  return order;
}

constexpr std::array<CellOffset3, cellSearchLength3> kOrder3 = buildOrder3();

// The 5 by 5 block less its four corners. Bounds must not decrease here, or the search would stop
// too early.
constexpr std::array<CellOffset2, cellSearchLength2> kOrder2 = {{
    {0, 0, 0},   {-1, 0, 0},  {1, 0, 0},   {0, -1, 0},  {0, 1, 0},  {-1, 1, 0},  {-1, -1, 0},
    {1, -1, 0},  {1, 1, 0},   {-1, 2, 1},  {0, 2, 1},   {1, 2, 1},  {-1, -2, 1}, {0, -2, 1},
    {1, -2, 1},  {-2, 1, 1},  {-2, 0, 1},  {-2, -1, 1}, {2, 1, 1},  {2, 0, 1},   {2, -1, 1},
}};

}  // namespace

const std::array<CellOffset3, cellSearchLength3>& cellSearchOrder3() { return kOrder3; }
const std::array<CellOffset2, cellSearchLength2>& cellSearchOrder2() { return kOrder2; }

int cellCoordinate(float q) { return latticeFloor(double(std::floor(q))); }

// Tracks f2, not f1, because stopping at f1 could miss the second point. The cell bounds hold only
// while |randomness| is at most 1, which keeps each point inside its cell.
NearestTwoPoints nearestJitteredPoints(const Vector& q, float randomness) {
  NearestTwoPoints n{1e10f, 1e10f, 0u, 0u};
  const double r = double(randomness);
  searchCells3(cellCoordinate(q.x), cellCoordinate(q.y), cellCoordinate(q.z), n.f2, [&](int cx, int cy, int cz) {
    const uint32_t s0 = cellSeed(cx, cy, cz), s1 = cellNext(s0), s2 = cellNext(s1);
    // Summed in double because a float cannot hold every int cell index exactly.
    const float dx = float(double(cx) + 0.5 + (cellUniform(s0) - 0.5) * r) - q.x;
    const float dy = float(double(cy) + 0.5 + (cellUniform(s1) - 0.5) * r) - q.y;
    const float dz = float(double(cz) + 0.5 + (cellUniform(s2) - 0.5) * r) - q.z;
    const float d = dx * dx + dy * dy + dz * dz;
    if (d < n.f1) {
      // The old nearest moves down before it is overwritten. A point at equal distance takes the
      // second place instead.
      n.f2 = n.f1, n.state2 = n.state1;
      n.f1 = d, n.state1 = s2;
    } else if (d < n.f2) {
      n.f2 = d, n.state2 = s2;
    }
  });
  return n;
}

Vector finiteDifferenceBump(MappedTexture& texture, const NyraContext& rc, const Vector& p, const Vector& step) {
  const bool filtered = rc.isFilteringRequired();
  auto intensity = [&](const Vector& q) {
    const AColor c = filtered ? texture.evalUVWFiltered(rc, q, step) : texture.evalUVW(rc, q);
    return (c.color.r + c.color.g + c.color.b) / 3.0f;
  };
  const float i0 = intensity(p);
  Vector d(intensity(Vector(p.x + step.x, p.y, p.z)) - i0, intensity(Vector(p.x, p.y + step.y, p.z)) - i0,
           intensity(Vector(p.x, p.y, p.z + step.z)) - i0);
  for (int k = 0; k < 3; ++k)
    if (step[k] != 0.0f) d[k] /= step[k];
  return d;
}

Vector cellBumpStep(const MappedTexture& texture, const NyraContext& rc, const Vector& footprint) {
  if (!texture.use_3d_mapping || texture.generator) return footprint;
  Vector step;
  for (int k = 0; k < 3; ++k) {
    step[k] = std::fabs(rc.dPdx[k]) + std::fabs(rc.dPdy[k]);
    // The negated test also catches NaN.
    if (!(step[k] > 0.0f) || !std::isfinite(step[k])) step[k] = 1e-4f;
  }
  return step;
}

}  // namespace NUtils
