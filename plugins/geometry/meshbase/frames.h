// Small geometric helpers of the mesh code: the frame transform between two edge pairs and the
// distance of a point to a box.
#pragma once

#include "raytrees/boxes.h"
#include "sdk/math/vector.h"

namespace NUtils {

// The matrix M (three columns) with M e1 = f1, M e2 = f2 and M nE = nF, nE and nF being the scaled
// normals of the two edge pairs. When the target edges are parallel a substitute target frame is
// used. Answers 0 and leaves the output alone when the source edges give no normal.
int computeEdgeFrameTransform(const Vector& e1, const Vector& e2, const Vector& f1, const Vector& f2,
                              Vector out[3]);

// The same for two triangles: the first's edges a1 - a0, a2 - a0 onto the second's.
int computeTriangleFrameTransform(const Vector& a0, const Vector& a1, const Vector& a2, const Vector& b0,
                                  const Vector& b1, const Vector& b2, Vector out[3]);

// Squared distance of p to the box (0 inside; a point at the maximum counts as above, at distance
// 0 on that axis).
float boxDistanceSquared(const StaticBox& box, const float p[3]);

}  // namespace NUtils
