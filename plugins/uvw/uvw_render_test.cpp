// Renders through the core with a test texture that shows its generator's uvw as colour: a mesh
// plane through UVWGenChannel, and a background through UVWGenEnvironment.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/frame_buffer.h"
#include "core/shading/interfaces.h"
#include "plugins/framework/nyra_plugin.h"
#include "render/renderers.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;

using render_test::OriginCamera;
using render_test::pluginDir;

constexpr int kWidth = 40, kHeight = 30;
// The no-uvw colour of the test texture: a w that no generator here gives.
const Color kNoUVW(0.0f, 0.0f, 5.0f);

// A material that shows a texture's colour unlit.
class TextureMaterial : public PluginBase, public MaterialInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MATERIAL ? static_cast<MaterialInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void shade(NyraContext& rc) override {
    const AColor c = texture ? texture->getTexColor(rc) : AColor(0, 0, 0, 1);
    rc.result.color = c.color;
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }
  TextureInterface* texture = nullptr;
};

using Setter = std::function<void(NyraPlugin*, NyraPluginParameter*)>;

// Renders a scene the callback builds into the renderer; answers the pixels' colours.
std::vector<Color> render(const std::function<void(OriginCamera&, const Setter&)>& build) {
  std::vector<Color> pixels;
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  const Setter set = [&](NyraPlugin* plugin, NyraPluginParameter* p) {
    params.emplace_back(p);
    EXPECT_EQ(plugin->setParameter(p), 1) << p->getName();
  };
  {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_uvwgenchannel",
                            "nyra_UVWGenEnvironment"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    EXPECT_TRUE(renderer.load_library(NYRA_UVW_TEST_PLUGIN_DIR "/nyra_TestUVWTexture.so"));
    NyraPlugin* output = renderer.new_plugin("SettingsOutput", L"/output");
    renderer.new_plugin("SettingsRaycaster", L"/raycaster");
    if (!output) {
      ADD_FAILURE() << "no output settings";
    } else {
      set(output, new DefIntParam("img_width", kWidth));
      set(output, new DefIntParam("img_height", kHeight));
      build(renderer, set);
      renderer.setMainRegionSink(sink);
      renderer.render();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_TRUE(renderer.is_render_finished());
    }
  }
  if (nfb->getWidth() == kWidth && nfb->getHeight() == kHeight)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        float rgba[4] = {0, 0, 0, 0};
        nfb->getColor(x, y, rgba);
        pixels.push_back(Color(rgba[0], rgba[1], rgba[2]));
      }
  nfb->deleteRegionDoneCallback(sink);
  deleteDefaultNyraNFB(nfb);
  return pixels;
}

// The camera's ray through a pixel's centre (field of view 1, looking down -z).
Vector pixelDirection(int x, int y) {
  const double scale = 2.0 * std::tan(0.5) / kWidth;
  return Vector(float((x + 0.5 - kWidth * 0.5) * scale), float((kHeight * 0.5 - y - 0.5) * scale), -1.0f);
}

// The plane z = -5 across the view, x from -3 to 3 mapped to u from 0 to 2 and y from -3 to 3 to v
// from 0 to 1 in channel 1, seen through a test texture on a UVWGenChannel set up by `setup`.
std::vector<Color> renderPlane(const std::function<void(NyraPlugin*, const Setter&)>& setup, TextureMaterial& mtl) {
  return render([&](OriginCamera& renderer, const Setter& set) {
    NyraPlugin* mesh = renderer.new_plugin("GeomStaticMesh", L"/mesh");
    NyraPlugin* node = renderer.new_plugin("Node", L"/node");
    NyraPlugin* tex = renderer.new_plugin("TexTestUVW", L"/tex");
    NyraPlugin* gen = renderer.new_plugin("UVWGenChannel", L"/uvwgen");
    ASSERT_TRUE(mesh && node && tex && gen);
    auto* verts = new DefVectorListParam("vertices");
    verts->setCount(4);
    const Vector corners[4] = {Vector(-3.0f, -3.0f, -5.0f), Vector(3.0f, -3.0f, -5.0f), Vector(3.0f, 3.0f, -5.0f), Vector(-3.0f, 3.0f, -5.0f)};
    for (int i = 0; i < 4; ++i) (*verts)[i] = corners[i];
    set(mesh, verts);
    auto* faces = new DefIntListParam("faces");
    faces->setCount(6);
    const int f[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) (*faces)[i] = f[i];
    set(mesh, faces);
    auto* channels = new MapChannelParam("map_channels");
    MapChannel c;
    c.idx = 1;
    for (const Vector& p : corners) c.verts.append(Vector((p.x + 3.0f) / 3.0f, (p.y + 3.0f) / 6.0f, 0.0f));
    for (int i : f) c.faces.append(i);
    channels->addChannel(c);
    set(mesh, channels);
    set(node, new DefPluginParam("geometry", mesh));
    set(node, new DefPluginParam("material", &mtl));
    set(node, new DefTransformParam("transform", Transform(1)));
    set(tex, new DefPluginParam("uvwgen", gen));
    mtl.texture = static_cast<TextureInterface*>(tex->newInterface(EXT_TEXTURE));
    setup(gen, set);
  });
}

// The u of the plane at a pixel's centre, and its spread over the pixel.
float planeU(int x) {
  const Vector d = pixelDirection(x, 0);
  return (d.x * 5.0f / -d.z + 3.0f) / 3.0f;
}
const float kPixelU = float(2.0 * std::tan(0.5) / kWidth * 5.0 / 3.0);

TEST(UVWRender, AMeshPlaneThroughTheChannelGenerator) {
  TextureMaterial mtl;
  const std::vector<Color> wrapped = renderPlane(
      [](NyraPlugin* gen, const Setter& set) {
        set(gen, new DefIntParam("wrap_mode", 1));
        set(gen, new DefIntParam("wrap_u", 1));
      },
      mtl);
  const std::vector<Color> cropped = renderPlane(
      [](NyraPlugin* gen, const Setter& set) {
        set(gen, new DefIntParam("wrap_mode", 1));
        set(gen, new DefIntParam("crop_u", 1));
      },
      mtl);
  ASSERT_EQ(wrapped.size(), size_t(kWidth * kHeight));
  ASSERT_EQ(cropped.size(), wrapped.size());
  int repeats = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const float u = planeU(x);
      // Pixels whose samples straddle a whole u are not judged.
      if (std::fabs(u - std::round(u)) < kPixelU) continue;
      const Color& w = wrapped[size_t(y * kWidth + x)];
      const Color& c = cropped[size_t(y * kWidth + x)];
      const Vector d = pixelDirection(x, y);
      const float v = (d.y * 5.0f / -d.z + 3.0f) / 6.0f;
      EXPECT_NEAR(w.r, u - std::floor(u), 2e-3) << x << "," << y;
      EXPECT_NEAR(w.g, v, 2e-3) << x << "," << y;
      EXPECT_NEAR(w.b, 0.0f, 1e-5) << x << "," << y;
      if (u > 1.0f) {
        ++repeats;
        EXPECT_NEAR(c.b, kNoUVW.b, 1e-4) << x << "," << y;
        EXPECT_NEAR(c.r, kNoUVW.r, 1e-4) << x << "," << y;
      } else {
        ++outside;
        EXPECT_NEAR(c.r, u, 2e-3) << x << "," << y;
        EXPECT_NEAR(c.b, 0.0f, 1e-5) << x << "," << y;
      }
    }
  // The view sees u from about 0.1 to 1.9: both sides of the crop.
  EXPECT_GT(repeats, kWidth * kHeight / 4);
  EXPECT_GT(outside, kWidth * kHeight / 4);
}

// The spherical mapping of a direction, written out for the test.
Vector spherical(const Vector& d) {
  const double l = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
  double a = std::atan2(d.y / l, d.x / l) / M_PI * 0.5;
  if (a < 0.0) a += 1.0;
  return Vector(float(1.0 - a), float(1.0 - std::acos(d.z / l) / M_PI), 0.0f);
}

// The angular mapping of a direction.
Vector angular(const Vector& d) {
  const double l = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
  const double x = d.x / l, y = d.y / l, z = d.z / l;
  const double r = std::acos(y) / (2.0 * M_PI) / std::sqrt(x * x + z * z);
  return Vector(float(0.5 + x * r), float(1.0 - (0.5 - z * r)), 0.0f);
}

TEST(UVWRender, ABackgroundThroughTheEnvironmentGenerator) {
  struct Case {
    const char* mapping;
    Vector (*map)(const Vector&);
  };
  for (const Case& c : {Case{"spherical", spherical}, Case{"angular", angular}}) {
    SCOPED_TRACE(c.mapping);
    const std::vector<Color> pixels = render([&](OriginCamera& renderer, const Setter& set) {
      NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
      NyraPlugin* tex = renderer.new_plugin("TexTestUVW", L"/tex");
      NyraPlugin* gen = renderer.new_plugin("UVWGenEnvironment", L"/uvwgen");
      ASSERT_TRUE(environment && tex && gen);
      set(gen, new DefStringParam("mapping_type", c.mapping));
      // Turned so that the camera's -z looks at -x: the view lies away from the poles and seams.
      set(gen, new DefMatrixParam("uvw_matrix", Matrix(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f))));
      set(tex, new DefPluginParam("uvwgen", gen));
      set(environment, new DefPluginParam("bg_tex", tex));
    });
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Vector d = pixelDirection(x, y);
        const Vector want = c.map(Vector(d.z, d.y, -d.x));
        const Color& p = pixels[size_t(y * kWidth + x)];
        ASSERT_NEAR(p.r, want.x, 1e-3) << x << "," << y;
        ASSERT_NEAR(p.g, want.y, 1e-3) << x << "," << y;
        ASSERT_NEAR(p.b, 0.0f, 1e-6) << x << "," << y;
      }
  }
}

}  // namespace
