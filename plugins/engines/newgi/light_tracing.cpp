/*
 * Carries light from the scene's lights to the image: emitLightPath draws a light and has it emit
 * into the context, tracePath splats the emission point, and trace then recurses from hit to hit,
 * calling connect where a surface is not passed through. Colours handed down the recursion are
 * relative to the path's emitted power, which waits in splats.scratch until connect multiplies it
 * in. CameraView gives both kinds of splat their image position, region test and weight. Its
 * camera-ray queries overwrite its scratch context, so threads running at once need a view apiece.
 */
#include "plugins/engines/newgi/light_tracing.h"

#include <algorithm>
#include <cmath>

#include "core/camera.h"
#include "core/engine_frame.h"
#include "core/records.h"
#include "core/shading/interfaces.h"
#include "core/shading/rayserver.h"
#include "core/shading/services.h"
#include "plugins/engines/rt/quasirandom.h"

namespace NUtils {

namespace {

constexpr uint32_t kLightPass = 1;
constexpr uint32_t kLightChoiceDimension = 798;
// Photon contexts: diffuse photons that keep their emission densities.
constexpr int kDiffusePhotonFlag = 0x400;
constexpr int kPhotonBoundsFlag = 0x4000000;
// An emission density above this is a delta direction.
constexpr float kEmissionDelta = 5e17f;

float mean(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// The part of u perpendicular to the unit vector n.
Vector across(const Vector& u, const Vector& n) { return u - n * float(dot(n, u)); }

}  // namespace

CameraView::CameraView(NyraPluginRenderer* renderer, const NyraContext& rc) : renderer(renderer), scratch(rc) {
  const NyraFrameData& frame = renderer->getFrameData();
  position = frame.camToWorld.offs;
  // At least 1 each, as importance and density divide by them.
  width = std::max(1, frame.bmpWidth);
  height = std::max(1, frame.bmpHeight);
  factor = frameFovFactor(frame);
  NyraPluginRenderer::frameArea(&frame, width, height, x0, y0, x1, y1);
  // The copied context would otherwise still point at the channels and fragment of the one it was
  // made from.
  scratch.channels = nullptr;
  scratch.fragment = nullptr;
}

float CameraView::fov() const { return 2.0f * std::atan(factor * 0.5f); }

bool CameraView::project(const NyraContext& rc, const TracePoint& p, float& x, float& y) const {
  if (!sequencePointToScreen(rc, renderer->getSequenceData(), renderer->getFrameData(), p, x, y)) return false;
  // Negated so that NaN fails too. The far edges pass here, but shows leaves them out: x == width
  // has an image position and no pixel.
  if (!(x >= 0.0f && x <= float(width) && y >= 0.0f && y <= float(height))) return false;
  return x != 0.0f || y != 0.0f;
}

double CameraView::importance(const NyraContext& rc, float x, float y, double distance) {
  Color weight(1.0f, 1.0f, 1.0f);
  scratch.lensSample[0] = rc.lensSample[0];
  scratch.lensSample[1] = rc.lensSample[1];
  if (!renderer->makeCameraRay(scratch, x, y, rc.timeFraction, rc.lensSample[0], rc.lensSample[1], weight))
    return 0.0;
  // The pixel's side on a plane at distance 1. With factor 2 and width 100 it is 0.02, its area
  // 0.0004; a camera pixel that also covers 0.0004 sr gives 1 / distance^2, so 0.25 at distance 2.
  const double pixel = double(factor) / width;
  const double length = scratch.dir.length();
  if (!(length > 0.0)) return 0.0;
  const Vector n = scratch.dir / float(length);
  const double solid = pixelSolidAngle(scratch);
  double result = 0.0;
  if (solid > 0.0) {
    result = pixel * pixel / (solid * distance * distance);
  } else {
    // Parallel rays: the area the pixel's rays cover across their direction.
    const double area = crossProduct(across(scratch.dPdx, n), across(scratch.dPdy, n)).length();
    result = area > 0.0 ? pixel * pixel / area : 0.0;
  }
  return std::isfinite(result) ? result * double(mean(weight)) : 0.0;
}

// The direction need not be unit length: the derivatives grow with it, and the division by
// length^2 takes that out. Length 2 with perpendicular derivatives of 0.02 gives 0.0004 / 4 =
// 0.0001, as length 1 with 0.01 does.
double CameraView::pixelSolidAngle(const NyraContext& ray) {
  const double length = ray.dir.length();
  if (!(length > 0.0)) return 0.0;
  const Vector n = ray.dir / float(length);
  // The direction derivatives across the unit direction.
  return double(crossProduct(across(ray.dDdx, n), across(ray.dDdy, n)).length()) / (length * length);
}

float CameraView::density(const NyraContext& rc, const TracePoint& p) {
  float x = 0.0f, y = 0.0f;
  if (!project(rc, p, x, y)) return 0.0f;
  Color weight(1.0f, 1.0f, 1.0f);
  if (!renderer->makeCameraRay(scratch, x, y, rc.timeFraction, rc.lensSample[0], rc.lensSample[1], weight))
    return 0.0f;
  const double solid = pixelSolidAngle(scratch);
  if (!(solid > 0.0)) return 0.0f;
  // Rays uniform over the image have density 1 / (solid * width * height) per steradian, here
  // divided by the hemisphere's 1 / (2 pi). For 100 x 100 pixels of 0.0004 sr that is 6.283 / 4,
  // about 1.57.
  const double d = 2.0 * 3.14159265358979323846 / (solid * double(width) * double(height));
  return std::isfinite(d) ? float(d) : 0.0f;
}

LightInterface* emitLightPath(NyraContext& rc, uint32_t pathNumber, int& lightCount, Color& power) {
  // Built once per process; every later call returns at once.
  initQuasiRandomTables();
  const GlobalLightManager* lights = rc.services ? rc.services->lightManager : nullptr;
  lightCount = lights ? lights->getNumLights() : 0;
  power = Color(0.0f, 0.0f, 0.0f);
  // The mask keeps the sample index from going negative; the light choice below takes the path
  // number unmasked.
  setEngineSample(rc, 0, 0, int(pathNumber & 0x7FFFFFFF), kLightPass);
  rc.rayFlags = kDiffusePhotonFlag | kPhotonBoundsFlag;
  rc.rayLevel = 0;
  rc.giDepth = 0;
  rc.parent = nullptr;
  rc.volume = nullptr;
  rc.hasHit = false;
  rc.photon = nullptr;
  rc.rayWeight = Color(1.0f, 1.0f, 1.0f);
  rc.photonPower = Color(0.0f, 0.0f, 0.0f);
  rc.photonBounds[0] = rc.photonBounds[1] = 0.0f;
  // Callers reuse rc from path to path, and tracePath reads a non-zero normal as a light with a
  // surface, so the last path's normal must not survive.
  rc.normal = Vector(0.0f, 0.0f, 0.0f);
  rc.result.clear();
  // Without lights no path starts: the context's old ray is not traced on.
  if (lightCount <= 0) return nullptr;
  const double q = getQuasiRandomSample(kLightPass, pathNumber, kLightChoiceDimension, 0, 1);
  // With 4 lights, q = 0.6 gives int(2.4), light 2. The clamp keeps a q that reaches 1 from
  // indexing past the last light.
  LightInterface* light = lights->getLight(std::min(int(q * lightCount), lightCount - 1));
  if (!light) return nullptr;
  light->emitPhoton(rc, 1.0f);
  // The light count enters once, here.
  power = rc.photonPower * float(lightCount);
  rc.rayFlags = 0;
  // The first test also rejects NaN, and the sum is not finite as soon as one channel is not.
  if (!(power.maxComponentValue() > 0.0f) || !std::isfinite(power.r + power.g + power.b)) return nullptr;
  return light;
}

bool CameraView::emissionSplat(NyraContext& rc, const Vector& position, const Vector& normal, float dirDensity,
                               const Color& power, float& x, float& y, Color& splat) {
  if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return false;
  const TracePoint p(position);
  if (!project(rc, p, x, y) || !shows(x, y)) return false;
  const double tx = this->position.x - p.x, ty = this->position.y - p.y, tz = this->position.z - p.z;
  const double distance = std::sqrt(tx * tx + ty * ty + tz * tz);
  if (!(distance > 0.0)) return false;
  const Vector dir(float(tx / distance), float(ty / distance), float(tz / distance));
  const float cosine = float(dot(normal, dir));
  if (!(cosine > 0.0f)) return false;
  NyraContext* shadow = rc.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, normal);
  const double bias = rc.services ? rc.services->rayBias : 1e-4;
  // Starts a bias away so as not to meet the surface it leaves, and stops a millionth of the way
  // short of the camera: at 999.999 for a distance of 1000.
  shadow->setRay(p, dir, bias, distance * (1.0 - 1e-6));
  const Color through = shadow->traceCurrentRay();
  shadow->releaseContext();
  if (through.isBlack()) return false;
  const double importance = this->importance(rc, x, y, distance);
  // The photon power's share towards the camera: over the emission's 2 pi-relative density, half
  // of it with the accumulation's 2 pi.
  splat = power * through * float(0.5 * double(dirDensity) * cosine * importance);
  return !splat.isBlack() && std::isfinite(splat.r + splat.g + splat.b);
}

void LightTracer::tracePath(NyraContext& rc, uint32_t pathNumber, NewGIRandom& random) {
  int count = 0;
  Color power;
  LightInterface* light = emitLightPath(rc, pathNumber, count, power);
  if (!light) return;
  // Set before any tracing, since connect scales its splats by it. The emission splat below takes
  // power itself, so the fall-off that trace later puts into scratch does not touch it.
  splats.scratch = power;
  // The light's own surface where the path leaves it (a light at infinity has none there).
  if ((rc.normal.x != 0.0f || rc.normal.y != 0.0f || rc.normal.z != 0.0f) && !light->atInfinity()) {
    const Vector n = normalize0(rc.normal), d = normalize0(rc.dir);
    // Dividing by this cosine gives the density emissionSplat expects, which it multiplies by the
    // cosine towards the camera. A density of 1 at c = 0.5 becomes 2, and a camera at cosine 0.25
    // gets 0.5. Grazing emission is left out because the quotient would blow up, and a delta
    // direction because it cannot be turned to the camera.
    const float c = float(std::fabs(dot(n, d)));
    float x = 0.0f, y = 0.0f;
    Color splat;
    if (c >= 1e-6f && rc.photonBounds[1] < kEmissionDelta &&
        view.emissionSplat(rc, rc.origin.toVector(), n, rc.photonBounds[1] / c, power, x, y, splat))
      splats.add(x, y, splat);
  }
  arriving = light;
  trace(0, rc, Color(1.0f, 1.0f, 1.0f), random);
  // A path that meets no surface leaves the light set, so it is cleared here.
  arriving = nullptr;
}

void LightTracer::trace(int depth, NyraContext& rc, const Color& power, NewGIRandom& random) {
  // As power is relative to what the path emitted, this cut-off does not depend on how bright the
  // light is.
  if (depth >= kMaxDepth || mean(power) < 1e-5f) return;
  rc.result.clear();
  IntersectionData data;
  if (!findIntersectionPast(rc, data)) return;
  rc.setRayResult(true, &data, 0);
  BSDFInterface* bi = hitBSDF(rc);
  if (!bi) return;
  BSDFSampler* bsdf = bi->newBSDF(rc, 0);
  if (!bsdf) return;
  BRDFSampler* surface = bsdf->getBRDF(rc.backSide ? bsdfSideBack : bsdfSideFront);
  if (!surface) {
    bi->deleteBSDF(rc, bsdf);
    return;
  }
  float u = random.next();
  CoreLayers layers(*surface);
  const float t = averageTransparency(layers, rc);
  Color layerWeight(1.0f, 1.0f, 1.0f);
  float inverse = 1.0f;
  BRDFSampler* brdf = layers.real(chooseSubBRDF(layers, u, rc, layerWeight, inverse));
  // A choice without a real BRDF gets the replacement, so the code below needs no null test.
  if (!brdf) brdf = &replacementBRDF();
  float keep = 1.0f;
  // The path passes with probability t at unchanged power, or stays and is scaled by 1 / (1 - t).
  // For t = 0.25 a quarter pass and the rest carry 1.333 times the power. Up to 0.001 the surface
  // counts as opaque and no number is drawn.
  if (t > 0.001f) {
    if (t > random.next()) {
      // Through the surface, as the preview passes through: the choice stands for the
      // transparency.
      NyraContext* through = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), 16, rc.normal);
      through->setRay(rc.point, rc.dir, 1e-5, 1e18);
      // The light stays pending in arriving, so its fall-off waits for a vertex that is not passed
      // through. Passing still uses up depth.
      trace(depth + 1, *through, power, random);
      through->releaseContext();
      bi->deleteBSDF(rc, bsdf);
      return;
    }
    keep = t < 1.0f ? 1.0f / (1.0f - t) : 0.0f;
  }
  if (arriving) {
    // The light reaches its first vertex as the light's direct light falls off.
    splats.scratch *= arriving->photonFalloff(rc);
    arriving = nullptr;
  }
  // What reaches this layer of the surface.
  const Color arriving = power * layerWeight * (inverse * keep);
  // From here on, arriving is the local colour, which hides the member light pointer. getLightMult
  // takes its argument by reference, so it works on a copy and connect still gets the unreflected
  // light.
  Color reflected = arriving;
  reflected = brdf->getLightMult(reflected);
  const float a = mean(reflected);
  int samplerID = 0;
  NyraContext* q = brdf->getNewContext(rc, samplerID, 0);
  // With a BRDF sample of its own the surface continues by it or diffusely, half the paths each.
  const bool sampled = q && random.next() < 0.5f;
  // Makes up for taking either continuation only half the time; without q there is a single way on
  // and nothing to make up.
  const float branch = q ? 2.0f : 1.0f;
  if (sampled) {
    // A zero result ends the continuation only; the vertex is still joined to the camera below.
    const float f = brdf->setupContext(rc, *q, random.next(), 0);
    if (f != 0.0f) {
      const Color h = arriving * q->filter * branch;
      // Paths end by chance as their power falls.
      const float g = std::min(1.0f, mean(h));
      // A survivor is divided by its chance, which keeps the average: mean(h) = 0.25 lets one path
      // in four go on at mean 1, while mean 3 gives g = 1 and leaves h as it is.
      if (g > 0.0f && g > random.next()) trace(depth + 1, *q, h / g, random);
    }
  } else if (a > 0.0f) {
    const Vector n = normalize0(brdf->getDiffuseNormal(rc));
    const Vector d = cosineDirection(n, random);
    // With a = 0.3 and branch 2 the chance is 0.6, and a survivor carries reflected * 2 / 0.6,
    // again mean 1. The cosine-distributed direction already accounts for the cosine, so none
    // appears in the power.
    const float survive = std::min(1.0f, a * branch);
    if (survive > random.next()) {
      NyraContext* bounce = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), 0, n);
      bounce->setRay(rc.point, d, rc.services ? rc.services->rayBias : 1e-4, 1e18);
      trace(depth + 1, *bounce, reflected * (branch / survive), random);
      bounce->releaseContext();
    }
  }
  if (q) q->releaseContext();
  // The recursion ran in contexts of its own, so rc still holds this hit. This must come before
  // deleteBSDF, as brdf may belong to bsdf.
  connect(rc, arriving, *brdf);
  bi->deleteBSDF(rc, bsdf);
}

void LightTracer::connect(NyraContext& rc, const Color& colour, BRDFSampler& brdf) {
  float x = 0.0f, y = 0.0f;
  if (!view.project(rc, rc.point, x, y) || !view.shows(x, y)) return;
  const double tx = view.position.x - rc.point.x, ty = view.position.y - rc.point.y, tz = view.position.z - rc.point.z;
  const double distance = std::sqrt(tx * tx + ty * ty + tz * tz);
  if (!(distance > 0.0)) return;
  // A surface seen from the side the light did not arrive on adds nothing.
  const Vector& nrm = rc.normal;
  // The vector is not normalised and only its sign matters; the small tolerance keeps rounding
  // from dropping a camera exactly in the surface's plane.
  if (double(nrm.x) * tx + double(nrm.y) * ty + double(nrm.z) * tz < -1e-9) return;
  const Vector dir(float(tx / distance), float(ty / distance), float(tz / distance));
  // What the camera sees of the point: a shadow ray, through what lets light pass.
  NyraContext* shadow = rc.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, nrm);
  const double bias = rc.services ? rc.services->rayBias : 1e-4;
  shadow->setRay(rc.point, dir, bias, distance * (1.0 - 1e-6));
  const Color through = shadow->traceCurrentRay();
  shadow->releaseContext();
  if (through.isBlack()) return;
  const double importance = view.importance(rc, x, y, distance);
  if (!(importance > 0.0)) return;
  // eval takes both colours by reference and may change them, so it gets copies; only its return
  // value is used.
  Color light = colour, unshadowed = colour;
  const Color f = brdf.eval(rc, dir, light, unshadowed, 1e18f, 3);
  // Scratch turns the relative colour into real power: f = 0.2, through = 0.5, scratch = 40 and
  // importance = 0.25 splat 1.
  const Color c = f * through * splats.scratch * float(importance);
  if (c.isBlack()) return;
  splats.add(x, y, c);
}

}  // namespace NUtils
