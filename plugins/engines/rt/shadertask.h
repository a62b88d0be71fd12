// The render thread's shading stage: every lane of a traced packet has the volumes it crossed
// applied; escaped rays take the environment, shadow rays add the light they carry when they
// arrive, and surface hits are shaded through their BSDF (direct light from one light chosen at
// random, self-illumination, one diffuse bounce, the BRDF's own reflections and the continuation
// through what the layers let pass). Every new ray goes to the thread's bins; results go to the
// lane's sample colour. Each phase runs over all lanes before the next.
#pragma once

#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "plugins/engines/rt/tracetask.h"

namespace NUtils {

class PacketShaderTask : public PacketShadingStage {
 public:
  // Registers itself with the task list; the lights are the core's light list (null: none).
  void init(TaskList& tasks, RayBins& bins, GlobalLightManager* lights, NyraCore* core);
  // Shades the packet's lanes; new rays through the callback (and the bins directly).
  void shadePacket(RayPacketRef& packet, ReflectionPacketRayCallback& callback);
  // After a scene change: nothing to do.
  void reset() {}

  // The light a random value r in [0, 1] picks among n: floor(r n), at most n - 1.
  static int lightIndex(float r, int n);
  // The product of what the volumes of the context's list leave of its ray.
  Color volumeTransmittance(RTRay& rc);
  // Direct light of one light picked by r, weighed by the light count and the multiplier a; a
  // shadow ray carries it when the light wants a shadow test, else it is added at once. Matte
  // surfaces show the environment darkened by the light's share of all lights.
  void sampleDirectLight(float r, RTRay& rc, BRDFSampler& brdf, ReflectionPacketRayCallback& cb, float a,
                         bool matte);
  // The unshadowed light of every light (each component at least 1e-6); no ray is traced.
  Color sumAllLights(RTRay& rc, BRDFSampler& brdf, ReflectionPacketRayCallback& cb);
  // The BRDF's reflections, through its layers of sub-BRDFs; counter counts the layers visited.
  void traceReflections(RTRay& rc, BRDFSampler& brdf, ReflectionPacketRayCallback& cb, float r, int& counter, float a,
                        const Color& weight);
  void traceReflectionLeaf(float r, RTRay& rc, BRDFSampler& brdf, ReflectionPacketRayCallback& cb,
                           const Color& weight, int counter, float a);
  // One cosine-weighted diffuse bounce (a ray only while GI is on and the roulette keeps it).
  void diffuseBounce(float r, RTRay& rc, BRDFSampler& brdf, float a, float b, bool matte);
  // The ray continued through the colour a surface lets pass, with roulette on GI paths; the new
  // ray's alpha weight is rc's times `alpha`.
  void continueThrough(float r, RTRay& rc, const Color& colour, const Color& alpha);
  // The direction of a diffuse bounce around n for the pair (u, v).
  static Vector diffuseDirection(const Vector& n, float u, float v);

  RayBins* bins = nullptr;
  GlobalLightManager* lightList = nullptr;
  NyraCore* core = nullptr;

 protected:
  int processItems(int firstCall, PacketShaderTaskParam* items, int count) override;

 private:
  // A ray that continues rc through its surface: request flags k, initialisation flags g.
  RTRay& continuation(RTRay& rc, int k, int g, const Color& colour);
};

// The environment stage of a render thread: each ray handed to it adds the colour times its
// weight to its result (the render threads give it (0.5, 0.6, 0.7)).
class EnvironmentTask : public SimpleTask<RTRay*> {
 public:
  // Registers itself with the task list.
  EnvironmentTask(TaskList& tasks, const Color& c) : colour(c) { tasks.append(this); }
  // A ray for the environment at the current depth.
  void addRay(RTRay* ray) { addItem() = ray; }

  Color colour;

 protected:
  int processItems(int firstCall, RTRay** items, int count) override;
};

}  // namespace NUtils
