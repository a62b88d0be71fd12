// Renders through the core with a test texture that shows its generator's uvw as colour: a mesh
// plane through UVWGenChannel, and a background through UVWGenEnvironment; an image projected
// from the render camera and a planar projection through UVWGenProjection.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/test_files.h"
#include "plugins/textures/base/uvw_render_kit.h"

namespace {

using namespace uvw_render;

const std::string kTestTexture = NYRA_UVW_TEST_PLUGIN_DIR "/nyra_TestUVWTexture.so";
// The no-uvw colour of the test texture: a w that no generator here gives.
const Color kNoUVW(0.0f, 0.0f, 5.0f);

TEST(UVWRender, AMeshPlaneThroughTheChannelGenerator) {
  const std::vector<Color> wrapped =
      renderPlane({kTestTexture}, "TexTestUVW", [](const PlaneScene& s) {
        s.set(s.gen, new DefIntParam("wrap_mode", 1));
        s.set(s.gen, new DefIntParam("wrap_u", 1));
      });
  const std::vector<Color> cropped =
      renderPlane({kTestTexture}, "TexTestUVW", [](const PlaneScene& s) {
        s.set(s.gen, new DefIntParam("wrap_mode", 1));
        s.set(s.gen, new DefIntParam("crop_u", 1));
      });
  ASSERT_EQ(wrapped.size(), size_t(kWidth * kHeight));
  ASSERT_EQ(cropped.size(), wrapped.size());
  int repeats = 0, inside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const float u = planeU(x, y), v = planeV(x, y);
      // Pixels whose samples straddle a whole u are not judged.
      if (std::fabs(u - std::round(u)) < kPixelU) continue;
      const Color& w = wrapped[size_t(y * kWidth + x)];
      const Color& c = cropped[size_t(y * kWidth + x)];
      EXPECT_NEAR(w.r, u - std::floor(u), 2e-3) << x << "," << y;
      EXPECT_NEAR(w.g, v, 2e-3) << x << "," << y;
      EXPECT_NEAR(w.b, 0.0f, 1e-5) << x << "," << y;
      if (u > 1.0f) {
        ++repeats;
        EXPECT_NEAR(c.b, kNoUVW.b, 1e-4) << x << "," << y;
        EXPECT_NEAR(c.r, kNoUVW.r, 1e-4) << x << "," << y;
      } else {
        ++inside;
        EXPECT_NEAR(c.r, u, 2e-3) << x << "," << y;
        EXPECT_NEAR(c.b, 0.0f, 1e-5) << x << "," << y;
      }
    }
  // The view sees u from about 0.1 to 1.9: both sides of the crop.
  EXPECT_GT(repeats, kWidth * kHeight / 4);
  EXPECT_GT(inside, kWidth * kHeight / 4);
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
    const std::vector<Color> pixels =
        render({kTestTexture, "nyra_UVWGenEnvironment"}, [&](OriginCamera& renderer, const Setter& set) {
          NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
          NyraPlugin* tex = renderer.new_plugin("TexTestUVW", L"/tex");
          NyraPlugin* gen = renderer.new_plugin("UVWGenEnvironment", L"/uvwgen");
          ASSERT_TRUE(environment && tex && gen);
          set(gen, new DefStringParam("mapping_type", c.mapping));
          // Turned so that the camera's -z looks at -x: the view lies away from the poles and seams.
          set(gen, new DefMatrixParam("uvw_matrix",
                                      Matrix(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f))));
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

// A PNG of kWidth x kHeight texels, each its own colour.
struct ScreenImage {
  ScreenImage() {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t t[3] = {uint8_t(x * 6), uint8_t(y * 8), 128};
        bytes.insert(bytes.end(), t, t + 3);
      }
    imgtest::writePng(path(), kWidth, kHeight, 2, 8, bytes);
  }
  std::string path() const { return dir.path("screen.png"); }
  static Color texel(int x, int y) { return Color(float(x * 6) / 255.0f, float(y * 8) / 255.0f, 128.0f / 255.0f); }
  imgtest::TempDir dir;
};

// The render camera projects an image of the render's size onto a plane and a sphere in front of
// it: each pixel shows the texel at its own screen position, whatever surface it sees, with the
// lens of depth of field as without, and through a physical camera with lens distortion.
TEST(UVWRender, AnImageProjectedFromTheRenderCameraLinesUpWithTheScreen) {
  const ScreenImage image;
  for (int camera : {0, 1, 2}) {
  const bool dof = camera == 1;
  SCOPED_TRACE(camera == 0 ? "pinhole" : (dof ? "depth of field" : "physical camera"));
  TextureMaterial sphereMtl;
  const std::vector<Color> pixels =
      renderPlane({"nyra_TexBitmap", "nyra_UVWGenProjection", "nyra_GeomSphere", "nyra_CameraPhysical"}, "TexBitmap",
                  [&](const PlaneScene& s) {
        NyraPlugin* bitmap = s.renderer.new_plugin("BitmapBuffer", L"/bitmap");
        NyraPlugin* projection = s.renderer.new_plugin("UVWGenProjection", L"/projection");
        NyraPlugin* sphere = s.renderer.new_plugin("GeomSphere", L"/sphere");
        NyraPlugin* sphereNode = s.renderer.new_plugin("Node", L"/sphereNode");
        ASSERT_TRUE(bitmap && projection && sphere && sphereNode);
        s.set(bitmap, new DefStringParam("file", image.path().c_str()));
        s.set(bitmap, new DefIntParam("filter_type", 0));
        s.set(s.tex, new DefPluginParam("bitmap", bitmap));
        s.set(projection, new DefIntParam("type", 8));
        s.set(s.tex, new DefPluginParam("uvwgen", projection));
        sphereMtl.texture = static_cast<TextureInterface*>(s.tex->newInterface(EXT_TEXTURE));
        s.set(sphere, new DefRealParam("radius", 0.6));
        s.set(sphereNode, new DefPluginParam("geometry", sphere));
        s.set(sphereNode, new DefPluginParam("material", &sphereMtl));
        s.set(sphereNode, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.5f, 0.2f, -3.0f))));
        if (camera == 2) {
          NyraPlugin* physical = s.renderer.new_plugin("CameraPhysical", L"/physical");
          ASSERT_NE(physical, nullptr);
          s.set(physical, new DefRealParam("distortion", 0.1));
          s.set(physical, new DefIntParam("exposure", 0));
          s.set(physical, new DefIntParam("vignetting", 0));
        }
        if (dof) {
          NyraPlugin* lens = s.renderer.new_plugin("SettingsCameraDof", L"/dof");
          ASSERT_NE(lens, nullptr);
          s.set(lens, new DefIntParam("on", 1));
          s.set(lens, new DefRealParam("aperture", 0.4));
          s.set(lens, new DefRealParam("focal_dist", 4.0));
        }
      });
  ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Color want = ScreenImage::texel(x, y), &got = pixels[size_t(y * kWidth + x)];
      EXPECT_NEAR(got.r, want.r, 1e-5) << x << "," << y;
      EXPECT_NEAR(got.g, want.g, 1e-5) << x << "," << y;
      EXPECT_NEAR(got.b, want.b, 1e-5) << x << "," << y;
    }
  }
}

// A planar projection of the plane z = -5: uvw = world / 2 + 1/2, wrapping every 2 units.
TEST(UVWRender, APlanarProjectionTilesAPlane) {
  const std::vector<Color> pixels =
      renderPlane({kTestTexture, "nyra_UVWGenProjection"}, "TexTestUVW", [](const PlaneScene& s) {
        NyraPlugin* projection = s.renderer.new_plugin("UVWGenProjection", L"/projection");
        ASSERT_NE(projection, nullptr);
        s.set(s.tex, new DefPluginParam("uvwgen", projection));
      });
  ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Vector d = pixelDirection(x, y);
      const float wx = d.x * 5.0f / -d.z, wy = d.y * 5.0f / -d.z;
      const Color& got = pixels[size_t(y * kWidth + x)];
      EXPECT_NEAR(got.r, wx * 0.5f + 0.5f, 1e-4) << x << "," << y;
      EXPECT_NEAR(got.g, wy * 0.5f + 0.5f, 1e-4) << x << "," << y;
      EXPECT_NEAR(got.b, -2.0f, 1e-4) << x << "," << y;
    }
}

}  // namespace
