// What the render tests of textures over uvw generators share: a scene of the build's plug-in
// libraries rendered through the core at the origin camera, an unlit material that shows a
// texture's colour, and a mesh plane across the view with uvw in channel 1.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/interfaces.h"
#include "render/renderers.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace uvw_render {

using namespace NUtils;
using render_test::OriginCamera;
using render_test::pluginDir;

constexpr int kWidth = 40, kHeight = 30;

// A material that shows a texture's colour unlit.
class TextureMaterial : public PluginBase, public MaterialInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MATERIAL ? static_cast<MaterialInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void shade(NyraContext& rc) override {
    const AColor c = texture ? texture->getTexColor(rc) : AColor(0.0f, 0.0f, 0.0f, 1.0f);
    rc.result.color = c.color;
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }
  TextureInterface* texture = nullptr;
};

using Setter = std::function<void(NyraPlugin*, NyraPluginParameter*)>;

// Renders a scene the callback builds into a renderer that has loaded `libraries` (file names in
// the plug-in folder, or paths); answers the pixels' colours and alphas (r, g, b, a), rows top
// down (none when the render fails). With orthographicFocal the camera's rays are parallel
// (OriginCamera).
inline std::vector<std::array<float, 4>> renderRGBA(const std::vector<std::string>& libraries,
                                                    const std::function<void(OriginCamera&, const Setter&)>& build,
                                                    float orthographicFocal = 0.0f) {
  render_test::RenderTarget target;
  const Setter set = [&](NyraPlugin* plugin, NyraPluginParameter* p) {
    EXPECT_TRUE(target.set(plugin, p)) << p->getName();
  };
  {
    OriginCamera renderer;
    renderer.orthographicFocal = orthographicFocal;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_uvwgenchannel"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    for (const std::string& lib : libraries) {
      const std::string path = lib.find('/') == std::string::npos ? pluginDir() + "/" + lib + ".so" : lib;
      EXPECT_TRUE(renderer.load_library(path.c_str())) << path;
    }
    NyraPlugin* output = renderer.new_plugin("SettingsOutput", L"/output");
    renderer.new_plugin("SettingsRaycaster", L"/raycaster");
    if (!output) {
      ADD_FAILURE() << "no output settings";
      return {};
    }
    set(output, new DefIntParam("img_width", kWidth));
    set(output, new DefIntParam("img_height", kHeight));
    build(renderer, set);
    EXPECT_TRUE(target.render(renderer));
  }
  std::vector<std::array<float, 4>> pixels;
  if (target.nfb->getWidth() == kWidth && target.nfb->getHeight() == kHeight)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(target.pixel(x, y));
  return pixels;
}

// The colours of renderRGBA.
inline std::vector<Color> render(const std::vector<std::string>& libraries,
                                 const std::function<void(OriginCamera&, const Setter&)>& build,
                                 float orthographicFocal = 0.0f) {
  std::vector<Color> pixels;
  for (const auto& p : renderRGBA(libraries, build, orthographicFocal)) pixels.push_back(Color(p[0], p[1], p[2]));
  return pixels;
}

// The camera's ray through a pixel's centre (field of view 1, looking down -z).
inline Vector pixelDirection(int x, int y) {
  const double scale = 2.0 * std::tan(0.5) / kWidth;
  return Vector(float((x + 0.5 - kWidth * 0.5) * scale), float((kHeight * 0.5 - y - 0.5) * scale), -1.0f);
}

// What the set-up of a plane scene reaches: the renderer, the plane's node, its texture and the
// texture's uvw generator, and the setter that keeps the values.
struct PlaneScene {
  OriginCamera& renderer;
  NyraPlugin* node;
  NyraPlugin* tex;
  NyraPlugin* gen;
  const Setter& set;
};

// Adds the mesh square z = -5, x and y in [-3, 3], under a node with the material and transform;
// each corner p has the uvw `uvw(p)` in map channel `channel`. Its faces are counter-clockwise
// seen from the camera, or clockwise with facingAway. Answers the node (null when a plug-in is
// missing).
inline NyraPlugin* addSquare(OriginCamera& renderer, const Setter& set, PluginBase* material, const Transform& tm,
                             int channel, Vector (*uvw)(const Vector&), bool facingAway = false) {
  NyraPlugin* mesh = renderer.new_plugin("GeomStaticMesh", L"/mesh");
  NyraPlugin* node = renderer.new_plugin("Node", L"/node");
  if (!mesh || !node) {
    ADD_FAILURE() << "no mesh or node type";
    return nullptr;
  }
  auto* verts = new DefVectorListParam("vertices");
  verts->setCount(4);
  const Vector corners[4] = {Vector(-3.0f, -3.0f, -5.0f), Vector(3.0f, -3.0f, -5.0f), Vector(3.0f, 3.0f, -5.0f),
                             Vector(-3.0f, 3.0f, -5.0f)};
  for (int i = 0; i < 4; ++i) (*verts)[i] = corners[i];
  set(mesh, verts);
  auto* faces = new DefIntListParam("faces");
  faces->setCount(6);
  const int f[6] = {0, facingAway ? 2 : 1, facingAway ? 1 : 2, 0, facingAway ? 3 : 2, facingAway ? 2 : 3};
  for (int i = 0; i < 6; ++i) (*faces)[i] = f[i];
  set(mesh, faces);
  auto* channels = new MapChannelParam("map_channels");
  MapChannel c;
  c.idx = channel;
  for (const Vector& p : corners) c.verts.append(uvw(p));
  for (int i : f) c.faces.append(i);
  channels->addChannel(c);
  set(mesh, channels);
  set(node, new DefPluginParam("geometry", mesh));
  set(node, new DefPluginParam("material", material));
  set(node, new DefTransformParam("transform", tm));
  return node;
}

// The plane z = -5 across the view: x from -3 to 3 maps to u from 0 to 2 and y from -3 to 3 to v
// from 0 to 1 in channel 1. The texture (of type texType) takes a UVWGenChannel as "uvwgen" when it
// has that parameter;
// `setup` sets the generator's, the texture's and the node's parameters (and may add plug-ins).
inline std::vector<Color> renderPlane(const std::vector<std::string>& libraries, const char* texType,
                                      const std::function<void(const PlaneScene&)>& setup) {
  TextureMaterial mtl;
  return render(libraries, [&](OriginCamera& renderer, const Setter& set) {
    NyraPlugin* node = addSquare(renderer, set, &mtl, Transform(1), 1, [](const Vector& p) {
      return Vector((p.x + 3.0f) / 3.0f, (p.y + 3.0f) / 6.0f, 0.0f);
    });
    NyraPlugin* tex = renderer.new_plugin(texType, L"/tex");
    NyraPlugin* gen = renderer.new_plugin("UVWGenChannel", L"/uvwgen");
    ASSERT_TRUE(node && tex && gen);
    // A texture without a generator of its own (not a mapped texture) shows its colour as it is.
    auto* texDesc = static_cast<NyraPluginDesc*>(tex->getPluginDesc());
    if (texDesc && texDesc->paramListDesc && texDesc->paramListDesc->findParam("uvwgen") >= 0)
      set(tex, new DefPluginParam("uvwgen", gen));
    mtl.texture = static_cast<TextureInterface*>(tex->newInterface(EXT_TEXTURE));
    setup(PlaneScene{renderer, node, tex, gen, set});
  });
}

// The plane's uv at a pixel's centre, and the spread of u and of v over one pixel.
inline float planeU(int x, int y) {
  const Vector d = pixelDirection(x, y);
  return (d.x * 5.0f / -d.z + 3.0f) / 3.0f;
}
inline float planeV(int x, int y) {
  const Vector d = pixelDirection(x, y);
  return (d.y * 5.0f / -d.z + 3.0f) / 6.0f;
}
// Calls f(x, y, i) for each pixel i = y * kWidth + x that sees the plane well inside its edges (u
// within 0.9 of 1, v within 0.45 of 0.5); answers how many it called f for.
template <class F>
int forInnerPlanePixels(F f) {
  int n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (std::fabs(planeU(x, y) - 1.0f) > 0.9f || std::fabs(planeV(x, y) - 0.5f) > 0.45f) continue;
      f(x, y, size_t(y * kWidth + x));
      ++n;
    }
  return n;
}
const float kPixelU = float(2.0 * std::tan(0.5) / kWidth * 5.0 / 3.0);
const float kPixelV = kPixelU * 0.5f;

}  // namespace uvw_render
