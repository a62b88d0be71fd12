// The transform keys a proxy instance compiles with: scaled about the node's origin, and doubled
// for a moving proxy that got one key.
#pragma once

#include <vector>

#include "sdk/math/transform.h"

namespace NUtils {

struct ProxyKeys {
  std::vector<TraceTransform> transforms;
  std::vector<double> times;
  bool moving = false;
  // The motion-blur duration times the playback rate, clamped to [-1, 1] (0 when not moving or
  // not finite): how far the vertex velocities carry over the frame's interval.
  float vertexTimeScale = 0.0f;
};

struct ProxyMotion {
  bool motionBlur = false;  // the sequence's motion blur is on
  float duration = 1.0f;    // the sequence's motion-blur duration
  double frameStart = 0.0;  // the frame's motion-blur interval
  double frameEnd = 0.0;
};

// The keys of `count` object-to-world transforms at `times`, each matrix (not its offset) times
// `scale`. The proxy moves when motion blur is on and there are several keys or the file is
// animated; a moving proxy with one key gets it twice, at the start and end of the frame's
// interval (it stays static when that interval is empty, as there is no time to move in).
ProxyKeys prepareProxyKeys(const TraceTransform* keys, const double* times, int count, float scale, bool animated,
                           float playbackRate, const ProxyMotion& motion);

// The world velocity at a hit of object point `p` whose vertices move by `velocity` (object
// units per file frame, already times the playback rate), over a frame interval of length
// `interval`: with one key its matrix applied to velocity × interval; with several, between keys
// k and k + 1 (k = keyIndex, d their time difference), (T[k+1](p + velocity·d) − T[k](p)) ×
// interval / d. Zero without keys or when d is not positive.
Vector proxyHitVelocity(const ProxyKeys& keys, int keyIndex, const Vector& p, const Vector& velocity, double interval);

}  // namespace NUtils
