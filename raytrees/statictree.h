// The static ray tree over triangles and its traversal.
#pragma once

#include "raytrees/sdtree.h"
#include "raytrees/triangles.h"

namespace NUtils {

using StaticTriangleTree = SDTree<SimpleStaticTriangle, 20000, 20000>;

// Nearest hit of the ray among the tree's triangles that is nearer than the ray's hit distance:
// 1 when found (the ray's hit fields then describe it), else 0. Uses the per-thread stack of the
// ray's thread index.
int traceStaticTree(const StaticTriangleTree& tree, RayQuery& ray);

// Leaves are tested four faces at a time where the processor has AVX2, else two at a time; both
// give the same hits. Chooses the four-wide tests when available and wide is set (for testing the
// other path); returns the previous choice. Not to be called while rays are traced.
bool useWideLeafTests(bool wide);

}  // namespace NUtils
