/*
 * Builds the uvw map of a shading point and answers points, footprints and transforms from it.
 * frameBegin copies the bound parameters into uvwTex and prepares the pre-transform; during
 * shading each query goes through computeTransform, which tries the calling thread's cache and
 * otherwise takes the base map through pre-transform, wrap, final transform, scale and mirror, in
 * that order. renderBegin has to come first, as it sets baseSource, without which the map is
 * invalid.
 */
#include "plugins/textures/base/uvwgen_base.h"

#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/geometry/meshbase/geomgen.h"

namespace NUtils {

namespace {

// The conversion back to float can round up: -1e-9 gives 1.0, so both 0 and 1 are possible
// results.
inline float fracD(float x) { return float(double(x) - std::floor(double(x))); }

}  // namespace

float wrapCoordinate(float x, float coverage, int crop, int wrap, bool& valid, int wrapMode) {
  const bool whole = std::fabs(coverage - 1.0f) < 1e-6f;
  if (wrapMode != 0) {
    // Crop tests the coordinate before it is wrapped: 1.5 with crop and wrap gives 0.5 but is
    // still invalid.
    if (crop && (x < 0.0f || x > 1.0f)) valid = false;
    if (whole) {
      if (wrap == 2) {
        const float y = 2.0f * fracD(x);
        x = y > 1.0f ? 2.0f - y : y;
      } else if (wrap == 1) {
        x = fracD(x);
      }
    } else {
      // A partial coverage tiles whatever wrap says: with coverage 0.5, 1.25 gives 0.5, while 0.75
      // gives 1.5 and is invalid.
      x = fracD(x) / coverage;
      if (x < 0.0f || x > 1.0f) valid = false;
    }
  } else {
    if (crop && (x < -0.5f || x > 0.5f)) valid = false;
    if (whole) {
      // Mirror (2) is wrapped like 1 here; computeTransform folds it after the final transform.
      if (wrap) x = fracD(x + 0.5f) - 0.5f;
    } else {
      x = ((fracD(x + 0.5f) - 0.5f) + 0.5f) / coverage - 0.5f;
      if (x < -0.5f || x > 0.5f) valid = false;
    }
  }
  return x;
}

float mirrorCoordinate(float x) {
  const float y = 2.0f * fracD(x / 2.0f);
  return y > 1.0f ? 2.0f - y : y;
}

Transform UVWTex::computeTransform(const NyraContext& rc, bool& valid) {
  if (const TransformEntry* e = transformCaches.find(rc)) {
    valid = e->valid;
    return e->tm;
  }
  // The caller's flag is overwritten, so its value on entry does not matter.
  valid = true;
  if (!baseSource) {
    valid = false;
    return Transform(1);
  }
  Transform t = baseSource->getBaseTransform(rc, valid);
  if (valid) {
    Transform a;
    if (uvwTransformTex && transformTexSet) {
      a = uvwTransformTex->getTexTransform(rc);
    } else if (!samples.empty()) {
      const int n = int(samples.size());
      // Each sample covers an equal share of the interval: 3 samples and a fraction of 0.5 give
      // floor(1.5) = 1. A fraction of 1 would index past the end without the clamp.
      int i = int(std::floor(double(n) * rc.timeFraction));
      if (!(i >= 0)) i = 0;
      if (i > n - 1) i = n - 1;
      a = samples[size_t(i)];
    } else {
      a = uvwTransform.toTransform();
    }
    t = a * t;
    // Only the offset, the image of the reference point, is wrapped; the matrix is left alone, so
    // footprints do not jump at a tile edge.
    for (int k = 0; k < 3; ++k) t.offs[k] = baseSource->wrapAxis(k, t.offs[k], valid);
    t = texTransform.toTransform() * t;
    if (duvwScale != 1.0f) t.m = t.m * duvwScale;
    if (wrapMode == 0)
      for (int k = 0; k < 3; ++k)
        if (wrap[k] == 2) t.offs[k] = mirrorCoordinate(t.offs[k]);
  }
  // An invalid map is stored too, so a failing base is not asked again for the same stamp.
  if (TransformEntry* e = transformCaches.store(rc)) {
    e->tm = t;
    e->valid = valid;
  }
  return t;
}

Vector UVWTex::getTexVector(const NyraContext& rc) {
  bool valid = true;
  return mapPoint(computeTransform(rc, valid), rc);
}

Vector UVWTex::mapPoint(const Transform& t, const NyraContext& rc) {
  const double d[3] = {rc.point.x - rc.refPoint.x, rc.point.y - rc.refPoint.y, rc.point.z - rc.refPoint.z};
  double r[3];
  for (int k = 0; k < 3; ++k)
    r[k] = double(t.m.f[0][k]) * d[0] + double(t.m.f[1][k]) * d[1] + double(t.m.f[2][k]) * d[2] + double(t.offs[k]);
  return Vector(float(r[0]), float(r[1]), float(r[2]));
}

void UVWTex::setupTransformSamples(const NyraFrameData& frame, NyraPluginParameter* param, int count) {
  if (count < 1) count = 1;
  sampleCount = count;
  if (!param) {
    uvwTransform = TraceTransform(Transform(1));
    return;
  }
  if (count == 1) {
    // This does not empty samples, which computeTransform prefers to uvwTransform; frameEnd clears
    // them between frames.
    uvwTransform = param->getTransform(0, frame.t);
    return;
  }
  samples.assign(size_t(count), Transform(1));
  for (int c = 0; c < count; ++c) {
    // count is at least 2 here, so the divisor is not zero; 3 samples over 1..2 fall at 1, 1.5 and
    // 2.
    const double time = frame.frameStart + (frame.frameEnd - frame.frameStart) * double(c) / double(count - 1);
    samples[size_t(c)] = param->getTransform(0, time).toTransform();
  }
}

Vector UVWGenBase::getUVW(const NyraContext& rc, bool& valid) {
  return UVWTex::mapPoint(uvwTex.computeTransform(rc, valid), rc);
}

Vector UVWGenBase::getUVWDerivs(const NyraContext& rc, bool& valid) {
  const Transform t = uvwTex.computeTransform(rc, valid);
  return boxExtent(t.m * rc.dPdx, t.m * rc.dPdy);
}

void UVWGenBase::renderBegin(NyraRenderer* renderer) {
  uvwTex.baseSource = this;
  uvwTex.transformCaches.create(renderer);
}

void UVWGenBase::renderEnd(NyraRenderer*) { uvwTex.transformCaches.free(); }

void UVWGenBase::frameBegin(NyraRenderer* renderer) {
  NyraUVWGen::frameBegin(renderer);
  UVWTex& x = uvwTex;
  x.uvwTransformTex = transformTexMember;
  x.transformTexSet = paramList && paramList->getParam("uvw_transform_tex") != nullptr;
  x.texTransform = texTransformMember;
  x.nsamples = nsamplesMember;
  x.wrap[0] = wrapU;
  x.wrap[1] = wrapV;
  x.wrap[2] = wrapW;
  x.crop[0] = cropU;
  x.crop[1] = cropV;
  x.crop[2] = cropW;
  x.coverage = coverageMember;
  x.wrapMode = wrapModeMember;
  x.duvwScale = duvwScaleMember;
  if (x.transformCaches.empty()) x.transformCaches.create(renderer);
  // A stamp that recurs in a new frame would otherwise find a map made with the old parameters.
  x.transformCaches.clearKeys();
  if (x.uvwTransformTex && x.transformTexSet) return;
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  const int count = determineMotionBlurSamples(sequence, x.nsamples);
  NyraPluginParameter* param = paramList ? paramList->getParam("uvw_transform") : nullptr;
  NyraFrameData own;
  own.reset();
  x.setupTransformSamples(renderer ? renderer->getFrameData() : own, param, count);
}

void UVWGenBase::frameEnd(NyraRenderer*) {
  if (!(uvwTex.uvwTransformTex && uvwTex.transformTexSet)) uvwTex.samples.clear();
}

}  // namespace NUtils
