// TexCustomBitmap: the file an object's "bmpname" names under the temporary folder, refused names,
// and a mesh plane rendered with the image its node names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/test_files.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/custombitmap/texcustombitmap.h"

namespace {

using namespace NUtils;
using nyra_TexCustomBitmap::TexCustomBitmap;

TEST(TexCustomBitmap, TheFileAnAttributeNames) {
  struct Case {
    const char* attribute;
    const char* path;
  };
  const Case cases[] = {
      {"wood.png", "/tmp/wood.png"},
      {"maps/wood.png", "/tmp/maps/wood.png"},
      {"", "/tmp/"},
      {"maps/../wood.png", ""},
      {"../wood.png", ""},
      {"..", ""},
      {"/etc/wood.png", ""},
      {"a..b.png", "/tmp/a..b.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(TexCustomBitmap::attributePath("/tmp", c.attribute), c.path) << c.attribute;
  EXPECT_EQ(TexCustomBitmap::attributePath("/tmp/", "wood.png"), "/tmp/wood.png");
}

// A 2 x 1 image, red then blue, in the temporary folder.
struct Image {
  Image() : name("nyra_custombitmap_" + std::to_string(::getpid()) + ".png") {
    path = (std::filesystem::temp_directory_path() / name).string();
    imgtest::writePng(path, 2, 1, 6, 8, {255, 0, 0, 255, 0, 0, 255, 255});
  }
  ~Image() { std::filesystem::remove(path); }
  std::string name, path;
};

// The plane shows the image its node names (u from 0.1 to 1.9: tiled across twice); a name that
// leaves the folder, or none, shows transparent black.
TEST(TexCustomBitmap, AMeshPlaneShowsTheImageItsNodeNames) {
  Image image;
  struct Case {
    const char* what;
    std::string attributes;
    bool shown;
  };
  const Case cases[] = {
      {"named", "bmpname=" + image.name + ";", true},
      {"a name out of the folder", "bmpname=../" + image.name + ";", false},
      {"no name", "other=1;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Color> pixels =
        uvw_render::renderPlane({"nyra_TexCustomBitmap"}, "TexCustomBitmap", [&](const uvw_render::PlaneScene& s) {
          s.set(s.node, new DefStringParam("user_attributes", c.attributes.c_str()));
        });
    ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
    int judged = 0;
    for (int y = 0; y < uvw_render::kHeight; ++y)
      for (int x = 0; x < uvw_render::kWidth; ++x) {
        const float u = uvw_render::planeU(x, y), t = u * 2.0f;
        // Pixels near a texel edge are not judged.
        if (std::fabs(t - std::round(t)) < 0.2f) continue;
        ++judged;
        const bool red = int(std::floor(t)) % 2 == 0;
        const Color& p = pixels[size_t(y * uvw_render::kWidth + x)];
        // The buffer filters: each texel's colour leads by at least 0.3 inside it.
        if (!c.shown) {
          EXPECT_NEAR(p.r, 0.0f, 1e-5) << x << "," << y;
          EXPECT_NEAR(p.b, 0.0f, 1e-5) << x << "," << y;
        } else {
          EXPECT_GT(red ? p.r - p.b : p.b - p.r, 0.3f) << x << "," << y;
        }
      }
    EXPECT_GT(judged, uvw_render::kWidth * uvw_render::kHeight / 2);
  }
}

}  // namespace
