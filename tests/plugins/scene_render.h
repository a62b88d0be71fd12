// A small scene rendered through the core with plug-in libraries loaded into its plug-in
// manager: glowing analytic shapes with object ids in the test ray server (placed in world space,
// rendered in the frame's scene space), the default frame buffer as the region sink, and the frame
// record the test sets up.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_buffer.h"
#include "core/mapped_surface.h"
#include "core/render_channels.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/region/region_done.h"
#include "tests/plugins/loaded_library.h"
#include "tests/shading/test_rayserver.h"

namespace plugin_testing {

using NyraShadingTest::TestRayServer;
using NyraShadingTest::TestShape;

// Glows with a fixed colour on its front.
struct Glow : BRDFSampler, BSDFSampler {
  Color color{0.25f, 0.5f, 0.75f};
  Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getSelfIllumination(const NyraContext&) override { return color; }
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
};
struct GlowBSDF : BSDFInterface {
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return &sampler; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Glow sampler;
};

// What a hit tells about its object: its shade data the object and material ids, its shade
// instance whether it is matte.
struct ObjectInfo : PluginBase {
  struct Data : NyraShadeData, DefaultNyraShadeData {
    ObjectInfo* owner;
    explicit Data(ObjectInfo* o) : owner(o) {}
    PluginInterface* newInterface(InterfaceID id) override {
      return id == EXT_DEFAULT_SHADE_DATA ? static_cast<DefaultNyraShadeData*>(this) : NyraShadeData::newInterface(id);
    }
    int getMtlID(const NyraContext&) override { return owner->materialId; }
    int getObjectID(const NyraContext*) override { return owner->objectId; }
  } data{this};
  struct Props : ObjectPropertiesInterface {
    ObjectInfo* owner;
    explicit Props(ObjectInfo* o) : owner(o) {}
    PluginBase* getPlugin() override { return owner; }
  } props{this};
  int objectId = 0, materialId = 0;
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_OBJECT_PROPERTIES) return &props;
    return PluginBase::newInterface(id);
  }
};

// A glowing shape whose hits carry its object information and render id.
struct IdShape : TestShape {
  ObjectInfo info;
  GlowBSDF glow;
  int renderId = 0;
  void setIntersectionData(const RayQuery& q, IntersectionData& data) override {
    TestShape::setIntersectionData(q, data);
    data.bsdf = &glow;
    data.shadeInstance = &info;
    data.shadeData = &info.data;
    data.objectId = renderId;
  }
};

class SceneRender {
 public:
  SceneRender(int width, int height) {
    renderer.init(&manager);
    sequence.options.imgWidth = width;
    sequence.options.imgHeight = height;
    sequence.numThreads = 2;
    sequence.bucketSize = 8;
    nfb = newDefaultNyraNFB(nullptr, 0);
    sink = nfb->newRegionDoneCallback(1);
    sequence.regionDoneCallback = sink;
    frame.reset();
  }
  ~SceneRender() {
    manager.deleteAll();
    nfb->deleteRegionDoneCallback(sink);
    deleteDefaultNyraNFB(nfb);
  }
  SceneRender(const SceneRender&) = delete;
  SceneRender& operator=(const SceneRender&) = delete;

  bool load(const std::string& path) { return manager.loadLibrary(path.c_str(), nullptr, nullptr) != nullptr; }
  NyraPluginInterface* add(const char* type) {
    Plugin* p = manager.newPlugin(type, nullptr, 0);
    return p ? static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
  }
  // Keeps a parameter value alive for the render and hands it to the instance.
  void set(NyraPluginInterface* p, std::unique_ptr<NyraPluginParameter> value) {
    p->setParameter(value.get());
    values.push_back(std::move(value));
  }
  IdShape* sphere(double x, double y, double z, double radius, int objectId) {
    auto s = std::make_unique<IdShape>();
    s->kind = TestShape::sphere;
    s->c[0] = x;
    s->c[1] = y;
    s->c[2] = z;
    s->radius = radius;
    s->info.objectId = objectId;
    s->renderId = objectId;
    return static_cast<IdShape*>(server.add(std::move(s)));
  }
  IdShape* plane(double z, int objectId) {
    auto s = std::make_unique<IdShape>();
    s->c[2] = z;
    s->info.objectId = objectId;
    s->renderId = objectId;
    return static_cast<IdShape*>(server.add(std::move(s)));
  }

  // One frame; frames > 1 renders that many frames of the sequence, calling each before its image.
  template <class EachFrame>
  bool render(EachFrame&& eachFrame, int frames = 1) {
    if (!renderer.beginSequence(&sequence)) return false;
    setShadingRayServer(&renderer, &server);
    if (ShadingServices* s = getShadingServices(&renderer)) {
      s->environment = nullptr;
      s->environmentColor = background;
    }
    bool ok = true;
    for (int f = 0; f < frames && ok; f++) {
      frame.currentFrame = f;
      eachFrame(frame);
      NyraImageData image;
      ok = renderer.beginFrame(&frame);
      // The shapes are given in world space; like the core's geometry they render in the frame's
      // scene space, the world less the scene offset a render view set.
      const TracePoint offset = frame.sceneOffset;
      place(-1.0, offset);
      ok = ok && renderer.renderImage(&image);
      place(1.0, offset);
      ok = renderer.endFrame() && ok;
    }
    return renderer.endSequence() && ok;
  }
  bool render() {
    return render([](NyraFrameData&) {});
  }

  // The pixel of a render channel (by name), or of the colour image when name is null.
  bool pixel(const char* name, int x, int y, float out[3]) {
    if (!name) {
      float rgba[4];
      if (!nfb->getColor(x, y, rgba)) return false;
      out[0] = rgba[0];
      out[1] = rgba[1];
      out[2] = rgba[2];
      return true;
    }
    for (int i = 0; i < nfb->getRenderChannelCount(); i++)
      if (std::string(nfb->getRenderChannelName(i)) == name) return nfb->getRenderChannelColor(i, x, y, out);
    return false;
  }
  float alpha(int x, int y) {
    float rgba[4] = {0, 0, 0, -1};
    nfb->getColor(x, y, rgba);
    return rgba[3];
  }

  DefaultPluginManager manager;
  NyraPluginRenderer renderer;
  TestSequence sequence;
  NyraFrameData frame;
  TestRayServer server;
  Color background{0.0f, 0.0f, 0.0f};
  NyraNFB* nfb = nullptr;
  RegionDoneCallback* sink = nullptr;

 private:
  void place(double sign, const TracePoint& offset) {
    for (auto& shape : server.shapes) {
      shape->c[0] += sign * offset.x;
      shape->c[1] += sign * offset.y;
      shape->c[2] += sign * offset.z;
    }
  }
  std::vector<std::unique_ptr<NyraPluginParameter>> values;
};

// A render's colour image.
using Image = std::vector<std::array<float, 3>>;

// The frame buffer's colours of width x height pixels, row by row; empty when a pixel cannot be read.
inline Image frameImage(SceneRender& r, int width, int height) {
  Image image;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      std::array<float, 3> c{};
      if (!r.pixel(nullptr, x, y, c.data())) return {};
      image.push_back(c);
    }
  return image;
}

// The pixels whose neighbours all have their colour: they lie inside one surface (or the
// background), where every sample sees that colour.
inline std::vector<bool> uniformPixels(const Image& image, int width, int height) {
  std::vector<bool> uniform(image.size(), true);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int nx = std::clamp(x + dx, 0, width - 1), ny = std::clamp(y + dy, 0, height - 1);
          const size_t i = size_t(y) * size_t(width) + size_t(x);
          if (!(image[size_t(ny) * size_t(width) + size_t(nx)] == image[i])) uniform[i] = false;
        }
  return uniform;
}

}  // namespace plugin_testing
