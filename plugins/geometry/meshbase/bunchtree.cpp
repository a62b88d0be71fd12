// The non-template parts of the bunch tree's build: memory, group masks and triangle clipping.
#include "plugins/geometry/meshbase/bunchtree.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

#include "plugins/geometry/meshbase/bunchtree_impl.h"

namespace NUtils {

// --- allocation and scratch memory ---

void* SDBuildAllocator::allocate(size_t bytes) {
  // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 129 bytes
  // become 256, and 0 becomes 128.
  return std::aligned_alloc(128, (std::max<size_t>(bytes, 1) + 127) & ~size_t(127));
}
void SDBuildAllocator::release(void* block) { std::free(block); }

// Contents are not carried over: growing frees the old arrays and resets count to 0.
bool SDFaceArrays::grow(int c, SDBuildAllocator& allocator) {
  // faces is allocated last, so when it is set all the bounds arrays are there too.
  if (faces && capacity >= c) return true;
  release(allocator);
  bool ok = true;
  for (auto& b : bounds) ok = ok && (b = static_cast<float*>(allocator.allocate(sizeof(float) * size_t(c))));
  ok = ok && (faces = static_cast<void**>(allocator.allocate(sizeof(void*) * size_t(c))));
  if (!ok) {
    // Arrays not reached after a failure are still null, so a partial set can be released.
    release(allocator);
    return false;
  }
  capacity = c;
  return true;
}

// Nulls every pointer, so a repeated call does nothing.
void SDFaceArrays::release(SDBuildAllocator& allocator) {
  for (auto& b : bounds) {
    if (b) allocator.release(b);
    b = nullptr;
  }
  if (faces) allocator.release(faces);
  faces = nullptr;
  count = capacity = 0;
}

void SDThreadScratch::release(SDBuildAllocator& allocator) {
  input.release(allocator);
  for (auto& level : levels) level->release(allocator);
}

// --- group classification and clipping ---

void groupMasksScalar(const SDFaceArrays& a, int i, int axis, float split, unsigned& left, unsigned& right) {
  // With split 2, a face spanning 0 to 1 is left, 3 to 4 right, 1 to 3 neither, and a flat one at
  // 2 both.
  left = right = 0;
  for (int lane = 0; lane < 16; lane++) {
    if (a.bounds[axis + 3][i + lane] <= split) left |= 1u << lane;
    if (a.bounds[axis][i + lane] >= split) right |= 1u << lane;
  }
}

// Gives the scalar version's masks four lanes at a time. The loads are unaligned, so i need not be
// a multiple of 4, but 16 entries from i must be readable.
void groupMasks(const SDFaceArrays& a, int i, int axis, float split, unsigned& left, unsigned& right) {
  const __m128 s = _mm_set1_ps(split);
  const float* hi = a.bounds[axis + 3] + i;
  const float* lo = a.bounds[axis] + i;
  left = right = 0;
  for (int q = 0; q < 4; q++) {
    left |= unsigned(_mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(hi + 4 * q), s))) << (4 * q);
    right |= unsigned(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(lo + 4 * q), s))) << (4 * q);
  }
}

// p1 and p2 are edges from pa, not positions.
void clipTriangleEdges(const float pa[3], const float p1[3], const float p2[3], int axis, float split, float left[6],
                       float right[6]) {
  const float d0 = pa[axis] - split;
  const float d1 = p1[axis] + d0;
  const float d2 = p2[axis] + d0;
  resetBox(left);
  resetBox(right);
  float verts[3][3];
  for (int k = 0; k < 3; k++) {
    verts[0][k] = pa[k];
    verts[1][k] = pa[k] + p1[k];
    verts[2][k] = pa[k] + p2[k];
  }
  const float d[3] = {d0, d1, d2};
  for (int v = 0; v < 3; v++) {
    // A vertex exactly on the plane goes into both boxes.
    if (d[v] <= 0) growBox(left, verts[v], verts[v]);
    if (d[v] >= 0) growBox(right, verts[v], verts[v]);
  }
  auto both = [&](float p[3]) {
    // Set exactly, so rounding cannot push either box across the plane.
    p[axis] = split;
    growBox(left, p, p);
    growBox(right, p, p);
  };
  auto clampT = [](float t) { return t > 1.0f ? 1.0f : (t <= 0.0f ? 0.0f : t); };
  // Strictly opposite signs also rule out a zero divisor.
  if (d0 * d1 < 0) {
    const float t = clampT(-d0 / p1[axis]);
    float p[3] = {pa[0] + p1[0] * t, pa[1] + p1[1] * t, pa[2] + p1[2] * t};
    both(p);
  }
  if (d1 * d2 < 0) {
    const float e[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const float t = clampT(-d1 / e[axis]);
    float p[3] = {pa[0] + p1[0] + e[0] * t, pa[1] + p1[1] + e[1] * t, pa[2] + p1[2] + e[2] * t};
    both(p);
  }
  if (d0 * d2 < 0) {
    // Measured back from the far end: from 0 to 4 with split 1, t is 3/4 and the point 4 - 3 = 1.
    const float t = clampT(d2 / p2[axis]);
    float p[3] = {pa[0] + p2[0] - p2[0] * t, pa[1] + p2[1] - p2[1] * t, pa[2] + p2[2] - p2[2] * t};
    both(p);
  }
}

}  // namespace NUtils
