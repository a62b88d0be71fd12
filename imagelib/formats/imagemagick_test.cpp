// Every self-decoded and library-backed reader against files that ImageMagick writes from one
// known picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

// Unequal sides expose swapped axes, and a width of 5 makes a 24-bit BMP row 15 bytes long, so it
// needs a byte of padding.
constexpr int kW = 5, kH = 3;

// The sum wraps at 256: x = 4, y = 2, c = 2 gives 407, stored as 151. No two pixels share a
// colour, so a flipped, shifted or channel-swapped picture cannot match.
uint8_t sample(int x, int y, int c) { return uint8_t(40 * x + 70 * y + 50 * c + 7); }

class ImageMagickFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A binary PPM as the source picture.
    std::string header = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) bytes.push_back(sample(x, y, c));
    source = dir.path("source.ppm");
    imgtest::writeBytes(source, bytes);
  }
  // The extension in name selects the output format. A failed command is only recorded here, with
  // its text, and the path is returned anyway; the caller then fails on loading it.
  std::string convert(const std::string& name, const std::string& options) {
    std::string out = dir.path(name);
    std::string cmd = "/usr/bin/convert " + source + " " + options + " " + out + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }
  imgtest::TempDir dir;
  std::string source;
};

TEST_F(ImageMagickFiles, ReadersReproduceThePicture) {
  const struct {
    const char* name;
    const char* options;
    float tolerance;  // in 8-bit steps
  } cases[] = {
      {"a.bmp", "-type truecolor", 0},         {"b.bmp", "-type palette", 0},
      // This ImageMagick writes rows top first whatever origin it declares: -flip makes the
      // bottom-left files right.
      {"a.tga", "-orient TopLeft", 0},         {"b.tga", "-flip -orient BottomLeft -compress rle", 0},
      {"a.sgi", "", 0},                        {"b.sgi", "-compress rle", 0},
      {"a.png", "", 0},                        {"b.png", "-depth 16", 0},
      {"a.tif", "", 0},                        {"b.tif", "-compress lzw -depth 16", 0},
      {"c.tif", "-compress zip -alpha set", 0}, {"a.psd", "", 0},
      {"b.psd", "-compress rle", 0},           {"a.hdr", "", 3},
      {"a.jpg", "-quality 100", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = convert(c.name, c.options);
    imgtest::RecordingSink sink;
    ImgFileInfo info{};
    // ASSERT leaves the whole test, so after a file that cannot be read the later cases do not
    // run.
    ASSERT_EQ(LoadImageFile(path.c_str(), "Composite", "Default", &sink, &info).getCodeAt(0), 0);
    ASSERT_EQ(sink.width, kW);
    ASSERT_EQ(sink.height, kH);
    EXPECT_EQ(sink.outside, 0);
    float worst = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        NUtils::AColor p = sink.at(x, y);
        float got[3] = {p.color.r, p.color.g, p.color.b};
        // Keeps the largest error of the picture, so a bad file gives one failure instead of 45.
        // 16-bit files can still match exactly, as 65535 = 255 * 257; the 0.01 added below covers
        // float rounding.
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] * 255.0f - sample(x, y, k)));
        EXPECT_EQ(p.alpha, 1.0f);
      }
    EXPECT_LE(worst, c.tolerance + 0.01f);
  }
}

}  // namespace
