// Per-face texture files as the test writer makes them read back texel for texel through each
// filter; damaged and cut files are refused; the reductions, footprints and level blending of the
// filters over textures in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/textures/ptex/reader/ptex_filter.h"
#include "plugins/textures/ptex/test_ptex_writer.h"

namespace {

using namespace NPtex;
using namespace NPtexTest;

// What a value reads back as from a file of the data type.
float quantized(DataType type, float x) {
  switch (type) {
    case DataType::uint8: return float(std::lround(x * 255.0f)) / 255.0f;
    case DataType::uint16: return float(std::lround(x * 65535.0f)) / 65535.0f;
    case DataType::half: return halfToFloat(floatToHalf(x));
    case DataType::float32: return x;
  }
  return x;
}

float pattern(int face, size_t texel, int channel) { return float((face * 7 + int(texel) * 3 + channel * 5) % 17) / 16.0f; }

WriterFace makeFace(int face, Res res, int channels, Encoding encoding, Res tileRes = Res{}) {
  WriterFace f;
  f.res = res;
  f.encoding = encoding;
  f.tileRes = tileRes;
  const bool constant = encoding == Encoding::constant || encoding == Encoding::constantFlag;
  for (size_t t = 0; t < res.size(); ++t)
    for (int c = 0; c < channels; ++c) f.texels.push_back(pattern(face, constant ? 0 : t, c));
  return f;
}

// The faces of a case: one with the case's encoding and three more of the other kinds.
std::vector<WriterFace> caseFaces(MeshType mesh, int channels, Encoding encoding) {
  if (mesh == MeshType::quad)
    return {makeFace(0, Res{2, 1}, channels, encoding, Res{1, 0}), makeFace(1, Res{1, 1}, channels, Encoding::zipped),
            makeFace(2, Res{0, 2}, channels, Encoding::constant), makeFace(3, Res{2, 2}, channels, Encoding::constantFlag)};
  return {makeFace(0, Res{2, 2}, channels, encoding, Res{1, 1}), makeFace(1, Res{1, 1}, channels, Encoding::zipped),
          makeFace(2, Res{0, 0}, channels, Encoding::constant), makeFace(3, Res{2, 2}, channels, Encoding::constantFlag)};
}

// The centre of the sub-triangle a triangle face's texel (i, j) holds.
void triangleTexelCentre(int i, int j, int r, float& u, float& v) {
  if (i + j <= r - 1) {
    u = (float(i) + 1.0f / 3.0f) / float(r);
    v = (float(j) + 1.0f / 3.0f) / float(r);
  } else {
    const int a = r - 1 - j, b = r - 1 - i;
    u = (float(a) + 2.0f / 3.0f) / float(r);
    v = (float(b) + 2.0f / 3.0f) / float(r);
  }
}

struct ReadCase {
  MeshType mesh;
  DataType type;
  int channels;
  Encoding encoding;
};

std::string describe(const ReadCase& c) {
  static const char* types[] = {"uint8", "uint16", "half", "float"};
  static const char* encodings[] = {"zipped", "diff-zipped", "constant", "tiled", "constant-flag"};
  return std::string(c.mesh == MeshType::quad ? "quad" : "triangle") + " " + types[int(c.type)] + " " +
         std::to_string(c.channels) + " channels " + encodings[int(c.encoding)];
}

std::vector<ReadCase> readCases() {
  std::vector<ReadCase> cases;
  for (MeshType mesh : {MeshType::quad, MeshType::triangle})
    for (DataType type : {DataType::uint8, DataType::uint16, DataType::half, DataType::float32})
      for (int channels : {1, 3, 4})
        for (Encoding e : {Encoding::zipped, Encoding::diffZipped, Encoding::tiled, Encoding::constant}) {
          if (e == Encoding::diffZipped && type == DataType::float32) continue;
          cases.push_back(ReadCase{mesh, type, channels, e});
        }
  return cases;
}

TEST(PtexReader, FilesReadBackTexelForTexelThroughEachFilter) {
  for (const ReadCase& c : readCases()) {
    SCOPED_TRACE(describe(c));
    const int alpha = c.channels == 4 ? 3 : -1;
    const std::vector<WriterFace> faces = caseFaces(c.mesh, c.channels, c.encoding);
    const std::vector<uint8_t> file = writePtex(c.mesh, c.type, c.channels, alpha, faces);
    std::string error;
    const std::unique_ptr<Texture> tex = readTexture(file.data(), file.size(), error);
    ASSERT_NE(tex, nullptr) << error;
    EXPECT_EQ(tex->meshType(), c.mesh);
    EXPECT_EQ(tex->dataType(), c.type);
    EXPECT_EQ(tex->numChannels(), c.channels);
    EXPECT_EQ(tex->alphaChannel(), alpha);
    ASSERT_EQ(tex->numFaces(), 4);
    EXPECT_EQ(tex->isConstant(0), c.encoding == Encoding::constant);
    EXPECT_TRUE(tex->isConstant(3));
    const std::vector<int> filters = c.mesh == MeshType::quad ? std::vector<int>{filterPoint, filterBilinear, filterBox}
                                                              : std::vector<int>{filterPoint, filterBilinear};
    for (int type : filters) {
      FilterOptions options;
      options.filter = type;
      const std::unique_ptr<Filter> filter = Filter::make(tex.get(), options);
      ASSERT_NE(filter, nullptr);
      for (int f = 0; f < 4; ++f) {
        const Res r = faces[size_t(f)].res;
        ASSERT_EQ(tex->faceRes(f), r);
        for (int j = 0; j < r.v(); ++j)
          for (int i = 0; i < r.u(); ++i) {
            float u = (float(i) + 0.5f) / float(r.u()), v = (float(j) + 0.5f) / float(r.v());
            if (c.mesh == MeshType::triangle) triangleTexelCentre(i, j, r.u(), u, v);
            float got[4] = {-1, -1, -1, -1};
            filter->eval(got, 0, c.channels, f, u, v, 0, 0, 0, 0);
            const size_t t = size_t(j) * size_t(r.u()) + size_t(i);
            for (int ch = 0; ch < c.channels; ++ch)
              ASSERT_EQ(got[ch], quantized(c.type, faces[size_t(f)].texels[t * size_t(c.channels) + size_t(ch)]))
                  << "filter " << type << " face " << f << " texel " << i << ", " << j << " channel " << ch;
          }
      }
    }
  }
}

std::vector<uint8_t> sampleFile() {
  return writePtex(MeshType::quad, DataType::uint8, 3, -1,
                   {makeFace(0, Res{2, 1}, 3, Encoding::zipped), makeFace(1, Res{2, 2}, 3, Encoding::tiled, Res{1, 1}),
                    makeFace(2, Res{1, 1}, 3, Encoding::diffZipped)});
}

TEST(PtexReader, EveryCutFileIsRefused) {
  const std::vector<uint8_t> file = sampleFile();
  std::string error;
  ASSERT_NE(readTexture(file.data(), file.size(), error), nullptr) << error;
  for (size_t n = 0; n < file.size(); ++n) {
    error.clear();
    EXPECT_EQ(readTexture(file.data(), n, error), nullptr) << n << " bytes";
    EXPECT_FALSE(error.empty()) << n << " bytes";
  }
}

// Header and block damage that each must be refused with its reason.
TEST(PtexReader, DamagedFilesAreRefusedWithTheReason) {
  const std::vector<uint8_t> good = sampleFile();
  struct Damage {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const size_t last = good.size() - 3;  // inside the last face's zipped texels
  const Damage cases[] = {
      {"magic", 0, {'X'}, "not a Ptex file"},
      {"version", 4, {2}, "version 2"},
      {"mesh type", 8, {2}, "mesh type"},
      {"data type", 12, {9}, "data type"},
      {"alpha channel", 16, {3, 0, 0, 0}, "alpha channel 3"},
      {"channel count", 20, {0, 0}, "no channels"},
      {"level count", 22, {0, 0}, "no face data"},
      {"face count", 24, {4}, "face information"},
      {"face information size", 32, {0xFF, 0xFF}, "cut short"},
      {"level data size", 48, {0xFF, 0xFF, 0xFF}, "cut short"},
      {"face data", last, {0x55, 0xAA}, "face 2"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> file = good;
    for (size_t i = 0; i < d.bytes.size(); ++i) file[d.offset + i] = d.bytes[i];
    std::string error;
    EXPECT_EQ(readTexture(file.data(), file.size(), error), nullptr);
    EXPECT_NE(error.find(d.reason), std::string::npos) << error;
  }
}

// No damaged byte anywhere makes the reader crash or read outside the file: it refuses the file or
// reads a texture whose every texel can be filtered.
TEST(PtexReader, AnyFlippedByteIsRefusedOrReadsSafely) {
  const std::vector<uint8_t> good = sampleFile();
  for (size_t at = 0; at < good.size(); ++at)
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      std::vector<uint8_t> file = good;
      file[at] ^= flip;
      std::string error;
      const std::unique_ptr<Texture> tex = readTexture(file.data(), file.size(), error);
      if (!tex) {
        EXPECT_FALSE(error.empty());
        continue;
      }
      FilterOptions options;
      options.filter = filterBox;
      const std::unique_ptr<Filter> filter = Filter::make(tex.get(), options);
      float out[256];
      for (int f = 0; f < tex->numFaces(); ++f) filter->eval(out, 0, 256, f, 0.3f, 0.7f, 0.5f, 0.0f, 0.0f, 0.5f);
    }
}

TEST(PtexReader, MissingFileNamesItsPath) {
  std::string error;
  EXPECT_EQ(openTexture("/nonexistent/file.ptx", error), nullptr);
  EXPECT_NE(error.find("/nonexistent/file.ptx"), std::string::npos) << error;
  EXPECT_EQ(openTexture("", error), nullptr);
  EXPECT_EQ(openTexture(nullptr, error), nullptr);
}

TEST(PtexHalf, EveryHalfRoundTripsThroughFloat) {
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const float f = halfToFloat(uint16_t(h));
    if (std::isnan(f)) {
      EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(f)))) << h;
      continue;
    }
    ASSERT_EQ(floatToHalf(f), uint16_t(h)) << h;
  }
  const struct {
    float f;
    uint16_t h;
  } known[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {1e6f, 0x7C00}, {5.9604645e-8f, 0x0001},
               {1e-9f, 0x0000}, {1.0009766f, 0x3C01}, {1.00048828f, 0x3C00}};  // the last ties to even
  for (const auto& k : known) EXPECT_EQ(floatToHalf(k.f), k.h) << k.f;
}

// ---- filters over textures in memory ----

std::unique_ptr<MemoryTexture> memory(MeshType mesh, int channels, std::vector<MemoryTexture::Face> faces) {
  std::string error;
  auto tex = MemoryTexture::make(mesh, channels, -1, std::move(faces), error);
  EXPECT_NE(tex, nullptr) << error;
  return tex;
}

float eval(const Texture& tex, int type, bool lerp, float u, float v, float w, int face = 0) {
  FilterOptions options;
  options.filter = type;
  options.lerp = lerp;
  float out = -1.0f;
  Filter::make(&tex, options)->eval(&out, 0, 1, face, u, v, w, 0.0f, 0.0f, w);
  return out;
}

TEST(PtexFilter, QuadReductionsAverageAndFootprintsChooseTheLevel) {
  // 4 x 2 texels: level 1 is 2 x 1, level 2 one texel.
  const auto tex = memory(MeshType::quad, 1, {{Res{2, 1}, {0, 1, 2, 3, 4, 5, 6, 7}}});
  ASSERT_EQ(tex->levelCount(0), 3);
  EXPECT_EQ(tex->levelRes(0, 1), (Res{1, 0}));
  const float* l1 = tex->reduction(0, 1);
  EXPECT_FLOAT_EQ(l1[0], (0 + 1 + 4 + 5) / 4.0f);
  EXPECT_FLOAT_EQ(l1[1], (2 + 3 + 6 + 7) / 4.0f);
  EXPECT_FLOAT_EQ(tex->reduction(0, 2)[0], 3.5f);
  EXPECT_FLOAT_EQ(tex->reduction(0, 9)[0], 3.5f);  // past the last level
  // A footprint the size of the face reads its average with every filter but the point filter.
  EXPECT_FLOAT_EQ(eval(*tex, filterBox, false, 0.1f, 0.1f, 1.0f), 3.5f);
  EXPECT_FLOAT_EQ(eval(*tex, filterBilinear, false, 0.1f, 0.1f, 1.0f), 3.5f);
  EXPECT_FLOAT_EQ(eval(*tex, filterPoint, false, 0.1f, 0.1f, 1.0f), 0.0f);
}

TEST(PtexFilter, LerpBlendsTheTwoNearestLevels) {
  const auto tex = memory(MeshType::quad, 1, {{Res{1, 1}, {0, 0, 0, 1}}});
  // Footprint 2^0.5 texels: without lerp the coarser level (the average), with it halfway.
  const float w = std::sqrt(2.0f) / 2.0f;  // 2^0.5 of the face's two texels a side
  EXPECT_FLOAT_EQ(eval(*tex, filterBilinear, false, 0.75f, 0.75f, w), 0.25f);
  EXPECT_NEAR(eval(*tex, filterBilinear, true, 0.75f, 0.75f, w), 0.625f, 1e-5);
  EXPECT_FLOAT_EQ(eval(*tex, filterBilinear, true, 0.75f, 0.75f, 0.0f), 1.0f);
}

TEST(PtexFilter, BoxWeighsTheTexelsItOverlaps) {
  const auto tex = memory(MeshType::quad, 1, {{Res{2, 0}, {0, 4, 8, 12}}});
  // u in [0.375, 0.625] along a row of four texels: half of texel 1 and half of texel 2.
  FilterOptions options;
  options.filter = filterBox;
  float out;
  Filter::make(tex.get(), options)->eval(&out, 0, 1, 0, 0.5f, 0.5f, 0.125f, 0.0f, 0.125f, 0.0f);
  EXPECT_FLOAT_EQ(out, 6.0f);
  // A bilinear lookup between two texel centres.
  options.filter = filterBilinear;
  Filter::make(tex.get(), options)->eval(&out, 0, 1, 0, 0.25f, 0.5f, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(out, 2.0f);
}

// Each sub-triangle holds its centroid: a coarse triangle's four fine ones average to its own
// centroid, so every reduction level holds the centroids of its sub-triangles.
// The cubic filters over a row of four texels (0, 0, 1, 0): at the lit texel's centre a filter
// keeps its kernel's weight at 0, (6 - 2B) / 6, and its neighbours' at 1, B / 6 each; halfway to
// the next texel the Catmull-Rom filter overshoots the bilinear half.
TEST(PtexFilter, CubicFiltersWeighTheirKernelsShapes) {
  const auto tex = memory(MeshType::quad, 1, {{Res{2, 0}, {0, 0, 1, 0}}});
  const struct {
    int type;
    float sharpness, u, value;
  } cases[] = {
      {filterBicubic, 0.0f, 0.625f, 4.0f / 6.0f},  // B-spline: B 1, C 0
      {filterBicubic, 0.5f, 0.625f, 5.0f / 6.0f},  // B 0.5, C 0.25
      {filterBicubic, 1.0f, 0.625f, 1.0f},         // Catmull-Rom: B 0, C 0.5
      {filterBicubic, 3.0f, 0.625f, 1.0f},         // sharpness held at 1
      {filterBSpline, 1.0f, 0.625f, 4.0f / 6.0f},  // the fixed shapes take no sharpness
      {filterCatmullRom, 0.0f, 0.625f, 1.0f},
      {filterMitchell, 0.0f, 0.625f, 8.0f / 9.0f},
      {filterCatmullRom, 0.0f, 0.5f, 0.5625f},
      {filterBicubic, 0.0f, 0.5f, 23.0f / 48.0f},
  };
  for (const auto& c : cases) {
    FilterOptions options;
    options.filter = c.type;
    options.sharpness = c.sharpness;
    const std::unique_ptr<Filter> filter = Filter::make(tex.get(), options);
    EXPECT_EQ(filter->kind(), FilterKind::cubic);
    float out = -1.0f;
    filter->eval(&out, 0, 1, 0, c.u, 0.5f, 0, 0, 0, 0);
    EXPECT_NEAR(out, c.value, 1e-6) << c.type << ", sharpness " << c.sharpness << ", u " << c.u;
  }
}

TEST(PtexFilter, TriangleReductionsCoverTheirSubTriangles) {
  const int r = 8;
  MemoryTexture::Face face{Res{3, 3}, std::vector<float>(size_t(r * r * 2))};
  for (int j = 0; j < r; ++j)
    for (int i = 0; i < r; ++i) {
      float u, v;
      triangleTexelCentre(i, j, r, u, v);
      face.texels[size_t(2 * (j * r + i))] = u;
      face.texels[size_t(2 * (j * r + i) + 1)] = v;
    }
  const auto tex = memory(MeshType::triangle, 2, {face});
  for (int level = 1; level <= 3; ++level) {
    const int rc = r >> level;
    const float* t = tex->reduction(0, level);
    for (int j = 0; j < rc; ++j)
      for (int i = 0; i < rc; ++i) {
        float u, v;
        triangleTexelCentre(i, j, rc, u, v);
        EXPECT_NEAR(t[2 * (j * rc + i)], u, 1e-5) << level << ": " << i << ", " << j;
        EXPECT_NEAR(t[2 * (j * rc + i) + 1], v, 1e-5) << level << ": " << i << ", " << j;
      }
  }
  // The triangle filter reads the level the footprint covers: a footprint of two texels reads
  // level 1's sub-triangle at the point.
  FilterOptions options;
  options.filter = filterBilinear;
  float out[2];
  Filter::make(tex.get(), options)->eval(out, 0, 2, 0, 0.1f, 0.1f, 1.0f / 8.0f, 0.0f, 1.0f / 8.0f, 0.0f);
  EXPECT_EQ(Filter::make(tex.get(), options)->kind(), FilterKind::triangle);
  EXPECT_NEAR(out[0], (1.0f / 3.0f) / 4.0f, 1e-5);
  // A point outside the triangle is taken to its long edge: (1, 1) reads (0.5, 0.5), in the
  // inverted sub-triangle of cell (3, 3).
  options.filter = filterPoint;
  Filter::make(tex.get(), options)->eval(out, 0, 2, 0, 1.0f, 1.0f, 0, 0, 0, 0);
  EXPECT_NEAR(out[0], (3.0f + 2.0f / 3.0f) / 8.0f, 1e-5);
}

TEST(PtexFilter, ChannelsFacesAndPointsOutOfRangeGiveZero) {
  const auto tex = memory(MeshType::quad, 3, {{Res{0, 0}, {0.25f, 0.5f, 0.75f}}});
  const std::unique_ptr<Filter> filter = Filter::make(tex.get(), FilterOptions());
  float out[4] = {-1, -1, -1, -1};
  filter->eval(out, 1, 4, 0, 0.5f, 0.5f, 0, 0, 0, 0);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 0.75f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 0.0f);
  for (int face : {-1, 1}) {
    filter->eval(out, 0, 3, face, 0.5f, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(out[0], 0.0f) << face;
  }
  filter->eval(out, 0, 3, 0, std::nanf(""), 0.5f, 0, 0, 0, 0);
  EXPECT_EQ(out[2], 0.0f);
  FilterOptions other;
  other.structSize = 12;
  EXPECT_EQ(Filter::make(tex.get(), other), nullptr);
  EXPECT_EQ(Filter::make(nullptr, FilterOptions()), nullptr);
}

TEST(PtexFilter, FilterNumbersMapToTheFiltersWeHave) {
  const struct {
    MeshType mesh;
    int number;
    FilterKind kind;
  } cases[] = {
      {MeshType::quad, 0, FilterKind::point},         {MeshType::quad, 1, FilterKind::bilinear},
      {MeshType::quad, 2, FilterKind::box},           {MeshType::quad, 3, FilterKind::box},
      {MeshType::quad, 4, FilterKind::cubic},         {MeshType::quad, 7, FilterKind::cubic},
      {MeshType::quad, 8, FilterKind::point},         {MeshType::quad, -1, FilterKind::point},
      {MeshType::triangle, 0, FilterKind::trianglePoint}, {MeshType::triangle, 2, FilterKind::triangle},
      {MeshType::triangle, -3, FilterKind::triangle},
  };
  for (const auto& c : cases) EXPECT_EQ(filterKind(c.mesh, c.number), c.kind) << c.number;
}

TEST(PtexMemoryTexture, RefusesFacesThatDoNotMatchTheirResolution) {
  std::string error;
  EXPECT_EQ(MemoryTexture::make(MeshType::quad, 1, -1, {{Res{1, 0}, {1.0f}}}, error), nullptr);
  EXPECT_EQ(MemoryTexture::make(MeshType::triangle, 1, -1, {{Res{1, 0}, {1.0f, 2.0f}}}, error), nullptr);
  EXPECT_EQ(MemoryTexture::make(MeshType::quad, 0, -1, {}, error), nullptr);
  EXPECT_EQ(MemoryTexture::make(MeshType::quad, 2, 2, {}, error), nullptr);
  EXPECT_NE(MemoryTexture::make(MeshType::quad, 2, 1, {{Res{0, 0}, {1.0f, 2.0f}}}, error), nullptr) << error;
}

}  // namespace
