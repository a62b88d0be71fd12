// The static ray tree over triangles and its traversal.
#pragma once

#include "plugins/geometry/meshbase/sdtree.h"
#include "plugins/settings/raytrees/triangles.h"

namespace NUtils {

using StaticTriangleTree = SDTree<SimpleStaticTriangle, 20000, 20000>;

// Nearest hit of the ray among the tree's triangles that is nearer than the ray's hit distance:
// 1 when found (the ray's hit fields then describe it), else 0. Uses the per-thread stack of the
// ray's thread index.
int traceStaticTree(const StaticTriangleTree& tree, RayQuery& ray);

}  // namespace NUtils
