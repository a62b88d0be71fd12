/*
 * Rays that leave the scene are traced against a separate set of environment objects, and what
 * they show is laid over the background. SettingsEnvironment creates the geometry at render begin;
 * contributors then fill its ray server, and the last expected report builds it. traceEnvironment
 * sends one ray through the server, and the intersection callback shades hit after hit on a single
 * borrowed context, keeping the running result in its accumulator. Frame end empties the server
 * and restarts the count, while render end unregisters and frees the object.
 */
#include "plugins/settings/library/environment_geometry.h"

#include <algorithm>

#include "core/renderer.h"
#include "core/shading/rayserver.h"
#include "plugins/settings/library/settings_environment.h"

namespace nyra_Settings {

namespace {

float mean(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// A zero component would give an infinite inverse, so it is limited: direction (0, 0, 1) yields
// (1e18, 1e18, 1).
double clampedInverse(float d) { return std::clamp(1.0 / double(d), -1e18, 1e18); }

}  // namespace

// Returning 1 asks for the next hit, 0 ends the trace.
int EnvironmentIntersectCallback::onIntersection(RayQuery& ray, int hitResult, int) {
  if (!hitResult) return 0;
  NyraContext& rc = *context;
  data = IntersectionData();
  data.primitive = ray.hit.primitive;
  data.distance = ray.hit.distance;
  data.point = TracePoint(origin.x + double(rc.dir.x) * ray.hit.distance, origin.y + double(rc.dir.y) * ray.hit.distance,
                          origin.z + double(rc.dir.z) * ray.hit.distance);
  data.faceIndex = ray.hit.faceIndex;
  for (int k = 0; k < 3; ++k) data.weights[k] = ray.hit.weights[k];
  data.flags = 1;
  if (ray.hit.primitive) {
    if (GeometryGenerator* filler = ray.hit.primitive->getRecordFiller()) filler->setIntersectionData(ray, data);
  }
  rc.setRayResult(true, &data, 0);
  // The context is reused for each hit, so the previous surface's result must be wiped before
  // shading.
  rc.result.makeTransparent();
  rc.shadeCurrentHit();
  ShadeResult& a = accumulator;
  // Colour is added before transparency shrinks, so a surface is dimmed only by those in front.
  // Half-transparent glass giving red 0.5, then an opaque green wall: 0.5 red + 0.5 * 1 green.
  a.color += a.transparency * rc.result.color;
  a.transparency *= rc.result.transparency;
  a.alpha += a.alphaTransparency * rc.result.alpha;
  a.alphaTransparency *= rc.result.alphaTransparency;
  rc.origin = origin;
  ++surfaces;
  const int maxLevels = settings ? settings->options.mtl_transpMaxLevels : 50;
  const float cutoff = settings ? settings->options.mtl_transpCutoff : 0.001f;
  // Both means must fall to the cutoff or below to stop early. With a limit of 2, the second
  // surface ends the trace, and the transparency left over still lets the background in.
  return surfaces < maxLevels && (cutoff < mean(a.transparency) || cutoff < mean(a.alphaTransparency)) ? 1 : 0;
}

SquenceDataEnvironmentGeometryImpl::SquenceDataEnvironmentGeometryImpl(NyraSequenceData* sequence,
                                                                       int expectedContributors)
    : expected(expectedContributors),
      threadCount(sequence ? sequence->renderThreadCount() : 1),
      threadManager(sequence ? sequence->threadManager : nullptr),
      bgMap(nullptr),
      sequence(sequence) {
  RayServerOptions options;
  options.maxLevels = 60;
  options.faceLevelCoef = 2.0f;
  options.minLeafSize = 0.0f;
  options.optLevel = 0;
  server.setOptions(&options);
  // Looked up once, so the background map must be registered before this object is constructed;
  // null means no background is added.
  if (sequence) bgMap = static_cast<SequenceDataBgMap*>(sequence->newInterface(EXT_SDATA_BGMAP));
}

SquenceDataEnvironmentGeometryImpl::~SquenceDataEnvironmentGeometryImpl() {
  reported = 0;
  server.releaseAccelerators();
  server.clearAll();
}

void SquenceDataEnvironmentGeometryImpl::contributorDone() {
  // Surplus reports are ignored, so the build runs once per frame.
  if (reported >= expected) return;
  if (++reported == expected) server.buildAccelerators(threadCount, nullptr, nullptr, threadManager);
}

void SquenceDataEnvironmentGeometryImpl::frameEnd() {
  reported = 0;
  server.releaseAccelerators();
  server.clearAll();
}

void SquenceDataEnvironmentGeometryImpl::traceEnvironment(NyraContext& rc) {
  // The ray goes on into the environment: the same ray, with its density, sample and depths.
  NyraContext* sc = rc.newSameContext(0);
  if (!sc) return;
  sc->viewDir = rc.dir;
  sc->tmin = 1e-6;
  sc->tmax = 1e18;
  sc->result.makeTransparent();

  EnvironmentIntersectCallback callback(sc, sequence);
  callback.accumulator.makeTransparent();
  callback.origin = sc->origin;
  RayQuery ray;
  ray.origin[0] = sc->origin.x;
  ray.origin[1] = sc->origin.y;
  ray.origin[2] = sc->origin.z;
  ray.setDirection(sc->dir.x, sc->dir.y, sc->dir.z);
  for (int k = 0; k < 3; ++k) ray.invDirection[k] = clampedInverse(ray.direction[k]);
  ray.segStart = ray.rayStart = 1e-6;
  ray.segEnd = ray.maxDistance = 1e18;
  ray.cullFlags = 0;
  ray.time = float(sc->timeFraction);
  server.traceRay(ray, sc->threadIndex, &callback, 0.0);

  ShadeResult& a = callback.accumulator;
  if (bgMap) {
    // Shading the objects marked a hit on this context; the background has to be evaluated as a
    // miss.
    sc->hasHit = false;
    const Color bg = bgMap->computeEnvironment(*sc);
    a.color += a.transparency * bg;
  }
  rc.envResult.color = a.color;
  // The background is already in the colour, so the caller gets full transparency and zero alpha
  // whatever was hit; the accumulated alpha only served the stop test.
  rc.envResult.transparency = Color(1.0f, 1.0f, 1.0f);
  rc.envResult.alpha = Color(0.0f, 0.0f, 0.0f);
  rc.envResult.alphaTransparency = Color(1.0f, 1.0f, 1.0f);
  sc->releaseContext();
}

// SettingsEnvironment's render hooks: the environment geometry of a render with environment
// objects.
void SettingsEnvironment::renderBegin(NyraRenderer* renderer) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  // Cleared before the early returns, so the later hooks find null when nothing was created.
  geometry = nullptr;
  if (num_environment_objects == 0) return;
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  if (!sequence) return;
  geometry = new SquenceDataEnvironmentGeometryImpl(sequence, num_environment_objects);
  sequence->addInterface(geometry, 0);
}

void SettingsEnvironment::frameEnd(NyraRenderer*) {
  if (geometry) geometry->frameEnd();
}

void SettingsEnvironment::renderEnd(NyraRenderer* renderer) {
  if (num_environment_objects == 0 || !geometry) return;
  // Unregistered before the delete, so the sequence data keeps no dangling pointer; release() does
  // nothing, so the memory is freed here.
  if (NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr) sequence->removeInterface(geometry);
  delete geometry;
  geometry = nullptr;
}

}  // namespace nyra_Settings
