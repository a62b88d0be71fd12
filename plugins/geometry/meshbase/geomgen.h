// Geometry generators: the plug-ins the core asks once per frame to hand their geometry to the ray
// server ("EXT_GEOM_GEN"), and the scene nodes that other plug-ins place many times
// ("EXT_NYRA_HIERARCHICAL_NODE").
#pragma once

#include <vector>

#include "core/geom_gen.h"
#include "core/records.h"
#include "core/shading/interfaces.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/math/transform.h"

namespace NUtils {

constexpr InterfaceID EXT_NYRA_HIERARCHICAL_NODE = 2008071601;

// A renderer plug-in that is a geometry generator.
class NyraGeomGen : public NyraPlugin, public GeomGenInterface {
 public:
  explicit NyraGeomGen(NyraPluginDesc* desc) : NyraPlugin(desc) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_GEOM_GEN) return static_cast<GeomGenInterface*>(this);
    if (id == EXT_NYRA_PLUGIN) return static_cast<NyraPluginInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
};

// A node that makes further instances of its geometry under a parent transform, one per call.
class NyraHierarchicalNodeInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_NYRA_HIERARCHICAL_NODE; }
  const char* getInterfaceName() override { return "EXT_NYRA_HIERARCHICAL_NODE"; }
  // count parent transforms at the times given; the index of the new instance, or -1.
  virtual int compileInstance(NyraRenderer* renderer, int count, const TraceTransform* parents,
                              const double* times) = 0;
  virtual void clearInstance(NyraRenderer* renderer, int index) = 0;
};

// The frame's motion samples (`determineMotionBlurSamples`, `motionSampleTime`) and the scene
// offset helpers are the core's (core/records.h).
inline TraceTransform identityTraceTransform() { return TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))); }

// Samples the transform parameter for a frame: one sample at the frame time, or count samples over
// the frame's motion-blur interval; the frame's scene offset is taken off every offset. A missing
// parameter gives identity samples.
inline void sampleNodeTransforms(NyraPluginParameter* param, const NyraFrameData& frame, int count,
                                 std::vector<TraceTransform>& tms, std::vector<double>& times) {
  tms.assign(size_t(count), identityTraceTransform());
  times.assign(size_t(count), 0.0);
  for (int i = 0; i < count; ++i) {
    times[size_t(i)] = motionSampleTime(frame, i, count);
    if (param) tms[size_t(i)] = param->getTransform(0, times[size_t(i)]);
    subtractOffset(tms[size_t(i)], frame.sceneOffset);
  }
}

// The node's light list: one entry per element of the lights parameter, the element when it
// answers "EXT_LIGHT", else null.
inline void fillNodeLights(NyraPluginParameter* lights, NyraPluginList& list) {
  list.clear();
  const int n = lights->getCount(0.0);
  for (int i = 0; i < n; ++i) {
    PluginBase* p = lights->getObject(i, 0.0);
    list.append(p && p->newInterface(EXT_LIGHT) ? p : nullptr);
  }
}

}  // namespace NUtils
