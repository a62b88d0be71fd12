// The ray differentials the core gives secondary rays.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/camera.h"
#include "core/records.h"
#include "core/shading/core_rayserver.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

namespace {

using namespace NUtils;

TEST(RayDerivatives, SecondaryRaysByKind) {
  const float s45 = std::sqrt(0.5f);
  // A ray at 45 degrees onto the plane z = 0 at distance 2; its x differential of position
  // (0.01, 0, 0) and of direction (0.001, 0, 0.001). Carried to the hit and onto the plane the
  // position differential is (0.014, 0, 0).
  struct Case {
    const char* what;
    int kind;
    float length;
    Vector dir;
    Vector dDdx;
  };
  const Case cases[] = {
      {"a mirror reflection", 0, 1e18f, Vector(s45, 0.0f, s45), Vector(0.001f, 0.0f, -0.001f)},
      {"parallel rays", 1, 1e18f, Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f)},
      {"rays meeting at a point 4 away", 2, 4.0f, Vector(0.0f, 0.0f, 1.0f), Vector(-0.0035f, 0.0f, 0.0f)},
      {"no positive length", 2, 0.0f, Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f)},
      {"an unknown kind", 7, 4.0f, Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NyraContext rc;
    rc.viewDir = rc.dir = Vector(s45, 0.0f, -s45);
    rc.hasHit = true;
    rc.hitDistance = 2.0;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.dPdx = Vector(0.01f, 0.0f, 0.0f);
    rc.dDdx = Vector(0.001f, 0.0f, 0.001f);
    NyraContext child;
    setReflectDerivs(rc, child, c.dir, c.kind, c.length);
    EXPECT_NEAR(child.dPdx.x, 0.014f, 1e-6f);
    EXPECT_NEAR(child.dPdx.z, 0.0f, 1e-6f);
    EXPECT_EQ(child.dPdy, Vector(0.0f, 0.0f, 0.0f));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(child.dDdx[k], c.dDdx[k], 1e-7f) << k;
  }
}

// A camera ray from the origin down -z whose direction differentials are (0.01, 0, 0) and
// (0, 0.02, 0) per pixel, and whose position differentials at the origin are `dPdx` and `dPdy`.
NyraContext cameraRay(const Vector& dPdx = Vector(0.0f, 0.0f, 0.0f), const Vector& dPdy = Vector(0.0f, 0.0f, 0.0f)) {
  NyraContext rc;
  const Vector derivs[4] = {dPdx, dPdy, Vector(0.01f, 0.0f, 0.0f), Vector(0.0f, 0.02f, 0.0f)};
  rc.setRay(0.0, 0.0, TraceRay{TracePoint(0.0, 0.0, 0.0), Vector(0.0f, 0.0f, -1.0f)}, 0, 0.0, 1e18, 0.0, derivs,
            Color(1.0f, 1.0f, 1.0f));
  return rc;
}

// A hit distance t along the ray on a surface of geometric normal n.
IntersectionData hitAt(double t, const Vector& n) {
  IntersectionData data;
  data.distance = t;
  data.point = TracePoint(0.0, 0.0, -t);
  data.normal = data.gnormal = n;
  return data;
}

void expectNear(const Vector& got, const Vector& want, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-6f) << what << " [" << k << "]";
}

// A hit carries the ray's position differentials to the hit and onto its plane: there they are
// the pixel's footprint, which textures and bumps take their filter widths and gradients over.
TEST(RayDerivatives, HitsCarryTheFootprintOntoTheirPlane) {
  const float s45 = std::sqrt(0.5f);
  struct Case {
    const char* what;
    double t;
    Vector normal;
    int word;
    Vector dx, dy;
  };
  const Case cases[] = {
      {"a plane facing the ray", 4.0, Vector(0.0f, 0.0f, 1.0f), 0, Vector(0.04f, 0.0f, 0.0f), Vector(0.0f, 0.08f, 0.0f)},
      // Tilted about y: the x footprint stretches by sqrt(2) along the plane, y stays.
      {"a plane at 45 degrees", 4.0, Vector(s45, 0.0f, s45), 0, Vector(0.04f, 0.0f, -0.04f),
       Vector(0.0f, 0.08f, 0.0f)},
      {"a plane from behind", 4.0, Vector(0.0f, 0.0f, -1.0f), 0, Vector(0.04f, 0.0f, 0.0f), Vector(0.0f, 0.08f, 0.0f)},
      // The ray runs in the plane: carried, not stretched without end.
      {"a grazing plane", 2.0, Vector(1.0f, 0.0f, 0.0f), 0, Vector(0.02f, 0.0f, 0.0f), Vector(0.0f, 0.04f, 0.0f)},
      {"a hit without a normal", 2.0, Vector(0.0f, 0.0f, 0.0f), 0, Vector(0.02f, 0.0f, 0.0f),
       Vector(0.0f, 0.04f, 0.0f)},
      // Hit kind 2 samples the whole sphere: there is no plane.
      {"a hit of kind 2", 2.0, Vector(s45, 0.0f, s45), 2, Vector(0.02f, 0.0f, 0.0f), Vector(0.0f, 0.04f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NyraContext rc = cameraRay();
    const IntersectionData data = hitAt(c.t, c.normal);
    rc.setRayResult(1, &data, c.word);
    expectNear(rc.dPdx, c.dx, "dPdx");
    expectNear(rc.dPdy, c.dy, "dPdy");
    Vector dx, dy;
    rc.hitDerivatives(dx, dy);
    EXPECT_EQ(dx, rc.dPdx);
    EXPECT_EQ(dy, rc.dPdy);
    rc.originDerivatives(dx, dy);
    EXPECT_EQ(dx, Vector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(dy, Vector(0.0f, 0.0f, 0.0f));
    // The direction differentials are the ray's.
    EXPECT_EQ(rc.dDdx, Vector(0.01f, 0.0f, 0.0f));
  }
}

// hitDerivatives answers the hit's own differentials while they and the ray's origin are as the
// hit left them, and otherwise what a hit would carry there from the differentials the context
// holds now.
TEST(RayDerivatives, TheHitsDifferentialsAreThoseAHitWouldCarryNow) {
  const IntersectionData data = hitAt(4.0, normalize0(Vector(0.3f, 0.0f, 1.0f)));
  struct Case {
    const char* what;
    bool writeX, writeY, moveOrigin;
  };
  const Case cases[] = {
      {"as the hit left them", false, false, false},
      {"dPdx written", true, false, false},
      {"dPdy written", false, true, false},
      {"both written", true, true, false},
      {"the origin moved", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NyraContext rc = cameraRay(Vector(0.001f, 0.0f, 0.0f), Vector(0.0f, 0.002f, 0.0f));
    rc.setRayResult(1, &data, 0);
    if (c.writeX) rc.dPdx = Vector(0.5f, 0.0f, 0.1f);
    if (c.writeY) rc.dPdy = Vector(0.0f, 0.25f, 0.0f);
    if (c.moveOrigin) rc.origin.x += 1.0;
    NyraContext carried = cameraRay(rc.dPdx, rc.dPdy);
    carried.setRayResult(1, &data, 0);
    Vector dx, dy;
    rc.hitDerivatives(dx, dy);
    EXPECT_EQ(dx, c.writeX || c.moveOrigin ? carried.dPdx : rc.dPdx);
    EXPECT_EQ(dy, c.writeY || c.moveOrigin ? carried.dPdy : rc.dPdy);
    // Into the context's own differentials.
    rc.hitDerivatives(rc.dPdy, rc.dPdx);
    EXPECT_EQ(rc.dPdy, dx);
    EXPECT_EQ(rc.dPdx, dy);
  }
}

// The footprint is carried from the ray's origin whatever the context did before: a ray taking
// another hit (a shadow ray's next surface, a ray traced again), a miss, a child leaving the hit
// and a copy of the same ray.
TEST(RayDerivatives, EveryHitStartsFromTheRaysOrigin) {
  const Vector facing(0.0f, 0.0f, 1.0f);
  NyraContext rc = cameraRay(Vector(0.001f, 0.0f, 0.0f), Vector(0.0f, 0.001f, 0.0f));
  const IntersectionData near = hitAt(2.0, facing), far = hitAt(5.0, facing);
  rc.setRayResult(1, &near, 0);
  expectNear(rc.dPdx, Vector(0.021f, 0.0f, 0.0f), "first hit");
  rc.setRayResult(1, &far, 0);
  expectNear(rc.dPdx, Vector(0.051f, 0.0f, 0.0f), "next hit");
  expectNear(rc.dPdy, Vector(0.0f, 0.101f, 0.0f), "next hit");

  // A copy of the ray carries from the origin too.
  NyraContext* same = rc.newSameContext(0);
  ASSERT_NE(same, nullptr);
  same->setRayResult(1, &near, 0);
  expectNear(same->dPdx, Vector(0.021f, 0.0f, 0.0f), "the same ray again");
  same->releaseContext();

  // A child leaves from the hit with the footprint there as its origin's.
  NyraContext* child = rc.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), 0, facing);
  ASSERT_NE(child, nullptr);
  Vector dx, dy;
  child->originDerivatives(dx, dy);
  expectNear(dx, Vector(0.051f, 0.0f, 0.0f), "the child's origin");
  child->dir = Vector(0.0f, 0.0f, -1.0f);
  const IntersectionData behind = hitAt(1.0, facing);
  child->setRayResult(1, &behind, 0);
  expectNear(child->dPdx, Vector(0.061f, 0.0f, 0.0f), "the child's hit");
  child->releaseContext();

  // A differential written after the hit is the origin's of the next trace; the other is still
  // carried from the origin.
  rc.dPdx = Vector(0.5f, 0.0f, 0.0f);
  rc.setRayResult(1, &near, 0);
  expectNear(rc.dPdx, Vector(0.52f, 0.0f, 0.0f), "a written differential");
  expectNear(rc.dPdy, Vector(0.0f, 0.041f, 0.0f), "the one left alone");

  // A miss leaves the origin's.
  rc.setRayResult(0, nullptr, 0);
  expectNear(rc.dPdx, Vector(0.5f, 0.0f, 0.0f), "a miss");
  expectNear(rc.dPdy, Vector(0.0f, 0.001f, 0.0f), "a miss");
}

using Differentials = std::array<Vector, 4>;

Differentials differentialsOf(const NyraContext& rc) { return {rc.dPdx, rc.dPdy, rc.dDdx, rc.dDdy}; }

// The square's two triangles at z = 1 over x in [0.5, 3], y in [-1, 1], owned by blocker, in
// server's accelerator, and services that trace through it.
void traceBlockingSquare(GeometryGenerator& blocker, CoreRayServer& server, ShadingServices& services) {
  const float a[3] = {0.5f, -1, 1}, b[3] = {3, -1, 1}, c[3] = {3, 1, 1}, d[3] = {0.5f, 1, 1};
  server.addStaticTriangle(&blocker, 1, a, b, c);
  server.addStaticTriangle(&blocker, 2, a, c, d);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  useRayServer(services, &server);
  services.prepareContexts();
}

// The differentials of a camera ray above the square's floor: a footprint of its own.
const Vector kFloorDerivs[4] = {Vector(0.001f, 0.0f, 0.0f), Vector(0.0f, 0.002f, 0.0f), Vector(0.01f, 0.0f, 0.0f),
                                Vector(0.0f, 0.02f, 0.0f)};

// The owner of a square at z = 1 over x in [0.5, 3]: a surface that lets half through to shadow
// rays and keeps the differentials it is shaded with.
struct HalfBlocker : GeometryGenerator, MaterialInterface {
  void setIntersectionData(const RayQuery&, IntersectionData& d) override {
    d.normal = d.gnormal = Vector(0.0f, 0.0f, 1.0f);
    d.material = this;
  }
  PluginBase* getPlugin() override { return nullptr; }
  int getMtlID(const NyraContext&) override { return 0; }
  void shade(NyraContext& rc) override {
    seen.push_back(differentialsOf(rc));
    rc.result.transparency = Color(0.5f, 0.5f, 0.5f);
  }
  std::vector<Differentials> seen;
};

// Lets a quarter through and keeps the differentials it samples with.
struct ThinFog : NyraVolume {
  void sampleVolume(NyraContext& rc) override {
    seen.push_back(differentialsOf(rc));
    rc.result.transparency = rc.result.alphaTransparency = Color(0.25f, 0.25f, 0.25f);
  }
  float getIOR(const NyraContext&) override { return 1.0f; }
  std::vector<Differentials> seen;
};

struct Fogs : SequenceDataEnvironmentVolumes {
  PluginBase* getPlugin() override { return nullptr; }
};

// An engine's own context, which keeps the differentials each of its traces starts with.
struct EngineContext : NyraContext2 {
  Color traceCurrentRay() override {
    seen.push_back(differentialsOf(*this));
    return NyraContext::traceCurrentRay();
  }
  std::vector<Differentials> seen;
};

// A shadow ray takes the differentials of rays converging on its light's point wherever
// something on it is shaded (a surface, a volume, an engine's trace), and brings back what a
// ray given them before its trace would, with as many hit stamps taken.
TEST(RayDerivatives, ShadowRaysHaveTheirDifferentialsWhereverSomethingOnThemIsShaded) {
  HalfBlocker blocker;
  CoreRayServer server;
  ShadingServices services;
  traceBlockingSquare(blocker, server, services);

  // The floor point below a camera ray with a footprint of its own.
  NyraContext rc;
  rc.init(&services, 0);
  rc.setRay(0.0, 0.0, TraceRay{TracePoint(0.25, 0.0, 4.0), Vector(0.0f, 0.0f, -1.0f)}, 0, 0.0, 1e18, 0.0, kFloorDerivs,
            Color(1.0f, 1.0f, 1.0f));
  IntersectionData floor;
  floor.distance = 4.0;
  floor.point = TracePoint(0.25, 0.0, 0.0);
  floor.normal = floor.gnormal = Vector(0.0f, 0.0f, 1.0f);
  rc.setRayResult(1, &floor, 0);

  struct Case {
    const char* what;
    double lightX;  // the light's point is (lightX, 0, 2)
    bool fog, engine;
    size_t surfaces, volumes;
    float through;
  };
  const Case cases[] = {
      {"through the surface", 2.0, false, false, 1, 0, 0.5f},
      {"reaching the light", -2.0, false, false, 0, 0, 1.0f},
      {"reaching the light through fog", -2.0, true, false, 0, 1, 0.25f},
      {"through fog and the surface", 2.0, true, false, 1, 2, 0.5f * 0.25f * 0.25f},
      {"an engine's context reaching the light", -2.0, false, true, 0, 0, 1.0f},
      {"an engine's context through the surface", 2.0, false, true, 1, 0, 0.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Vector l(float(k.lightX - rc.point.x), 0.0f, 2.0f);
    const float length = l.length();
    const Vector dir = l / length;
    NyraContext converging;
    setReflectDerivs(rc, converging, dir, 2, length);
    ThinFog fog;
    Fogs fogs;
    fogs.append(&fog);
    // What is shaded along the ray, in order: the same ray given its differentials before the
    // trace (run 0), then through traceShadowRay.
    std::vector<Differentials> seen[2];
    Color through[2];
    int stamps[2];
    for (int run = 0; run < 2; ++run) {
      EngineContext engine;
      NyraContext plain;
      NyraContext& child = k.engine ? static_cast<NyraContext&>(engine) : plain;
      rc.initSpawnContext(child, 1, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, rc.normal);
      if (k.fog) child.environmentVolumes = &fogs;
      blocker.seen.clear();
      fog.seen.clear();
      const int before = NyraThreadData::newHitStamp();
      if (run == 0) {
        setReflectDerivs(rc, child, dir, 2, length);
        through[run] = child.traceUnitRay(rc.point, dir, 1e-4, length);
      } else {
        through[run] = child.traceShadowRay(rc, rc.point, dir, 1e-4, length, 2, length);
      }
      stamps[run] = NyraThreadData::newHitStamp() - before;
      EXPECT_EQ(child.transmitted, through[run]);
      EXPECT_EQ(child.result.transparency, Color(1.0f, 1.0f, 1.0f) - through[run]);
      EXPECT_EQ(blocker.seen.size(), k.surfaces) << "run " << run;
      EXPECT_EQ(fog.seen.size(), k.volumes) << "run " << run;
      EXPECT_EQ(engine.seen.size(), k.engine ? 1u : 0u) << "run " << run;
      for (auto* list : {&engine.seen, &fog.seen, &blocker.seen})
        seen[run].insert(seen[run].end(), list->begin(), list->end());
    }
    // A volume or an engine's trace is the first to see them, before any hit carries them on.
    if (k.fog || k.engine) {
      EXPECT_EQ(seen[1].at(0), differentialsOf(converging));
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_NEAR(through[1].r, k.through, 1e-6f);
    EXPECT_EQ(through[1], through[0]);
    EXPECT_EQ(stamps[1], stamps[0]);
  }
  server.releaseAccelerators();
  server.clearAll();
}

void expectSamePoint(const TracePoint& a, const TracePoint& b, const char* what) {
  EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << what;
}

// Everything a reader of a context sees, but its identity and hit stamp (new ones with every
// spawn and hit).
void expectSameContext(const NyraContext& a, const NyraContext& b) {
  EXPECT_EQ(a.core, b.core);
  EXPECT_EQ(a.timeFraction, b.timeFraction);
  EXPECT_EQ(a.services, b.services);
  EXPECT_EQ(a.threadIndex, b.threadIndex);
  EXPECT_EQ(a.rayFlags, b.rayFlags);
  EXPECT_EQ(a.rayLevel, b.rayLevel);
  EXPECT_EQ(a.secondDepth, b.secondDepth);
  EXPECT_EQ(a.channelFlags, b.channelFlags);
  EXPECT_EQ(a.resultFlags, b.resultFlags);
  EXPECT_EQ(a.shadingFlags, b.shadingFlags);
  EXPECT_EQ(a.giDepth, b.giDepth);
  EXPECT_EQ(a.volumeDepth, b.volumeDepth);
  EXPECT_EQ(a.rayInfo, b.rayInfo);
  EXPECT_EQ(a.passKind, b.passKind);
  EXPECT_EQ(a.rayWeight, b.rayWeight);
  EXPECT_EQ(a.filter, b.filter);
  EXPECT_EQ(a.fadeCoefficient, b.fadeCoefficient);
  expectSamePoint(a.origin, b.origin, "origin");
  EXPECT_EQ(a.dir, b.dir);
  EXPECT_EQ(a.viewDir, b.viewDir);
  EXPECT_EQ(a.tmin, b.tmin);
  EXPECT_EQ(a.tmax, b.tmax);
  EXPECT_EQ(differentialsOf(a), differentialsOf(b));
  EXPECT_EQ(a.rayProb, b.rayProb);
  EXPECT_EQ(a.spawnVector, b.spawnVector);
  EXPECT_EQ(a.wavelength, b.wavelength);
  EXPECT_EQ(a.dmcSeed, b.dmcSeed);
  EXPECT_EQ(a.dmcSequence, b.dmcSequence);
  EXPECT_EQ(a.dmcSample, b.dmcSample);
  EXPECT_EQ(a.dmcDimension, b.dmcDimension);
  EXPECT_EQ(a.hasHit, b.hasHit);
  expectSamePoint(a.point, b.point, "point");
  EXPECT_EQ(a.normal, b.normal);
  EXPECT_EQ(a.gnormal, b.gnormal);
  EXPECT_EQ(a.backSide, b.backSide);
  EXPECT_EQ(a.normalFlipped, b.normalFlipped);
  EXPECT_EQ(a.toonMark, b.toonMark);
  EXPECT_EQ(a.surfaceProperties, b.surfaceProperties);
  EXPECT_EQ(a.hitDistance, b.hitDistance);
  EXPECT_EQ(a.hitObject, b.hitObject);
  expectSamePoint(a.refPoint, b.refPoint, "refPoint");
  EXPECT_EQ(a.hitKind, b.hitKind);
  EXPECT_EQ(a.isData.primitive, b.isData.primitive);
  EXPECT_EQ(a.isData.distance, b.isData.distance);
  EXPECT_EQ(a.isData.faceIndex, b.isData.faceIndex);
  EXPECT_EQ(a.isData.flags, b.isData.flags);
  EXPECT_EQ(a.isData.material, b.isData.material);
  EXPECT_EQ(a.isData.shadeData, b.isData.shadeData);
  EXPECT_EQ(a.envOverride, b.envOverride);
  EXPECT_EQ(a.envOverridePriority, b.envOverridePriority);
  EXPECT_EQ(a.volume, b.volume);
  EXPECT_EQ(a.environmentVolumes, b.environmentVolumes);
  expectSamePoint(a.segmentStart, b.segmentStart, "segmentStart");
  expectSamePoint(a.segmentEnd, b.segmentEnd, "segmentEnd");
  EXPECT_EQ(a.parent, b.parent);
  EXPECT_EQ(a.imageX, b.imageX);
  EXPECT_EQ(a.imageY, b.imageY);
  EXPECT_EQ(a.imagePos[0], b.imagePos[0]);
  EXPECT_EQ(a.imagePos[1], b.imagePos[1]);
  EXPECT_EQ(a.lensSample[0], b.lensSample[0]);
  EXPECT_EQ(a.lensSample[1], b.lensSample[1]);
  EXPECT_EQ(a.cameraSample, b.cameraSample);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.fragment, b.fragment);
  EXPECT_EQ(a.fragmentList, b.fragmentList);
  for (auto r : {&ShadeResult::color, &ShadeResult::transparency, &ShadeResult::alpha, &ShadeResult::alphaTransparency}) {
    EXPECT_EQ(a.result.*r, b.result.*r);
    EXPECT_EQ(a.envResult.*r, b.envResult.*r);
  }
  EXPECT_EQ(a.transmitted, b.transmitted);
  EXPECT_EQ(a.photonPower, b.photonPower);
  EXPECT_EQ(a.photonBounds[0], b.photonBounds[0]);
  EXPECT_EQ(a.photonBounds[1], b.photonBounds[1]);
  EXPECT_EQ(a.photon, b.photon);
  EXPECT_EQ(a.pathVertex, b.pathVertex);
  EXPECT_EQ(a.surfaceTangent(0), b.surfaceTangent(0));
  EXPECT_EQ(a.surfaceTangent(1), b.surfaceTangent(1));
  Vector ax, ay, bx, by;
  a.originDerivatives(ax, ay);
  b.originDerivatives(bx, by);
  EXPECT_EQ(ax, bx);
  EXPECT_EQ(ay, by);
  a.hitDerivatives(ax, ay);
  b.hitDerivatives(bx, by);
  EXPECT_EQ(ax, bx);
  EXPECT_EQ(ay, by);
}

// HalfBlocker and ThinFog keeping the whole contexts they shade.
struct KeepingBlocker : HalfBlocker {
  void shade(NyraContext& rc) override {
    HalfBlocker::shade(rc);
    contexts.push_back(rc);
  }
  std::vector<NyraContext> contexts;
};

struct KeepingFog : ThinFog {
  void sampleVolume(NyraContext& rc) override {
    ThinFog::sampleVolume(rc);
    contexts.push_back(rc);
  }
  std::vector<NyraContext> contexts;
};

// A light's shadow child made while the core's light loop defers its spawns is shaded, wherever
// something on its ray is, with the same context as a child newSpawnContext made, from a pooled
// context with a past of its own; used in any other way it is that child first; and it is that
// child at once where the light loop does not ask.
TEST(RayDerivatives, DeferredShadowSpawnsAreShadedAsFullSpawns) {
  KeepingBlocker blocker;
  CoreRayServer server;
  ShadingServices services;
  traceBlockingSquare(blocker, server, services);

  // The floor point of a camera ray that carries the fields a spawn takes from its parent.
  NyraContext rc;
  rc.init(&services, 0);
  rc.setRay(3.5, 7.25, TraceRay{TracePoint(0.25, 0.0, 4.0), Vector(0.0f, 0.0f, -1.0f)}, rayFlagCamera, 0.0, 1e18,
            0.5, kFloorDerivs, Color(1.0f, 1.0f, 1.0f));
  IntersectionData floor;
  floor.distance = 4.0;
  floor.point = TracePoint(0.25, 0.0, 0.0);
  floor.normal = floor.gnormal = Vector(0.0f, 0.0f, 1.0f);
  floor.material = reinterpret_cast<MaterialInterface*>(0x10);
  rc.setRayResult(1, &floor, 0);
  rc.shadingFlags = shadingFlagMatte;
  rc.rayInfo = 5;
  rc.passKind = 2;
  rc.fadeCoefficient = 0.25f;
  rc.wavelength = 550.0f;
  rc.toonMark = 9;
  rc.surfaceProperties = reinterpret_cast<PluginBase*>(0x20);
  rc.envOverride = reinterpret_cast<TextureInterface*>(0x30);
  rc.envOverridePriority = 4;
  rc.segmentStart = TracePoint(1.0, 2.0, 3.0);
  rc.segmentEnd = TracePoint(4.0, 5.0, 6.0);
  rc.lensSample[0] = 0.125f;
  rc.lensSample[1] = 0.75f;
  rc.cameraSample = 3;
  rc.fragmentList = reinterpret_cast<FragmentList*>(0x40);
  rc.envResult.color = Color(1.0f, 2.0f, 3.0f);
  rc.photonPower = Color(4.0f, 5.0f, 6.0f);
  rc.photonBounds[1] = 0.5f;
  rc.dmcSeed = 77;
  rc.dmcSample = 2;
  (void)rc.surfaceTangent(0);

  // Leaves a context with a hit, a result and fields of its own in the thread's store.
  const auto dirtyStore = [&] {
    NyraContext* used = services.acquireContext(0);
    *used = NyraContext();
    IntersectionData earlier = floor;
    earlier.distance = 9.0;
    earlier.faceIndex = 12;
    earlier.normal = earlier.gnormal = Vector(0.6f, 0.0f, 0.8f);
    used->setRayResult(1, &earlier, 0);
    used->result.color = Color(8.0f, 8.0f, 8.0f);
    used->envOverride = reinterpret_cast<TextureInterface*>(0x50);
    used->lensSample[1] = 0.5f;
    used->photonPower = Color(7.0f, 7.0f, 7.0f);
    used->dPdx = Vector(3.0f, 3.0f, 3.0f);
    services.releaseContext(0, used);
  };
  const Color weight(0.5f, 0.25f, 1.0f);
  // Run 0 spawns in full, run 1 as the light loop asks.
  const auto spawn = [&](int run, bool deferred) {
    dirtyStore();
    if (run == 0) return rc.newSpawnContext(1, weight, rayFlagShadow, rc.normal);
    rc.deferShadowSpawns(deferred);
    NyraContext* child = rc.newShadowSpawn(1, weight, rc.normal);
    rc.deferShadowSpawns(false);
    return child;
  };

  struct Trace {
    const char* what;
    double lightX;  // the light's point is (lightX, 0, 2)
    bool fog;
    size_t shaded;
  };
  const Trace traces[] = {
      {"through the surface", 2.0, false, 1},
      {"reaching the light", -2.0, false, 0},
      {"reaching the light through fog", -2.0, true, 1},
      {"through fog and the surface", 2.0, true, 3},
  };
  for (const Trace& k : traces) {
    SCOPED_TRACE(k.what);
    const Vector l(float(k.lightX - rc.point.x), 0.0f, 2.0f);
    const float length = l.length();
    KeepingFog fog;
    Fogs fogs;
    fogs.append(&fog);
    std::vector<NyraContext> shaded[2];
    NyraContext after[2];
    for (int run = 0; run < 2; ++run) {
      NyraContext* child = spawn(run, true);
      ASSERT_NE(child, nullptr);
      if (k.fog) child->environmentVolumes = &fogs;
      child->dmcSequence = 6;
      child->dmcSeed = rc.dmcSeed;
      blocker.contexts.clear();
      fog.contexts.clear();
      child->traceShadowRay(rc, rc.point, l / length, 1e-4, length, 2, length);
      shaded[run] = fog.contexts;
      shaded[run].insert(shaded[run].end(), blocker.contexts.begin(), blocker.contexts.end());
      after[run] = *child;
      child->releaseContext();
    }
    ASSERT_EQ(shaded[0].size(), k.shaded);
    ASSERT_EQ(shaded[1].size(), k.shaded);
    for (size_t i = 0; i < k.shaded; ++i) {
      SCOPED_TRACE(i);
      expectSameContext(shaded[1][i], shaded[0][i]);
    }
    // What the light reads of the child after its trace.
    EXPECT_EQ(after[1].dir, after[0].dir);
    EXPECT_EQ(after[1].result.transparency, after[0].result.transparency);
    EXPECT_EQ(after[1].transmitted, after[0].transmitted);
    if (k.shaded) expectSameContext(after[1], after[0]);
  }

  // Other uses of the child, before it has traced anything.
  struct Use {
    const char* what;
    bool deferred;
    // What the use leaves to compare: the child, or a context it made.
    NyraContext* (*use)(NyraContext& child, const IntersectionData& hit);
  };
  const Use uses[] = {
      {"the light loop not asking", false, [](NyraContext& child, const IntersectionData&) { return &child; }},
      {"taking a hit", true,
       [](NyraContext& child, const IntersectionData& hit) {
         child.setRayResult(1, &hit, 0);
         return &child;
       }},
      {"spawning from it", true,
       [](NyraContext& child, const IntersectionData&) {
         return child.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), rayFlagReflection, child.spawnVector);
       }},
      {"taking a pseudo hit", true,
       [](NyraContext& child, const IntersectionData&) {
         child.setPseudoHit(TracePoint(0.0, 1.0, 2.0), Vector(1.0f, 0.0f, 0.0f), 2.0);
         return &child;
       }},
  };
  IntersectionData wall = floor;
  wall.distance = 1.5;
  wall.normal = wall.gnormal = Vector(0.0f, 0.8f, 0.6f);
  for (const Use& u : uses) {
    SCOPED_TRACE(u.what);
    NyraContext left[2];
    for (int run = 0; run < 2; ++run) {
      NyraContext* child = spawn(run, u.deferred);
      child->dir = child->viewDir = Vector(0.0f, 1.0f, 0.0f);
      NyraContext* made = u.use(*child, wall);
      left[run] = *made;
      if (made != child) made->releaseContext();
      child->releaseContext();
    }
    expectSameContext(left[1], left[0]);
  }
  server.releaseAccelerators();
  server.clearAll();
}

}  // namespace
