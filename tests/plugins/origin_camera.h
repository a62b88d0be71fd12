// What the plug-in render tests share: the build's plug-in folder and a renderer whose camera sits
// at the world's origin with the identity orientation and a field of view of one radian.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_buffer.h"
#include "core/records.h"
#include "core/shading/interfaces.h"
#include "render/renderers.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"

namespace render_test {

using namespace NUtils;

inline std::string pluginDir() {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return dir ? dir : "plugins";
}

class OriginCamera : public BasicNyraRenderer {
 public:
  void setupFrameData(NyraFrameData* frame, NyraSequenceData* sequence) override {
    BasicNyraRenderer::setupFrameData(frame, sequence);
    frame->camToWorld = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    frame->fov = 1.0f;
    if (orthographicFocal > 0.0f) {
      frame->projType = 1;
      frame->dofFocalDist = orthographicFocal;
    }
  }
  // Above 0: parallel rays from an image plane as wide as the view at this distance (whose rays
  // carry their footprint as origin differentials).
  float orthographicFocal = 0.0f;
};

// The default frame buffer as a render's region sink, with the parameter values a test gives the
// scene's plug-ins kept alive as long as it is. Make it before the renderer, so that it outlives it.
class RenderTarget {
 public:
  RenderTarget() : nfb(newDefaultNyraNFB(nullptr, 0)), sink(nfb->newRegionDoneCallback(1)) {}
  ~RenderTarget() {
    nfb->deleteRegionDoneCallback(sink);
    deleteDefaultNyraNFB(nfb);
  }
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Gives the plug-in the value; answers whether it took it.
  bool set(NyraPlugin* plugin, NyraPluginParameter* p) {
    params.emplace_back(p);
    return plugin->setParameter(p) == 1;
  }
  // Renders into the frame buffer and waits for the render for up to a minute; answers whether it
  // finished.
  bool render(BasicNyraRenderer& renderer) {
    renderer.setMainRegionSink(sink);
    renderer.render();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return renderer.is_render_finished();
  }
  std::array<float, 4> pixel(int x, int y) const {
    std::array<float, 4> rgba{0.0f, 0.0f, 0.0f, 0.0f};
    nfb->getColor(x, y, rgba.data());
    return rgba;
  }

  NyraNFB* nfb;
  RegionDoneCallback* sink;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
};

// A material that shades every hit opaque in the colour look gives it.
class OpaqueMaterial : public PluginBase, public MaterialInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MATERIAL ? static_cast<MaterialInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void shade(NyraContext& rc) override {
    rc.result.color = look(rc);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }
  virtual Color look(const NyraContext& rc) = 0;
};

// A scene under construction: plug-ins made by type and name, their parameters kept by the target
// (a parameter meant for a plug-in that could not be made is kept too, unused).
struct SceneBuilder {
  BasicNyraRenderer& renderer;
  RenderTarget& target;
  bool complete = true;
  NyraPlugin* make(const char* type, const wchar_t* name) {
    NyraPlugin* p = renderer.new_plugin(type, name);
    if (!p) {
      ADD_FAILURE() << "no plug-in type " << type;
      complete = false;
    }
    return p;
  }
  void set(NyraPlugin* plugin, NyraPluginParameter* p) {
    if (plugin) {
      EXPECT_TRUE(target.set(plugin, p)) << p->getName();
    } else {
      target.params.emplace_back(p);
    }
  }
  // The output settings of a width x height image.
  NyraPlugin* output(int width, int height) {
    NyraPlugin* p = make("SettingsOutput", L"/output");
    set(p, new DefIntParam("img_width", width));
    set(p, new DefIntParam("img_height", height));
    return p;
  }
  // Motion blur on, with that many geometry samples.
  NyraPlugin* motionBlur(int geomSamples) {
    NyraPlugin* p = make("SettingsMotionBlur", L"/motionBlur");
    set(p, new DefIntParam("on", 1));
    set(p, new DefIntParam("geom_samples", geomSamples));
    return p;
  }
  // The fixed-rate image sampler: subdivs x subdivs rays a pixel.
  NyraPlugin* fixedSampler(int subdivs) {
    NyraPlugin* p = make("SettingsImageSampler", L"/sampler");
    set(p, new DefIntParam("type", 0));
    set(p, new DefIntParam("fixed_subdivs", subdivs));
    return p;
  }
  // The environment settings with this background colour.
  NyraPlugin* environment(const Color& background) {
    NyraPlugin* p = make("SettingsEnvironment", L"/environment");
    set(p, new DefColorParam("bg_color", background));
    return p;
  }
  // The settings of a plain render: the output of a width x height image, the background colour and
  // the ray caster at its defaults.
  void settings(int width, int height, const Color& background) {
    output(width, height);
    environment(background);
    make("SettingsRaycaster", L"/raycaster");
  }
  // A render view at the origin with this field of view, and an omni light of intensity 30.
  void viewAndLight(float fov, const Vector& lightPosition) {
    NyraPlugin* view = make("RenderView", L"/view");
    NyraPlugin* light = make("LightOmni", L"/light");
    set(view, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))));
    set(view, new DefRealParam("fov", fov));
    set(light, new DefTransformParam("transform", Transform(Matrix(1), lightPosition)));
    set(light, new DefRealParam("intensity", 30.0f));
  }
  // A MtlKelvan of one diffuse BRDF of this colour.
  NyraPlugin* diffuseMaterial(const Color& color) {
    NyraPlugin* brdf = make("BRDFDiffuse", L"/brdf");
    NyraPlugin* material = make("MtlKelvan", L"/material");
    set(brdf, new DefColorParam("color", color));
    auto* brdfs = new DefPluginListParam("brdfs");
    brdfs->setCount(1);
    brdfs->setPlugin(0, brdf);
    set(material, brdfs);
    return material;
  }
};

// A square at z = -5 that fills the left half of the view: its corners and its two triangles.
inline constexpr int kLeftSquareFaces[6] = {0, 1, 2, 0, 2, 3};

// Gives a GeomStaticMesh that square as its vertices and faces.
inline void setLeftSquare(SceneBuilder& scene, NyraPlugin* mesh) {
  auto* verts = new DefVectorListParam("vertices");
  verts->setCount(4);
  (*verts)[0] = Vector(-100.0f, -100.0f, -5.0f);
  (*verts)[1] = Vector(0.0f, -100.0f, -5.0f);
  (*verts)[2] = Vector(0.0f, 100.0f, -5.0f);
  (*verts)[3] = Vector(-100.0f, 100.0f, -5.0f);
  scene.set(mesh, verts);
  auto* faces = new DefIntListParam("faces");
  faces->setCount(6);
  for (int i = 0; i < 6; ++i) (*faces)[i] = kLeftSquareFaces[i];
  scene.set(mesh, faces);
}

}  // namespace render_test
