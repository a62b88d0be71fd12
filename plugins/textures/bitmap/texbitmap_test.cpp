// The core's BitmapBuffer over a PNG the test writes, and nyra_TexBitmap as the plug-in manager
// loads it: its table, its lookups through the buffer and without one, its shader texts against
// golden texts, and a mesh plane rendered through UVWGenChannel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/shading/bitmap_buffer.h"
#include "core/shading/shader_source.h"
#include "imagelib/test_files.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using NyraTextureTest::RecordRenderer;
using plugin_testing::Instance;
using plugin_testing::LoadedLibrary;

// A 4 x 2 image: the top row red, green, blue, white; the bottom row black, grey, yellow, cyan,
// alpha 1 but for the grey texel (alpha 0.5).
const uint8_t kTexels[2][4][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
    {{0, 0, 0, 255}, {102, 102, 102, 128}, {255, 255, 0, 255}, {0, 255, 255, 255}},
};

// The expected colour of a texel, with y 0 as the top row: texel(1, 1) is 102 / 255 = 0.4 in the
// three colours and 128 / 255, about 0.502, in alpha.
AColor texel(int x, int y) {
  const uint8_t* t = kTexels[y][x];
  return AColor(t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f);
}

// Owns the PNG on disk: the constructor writes it and the destructor removes it. The process id in
// the name keeps test processes that run at the same time from overwriting or deleting each
// other's file.
class Image {
 public:
  Image() : path((std::filesystem::temp_directory_path() / ("nyra_texbitmap_" + std::to_string(::getpid()) + ".png")).string()) {
    std::vector<uint8_t> bytes;
    // Row by row from the top, four bytes a texel: 32 bytes in all.
    for (const auto& row : kTexels)
      for (const auto& t : row) bytes.insert(bytes.end(), t, t + 4);
    imgtest::writePng(path, 4, 2, 6, 8, bytes);
  }
  ~Image() { std::filesystem::remove(path); }
  std::string path;
};

const Image& image() {
  // Written at the first call and kept until the process ends, so the tests can share the path
  // without rewriting the file.
  static Image i;
  return i;
}

// A BitmapBuffer instance of the core over a file, its render and frame begun.
struct Buffer {
  // The order matters: the parameters are set before the render and the frame begin, and the
  // lookup interface is fetched last, when the file has had its chance to load.
  explicit Buffer(const std::string& file, int filter = 0, float gamma = 1.0f) {
    plugin = getBitmapBufferDesc()->newPlugin(nullptr);
    auto* nyra = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    params.emplace_back(new DefStringParam("file", file.c_str()));
    params.emplace_back(new DefIntParam("filter_type", filter));
    params.emplace_back(new DefRealParam("gamma", gamma));
    for (auto& p : params) EXPECT_EQ(nyra->setParameter(p.get()), 1);
    nyra->renderBegin(&renderer);
    nyra->frameBegin(&renderer);
    iface = static_cast<BitmapBufferInterface*>(plugin->newInterface(EXT_BITMAP_BUFFER));
  }
  // The body runs before the members are destroyed, so the parameters and the renderer outlive the
  // plug-in that was given pointers to them.
  ~Buffer() { getBitmapBufferDesc()->deletePlugin(plugin); }
  AColor at(float u, float v, int tile) {
    // Starts at -1, a value no expectation uses, so a lookup that leaves the colour untouched
    // fails the comparison.
    AColor c(-1.0f, -1.0f, -1.0f, -1.0f);
    const float uv[2] = {u, v};
    iface->getBitmapColor(c, uv, tile);
    return c;
  }
  RecordRenderer renderer;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  Plugin* plugin = nullptr;
  BitmapBufferInterface* iface = nullptr;
};

// Compares the four channels separately, so a failure names the case and shows which channel is
// off; a tolerance of 0 asks for equality.
void expectColor(const AColor& got, const AColor& want, double tolerance, const std::string& what) {
  EXPECT_NEAR(got.color.r, want.color.r, tolerance) << what;
  EXPECT_NEAR(got.color.g, want.color.g, tolerance) << what;
  EXPECT_NEAR(got.color.b, want.color.b, tolerance) << what;
  EXPECT_NEAR(got.alpha, want.alpha, tolerance) << what;
}

TEST(BitmapBuffer, TexelsTileModesAndBounds) {
  Buffer b(image().path);
  ASSERT_NE(b.iface, nullptr);
  EXPECT_EQ(b.iface->getWidth(), 4);
  EXPECT_EQ(b.iface->getHeight(), 2);
  // v runs up: the image's top row is at v in (0.5, 1).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // The centre of the texel: x 1, y 0 gives u = 1.5 / 4 = 0.375 and v = 1 - 0.25 = 0.75. At a
      // centre the nearest texel is unambiguous, so rounding cannot pick a neighbour.
      const float u = (x + 0.5f) / 4.0f, v = 1.0f - (y + 0.5f) / 2.0f;
      expectColor(b.at(u, v, 0), texel(x, y), 1e-6, "texel " + std::to_string(x) + "," + std::to_string(y));
    }
  struct Case {
    const char* what;
    float u, v;
    int tile;
    AColor want;
  };
  const AColor none(0.0f, 0.0f, 0.0f, 0.0f);
  // Mode 0 tiles in neither direction, 1 in both, 2 in u and 3 in v. In the third case u 1.125
  // wraps to 0.125, column 0, and v -0.25 wraps to 0.75, the top row, hence texel(0, 0). A
  // coordinate outside 0 to 1 in a direction that does not tile gives transparent black.
  const Case cases[] = {
      {"no tiling beyond u 1", 1.125f, 0.75f, 0, none},
      {"no tiling below v 0", 0.125f, -0.25f, 0, none},
      {"tiling in u and v", 1.125f, -0.25f, 1, texel(0, 0)},
      {"tiling in u", 1.375f, 0.75f, 2, texel(1, 0)},
      {"tiling in u only", 0.375f, 1.25f, 2, none},
      {"tiling in v", 0.625f, 1.75f, 3, texel(2, 0)},
      {"tiling in v only", -0.375f, 0.25f, 3, none},
  };
  for (const Case& c : cases) expectColor(b.at(c.u, c.v, c.tile), c.want, 1e-6, c.what);
  AColor low, high;
  b.iface->getBitmapColorBounds(low, high);
  // Inequalities, since bounds wider than the image's real range are still valid bounds.
  EXPECT_LE(low.color.r, 0.0f);
  EXPECT_GE(high.color.r, 1.0f);
  // The filtered lookup of a small footprint at a texel centre keeps the texel.
  Buffer filtered(image().path, 1);
  // The centre of texel(1, 0) with a footprint far narrower than the texel's 0.25 by 0.5, so
  // filtering has next to nothing to blend in. The tolerance is still wider than for the plain
  // lookups.
  const float uv[2] = {0.375f, 0.75f}, widths[2] = {1e-4f, 1e-4f};
  AColor c;
  filtered.iface->getFilteredBitmapColor(c, uv, widths, 1);
  expectColor(c, texel(1, 0), 1e-3, "filtered");
  // Gamma 2 squares the colours, not the alpha.
  Buffer gamma(image().path, 0, 2.0f);
  // This point is the centre of the grey texel, 0.4 in colour, so gamma 2 gives 0.16. Its alpha of
  // 128 / 255 differs from its own square, which would expose a gamma applied to alpha.
  const AColor g = gamma.at(0.375f, 0.25f, 0);
  EXPECT_NEAR(g.color.r, 0.4f * 0.4f, 1e-6);
  EXPECT_NEAR(g.alpha, 128.0f / 255.0f, 1e-6);
}

// A named file that cannot be read logs one line, while an empty name logs none. In both cases the
// interface still exists, reports width 0 and answers lookups with exact zeros.
TEST(BitmapBuffer, AnUnreadableFileGivesTransparentBlackAndOneLine) {
  for (const std::string& file : {std::string("/nonexistent/none.png"), std::string("")}) {
    Buffer b(file);
    ASSERT_NE(b.iface, nullptr);
    expectColor(b.at(0.5f, 0.5f, 1), AColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0, file);
    EXPECT_EQ(b.iface->getWidth(), 0);
    EXPECT_EQ(b.renderer.progress.lines.size(), file.empty() ? 0u : 1u) << file;
  }
}

// Eight threads share one filtering buffer, and the test checks that their lookups stay plausible,
// not that they equal a reference value.
TEST(BitmapBuffer, LookupsFromManyThreadsAgree) {
  Buffer b(image().path, 1);
  std::vector<std::thread> threads;
  // One counter per thread, so the threads write to separate elements and need no lock; the main
  // thread reads them after the joins.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Walks the four texel centres of the bottom row, u 0.125, 0.375, 0.625 and 0.875, with u
        // widths from 0 to 0.06, so a zero width is covered too. The alphas in that row are 1 or
        // about 0.502, so a result of 0 or above 1 is wrong.
        const float uv[2] = {0.125f + 0.25f * float(i % 4), 0.25f}, widths[2] = {0.01f * float(i % 7), 0.01f};
        AColor c;
        b.iface->getFilteredBitmapColor(c, uv, widths, 1);
        // Written as a negated range so that a NaN alpha, which fails both comparisons, is counted
        // as wrong.
        if (!(c.alpha > 0.0f && c.alpha <= 1.0f)) ++wrong[size_t(t)];
      }
    });
  for (auto& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

// Loaded at the first call and shared by the tests after it; the descriptors and instances they
// use come from this one library.
const LoadedLibrary& library() {
  static LoadedLibrary lib((render_test::pluginDir() + "/nyra_TexBitmap.so").c_str());
  return lib;
}

// Checks what a host sees before it makes an instance: the library's name and description, the
// plug-in's id and interfaces, and the parameter names in order.
TEST(TexBitmap, LoadsWithItsTable) {
  PluginLibDesc* lib = library().get();
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "TexBitmap");
  EXPECT_STREQ(lib->getDescription(), "Bitmap Texture plugin for Nyra");
  NyraPluginDesc* desc = library().descriptor("TexBitmap");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), 2004120521);
  EXPECT_TRUE(desc->supportsInterface(EXT_TEXTURE));
  // TexBitmap uses a bitmap buffer but is not one itself.
  EXPECT_FALSE(desc->supportsInterface(EXT_BITMAP_BUFFER));
  // The order is part of the check. The mapped-texture parameters come first, and "bitmap" is last
  // because parameters() adds it after them.
  const char* names[] = {"compatibility_with", "alpha_from_intensity", "invert", "invert_alpha", "color_mult",
                         "color_offset", "alpha_mult", "alpha_offset", "nouvw_color", "color", "out_transparency",
                         "out_alpha", "out_intensity", "tile", "uvwgen", "placement_type", "u", "v", "w", "h",
                         "jitter", "tile_u", "tile_v", "uv_noise_on", "uv_noise_animate", "uv_noise_amount",
                         "uv_noise_levels", "uv_noise_size", "un_noise_phase", "bitmap"};
  NyraParameterListDesc* params = desc->paramListDesc;
  // Stops the test on a wrong count, as the loop below indexes 30 declarations.
  ASSERT_EQ(params->getParamCount(), 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(params->getParamDecl(i).name, names[i]) << i;
}

// Covers the null buffer from the warning through the lookup to the bounds.
TEST(TexBitmap, WithoutABitmapBufferEveryLookupIsTransparentBlack) {
  RecordRenderer renderer;
  // Declared before tex and so destroyed after it, since tex is given a plain pointer to the
  // generator.
  NyraTextureTest::Made<NyraTextureTest::WorldGenerator> gen;
  Instance tex(library(), "TexBitmap");
  ASSERT_NE(tex.plugin, nullptr);
  tex.set(std::make_unique<DefPluginParam>("uvwgen", static_cast<Plugin*>(gen.plugin.get())));
  gen->renderBegin(&renderer);
  gen->frameBegin(&renderer);
  tex.nyra()->renderBegin(&renderer);
  // Two frames, because the warning belongs to frameBegin: two matching lines are expected, not
  // one for the whole render.
  for (int frame = 0; frame < 2; ++frame) tex.nyra()->frameBegin(&renderer);
  int warnings = 0;
  // Adds 1 only for an exact match, so other warnings do not disturb the count.
  for (const std::string& line : renderer.progress.warnings) warnings += line == "[TexBitmap] No bitmap buffer specified.\n";
  EXPECT_EQ(warnings, 2);
  auto* color = tex.as<TextureInterface>(EXT_TEXTURE);
  NyraContext rc;
  // Sets up a hit by hand, as no ray is traced in this test.
  rc.hasHit = true;
  rc.hitStamp = 1;
  rc.point = rc.refPoint = TracePoint(0.25, 0.25, 0.0);
  expectColor(color->getTexColor(rc), AColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0, "lookup");
  AColor low, high;
  color->getTexColorBounds(low, high);
  expectColor(high, AColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0, "bounds");
  tex.nyra()->renderEnd(&renderer);
}

// The bitmap plug-in a shader-text case gives TexBitmap.
enum class Bitmap { none, file, fileAndGamma, noFile, longPath, sourceTex };

// One request to getRTTexSource with what it must return, append, register and print.
struct SourceCase {
  const char* what;
  Bitmap bitmap;
  const char* output;
  const char* kind;
  const char* var;
  // The expected return value, which is separate from whether text was written: "color" without a
  // file answers 1 and writes nothing.
  int answer;
  // The golden text (null: nothing written).
  const char* golden;
  // The image registered (null: none) with its gamma, and what went to the standard output.
  const char* image;
  // Compared only when an image is expected, so the 0 in the other cases is a filler.
  float gamma;
  const char* message;
};

// Runs each case on a fresh texture, source and image list, so nothing registered or written by
// one case can satisfy another.
TEST(TexBitmap, ShaderTextOfItsOutputs) {
  // 617 characters in all, to show that the path is registered uncut. No such file needs to exist,
  // since the request registers a path and does not read pixels.
  const std::string longPath = "/nonexistent/" + std::string(600, 'l') + ".png";
  const char* file = image().path.c_str();
  const char* noFile = "No file assigned for TexBitmap plugin\n";
  const char* noPlugin = "<TexBitmap::getFloat()>: bmpPlugin is NULL;\n";
  const char* desc = "MaterialDescriptor";
  // The "color" cases with gamma 1 and 2.2 share one golden file because the gamma goes to the
  // image list and not into the text. The bump vector and float cases set 2.2 on the bitmap and
  // still expect 1.
  const SourceCase cases[] = {
      {"color", Bitmap::file, "color", "OCL", "result", 1, "color.cl", file, 1.0f, ""},
      {"color with the bitmap's gamma", Bitmap::fileAndGamma, "color", "OCL", "result", 1, "color.cl", file, 2.2f, ""},
      {"color of a long path, whole", Bitmap::longPath, "color", "OCL", "result", 1, "color.cl", longPath.c_str(), 1.0f,
       ""},
      {"color without a bitmap", Bitmap::none, "color", "OCL", "result", 1, nullptr, nullptr, 0.0f, ""},
      {"color without a file", Bitmap::noFile, "color", "OCL", "result", 1, nullptr, nullptr, 0.0f, noFile},
      {"color, descriptor", Bitmap::fileAndGamma, "color", desc, "result", 1, "color_descriptor.txt", file, 2.2f, ""},
      {"bump vector, gamma 1", Bitmap::fileAndGamma, "bumpVector", "OCL", "bump", 1, "bump_vector.cl", file, 1.0f, ""},
      {"bump vector of a long path, whole", Bitmap::longPath, "bumpVector", "OCL", "bump", 1, "bump_vector.cl",
       longPath.c_str(), 1.0f, ""},
      {"bump vector without a bitmap", Bitmap::none, "bumpVector", "OCL", "bump", 1, "bump_vector_no_bitmap.cl",
       nullptr, 0.0f, ""},
      {"bump vector without a file leaves the text", Bitmap::noFile, "bumpVector", "OCL", "bump", 0, nullptr, nullptr,
       0.0f, noFile},
      {"float, descriptor, gamma 1", Bitmap::fileAndGamma, "float", desc, "f", 1, "float_descriptor.txt", file, 1.0f,
       ""},
      {"float of a long path, whole", Bitmap::longPath, "float", desc, "f", 1, "float_descriptor.txt",
       longPath.c_str(), 1.0f, ""},
      {"float outside the descriptor", Bitmap::file, "float", "OCL", "f", 0, nullptr, nullptr, 0.0f, ""},
      {"float without a bitmap", Bitmap::none, "float", desc, "f", 0, nullptr, nullptr, 0.0f, noPlugin},
      {"float without a file", Bitmap::noFile, "float", desc, "f", 0, nullptr, nullptr, 0.0f, noFile},
      {"parameters with the bitmap's text", Bitmap::sourceTex, "parameters", desc, "p", 1, "parameters.txt", nullptr,
       0.0f, ""},
      {"parameters without a bitmap", Bitmap::none, "parameters", desc, "p", 1, "parameters_no_bitmap.txt", nullptr,
       0.0f, ""},
      {"parameters outside the descriptor", Bitmap::file, "parameters", "OCL", "p", 0, nullptr, nullptr, 0.0f, ""},
      {"no variable", Bitmap::file, "color", "OCL", nullptr, 0, nullptr, nullptr, 0.0f, ""},
      {"no variable, descriptor", Bitmap::sourceTex, "parameters", desc, nullptr, 0, nullptr, nullptr, 0.0f, ""},
      {"another output", Bitmap::file, "alpha", "OCL", "result", 0, nullptr, nullptr, 0.0f, ""},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordRenderer renderer;
    NyraTextureTest::SourceGenerator gen;
    NyraTextureTest::SourceTex bitmapText;
    Instance tex(library(), "TexBitmap");
    ASSERT_NE(tex.plugin, nullptr);
    // The upper half is set on purpose: only the low 32 bits, 0x42 or 66, may reach the names in
    // the text.
    tex.plugin->setInstanceID(0x1234567800000042ull);
    tex.set(std::make_unique<DefPluginParam>("uvwgen", &gen));
    Plugin* buffer = nullptr;
    std::vector<std::unique_ptr<NyraPluginParameter>> params;
    // The real BitmapBuffer serves the cases about files; bitmapText stands in where the bitmap
    // must supply shader text of its own, and with none the parameter stays unset.
    if (c.bitmap != Bitmap::none && c.bitmap != Bitmap::sourceTex) {
      buffer = getBitmapBufferDesc()->newPlugin(nullptr);
      auto* nyra = static_cast<NyraPluginInterface*>(buffer->newInterface(EXT_NYRA_PLUGIN));
      // For noFile the buffer exists but its "file" is never set, which is a different path
      // through the code from having no bitmap.
      if (c.bitmap != Bitmap::noFile)
        params.emplace_back(new DefStringParam("file", c.bitmap == Bitmap::longPath ? longPath.c_str() : file));
      if (c.bitmap == Bitmap::fileAndGamma) params.emplace_back(new DefRealParam("gamma", 2.2f));
      for (auto& p : params) nyra->setParameter(p.get());
      tex.set(std::make_unique<DefPluginParam>("bitmap", buffer));
    } else if (c.bitmap == Bitmap::sourceTex) {
      tex.set(std::make_unique<DefPluginParam>("bitmap", &bitmapText));
    }
    tex.nyra()->frameBegin(&renderer);
    auto* rt = tex.as<RTTexInterface>(EXT_RTTEX);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->getPlugin(), static_cast<PluginBase*>(tex.plugin));
    ShaderSource source;
    // Text already in the source must survive: a request may append after this line but not
    // replace it, and a refused one must leave it alone.
    source.append("// before\n");
    OCLData data;
    ::testing::internal::CaptureStdout();
    // The messages go to the standard output and not to the renderer's log, so the capture has to
    // surround the call.
    EXPECT_EQ(rt->getRTTexSource(c.output, c.var, c.kind, source, data), c.answer);
    // An exact match, so a case with an empty message also proves that nothing was printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message);
    const std::string expected =
        "// before\n" + (c.golden ? NyraTextureTest::goldenText(NYRA_BITMAP_GOLDEN_DIR, c.golden) : std::string());
    EXPECT_EQ(source.text(), expected);
    // Stops the test on a wrong count, because index 0 is read below.
    ASSERT_EQ(data.getBitmapFileCount(), c.image ? 1 : 0);
    if (c.image) {
      EXPECT_EQ(data.getBitmapFile(0), std::string(c.image));
      EXPECT_EQ(data.getBitmapGamma(0), c.gamma);
    }
    // The OpenCL texts that read the image bring its sampler.
    const bool reads = c.golden && std::string(c.golden).find(".cl") != std::string::npos && c.image;
    // Index 0 because this source starts without functions; -1 means the sampler was not added, as
    // for descriptor texts and the bump vector without a bitmap.
    EXPECT_EQ(source.findFunctionIndex("texLinearSampler"), reads ? 0 : -1);
    if (buffer) getBitmapBufferDesc()->deletePlugin(buffer);
  }
}

// Sends several requests to one source, which the cases above do not do, since each of them starts
// with a new one.
TEST(TexBitmap, TheSamplerIsAddedToTheProgramOnce) {
  RecordRenderer renderer;
  NyraTextureTest::SourceGenerator gen;
  Buffer buffer(image().path);
  Instance tex(library(), "TexBitmap");
  tex.set(std::make_unique<DefPluginParam>("uvwgen", &gen));
  tex.set(std::make_unique<DefPluginParam>("bitmap", buffer.plugin));
  tex.nyra()->frameBegin(&renderer);
  auto* rt = tex.as<RTTexInterface>(EXT_RTTEX);
  ASSERT_NE(rt, nullptr);
  ShaderSource source;
  // Takes index 0, so the sampler must land at 1 and the search for it has to go by name, not by
  // an empty list.
  source.addFunction("before", "int before;\n");
  OCLData data;
  // Covers a repeat within one output as well as the change from one output to the other.
  for (const char* output : {"color", "bumpVector", "color"})
    EXPECT_EQ(rt->getRTTexSource(output, "v", "OCL", source, data), 1) << output;
  // The function above and one sampler; a sampler per request would give 4.
  ASSERT_EQ(source.getFunctionCount(), 2);
  EXPECT_STREQ(source.getFunctionName(1), "texLinearSampler");
  EXPECT_STREQ(source.getFunctionBody(1),
               "const sampler_t texLinearSampler = CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_REPEAT | "
               "CLK_FILTER_LINEAR;\n");
  // The buffer's gamma is 1, the bump vector's too: the three requests read one image.
  EXPECT_EQ(data.getBitmapFileCount(), 1);
}

// The plane's u runs from about 0.1 to 1.9 across the view, v from about 0.27 to 0.73: the texels
// of the image's two rows, once or twice across; the bitmap is the core's BitmapBuffer, unfiltered.
TEST(TexBitmap, AMeshPlaneShowsTheImageTiledOrOnce) {
  // The same scene with tiling in both directions and with none; the two differ only where u is
  // above 1.
  for (int tile : {1, 0}) {
    SCOPED_TRACE(tile);
    const std::vector<Color> pixels = uvw_render::renderPlane(
        {"nyra_TexBitmap"}, "TexBitmap", [&](const uvw_render::PlaneScene& s) {
          NyraPlugin* bitmap = s.renderer.new_plugin("BitmapBuffer", L"/bitmap");
          ASSERT_NE(bitmap, nullptr);
          s.set(bitmap, new DefStringParam("file", image().path.c_str()));
          // Unfiltered, so a pixel inside a texel shows that texel's exact colour and the narrow
          // tolerance below can hold.
          s.set(bitmap, new DefIntParam("filter_type", 0));
          s.set(s.tex, new DefPluginParam("bitmap", bitmap));
          s.set(s.tex, new DefIntParam("tile", tile));
        });
    // Stops the test on a wrong size, since the loops index the pixels by kWidth and kHeight.
    ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
    int beyond = 0, judged = 0;
    for (int y = 0; y < uvw_render::kHeight; ++y)
      for (int x = 0; x < uvw_render::kWidth; ++x) {
        const float u = uvw_render::planeU(x, y), v = uvw_render::planeV(x, y);
        // Pixels whose samples straddle a texel edge are not judged, nor the half-transparent texel.
        const float tu = u * 4.0f, tv = v * 2.0f;
        // Measures the distance to the nearest texel edge in texels: u 0.3 gives tu 1.2, which is
        // 0.2 from an edge. The pixel sizes are scaled by the same 4 and 2 to be comparable.
        if (std::fabs(tu - std::round(tu)) < 4.0f * uvw_render::kPixelU ||
            std::fabs(tv - std::round(tv)) < 2.0f * uvw_render::kPixelV)
          continue;
        // Wraps the column: u 1.3 gives tu 5.2, floor 5, column 1. The row needs no wrap because v
        // stays within 0 to 1, and v above 0.5 is the top row.
        const int tx = int(std::floor(tu)) % 4, ty = v > 0.5f ? 0 : 1;
        if (tx == 1 && ty == 1) continue;
        // Without tiling the lookup beyond u 1 is transparent black, which the render shows as
        // black.
        const Color want = u > 1.0f && tile == 0 ? Color(0.0f, 0.0f, 0.0f) : texel(tx, ty).color;
        const Color& p = pixels[size_t(y * uvw_render::kWidth + x)];
        ++judged;
        // Adds 1 for a judged pixel past the first repeat.
        beyond += u > 1.0f;
        EXPECT_NEAR(p.r, want.r, 1e-5) << x << "," << y;
        EXPECT_NEAR(p.g, want.g, 1e-5) << x << "," << y;
        EXPECT_NEAR(p.b, want.b, 1e-5) << x << "," << y;
      }
    // Guards against a vacuous pass: the skips above must leave over a quarter of the pixels
    // judged.
    EXPECT_GT(judged, uvw_render::kWidth * uvw_render::kHeight / 4);
    // Over a quarter of those must lie beyond u 1, the only region where the two tile modes
    // differ.
    EXPECT_GT(beyond, judged / 4);
  }
}

}  // namespace
