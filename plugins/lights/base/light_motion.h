// Values of a light at a time within the frame, from its motion samples.
#pragma once

#include "sdk/math/color.h"
#include "sdk/math/transform.h"

namespace NUtils {

// The pair of samples k, k + 1 around time t in [0, 1] of n >= 2 samples, and w the weight of the
// second: k = floor((n - 1) t), the last pair with w = 1 at t = 1, the first with w = 0 before 0.
int motionSampleInterval(int n, double t, double& w);

// The light position at time t in [0, 1] of the frame: the only sample with one, else the
// linear interpolation between the two samples around t (the last interval up to t = 1).
// An empty list gives the origin.
TracePoint lightPositionAt(const TracePoint* positions, int count, double t);

// The colour at time t likewise; at t = 1 the last sample itself. An empty list gives black.
Color lightColorAt(const Color* colors, int count, float t);

// The transform at time t likewise, matrix and offset blended component by component (not
// re-orthonormalised). An empty list gives the identity.
TraceTransform lightTransformAt(const TraceTransform* transforms, int count, double t);

}  // namespace NUtils
