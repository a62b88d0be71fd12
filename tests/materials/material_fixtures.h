// Fixtures for the BRDF libraries: a stand-in "VolumeFog" type, a sequence record that gives
// plug-ins the scene's plug-in manager, and a plug-in renderer whose render threads shade
// through the loaded libraries.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/textures.h"
#include "sdk/plugman/plugin_manager.h"

namespace NyraMaterialTest {

using namespace NUtils;

// Stands in for the fog library: its index of refraction is its "ior".
class TestVolumeFog : public NyraPlugin, public VolumetricInterface {
 public:
  static constexpr const char* typeName = "VolumeFog";
  static constexpr PluginID pluginID = 2026121960;
  static constexpr InterfaceID mainInterface = EXT_VOLUMETRIC;
  static inline std::atomic<int> made{0};

  static void parameters(ParamTable<TestVolumeFog>& p) {
    p.addParamColor("color", &TestVolumeFog::color, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamFloat("color_mult", &TestVolumeFog::colorMult, 0.1f, -1, "Fog color multiplier");
    p.addParamFloat("ior", &TestVolumeFog::ior, 1.0f, -1, "The IOR for the volume");
  }
  explicit TestVolumeFog(NyraPluginDesc* desc) : NyraPlugin(desc) {
    bindParameters(this);
    ++made;
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_VOLUMETRIC) return static_cast<VolumetricInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  void renderBegin(NyraRenderer*) override { ++renderBegins; }
  void sampleVolume(NyraContext&) override {}
  float getIOR(const NyraContext&) override { return ior; }

  Color color{1.0f, 1.0f, 1.0f};
  float colorMult = 0.1f;
  float ior = 1.0f;
  int renderBegins = 0;
};

struct TestVolumeFogDesc {
  struct Params : NyraParameterListDesc {
    Params() { declareParameters<TestVolumeFog>(*this); }
  } params;
  UserPluginDesc<TestVolumeFog> desc{&params};
};

// A sequence record that answers the scene-access interface with the scene of a plug-in manager.
class SceneSequence : public NyraSequenceData, public NyraRendererSceneAccess {
 public:
  explicit SceneSequence(::PluginManager* manager) : scene(manager) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_NYRARENDERER_SCENEACCESS) return static_cast<NyraRendererSceneAccess*>(this);
    return NyraSequenceData::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  NyraScene* getScene() override { return &scene; }
  NyraScene scene;
};

// A texture plug-in of one grey value.
struct GreyTexture : PluginBase, TextureInterface {
  explicit GreyTexture(float v) : v(v) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return AColor(v, v, v, 1.0f); }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(v, v, v, 1.0f); }
  float v;
};

// The descriptors a library enumerates, in its order.
struct DescList : EnumPluginDescCallback {
  int enumDesc(PluginDesc* desc) override {
    descs.push_back(desc);
    return 1;
  }
  std::vector<PluginDesc*> descs;
};

// The plug-in libraries of the build and a renderer over them: begin() runs the render-begin and
// frame-begin hooks of every instance made so far.
class RenderFixture {
 public:
  RenderFixture() { manager.addSystemPluginDesc(&fog.desc, &host); }
  ~RenderFixture() {
    end();
    manager.deleteAll();
    manager.unloadAll(&host);
    manager.removeSystemPluginDesc(&fog.desc, &host);
  }

  // The library nyra_<name>.so of the build's plug-in folder.
  PluginLibDesc* load(const char* name) {
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    if (!dir) return nullptr;
    return manager.loadLibrary((std::string(dir) + "/nyra_" + name + ".so").c_str(), &host, nullptr);
  }
  Plugin* make(const char* type) { return manager.newPlugin(type, &host, 0); }

  bool begin(int threads) {
    sequence.numThreads = threads;
    renderer.init(&manager);
    if (renderer.beginSequence(&sequence) != 1) return false;
    started = true;
    return renderer.beginFrame(&frame) == 1;
  }
  void end() {
    if (!started) return;
    renderer.endFrame();
    renderer.endSequence();
    started = false;
  }
  ShadingServices* services() { return getShadingServices(&renderer); }

  NyraPluginHost host;
  TestVolumeFogDesc fog;  // outlives the manager that lists it
  DefaultPluginManager manager;
  SceneSequence sequence{&manager};
  NyraFrameData frame;
  NyraPluginRenderer renderer;
  bool started = false;
};

// A material of a loaded library nyra_<library>.so (of the type of that name unless `type` names
// another) with its three interfaces, the parameters given it kept alive, and a context for one
// render thread.
// Polymorphic on purpose. GCC 12's link-time devirtualisation takes the `this` of a cloned
// constructor of a class without virtual functions, constructed in a caller's local variable, for a
// complete object; inside the clone that contradicts the base being under construction, and the
// virtual calls the base's constructor makes on its fixture's manager become unreachable (the
// material is never made). With a vtable the constructor is known to change the dynamic type.
struct LoadedMaterial {
  virtual ~LoadedMaterial() = default;
  RenderFixture f;
  Plugin* plugin = nullptr;
  MaterialInterface* mtl = nullptr;
  BSDFInterface* bsdf = nullptr;
  NyraPluginInterface* np = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  NyraContext rc;

  explicit LoadedMaterial(const char* library, const char* type = nullptr) {
    if (!f.load(library) || !(plugin = f.make(type ? type : library))) return;
    mtl = static_cast<MaterialInterface*>(plugin->newInterface(EXT_MATERIAL));
    bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
    np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
  }
  void set(NyraPluginParameter* p) {
    params.emplace_back(p);
    np->setParameter(p);
  }
  // Begins the render and frame of one thread; rc is bound to it and holds a hit.
  bool begin() {
    if (!f.begin(1)) return false;
    rc.init(f.services(), 0);
    rc.hasHit = true;
    return true;
  }
};

// Loads the library nyra_<lib>.so of one type and expects its name (lib), its description and the
// type's id and interfaces (its main one and EXT_NYRA_PLUGIN); the type's parameter table, or null.
inline const NyraParameterListDesc* expectLibrary(RenderFixture& f, const char* lib, const char* description,
                                                  PluginID id, InterfaceID mainInterface) {
  PluginLibDesc* library = f.load(lib);
  EXPECT_NE(library, nullptr);
  if (!library) return nullptr;
  EXPECT_STREQ(library->getName(), lib);
  EXPECT_STREQ(library->getDescription(), description);
  PluginDesc* desc = f.manager.getPluginDesc(lib);
  EXPECT_NE(desc, nullptr);
  if (!desc) return nullptr;
  EXPECT_EQ(desc->getPluginID(), id);
  EXPECT_TRUE(desc->supportsInterface(mainInterface));
  EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
  return static_cast<NyraPluginDesc*>(desc)->paramListDesc;
}

// The same for a BSDF type.
inline const NyraParameterListDesc* expectBSDFLibrary(RenderFixture& f, const char* lib, const char* description,
                                                      PluginID id) {
  return expectLibrary(f, lib, description, id, EXT_BSDF);
}

}  // namespace NyraMaterialTest
