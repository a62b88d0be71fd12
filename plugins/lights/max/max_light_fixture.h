// One Max-style light made from its own class, with the bucket renderer's services and one
// render thread; the shading point at the origin facing +z until a test moves it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/max/max_lights.h"
#include "sdk/params/params.h"

namespace nyra_MaxLights {

template <class T>
struct LightFixture {
  LightFixture() {
    declareParameters<T>(params);
    light = std::make_unique<T>(&desc);
    renderer.init(nullptr);
    sequence.numThreads = 1;
    frame.reset();
  }
  ~LightFixture() {
    if (begun) {
      light->frameEnd(&renderer);
      light->renderEnd(&renderer);
      renderer.endSequence();
    }
  }
  template <class P, class... A>
  void set(A&&... args) {
    values.push_back(std::make_unique<P>(std::forward<A>(args)...));
    ASSERT_EQ(light->setParameter(values.back().get()), 1);
  }
  void setFloat(const char* name, double v) { set<DefRealParam>(name, v); }
  void setInt(const char* name, int v) { set<DefIntParam>(name, v); }
  void place(const Matrix& m, const Vector& offs) { set<DefTransformParam>("transform", Transform(m, offs)); }

  NyraContext& begin() {
    renderer.beginSequence(&sequence);
    light->renderBegin(&renderer);
    renderer.beginFrame(&frame);
    light->frameBegin(&renderer);
    begun = true;
    NyraContext& rc = *renderer.getContextAt(0);
    rc.point = TracePoint(0.0, 0.0, 0.0);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.hasHit = true;
    return rc;
  }
  // The attenuation's green at the world point p.
  float attenuationAt(NyraContext& rc, const Vector& p) {
    rc.point = TracePoint(p);
    Color a;
    light->getAttenuation(a, rc);
    return a.g;
  }

  NyraParameterListDesc params;
  UserPluginDesc<T> desc{&params};
  std::unique_ptr<T> light;
  std::vector<std::unique_ptr<NyraPluginParameter>> values;
  NyraPluginRenderer renderer;
  NyraSequenceData sequence;
  NyraFrameData frame;
  bool begun = false;
};

}  // namespace nyra_MaxLights
