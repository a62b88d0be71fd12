// nyra_TexLayered as the plug-in manager loads it, its thirteen blend modes, the final clamp and
// alpha scaling, the bounds of its stacks, and a plane whose TexLayered of two image textures
// shows the upper image over the lower where its alpha is.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "imagelib/test_files.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/layered/tex_layered.h"
#include "sdk/params/list_params.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using nyra_TexLayered::TexLayered;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using NyraTextureTest::expectColor;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;

// A plug-in that answers no texture interface.
struct NoTexture : PluginBase {};

// A TexLayered over the given layers and modes (no modes: the parameter is left unset), its frame
// begun.
struct Stack {
  // Layers are held by plain pointer, so each test declares its textures before its Stack and they
  // are destroyed after it. frameBegin comes last, so the frame starts with the lists and the
  // alpha texture already set.
  Stack(const std::vector<PluginBase*>& layers, const std::vector<int>& modes, PluginBase* alpha = nullptr) {
    auto* list = new DefPluginListParam("textures");
    for (PluginBase* p : layers) list->addPlugin(p);
    tex.set(list);
    if (!modes.empty()) {
      auto* m = new DefIntListParam("blend_modes");
      m->setCount(int(modes.size()));
      for (size_t i = 0; i < modes.size(); ++i) (*m)[int(i)] = modes[i];
      tex.set(m);
    }
    if (alpha) tex.setPlugin("alpha", alpha);
    tex->frameBegin(&renderer);
  }
  AColor color() {
    NyraContext rc;
    rc.hasHit = true;
    return tex->getTexColor(rc);
  }
  // Declared before tex, so it is destroyed after the texture whose frameBegin received its
  // address.
  RecordRenderer renderer;
  Made<TexLayered> tex;
};

TEST(TexLayered, LoadsWithItsTable) {
  plugin_testing::LoadedLibrary lib(NyraTextureTest::texturePluginPath("nyra_TexLayered.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "TexLayered");
  EXPECT_STREQ(lib.get()->getDescription(), "Layered texture plugin for Nyra");
  const auto descs = lib.descriptors();
  ASSERT_EQ(descs.size(), size_t(1));
  auto* desc = static_cast<NyraPluginDesc*>(descs[0]);
  EXPECT_EQ(desc->getPluginID(), PluginID(2006080801));
  EXPECT_TRUE(desc->supportsInterface(EXT_TEXTURE));
  EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_FALSE(desc->supportsInterface(EXT_TEXTURE_FLOAT));
  NyraParameterListDesc* params = desc->paramListDesc;
  // Thirteen parameters come before the texture's own three, so 13 + 3 = 16; a parameter added or
  // moved shifts the indices used below.
  ASSERT_EQ(params->getParamCount(), 16);
  EXPECT_EQ(params->getParamDecl(0).name, "compatibility_with");
  EXPECT_EQ(params->getParamDecl(12).name, "out_intensity");
  struct Row {
    const char* name;
    int type, count;
    bool described;
  };
  const Row own[] = {{"textures", paramtype_object, 0, false},
                     {"blend_modes", paramtype_int, 0, true},
                     {"alpha", paramtype_texture_float, -1, false}};
  for (int i = 0; i < 3; ++i) {
    const NyraParamDecl& d = params->getParamDecl(13 + i);
    EXPECT_EQ(d.name, own[i].name);
    EXPECT_EQ(d.type, own[i].type) << own[i].name;
    EXPECT_EQ(d.count, own[i].count) << own[i].name;
    EXPECT_EQ(d.hasDescription, own[i].described) << own[i].name;
  }
  // The default 1 is Over in the numbering of the description, which the stacks without a mode
  // list rely on.
  EXPECT_EQ(params->getParamDecl(14).intValue, 1);
  EXPECT_EQ(params->getParamDecl(14).description,
            "0:None, 1:Over, 2:In, 3:Out, 4:Add, 5:Subtract, 6:Multiply, 7:Difference, 8:Lighten, 9:Darken, "
            "10:Saturate, 11:Desaturate, 12:Illuminate");
  EXPECT_FALSE(params->getParamDecl(15).hasDefault);
  plugin_testing::Instance instance(lib, "TexLayered");
  auto* texture = instance.as<TextureInterface>(EXT_TEXTURE);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getPlugin(), static_cast<PluginBase*>(instance.plugin));
}

// The first layer takes mode 0, which replaces the start value, so its colour and alpha are the
// running result that the tested mode then meets.
TEST(TexLayered, BlendModes) {
  // The running result below the top layer: (0.5, 0.2, 0.8) with alpha 0.6; the top layer
  // (0.4, 0.6, 0.8) with alpha 0.5 (0.25 for In and Out).
  ConstTex base(AColor(0.5f, 0.2f, 0.8f, 0.6f)), top(AColor(0.4f, 0.6f, 0.8f, 0.5f)),
      quarter(AColor(0.4f, 0.6f, 0.8f, 0.25f));
  // With A the running result, C the top colour and f its alpha, red under Over is 0.4 * 0.5 + 0.5
  // * (1 - 0.5) = 0.45 and alpha is 0.5 + 0.6 * 0.5 = 0.8. In and Out scale A, alpha included, by
  // f and 1 - f: 0.5 * 0.25 = 0.125 and 0.5 * 0.75 = 0.375.
  struct Case {
    int mode;
    AColor want;
  };
  // From mode 4 on the alpha stays 0.6. Subtract on green gives 0.2 - 0.6 * 0.5 = -0.1, which the
  // final clamp raises to 0. Difference on green is 0.4 * 0.5 + 0.2 * 0.5 = 0.3, and Multiply on
  // red is 0.5 * (0.4 * 0.5 + 0.5) = 0.35. Modes 13 and -1 lie outside the table and leave A as it
  // was.
  const Case cases[] = {
      {0, AColor(0.4f, 0.6f, 0.8f, 0.5f)},     {1, AColor(0.45f, 0.4f, 0.8f, 0.8f)},
      {2, AColor(0.125f, 0.05f, 0.2f, 0.15f)}, {3, AColor(0.375f, 0.15f, 0.6f, 0.45f)},
      {4, AColor(0.7f, 0.5f, 1.2f, 0.6f)},     {5, AColor(0.3f, 0.0f, 0.4f, 0.6f)},
      {6, AColor(0.35f, 0.16f, 0.72f, 0.6f)},  {7, AColor(0.3f, 0.3f, 0.4f, 0.6f)},
      {8, AColor(0.5f, 0.4f, 0.8f, 0.6f)},     {9, AColor(0.45f, 0.2f, 0.8f, 0.6f)},
      {10, AColor(0.6f, 0.26f, 1.12f, 0.6f)},  {11, AColor(0.4f, 0.14f, 0.48f, 0.6f)},
      {12, AColor(0.45f, 0.22f, 1.04f, 0.6f)}, {13, AColor(0.5f, 0.2f, 0.8f, 0.6f)},
      {-1, AColor(0.5f, 0.2f, 0.8f, 0.6f)},
  };
  for (const Case& c : cases) {
    // In and Out need an alpha other than 0.5, where f and 1 - f are equal and the two modes could
    // not be told apart.
    Stack s({&base, c.mode == 2 || c.mode == 3 ? &quarter : &top}, {0, c.mode});
    expectColor(s.color(), c.want, "mode " + std::to_string(c.mode));
  }
}

TEST(TexLayered, StacksClampAndAlpha) {
  ConstTex negative(AColor(-0.2f, 0.5f, 0.3f, 0.7f)), half(AColor(0.8f, 0.6f, 0.4f, 0.5f)),
      opaque(AColor(0.8f, 0.6f, 0.4f, 1.0f)), grey(AColor(0.2f, 0.2f, 0.2f, 1.0f)), sub(AColor(0.5f, 0.1f, 0.0f, 1.0f));
  ConstFloatTex halfAlpha(0.5f);
  NoTexture none;
  struct Case {
    const char* what;
    std::vector<PluginBase*> layers;
    std::vector<int> modes;
    PluginBase* alpha;
    AColor want;
  };
  // The start value is black with alpha 0, so half alone under Over gives 0.8 * 0.5 = 0.4. The
  // final clamp has no upper limit: 0.8 + 0.8 = 1.6 stays. Modes go by list position, skipped
  // layers included: sub is third and takes the 4, giving red 0.2 + 0.5 = 0.7; if the modes closed
  // up over the gap it would take 0 and give 0.5.
  const Case cases[] = {
      {"no layers", {}, {}, nullptr, AColor(0.0f, 0.0f, 0.0f, 0.0f)},
      {"no layers, an alpha texture", {}, {}, &halfAlpha, AColor(0.0f, 0.0f, 0.0f, 0.0f)},
      {"mode 0 raises negative channels to 0", {&negative}, {0}, nullptr, AColor(0.0f, 0.5f, 0.3f, 0.7f)},
      {"the default mode is Over", {&half}, {}, nullptr, AColor(0.4f, 0.3f, 0.2f, 0.5f)},
      {"modes missing for later layers are Over", {&grey, &opaque}, {0}, nullptr, AColor(0.8f, 0.6f, 0.4f, 1.0f)},
      {"extra modes are not used", {&half}, {0, 5, 5}, nullptr, AColor(0.8f, 0.6f, 0.4f, 0.5f)},
      {"Subtract below zero clamps", {&grey, &sub}, {0, 5}, nullptr, AColor(0.0f, 0.1f, 0.2f, 1.0f)},
      {"Add above one does not", {&opaque, &opaque}, {0, 4}, nullptr, AColor(1.6f, 1.2f, 0.8f, 1.0f)},
      {"a layer without a texture is skipped", {&grey, &none, &sub}, {0, 0, 4}, nullptr,
       AColor(0.7f, 0.3f, 0.2f, 1.0f)},
      {"the alpha texture scales colour and alpha", {&opaque}, {0}, &halfAlpha, AColor(0.4f, 0.3f, 0.2f, 0.5f)},
  };
  for (const Case& c : cases) {
    Stack s(c.layers, c.modes, c.alpha);
    expectColor(s.color(), c.want, c.what);
  }
}

// Each texture reports a range, and the stack's range must contain what the blending can produce.
// The running range is widened, not moved, so an end may be looser than the exact extreme.
TEST(TexLayered, Bounds) {
  ConstTex low(AColor(0.2f, 0.2f, 0.2f, 1.0f)), add(AColor(0.1f, 0.1f, 0.1f, 0.5f)), opaque(AColor(0.3f, 0.4f, 0.5f, 1.0f)),
      halfOver(AColor(0.3f, 0.4f, 0.5f, 0.5f));
  // The constructor's colour stays the low end. The alphas of add and halfOver run from 0.5 to 1,
  // so both ends of the blend weight matter.
  low.high = AColor(0.6f, 0.6f, 0.6f, 1.0f);
  add.high = AColor(0.3f, 0.3f, 0.3f, 1.0f);
  opaque.high = AColor(0.7f, 0.8f, 0.9f, 1.0f);
  halfOver.high = AColor(0.7f, 0.8f, 0.9f, 1.0f);
  struct Case {
    const char* what;
    std::vector<PluginBase*> layers;
    std::vector<int> modes;
    AColor lo, hi;
  };
  // Add keeps the low 0.2, although the least sum is 0.2 + 0.1 * 0.5 = 0.25, and raises the high
  // to 0.6 + 0.3 * 1 = 0.9. Subtract lowers the low to 0.2 - 0.3 * 1 = -0.1, since bounds are not
  // clamped at 0 as colours are. In gives 0.2 * 0.5 = 0.1 and Out 0.2 * (1 - 1) = 0.
  const Case cases[] = {
      {"no layers", {}, {}, AColor(0.0f, 0.0f, 0.0f, 0.0f), AColor(0.0f, 0.0f, 0.0f, 0.0f)},
      {"a first layer of mode 0", {&low}, {0}, low.low, low.high},
      {"a first layer of mode 7", {&low}, {7}, low.low, low.high},
      {"a first Over layer of alpha 1", {&opaque}, {1}, opaque.low, opaque.high},
      {"Add widens", {&low, &add}, {0, 4}, AColor(0.2f, 0.2f, 0.2f, 1.0f), AColor(0.9f, 0.9f, 0.9f, 1.0f)},
      {"Subtract widens", {&low, &add}, {0, 5}, AColor(-0.1f, -0.1f, -0.1f, 1.0f), AColor(0.6f, 0.6f, 0.6f, 1.0f)},
      {"In widens colour and alpha", {&low, &add}, {0, 2}, AColor(0.1f, 0.1f, 0.1f, 0.5f),
       AColor(0.6f, 0.6f, 0.6f, 1.0f)},
      {"Out", {&low, &add}, {0, 3}, AColor(0.0f, 0.0f, 0.0f, 0.0f), AColor(0.6f, 0.6f, 0.6f, 1.0f)},
      // C x + A (1 - y) with x and y taken apart: the least is 0.3 * 0.5 + 0.2 * 0 on red.
      {"Over of alpha 0.5 to 1", {&low, &halfOver}, {0, 1}, AColor(0.15f, 0.2f, 0.2f, 1.0f),
       AColor(1.0f, 1.1f, 1.2f, 1.0f)},
      {"Multiply widens by the layer's bounds", {&low, &add}, {0, 6}, AColor(0.1f, 0.1f, 0.1f, 0.5f),
       AColor(0.6f, 0.6f, 0.6f, 1.0f)},
      {"mode 0 replaces", {&low, &add, &opaque}, {0, 4, 0}, opaque.low, opaque.high},
  };
  for (const Case& c : cases) {
    Stack s(c.layers, c.modes);
    AColor lo, hi;
    s.tex->getTexColorBounds(lo, hi);
    expectColor(lo, c.lo, std::string(c.what) + ": low");
    expectColor(hi, c.hi, std::string(c.what) + ": high");
  }
  // With modes 1 to 5 on the first layer the start values take part: loose, but containing.
  ConstTex half(AColor(0.2f, 0.2f, 0.2f, 0.5f));
  half.high = AColor(0.6f, 0.6f, 0.6f, 1.0f);
  // An alpha that can be 0.5 leaves a weight of 1 - 0.5 on the start values; the opaque first
  // layer above leaves 1 - 1 = 0 and so gets exactly its own range.
  Stack s({&half}, {1});
  AColor lo, hi;
  s.tex->getTexColorBounds(lo, hi);
  EXPECT_LT(lo.color.r, -1e17f);
  EXPECT_GT(hi.color.r, 1e17f);
}

// A PNG of w x 1 texels (RGBA bytes) in the temporary folder, removed with the object.
struct Png {
  // The process id keeps test runs in parallel from writing to the same file, and the tag keeps
  // the two images of one run apart.
  Png(const char* tag, const std::vector<uint8_t>& rgba)
      : path((std::filesystem::temp_directory_path() /
              ("nyra_texlayered_" + std::string(tag) + std::to_string(::getpid()) + ".png"))
                 .string()) {
    imgtest::writePng(path, int(rgba.size() / 4), 1, 6, 8, rgba);
  }
  ~Png() { std::filesystem::remove(path); }
  std::string path;
};

// The plane's u runs from 0 to 2 and both images tile: the lower is red and blue, the upper a green
// texel of alpha 1 beside a white one of alpha 0 in each of its halves.
TEST(TexLayered, APlaneShowsTheUpperImageOverTheLowerWhereItsAlphaIs) {
  const Png lower("lower", {255, 0, 0, 255, 0, 0, 255, 255});
  // White appears nowhere in the wanted picture, so a blend that ignored the alpha of 0 would show
  // up here.
  const Png upper("upper", {0, 255, 0, 255, 255, 255, 255, 0, 0, 255, 0, 255, 255, 255, 255, 0});
  const std::vector<Color> pixels = uvw_render::renderPlane(
      {"nyra_TexLayered", "nyra_TexBitmap"}, "TexLayered", [&](const uvw_render::PlaneScene& s) {
        auto* list = new DefPluginListParam("textures");
        for (const Png* png : {&lower, &upper}) {
          NyraPlugin* bitmap = s.renderer.new_plugin("BitmapBuffer", png == &lower ? L"/lowerbuf" : L"/upperbuf");
          NyraPlugin* tex = s.renderer.new_plugin("TexBitmap", png == &lower ? L"/lower" : L"/upper");
          ASSERT_TRUE(bitmap && tex);
          s.set(bitmap, new DefStringParam("file", png->path.c_str()));
          s.set(bitmap, new DefIntParam("filter_type", 0));
          s.set(tex, new DefPluginParam("bitmap", bitmap));
          s.set(tex, new DefPluginParam("uvwgen", s.gen));
          list->addPlugin(tex);
        }
        s.set(s.tex, list);
        // Both layers use Over. The lower image is opaque, so it covers the start value completely
        // and comes through unchanged.
        auto* modes = new DefIntListParam("blend_modes");
        modes->setCount(2);
        (*modes)[0] = 1;
        (*modes)[1] = 1;
        s.set(s.tex, modes);
      });
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  int judged[2] = {0, 0};
  for (int y = 0; y < uvw_render::kHeight; ++y)
    for (int x = 0; x < uvw_render::kWidth; ++x) {
      const float u = uvw_render::planeU(x, y);
      // Skip pixels whose samples straddle a texel edge of the upper image (quarters of u).
      const float tu = u * 4.0f;
      // tu is four times u, so this margin is one kPixelU in u. The edges of the lower image, at
      // halves of u, are among these quarters and need no check of their own.
      if (std::fabs(tu - std::round(tu)) < 4.0f * uvw_render::kPixelU) continue;
      // At u = 1.3, tu is 5.2 and the upper texel 5 % 4 = 1, a transparent one; the lower texel is
      // floor(2.6) % 2 = 0, so red is wanted.
      const int upperTexel = int(std::floor(tu)) % 4, lowerTexel = int(std::floor(u * 2.0f)) % 2;
      const bool opaqueAbove = upperTexel % 2 == 0;
      const Color want = opaqueAbove ? Color(0.0f, 1.0f, 0.0f)
                                     : lowerTexel == 0 ? Color(1.0f, 0.0f, 0.0f) : Color(0.0f, 0.0f, 1.0f);
      const Color& p = pixels[size_t(y * uvw_render::kWidth + x)];
      ++judged[opaqueAbove];
      EXPECT_NEAR(p.r, want.r, 1e-5) << x << "," << y;
      EXPECT_NEAR(p.g, want.g, 1e-5) << x << "," << y;
      EXPECT_NEAR(p.b, want.b, 1e-5) << x << "," << y;
    }
  // Without these counts a margin that skipped nearly every pixel would let the test pass with
  // nothing compared.
  EXPECT_GT(judged[0], 100);
  EXPECT_GT(judged[1], 100);
}

}  // namespace
