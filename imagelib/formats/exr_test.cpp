#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/exrdesc.h"
#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

class ExrDescription : public ::testing::Test {
 protected:
  imgtest::TempDir dir;
};

TEST_F(ExrDescription, ScanlineAndOneLevelFilesAreNotTiled) {
  std::string scan = dir.path("scan.exr"), one = dir.path("one.exr");
  imgtest::writeExr(scan, 8, 4);
  imgtest::ExrOptions o;
  o.tileSize = 4;
  o.levelMode = 0;
  imgtest::writeExr(one, 8, 4, o);
  for (const std::string& p : {scan, one}) {
    EXRImageRecord r;
    r.setLevelCount(3);
    r.levels[0].width = 77;
    ASSERT_FALSE(ReadEXRDescription(p.c_str(), &r).getCodeAt(0) != 0);
    EXPECT_FALSE(r.tiled);
    EXPECT_EQ(r.levelCount, 3);
    EXPECT_EQ(r.levels[0].width, 77);
    EXPECT_EQ(r.dataWindow[2], 8);
    EXPECT_EQ(r.colorMax.alpha, 1.0f);
  }
}

TEST_F(ExrDescription, MipMappedTilesAndLevels) {
  std::string path = dir.path("mip.exr");
  imgtest::ExrOptions o;
  o.tileSize = 16;
  o.levelMode = 1;
  o.roundUp = true;
  imgtest::writeExr(path, 40, 20, o);
  EXRImageRecord r;
  ASSERT_FALSE(ReadEXRDescription(path.c_str(), &r).getCodeAt(0) != 0);
  EXPECT_TRUE(r.tiled);
  EXPECT_TRUE(r.roundUp);
  EXPECT_EQ(r.tileWidth, 16);
  ASSERT_EQ(r.levelCount, 7);  // 40 .. 1 rounding up
  EXPECT_EQ(r.levels[0].tilesX, 3);
  EXPECT_EQ(r.levels[1].width, 20);
  EXPECT_EQ(r.levels[1].height, 10);
}

TEST_F(ExrDescription, ColourRangeAttributes) {
  std::string path = dir.path("range.exr");
  Imf::Header h(2, 2);
  h.insert("minValue", Imf::FloatAttribute(0.5f));
  h.insert("minValueVec", Imf::V3fAttribute(Imath::V3f(0.1f, 0.2f, 0.3f)));
  h.insert("maxValue", Imf::IntAttribute(7));
  {
    Imf::RgbaOutputFile f(path.c_str(), h, Imf::WRITE_RGBA);
    std::vector<Imf::Rgba> px(4);
    f.setFrameBuffer(px.data(), 1, 2);
    f.writePixels(2);
  }
  EXRImageRecord r;
  ASSERT_FALSE(ReadEXRDescription(path.c_str(), &r).getCodeAt(0) != 0);
  EXPECT_FLOAT_EQ(r.colorMin.color.r, 0.1f);
  EXPECT_FLOAT_EQ(r.colorMin.color.b, 0.3f);
  EXPECT_FLOAT_EQ(r.colorMin.alpha, 0.1f);
  EXPECT_EQ(r.colorMax.color.r, 1.0f);  // an int "maxValue" is not a float
}

// A data window that the file's compressed pixels could never fill (16384 x 16384 pixels from a
// few hundred bytes of zip data) reads as a cut file before anything is allocated for it.
TEST_F(ExrDescription, AWindowLargerThanItsDataCanFillReadsAsACutFile) {
  std::string path = dir.path("small.exr");
  imgtest::writeExr(path, 16, 16);
  std::vector<uint8_t> bytes = imgtest::readBytes(path);
  const std::string name("dataWindow\0box2i\0", 17);
  auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(at, bytes.end());
  const size_t box = size_t(at - bytes.begin()) + name.size() + 4;
  for (size_t corner : {box + 8, box + 12}) {
    const int32_t last = 16383;
    std::memcpy(&bytes[corner], &last, 4);
  }
  imgtest::writeBytes(path, bytes);
  imgtest::RecordingSink sink;
  EXPECT_EQ(exrLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 2);
  EXPECT_FALSE(sink.allocated);
}

// A small tiled file whose tiles are far taller than its image still loads: the library's buffer
// of a row of tiles stays within what any file may have made.
TEST_F(ExrDescription, AFewRowsInTallTilesLoad) {
  std::string path = dir.path("tall.exr");
  imgtest::ExrOptions o;
  o.tileSize = 512;
  imgtest::writeExr(path, 2000, 3, o);
  imgtest::RecordingSink sink;
  ASSERT_EQ(exrLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0);
  EXPECT_TRUE(sink.allocated);
}

TEST_F(ExrDescription, DamagedFilesGiveReadErrors) {
  std::string path = dir.path("bad.exr");
  imgtest::writeBytes(path, {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0, 'x'});
  EXRImageRecord r;
  EXPECT_EQ(ReadEXRDescription(path.c_str(), &r).getCodeAt(0), 2);
  ImgFileInfo info{};
  EXPECT_EQ(exrInfo(path.c_str(), &info).getCodeAt(0), 2);
  EXPECT_EQ(ReadEXRDescription(dir.path("missing.exr").c_str(), &r).getCodeAt(0), 2);
}

}  // namespace

namespace {

TEST(ExrLoading, LuminanceFilesGoThroughTheRgbaConversion) {
  imgtest::TempDir dir;
  std::string path = dir.path("y.exr");
  {
    Imf::RgbaOutputFile f(path.c_str(), 2, 1, Imf::WRITE_Y);
    std::vector<Imf::Rgba> px = {Imf::Rgba(0.5f, 0.5f, 0.5f, 1.0f), Imf::Rgba(0.25f, 0.25f, 0.25f, 1.0f)};
    f.setFrameBuffer(px.data(), 1, 2);
    f.writePixels(1);
  }
  imgtest::RecordingSink sink;
  ASSERT_EQ(exrLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0);
  EXPECT_NEAR(sink.at(0, 0).color.g, 0.5f, 1e-3f);
  EXPECT_NEAR(sink.at(1, 0).color.b, 0.25f, 1e-3f);
  EXPECT_EQ(sink.at(1, 0).alpha, 1.0f);
  // Once the render is aborted the reader stops before its first band of rows, in either path.
  const std::string rgba = dir.path("rgba.exr");
  imgtest::writeExr(rgba, 4, 3);
  imgtest::AbortedRender aborted;
  for (const std::string& file : {path, rgba}) {
    imgtest::RecordingSink stopped;
    EXPECT_EQ(exrLoad(file.c_str(), &stopped, nullptr).getCodeAt(0), 2) << file;
    EXPECT_EQ(stopped.floatWrites, 0);
  }
}


// A data window whose corner lies near x, y = 9e8 reads its pixels from the window's corner, in
// the float path and in the RGBA conversion.
TEST(ExrLoading, AWindowFarFromTheOriginReadsFromItsCorner) {
  imgtest::TempDir dir;
  const Imath::Box2i window(Imath::V2i(900000000, 900000001), Imath::V2i(900000001, 900000001));
  const struct {
    const char* name;
    Imf::RgbaChannels channels;
  } cases[] = {{"rgba.exr", Imf::WRITE_RGBA}, {"y.exr", Imf::WRITE_Y}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(c.name);
    {
      Imf::Header h(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(1, 0)), window);
      Imf::RgbaOutputFile f(path.c_str(), h, c.channels);
      std::vector<Imf::Rgba> px = {Imf::Rgba(0.5f, 0.5f, 0.5f, 1.0f), Imf::Rgba(0.25f, 0.25f, 0.25f, 1.0f)};
      // The writer addresses the window absolutely too.
      const uintptr_t corner = (uintptr_t(window.min.x) + uintptr_t(window.min.y) * 2) * sizeof(Imf::Rgba);
      f.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(reinterpret_cast<uintptr_t>(px.data()) - corner), 1, 2);
      f.writePixels(1);
    }
    imgtest::RecordingSink sink;
    ImgFileInfo info{};
    ASSERT_EQ(exrLoad(path.c_str(), &sink, &info).getCodeAt(0), 0);
    EXPECT_EQ(info.dataWindow[0], 900000000);
    EXPECT_EQ(info.width, 2);
    EXPECT_NEAR(sink.at(0, 0).color.g, 0.5f, 1e-3f);
    EXPECT_NEAR(sink.at(1, 0).color.r, 0.25f, 1e-3f);
    EXPECT_EQ(sink.outside, 0);
  }
}

}  // namespace
