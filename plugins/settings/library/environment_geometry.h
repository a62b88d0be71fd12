// The environment geometry of a render: a ray server for the objects marked as environment, which
// shades the rays that leave the scene (the objects front to back over the background).
#pragma once

#include "core/records.h"
#include "raytrees/rayserver.h"
#include "sdk/interfaces/context.h"

namespace nyra_Settings {
using namespace NUtils;

// Receives the hits of an environment ray in order and composes them front to back.
class EnvironmentIntersectCallback : public IntersectCallback {
public:
  EnvironmentIntersectCallback(NyraContext* context, const NyraSequenceData* settings)
      : context(context), settings(settings) {}
  int onIntersection(RayQuery& ray, int hitResult, int hitNumber) override;

  IntersectionData data;
  NyraContext* context;
  const NyraSequenceData* settings;
  // The composed result so far and the ray origin the hits are shaded from.
  ShadeResult accumulator;
  TracePoint origin{0.0, 0.0, 0.0};
  int surfaces = 0;
};

// "EXT_SDATA_ENVIRONMENTGEOMETRY". Lives on the sequence data from SettingsEnvironment's
// renderBegin to its renderEnd; per frame the contributors add geometry and report once each,
// the last report builds the server, and frameEnd empties it again.
class SquenceDataEnvironmentGeometryImpl : public SequenceDataEnvironmentGeometry {
public:
  SquenceDataEnvironmentGeometryImpl(NyraSequenceData* sequence, int expectedContributors);
  ~SquenceDataEnvironmentGeometryImpl() override;
  SquenceDataEnvironmentGeometryImpl(const SquenceDataEnvironmentGeometryImpl&) = delete;
  SquenceDataEnvironmentGeometryImpl& operator=(const SquenceDataEnvironmentGeometryImpl&) = delete;

  PluginBase* getPlugin() override { return nullptr; }
  void release() override {}
  RayServerInterface* getRayServer() override { return &server; }
  void contributorDone() override;
  void traceEnvironment(NyraContext& rc) override;
  // Empties the server for the next frame's contributors.
  void frameEnd();

  DefaultRayServer server;
  int expected;
  int reported = 0;
  int threadCount;
  ThreadManager* threadManager;
  SequenceDataBgMap* bgMap;
  NyraSequenceData* sequence;
};

}  // namespace nyra_Settings
