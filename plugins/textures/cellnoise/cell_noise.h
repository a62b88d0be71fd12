// The cell noise the three-dimensional procedural textures share: a hash of a lattice cell, the
// linear congruential sequence seeded from it that gives each cell its own reproducible numbers,
// the orders in which the neighbouring cells are searched for the nearest feature points, and the
// forward-difference bump gradient. The arithmetic is on 32-bit words and wraps, so a cell always
// gets the same numbers.
#pragma once

#include <array>
#include <cstdint>

#include "sdk/math/vector.h"

namespace NUtils {

class MappedTexture;
class NyraContext;

constexpr uint32_t cellHash(int x, int y, int z) {
  const uint32_t ux = uint32_t(x), uy = uint32_t(y), uz = uint32_t(z);
  const uint32_t t = ux ^ uy ^ (ux << 3) ^ (uy >> 2);
  return (3u * uz - uy + t * 131779u + 1299689u) * 19394489u;
}

constexpr uint32_t cellNext(uint32_t s) { return s * 1217u + 179424671u; }

// The first state of the cell's sequence.
constexpr uint32_t cellSeed(int x, int y, int z) {
  const uint32_t h = cellHash(x, y, z);
  return cellNext(h ^ ((uint32_t(z) ^ h) * 2u));
}

// The state as a number in [0, 1).
constexpr double cellUniform(uint32_t s) { return double(s) / 4294967296.0; }

// The plane forms: the hash with z = 0 and its seed.
constexpr uint32_t cellHash2(int x, int y) { return cellHash(x, y, 0); }
constexpr uint32_t cellSeed2(int x, int y) {
  const uint32_t h = cellHash2(x, y);
  return cellNext(h ^ (h * 2u));
}

// The lattice cell of a scaled coordinate: the floor as an int, held at the ends of the int range
// beyond it and 0 for NaN.
int cellCoordinate(float q);
// A cell index moved by an offset, wrapping at the ends of the int range.
constexpr int cellOffset(int c, int d) { return int(uint32_t(c) + uint32_t(d)); }

// A neighbour of the home cell and the least squared distance, in cell units, from any point of the
// home cell to any point of it.
struct CellOffset3 {
  int dx, dy, dz;
  int bound;
};
struct CellOffset2 {
  int dx, dy;
  int bound;
};

constexpr int cellSearchLength3 = 343;
constexpr int cellSearchLength2 = 21;

// Every offset within 3 cells, by bound, then by squared length, then by (dx, dy, dz).
const std::array<CellOffset3, cellSearchLength3>& cellSearchOrder3();
// The 21 offsets of the plane search.
const std::array<CellOffset2, cellSearchLength2>& cellSearchOrder2();

// Visits the cells around the home cell in the search order: after each cell the search goes on
// only while the tracked squared distance (read after the visit) is greater than the next cell's
// bound. visit(x, y, z) gets the cell's indices.
template <class Distance, class Visit>
void searchCells3(int hx, int hy, int hz, const Distance& tracked, Visit&& visit) {
  const auto& order = cellSearchOrder3();
  for (int i = 0; i < cellSearchLength3; ++i) {
    if (i > 0 && !(tracked > Distance(order[i].bound))) return;
    visit(cellOffset(hx, order[i].dx), cellOffset(hy, order[i].dy), cellOffset(hz, order[i].dz));
  }
}
template <class Distance, class Visit>
void searchCells2(int hx, int hy, const Distance& tracked, Visit&& visit) {
  const auto& order = cellSearchOrder2();
  for (int i = 0; i < cellSearchLength2; ++i) {
    if (i > 0 && !(tracked > Distance(order[i].bound))) return;
    visit(cellOffset(hx, order[i].dx), cellOffset(hy, order[i].dy));
  }
}

// The two nearest of the feature points one to a cell, each jittered from its cell's centre by up
// to half the randomness along each axis: their squared distances to the scaled point q and the
// last sequence state each point's cell drew.
struct NearestTwoPoints {
  float f1, f2;
  uint32_t state1, state2;
};
NearestTwoPoints nearestJitteredPoints(const Vector& q, float randomness);

// The grain ramps: 0 below the threshold t, rising linearly to 1 at x = 1 above it; with t = 1
// the ramp is a step to 1 at x = 1.
inline float cellThresholdRamp(float x, float t) {
  if (x < t) return 0.0f;
  const float span = 1.0f - t;
  return span != 0.0f ? (x - t) / span : 1.0f;
}

// The working threshold of the grain textures: 2 t^2 up to t = 0.5, t above it, where power is
// also set to t raised to the given exponent; at or below 0.5 power is left as it is.
inline void cellGrainThreshold(float t, int exponent, float& working, float& power) {
  if (t <= 0.5f) {
    working = 2.0f * t * t;
    return;
  }
  working = t;
  power = t;
  for (int k = 1; k < exponent; ++k) power *= t;
}

// The forward differences of the texture's intensity (r + g + b) / 3 at p one step along each
// axis, each divided by its step unless that step is 0; the lookups are filtered with the step as
// footprint when the context asks for filtering. Not negated or scaled.
Vector finiteDifferenceBump(MappedTexture& texture, const NyraContext& rc, const Vector& p, const Vector& step);

// The step finiteDifferenceBump takes for a texture: the footprint the framework handed over, or,
// where it has none (3D mapping without a uvw generator), the extent of the context's position
// differentials, and 1e-4 along an axis where that is 0 too.
Vector cellBumpStep(const MappedTexture& texture, const NyraContext& rc, const Vector& footprint);

}  // namespace NUtils
