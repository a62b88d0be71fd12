// The bump material over the diffuse material on a mesh plane, rendered through the core under a
// grazing omni light: a striped height map shades bands along the stripes' edges, and a tangent-
// space normal map tilts the plane's shading to the map's normal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "imagelib/test_files.h"
#include "plugins/textures/base/uvw_render_kit.h"

namespace {

using namespace NUtils;
using uvw_render::kHeight;
using uvw_render::kWidth;

// Vertical stripes, black and white, four to the image; 8-bit grey.
class Stripes {
 public:
  Stripes()
      : path((std::filesystem::temp_directory_path() / ("nyra_mtlbump_" + std::to_string(::getpid()) + ".png"))
                 .string()) {
    imgtest::writePng(path, 4, 1, 0, 8, {0, 255, 0, 255});
  }
  ~Stripes() { std::filesystem::remove(path); }
  std::string path;
};

// A constant normal map: the tangent-space normal (s, 0, s), leaning along u.
struct LeaningNormal : PluginBase, TextureInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override {
    const float h = float(0.5 + 0.5 * std::sqrt(0.5));
    return AColor(h, 0.5f, h, 1.0f);
  }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = getTexColor(NyraContext()); }
};

// The light: low over the plane's right edge, without decay.
const Vector kLight(12.0f, 0.0f, -4.0f);

// The plane z = -5 (u = (x + 3) / 3 in channel 1) shaded by MtlBump over a grey MtlDiffuse; `bump`
// sets the bump's parameters (and may add plug-ins). The camera is the perspective one, or with
// orthographicFocal one of parallel rays meeting the plane where the perspective camera's would;
// the rays' footprint on the plane is what the texture's gradient is taken over.
std::vector<Color> renderPlane(const std::function<void(const uvw_render::PlaneScene&, NyraPlugin* bump)>& bump,
                               float orthographicFocal = 5.0f) {
  return uvw_render::render(
      {"nyra_TexBitmap", "nyra_LightOmni", "nyra_MtlDiffuse", "nyra_MtlBump"},
      [&](render_test::OriginCamera& renderer, const uvw_render::Setter& set) {
        NyraPlugin* diffuse = renderer.new_plugin("MtlDiffuse", L"/diffuse");
        NyraPlugin* mtl = renderer.new_plugin("MtlBump", L"/bump");
        NyraPlugin* light = renderer.new_plugin("LightOmni", L"/light");
        NyraPlugin* gen = renderer.new_plugin("UVWGenChannel", L"/uvwgen");
        ASSERT_TRUE(diffuse && mtl && light && gen);
        set(light, new DefTransformParam("transform", Transform(Matrix(1), kLight)));
        set(light, new DefRealParam("decay", 0.0));
        set(gen, new DefIntParam("uvw_channel", 1));
        NyraPlugin* node = uvw_render::addSquare(renderer, set, mtl, Transform(1), 1, [](const Vector& p) {
          return Vector((p.x + 3.0f) / 3.0f, (p.y + 3.0f) / 6.0f, 0.0f);
        });
        ASSERT_NE(node, nullptr);
        set(mtl, new DefPluginParam("base_mtl", diffuse));
        bump(uvw_render::PlaneScene{renderer, node, nullptr, gen, set}, mtl);
      },
      orthographicFocal);
}

// The Lambert cosine of the light at the plane's point under a pixel for the normal n.
double lambert(int x, int y, const Vector& n) {
  const Vector d = uvw_render::pixelDirection(x, y);
  const Vector p(d.x * 5.0f, d.y * 5.0f, -5.0f);
  const Vector l = kLight - p;
  return std::max(0.0, dot(l, n) / l.length());
}

// Bright and dark bands along the stripes' edges with an amount; none without. Under either camera:
// the perspective camera's rays start at one point and differ only in direction, so the gradient
// is taken over their footprint where they hit.
TEST(MtlBumpRender, StripedHeightMapShadesBandsAlongTheEdges) {
  const Stripes stripes;
  struct Camera {
    const char* what;
    float orthographicFocal;
  };
  for (const Camera camera : {Camera{"parallel rays", 5.0f}, Camera{"the perspective camera", 0.0f}}) {
    SCOPED_TRACE(camera.what);
    std::vector<Color> images[2];
    for (int i = 0; i < 2; ++i)
      images[i] = renderPlane([&](const uvw_render::PlaneScene& s, NyraPlugin* bump) {
        NyraPlugin* bitmap = s.renderer.new_plugin("BitmapBuffer", L"/bitmap");
        NyraPlugin* tex = s.renderer.new_plugin("TexBitmap", L"/stripes");
        ASSERT_TRUE(bitmap && tex);
        s.set(bitmap, new DefStringParam("file", stripes.path.c_str()));
        s.set(bitmap, new DefIntParam("filter_type", 0));
        s.set(tex, new DefPluginParam("bitmap", bitmap));
        s.set(tex, new DefPluginParam("uvwgen", s.gen));
        s.set(bump, new DefPluginParam("bump_tex_color", tex));
        s.set(bump, new DefIntParam("map_type", 0));
        s.set(bump, new DefRealParam("bump_tex_mult", i == 0 ? 0.0 : 1.0));
      }, camera.orthographicFocal);
    const std::vector<Color>& flat = images[0];
    const std::vector<Color>& bumped = images[1];
    ASSERT_EQ(flat.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(bumped.size(), flat.size());
    int brighter = 0, darker = 0, interior = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = size_t(y * kWidth + x);
        const double want = 0.5 * lambert(x, y, Vector(0.0f, 0.0f, 1.0f));
        ASSERT_GT(want, 0.01);
        // Without an amount the plane is the plain Lambert grey everywhere.
        EXPECT_NEAR(flat[i].r, want, 1e-4) << x << "," << y;
        const double ratio = bumped[i].r / want;
        // Far from every edge (u a multiple of 1/4) the stripes are flat; black rises to white at
        // the odd quarters, where the normal leans away from the light, and falls at the even ones.
        const float t = uvw_render::planeU(x, y) * 4.0f;
        const bool rising = int(std::lround(t)) % 2 == 1;
        if (ratio > 1.2) {
          ++brighter;
          EXPECT_FALSE(rising) << x << "," << y;
        }
        if (ratio < 0.8) {
          ++darker;
          EXPECT_TRUE(rising) << x << "," << y;
        }
        if (std::fabs(t - std::round(t)) > 0.35f) {
          ++interior;
          EXPECT_NEAR(bumped[i].r, want, 1e-4) << x << "," << y;
        }
      }
    EXPECT_GT(interior, kWidth * kHeight / 4);
    // Both kinds of edge in every row.
    EXPECT_GE(brighter, kHeight);
    EXPECT_GE(darker, kHeight);
  }
}

// A constant tangent-space normal (s, 0, s) read through the channel generator: the plane is lit
// as a plane whose normal leans along u, that is along +x, towards the light.
TEST(MtlBumpRender, TangentNormalMapTiltsTheShading) {
  LeaningNormal normal;
  const std::vector<Color> image = renderPlane([&](const uvw_render::PlaneScene& s, NyraPlugin* bump) {
    s.set(bump, new DefPluginParam("bump_tex_color", &normal));
    s.set(bump, new DefIntParam("map_type", 1));
    s.set(bump, new DefPluginParam("normal_uvwgen", s.gen));
  });
  ASSERT_EQ(image.size(), size_t(kWidth * kHeight));
  const float r = float(std::sqrt(0.5));
  for (int y = 0; y < kHeight; y += 3)
    for (int x = 0; x < kWidth; x += 3) {
      const Color& p = image[size_t(y * kWidth + x)];
      EXPECT_NEAR(p.r, 0.5 * lambert(x, y, Vector(r, 0.0f, r)), 1e-4) << x << "," << y;
      EXPECT_GT(p.r, 0.5 * lambert(x, y, Vector(0.0f, 0.0f, 1.0f)) * 2.0) << x << "," << y;
    }
}

}  // namespace
