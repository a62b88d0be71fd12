// A small scene for the volume libraries' tests: the libraries of the build loaded through a
// plug-in manager, analytic shapes, a camera that shoots the ray a test sets, and the plug-in
// renderer's shading.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "core/shading/volume_multi.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/plugman/plugin_manager.h"
#include "tests/shading/test_rayserver.h"

namespace NyraVolumeTest {

using namespace NUtils;
using NyraShadingTest::TestRayServer;
using NyraShadingTest::TestShape;

// The sequence record: the scene of the plug-in manager and the environment-volume list.
class Sequence : public NyraSequenceData, public NyraRendererSceneAccess {
 public:
  explicit Sequence(::PluginManager* manager) : scene(manager) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_NYRARENDERER_SCENEACCESS) return static_cast<NyraRendererSceneAccess*>(this);
    if (id == EXT_SDATA_ENVIRONMENT_VOLUMES) return &volumes;
    return NyraSequenceData::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  NyraScene* getScene() override { return &scene; }
  NyraScene scene;
  struct Volumes : SequenceDataEnvironmentVolumes {
    PluginBase* getPlugin() override { return nullptr; }
  } volumes;
};

// Shoots the ray set last, whatever the image position; its colour multiplier is `multiplier`.
class SetRayCamera : public NyraCamera {
 public:
  int computeRay(double, double, double, float, float, TraceRay& r, double& tmin, double& tmax, Vector d[4],
                 Color*) override {
    r = ray;
    tmin = 0.0;
    tmax = 1e18;
    for (int i = 0; i < 4; ++i) d[i] = Vector(0.0f, 0.0f, 0.0f);
    return 1;
  }
  Color getColorMultiplier() override { return multiplier; }
  TraceRay ray;
  Color multiplier{1.0f, 1.0f, 1.0f};
};

struct DescList : EnumPluginDescCallback {
  int enumDesc(PluginDesc* desc) override {
    descs.push_back(desc);
    return 1;
  }
  std::vector<PluginDesc*> descs;
};

// A plug-in type a library lists: its name, id, main interface and parameter names in order.
struct ListedType {
  const char* name;
  PluginID id;
  InterfaceID main;
  std::vector<const char*> params;
};

// The library's descriptors in enumeration order, each with its name, id, interfaces (the main
// one and EXT_NYRA_PLUGIN) and parameter declarations; the descriptors as listed.
inline std::vector<PluginDesc*> expectListedTypes(PluginLibDesc* lib, const std::vector<ListedType>& types) {
  DescList all;
  lib->enumDescs(&all);
  EXPECT_EQ(all.descs.size(), types.size());
  for (size_t i = 0; i < types.size() && i < all.descs.size(); ++i) {
    SCOPED_TRACE(types[i].name);
    PluginDesc* d = all.descs[i];
    EXPECT_STREQ(d->getName(), types[i].name);
    EXPECT_EQ(d->getPluginID(), types[i].id);
    EXPECT_TRUE(d->supportsInterface(types[i].main));
    EXPECT_TRUE(d->supportsInterface(EXT_NYRA_PLUGIN));
    const NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(d)->paramListDesc;
    EXPECT_EQ(params->getParamCount(), int(types[i].params.size()));
    for (int k = 0; k < params->getParamCount() && k < int(types[i].params.size()); ++k)
      EXPECT_EQ(params->getParamDecl(k).name, types[i].params[size_t(k)]);
  }
  return all.descs;
}

// A plug-in of the scene with its parameters set.
inline NyraPluginInterface* pluginInterface(Plugin* p) {
  return p ? static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
}

class VolumeScene {
 public:
  VolumeScene() = default;
  ~VolumeScene() {
    end();
    manager.deleteAll();
    manager.unloadAll(&host);
  }
  // The library nyra_<name>.so of the build's plug-in folder.
  PluginLibDesc* load(const char* name) {
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    if (!dir) return nullptr;
    return manager.loadLibrary((std::string(dir) + "/nyra_" + name + ".so").c_str(), &host, nullptr);
  }
  Plugin* make(const char* type, std::initializer_list<NyraPluginParameter*> params = {}) {
    Plugin* p = manager.newPlugin(type, &host, 0);
    if (NyraPluginInterface* np = pluginInterface(p))
      for (NyraPluginParameter* param : params) np->setParameter(param);
    return p;
  }
  // Begins the sequence and the frame; the shapes added later are traced.
  bool begin(const Color& environment) {
    sequence.numThreads = 1;
    sequence.renderCamera = &camera;
    renderer.init(&manager);
    if (renderer.beginSequence(&sequence) != 1) return false;
    started = true;
    if (renderer.beginFrame(&frame) != 1) return false;
    ShadingServices* s = getShadingServices(&renderer);
    if (!s) return false;
    s->environment = nullptr;
    s->environmentColor = environment;
    setShadingRayServer(&renderer, &server);
    return true;
  }
  void end() {
    if (!started) return;
    setShadingRayServer(&renderer, nullptr);
    renderer.endFrame();
    renderer.endSequence();
    started = false;
  }
  TestShape* plane(double cy, double ny, MaterialInterface* m, double cz = 0, double nz = 0) {
    auto s = std::make_unique<TestShape>();
    s->c[1] = cy;
    s->c[2] = cz;
    s->n[0] = 0;
    s->n[1] = ny;
    s->n[2] = nz;
    s->material = m;
    return server.add(std::move(s));
  }
  // The camera ray's context after tracing from o along d.
  NyraContext& shoot(const TracePoint& o, const Vector& d) {
    camera.ray.p = o;
    camera.ray.dir = d;
    NyraContext* rc = renderer.getContextAt(0);
    renderer.traceScreenRay(*rc, 0.5f, 0.5f);
    return *rc;
  }

  NyraPluginHost host;
  DefaultPluginManager manager;
  Sequence sequence{&manager};
  NyraFrameData frame;
  NyraPluginRenderer renderer;
  SetRayCamera camera;
  TestRayServer server;
  bool started = false;
};

}  // namespace NyraVolumeTest
