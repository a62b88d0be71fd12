// The image's colour mapping (SettingsColorMapping) and the adaptive samplers' options
// (SettingsImageSampler) through a render: a flat square over the left half of the view against the
// background, in an image five pixels wide whose middle column lies half on each (the left half of
// its samples on the square, the right half on the background). Each pixel against the mapping's
// value; the linear workflow on a lit diffuse square against the plain render's light; the samples
// the adaptive subdivision takes where its first samples see other surfaces, and where it jitters
// them, against the coverage of their cells.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core/color_mapping.h"
#include "core/shading/channels.h"
#include "sdk/interfaces/textures.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace render_test;

constexpr int kWidth = 5;

// A fine checker on the image: squares of half a pixel, 1 and 0, so that the first samples of a
// 2 x 2 pass in a 4 x 4 grid see both.
float checker(const NyraContext& rc) {
  return (int(std::floor(2.0f * rc.imagePos[0])) + int(std::floor(2.0f * rc.imagePos[1]))) % 2 != 0 ? 1.0f : 0.0f;
}

// The alias of the colour channel the surface stores the checker in.
constexpr int kCheckerAlias = 1001;

// Shades the surface in one colour (or the checker), counting the camera samples that hit it and
// those of the middle column; stores the checker in the channel of alias kCheckerAlias.
class Flat : public OpaqueMaterial {
 public:
  explicit Flat(const Color& c) : color(c) {}
  Color look(const NyraContext& rc) override {
    if (rc.rayLevel == 0) {
      cameraHits++;
      if (std::floor(rc.imagePos[0]) == 2.0) middleHits++;
    }
    const float v = checker(rc);
    if (rc.channels) rc.channels->store(kCheckerAlias, Color(v, v, v));
    return checkered ? Color(v, v, v) : color;
  }
  Color color;
  bool checkered = false;
  std::atomic<int> middleHits{0}, cameraHits{0};
};

// The checker as a texture.
class CheckerTexture : public PluginBase, public TextureInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE ? static_cast<TextureInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext& rc) override {
    const float v = checker(rc);
    return AColor(v, v, v, 1.0f);
  }
  void getTexColorBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
};

// A parameter of SettingsColorMapping or SettingsImageSampler: an integer or a float.
struct Value {
  const char* name;
  double value;
  bool whole;
};
Value whole(const char* name, int v) { return {name, double(v), true}; }
Value real(const char* name, double v) { return {name, v, false}; }

// Quads of a mesh (four corners each, counter-clockwise seen from the camera).
using Quads = std::vector<Vector>;
// The square over the left half of the view at z = -5, its right edge at x.
Quads leftSquare(float x = 0.0f) {
  return {Vector(-100.0f, -100.0f, -5.0f), Vector(x, -100.0f, -5.0f), Vector(x, 100.0f, -5.0f),
          Vector(-100.0f, 100.0f, -5.0f)};
}

// A render: the surface of colour c against the background b, the colour mapping's values on a
// SettingsColorMapping (none without values), the sampler's over a fixed 2 x 2 SettingsImageSampler.
struct Shot {
  Color c, b;
  std::vector<Value> mapping = {}, sampler = {};
  Quads surface = leftSquare();
  int height = 2;
  // Background channels (RenderChannelColor of alias 124), named "channel<i>": whether each asks
  // for the colour mapping.
  std::vector<int> backgroundChannels = {};
  // The checker: in the surface's colour; in a RenderChannelExtraTex, with consider_for_aa as given
  // (-1: no such channel); in a RenderChannelColor of alias kCheckerAlias that the surface stores it
  // in, with consider_for_aa as given (-1: none).
  bool checkered = false;
  int checkerTexChannel = -1, checkerColorChannel = -1;
};

struct Image {
  int height = 0;
  std::vector<std::array<float, 4>> pixels;
  // How many of the camera samples hit the surface, and how many of the middle column's.
  int cameraHits = 0, middleHits = 0;
  // Each background channel's pixels (red, green and blue).
  std::vector<std::vector<Color>> channels;
  const std::array<float, 4>& at(int x, int y) const { return pixels[size_t(y * kWidth + x)]; }
  Color colour(int x, int y) const { return Color(at(x, y)[0], at(x, y)[1], at(x, y)[2]); }
};

Image render(const Shot& shot) {
  Image out;
  RenderTarget target;
  Flat material(shot.c);
  material.checkered = shot.checkered;
  CheckerTexture checkerTexture;
  {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_RenderChannelColor"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    SceneBuilder scene{renderer, target};
    scene.settings(kWidth, shot.height, shot.b);
    for (size_t i = 0; i < shot.backgroundChannels.size(); ++i) {
      const std::wstring name = L"/channel" + std::to_wstring(i);
      NyraPlugin* channel = scene.make("RenderChannelColor", name.c_str());
      scene.set(channel, new DefStringParam("name", ("channel" + std::to_string(i)).c_str()));
      scene.set(channel, new DefIntParam("alias", 124));
      scene.set(channel, new DefIntParam("color_mapping", shot.backgroundChannels[i]));
    }
    if (shot.checkerTexChannel >= 0) {
      NyraPlugin* channel = scene.make("RenderChannelExtraTex", L"/checkerTex");
      scene.set(channel, new DefPluginParam("texmap", static_cast<PluginBase*>(&checkerTexture)));
      scene.set(channel, new DefIntParam("consider_for_aa", shot.checkerTexChannel));
    }
    if (shot.checkerColorChannel >= 0) {
      NyraPlugin* channel = scene.make("RenderChannelColor", L"/checkerColor");
      scene.set(channel, new DefIntParam("alias", kCheckerAlias));
      scene.set(channel, new DefIntParam("consider_for_aa", shot.checkerColorChannel));
    }
    auto give = [&](NyraPlugin* plugin, const std::vector<Value>& values) {
      for (const Value& v : values)
        scene.set(plugin, v.whole ? static_cast<NyraPluginParameter*>(new DefIntParam(v.name, int(v.value)))
                                  : new DefRealParam(v.name, float(v.value)));
    };
    give(scene.fixedSampler(2), shot.sampler);
    if (!shot.mapping.empty()) give(scene.make("SettingsColorMapping", L"/mapping"), shot.mapping);
    NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/mesh");
    auto* vertices = new DefVectorListParam("vertices");
    vertices->setCount(int(shot.surface.size()));
    auto* faces = new DefIntListParam("faces");
    faces->setCount(int(shot.surface.size() / 4 * 6));
    for (size_t i = 0; i < shot.surface.size(); ++i) (*vertices)[int(i)] = shot.surface[i];
    for (size_t q = 0; q < shot.surface.size() / 4; ++q)
      for (int k = 0; k < 6; ++k) (*faces)[int(6 * q) + k] = int(4 * q) + kLeftSquareFaces[k];
    scene.set(mesh, vertices);
    scene.set(mesh, faces);
    NyraPlugin* node = scene.make("Node", L"/node");
    scene.set(node, new DefPluginParam("geometry", mesh));
    scene.set(node, new DefPluginParam("material", static_cast<PluginBase*>(&material)));
    scene.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))));
    EXPECT_TRUE(scene.complete);
    EXPECT_TRUE(target.render(renderer));
  }
  EXPECT_EQ(target.nfb->getWidth(), kWidth);
  EXPECT_EQ(target.nfb->getHeight(), shot.height);
  out.height = shot.height;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < kWidth; ++x) out.pixels.push_back(target.pixel(x, y));
  out.middleHits = material.middleHits.load();
  out.cameraHits = material.cameraHits.load();
  for (size_t i = 0; i < shot.backgroundChannels.size(); ++i) {
    const std::string name = "channel" + std::to_string(i);
    std::vector<Color> pixels;
    for (int k = 0; k < target.nfb->getRenderChannelCount(); ++k) {
      if (name != target.nfb->getRenderChannelName(k)) continue;
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < kWidth; ++x) {
          float rgb[3] = {-1, -1, -1};
          EXPECT_TRUE(target.nfb->getRenderChannelColor(k, x, y, rgb));
          pixels.push_back(Color(rgb[0], rgb[1], rgb[2]));
        }
    }
    EXPECT_EQ(pixels.size(), size_t(kWidth * shot.height)) << name;
    out.channels.push_back(pixels);
  }
  return out;
}

// The colours of the square's, the middle and the background's columns, each alike in every row
// (the middle one too unless an adaptive sampler draws its samples row by row).
struct Columns {
  Color square, middle, background;
};
Columns columns(const Image& image, bool middleAlike = true) {
  for (int y = 1; y < image.height; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (x != 2 || middleAlike) {
        EXPECT_EQ(image.at(x, y), image.at(x, 0)) << x << "," << y;
      }
    }
  EXPECT_EQ(image.at(1, 0), image.at(0, 0));
  EXPECT_EQ(image.at(3, 0), image.at(4, 0));
  return {image.colour(0, 0), image.colour(2, 0), image.colour(4, 0)};
}

void expectColor(const Color& got, const Color& want, const char* what) {
  const float tolerance = 2e-6f * std::max({1.0f, std::fabs(want.r), std::fabs(want.g), std::fabs(want.b)});
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

float e(double x) { return float(1.0 - std::exp(-x)); }

TEST(ColorMappingRender, EachPixelTakesTheMappingOfItsTypeMultipliersGammaAndClamp) {
  struct Case {
    const char* name;
    Color c, b;
    std::vector<Value> mapping;
    Color square, middle, background;
  };
  const Color c(0.5f, 0.25f, 2.0f), b(0.2f, 0.4f, 0.8f), black(0.0f, 0.0f, 0.0f);
  const Color asIs = (c + b) * 0.5f;
  const auto linear = [](double dark, double bright) {
    return std::vector<Value>{whole("type", 0), real("dark_mult", dark), real("bright_mult", bright)};
  };
  const auto with = [](std::vector<Value> values, std::vector<Value> more) {
    values.insert(values.end(), more.begin(), more.end());
    return values;
  };
  const std::vector<Value> clamped = {whole("clamp_output", 1), real("clamp_level", 1.0)};
  const Case cases[] = {
      {"no colour mapping", c, b, {}, c, asIs, b},
      {"the defaults", c, b, {whole("type", 0)}, c, asIs, b},
      {"linear, both multipliers 2", c, b, linear(2, 2), c * 2.0f, c + b, b * 2.0f},
      // The middle pixel's mean over the square is mapped for its half; the background keeps its colour.
      {"linear 2, the background not affected", c, b, with(linear(2, 2), {whole("affect_background", 0)}), c * 2.0f,
       (c * 2.0f + b) * 0.5f, b},
      // The dark multiplier for black, half-way to the bright one at intensity 1.
      {"linear, dark 0.5 and bright 2", Color(1, 1, 1), black, linear(0.5, 2), Color(1.25f, 1.25f, 1.25f),
       Color(0.5f, 0.5f, 0.5f), black},
      {"an unknown type maps as linear", c, b, {whole("type", 9), real("dark_mult", 2), real("bright_mult", 2)},
       c * 2.0f, c + b, b * 2.0f},
      {"exponential", Color(1, 2, 0), black, {whole("type", 1)}, Color(e(1), e(2), 0), Color(e(0.5), e(1), 0), black},
      {"exponential of each sample", Color(1, 2, 0), black, {whole("type", 1), whole("subpixel_mapping", 1)},
       Color(e(1), e(2), 0), Color(e(1) / 2, e(2) / 2, 0), black},
      // Hue and saturation kept: the colour scaled by its value's mapping.
      {"HSV exponential", Color(2, 1, 0), black, {whole("type", 2)}, Color(e(2), e(2) / 2, 0),
       Color(e(1), e(1) / 2, 0), black},
      {"intensity exponential", Color(3, 0, 0), black, {whole("type", 3)}, Color(3 * e(1), 0, 0),
       Color(3 * e(0.5), 0, 0), black},
      // (dark x v)^bright.
      {"gamma correction", Color(1, 0.25f, 0), black,
       {whole("type", 4), real("dark_mult", 4), real("bright_mult", 0.5)}, Color(2, 1, 0),
       Color(std::sqrt(2.0f), std::sqrt(0.5f), 0), black},
      {"intensity gamma", Color(0.5f, 0.25f, 0), black, {whole("type", 5), real("bright_mult", 0.5)},
       Color(1, 0.5f, 0), Color(0.25f, 0.125f, 0) * std::sqrt(8.0f), black},
      // A burn value of 0: v / (1 + v).
      {"Reinhard", Color(1, 3, 0), black, {whole("type", 6), real("bright_mult", 0)}, Color(0.5f, 0.75f, 0),
       Color(1.0f / 3, 0.6f, 0), black},
      {"gamma 2", Color(0.25f, 1, 4), black, {real("gamma", 2)}, Color(0.5f, 1, 2),
       Color(std::sqrt(0.125f), std::sqrt(0.5f), std::sqrt(2.0f)), black},
      {"clamped at 1", Color(3, 0.5f, 1.5f), black, clamped, Color(1, 0.5f, 1), Color(1, 0.25f, 0.75f), black},
      {"each sample clamped at 1", Color(3, 0.5f, 1.5f), black, with(clamped, {whole("subpixel_mapping", 1)}),
       Color(1, 0.5f, 1), Color(0.5f, 0.25f, 0.5f), black},
      {"clamped at 1, the background not", Color(3, 3, 3), Color(2, 2, 2), with(clamped, {whole("affect_background", 0)}),
       Color(1, 1, 1), Color(1.5f, 1.5f, 1.5f), Color(2, 2, 2)},
      // The output is clamped after its gamma.
      {"gamma 4 clamped at 0.5", Color(0.0625f, 1, 0), black,
       {real("gamma", 4), whole("clamp_output", 1), real("clamp_level", 0.5)}, Color(0.5f, 0.5f, 0),
       Color(std::pow(0.03125f, 0.25f), 0.5f, 0), black},
      {"adaptation only", c, b, with(linear(2, 2), {whole("adaptation_only", 1)}), c, asIs, b},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Columns p = columns(render({k.c, k.b, k.mapping}));
    expectColor(p.square, k.square, "square");
    expectColor(p.middle, k.middle, "middle");
    expectColor(p.background, k.background, "background");
  }
}

// A colour channel that asks for the colour mapping takes it with the image, one that does not keeps
// its values: the background channels of the square (3) against the background (5), clamped at 1.
// The middle pixel holds half the background: 2.5, mapped to 1.
TEST(ColorMappingRender, ColourChannelsThatAskForTheMappingTakeIt) {
  const Image image = render({Color(3, 3, 3), Color(5, 5, 5), {whole("clamp_output", 1), real("clamp_level", 1.0)}, {},
                              leftSquare(), 2, {1, 0}});
  ASSERT_EQ(image.channels.size(), 2u);
  const float mapped[kWidth] = {0, 0, 1, 1, 1}, plain[kWidth] = {0, 0, 2.5f, 5, 5};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      expectColor(image.colour(x, y), Color(1, 1, 1), "image");
      expectColor(image.channels[0][size_t(y * kWidth + x)], Color(mapped[x], mapped[x], mapped[x]), "mapped");
      expectColor(image.channels[1][size_t(y * kWidth + x)], Color(plain[x], plain[x], plain[x]), "as it is");
    }
}

// The adaptive sampler judges a pixel by its mapped colours: the square (3) and the background (5)
// both clamp to 1, so a middle pixel agrees with itself and takes the fewest of the other cells (3
// of 12 beside its 2 x 2 first samples, two of which hit the square); unmapped it takes them all
// (8 of its 16 hit the square). Adaptation only keeps that choice and leaves the image as it is.
TEST(ColorMappingRender, TheAdaptiveSamplerComparesTheColoursAsTheMappingShowsThem) {
  const std::vector<Value> adaptive = {whole("type", 1), whole("dmc_minSubdivs", 2), whole("dmc_maxSubdivs", 4),
                                       real("dmc_threshold", 0.01)};
  const std::vector<Value> clamped = {whole("clamp_output", 1), real("clamp_level", 1.0)};
  std::vector<Value> only = clamped;
  only.push_back(whole("adaptation_only", 1));
  const Color c(3, 3, 3), b(5, 5, 5);
  const Image plain = render({c, b, {}, adaptive});
  EXPECT_EQ(plain.middleHits, 8 * plain.height);
  expectColor(columns(plain).middle, Color(4, 4, 4), "middle");
  const Image mapped = render({c, b, clamped, adaptive});
  EXPECT_GE(mapped.middleHits, 2 * mapped.height);
  EXPECT_LE(mapped.middleHits, 5 * mapped.height);
  columns(mapped, false);
  for (int y = 0; y < mapped.height; ++y) expectColor(mapped.colour(2, y), Color(1, 1, 1), "middle");
  const Image adapted = render({c, b, only, adaptive});
  EXPECT_EQ(adapted.middleHits, mapped.middleHits);
  const Columns seen = columns(adapted, false);
  expectColor(seen.square, c, "square");
  expectColor(seen.background, b, "background");
  // The drawn cells stand for the rest: a mean of 3s and 5s, whatever was drawn.
  for (int y = 0; y < adapted.height; ++y) {
    EXPECT_GE(adapted.colour(2, y).r, 3.0f);
    EXPECT_LE(adapted.colour(2, y).r, 5.0f);
  }
}

// Negative components (a filter's negative lobes) map to the opposite of their opposite's image;
// black stays black and colours near it stay finite. The curves of a colour's value or intensity
// scale it whole (the gamma after them raises each component).
TEST(ColorMapping, NegativeComponentsMapOddlyAndBlackStaysBlack) {
  constexpr float gamma = 2.2f;
  for (unsigned type = 0; type <= 6; ++type) {
    SCOPED_TRACE(type);
    NyraParams::ColorMapping block;
    block.type = type;
    block.gamma = gamma;
    const ImageColorMapping mapping(block, 0.7f, 1.6f);
    const Color c(0.3f, 1.7f, 0.05f);
    const Color m = mapping.mapColor(c), n = mapping.mapColor(-c);
    for (int k = 0; k < 3; ++k) EXPECT_EQ((&n.r)[k], -(&m.r)[k]);
    if (type == ImageColorMapping::kLinear || type == ImageColorMapping::kHSVExponential ||
        type == ImageColorMapping::kIntensityExponential || type == ImageColorMapping::kIntensityGamma) {
      EXPECT_NEAR(m.g / m.r, std::pow(c.g / c.r, 1.0f / gamma), 1e-5f);
    }
    EXPECT_EQ(mapping.mapColor(Color(0, 0, 0)), Color(0, 0, 0));
    const Color tiny = mapping.mapColor(Color(1e-30f, 1e-38f, 0));
    EXPECT_TRUE(std::isfinite(tiny.r) && std::isfinite(tiny.g) && tiny.r >= 0.0f && tiny.g >= 0.0f);
  }
}

// Linear workflow: the diffuse BRDF's colour is raised to the gamma, the output takes 1 / gamma, so a
// pixel of light L on colour a comes out as a (L / a)^(1 / gamma). Gamma alone maps the plain
// pixel: L^(1 / gamma).
TEST(ColorMappingRender, LinearWorkflowRaisesTheInputColoursToTheGammaTheOutputUndoes) {
  constexpr int w = 8, h = 6;
  constexpr float a = 0.5f, gamma = 2.2f;
  const auto lit = [&](std::vector<Value> mapping) {
    RenderTarget target;
    {
      BasicNyraRenderer renderer;
      for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_MtlKelvan",
                              "nyra_BRDFDiffuse", "nyra_LightOmni", "nyra_RenderView"})
        EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
      SceneBuilder scene{renderer, target};
      scene.output(w, h);
      scene.viewAndLight(1.0f, Vector(0.0f, 0.0f, 0.0f));
      NyraPlugin* material = scene.diffuseMaterial(Color(a, a, a));
      NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/mesh");
      NyraPlugin* node = scene.make("Node", L"/node");
      setLeftSquare(scene, mesh);
      scene.set(node, new DefPluginParam("geometry", mesh));
      scene.set(node, new DefPluginParam("material", material));
      scene.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))));
      NyraPlugin* settings = scene.make("SettingsColorMapping", L"/mapping");
      for (const Value& v : mapping)
        scene.set(settings, v.whole ? static_cast<NyraPluginParameter*>(new DefIntParam(v.name, int(v.value)))
                                    : new DefRealParam(v.name, float(v.value)));
      EXPECT_TRUE(scene.complete);
      EXPECT_TRUE(target.render(renderer));
    }
    std::vector<float> reds;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) reds.push_back(target.pixel(x, y)[0]);
    return reds;
  };
  const std::vector<float> plain = lit({});
  const std::vector<float> gammaOnly = lit({real("gamma", gamma)});
  const std::vector<float> linear = lit({real("gamma", gamma), whole("linearWorkflow", 1)});
  ASSERT_EQ(plain.size(), size_t(w / 2 * h));
  // How far the linear workflow's pixels lie from the plain ones: the light is not 1 everywhere.
  float apart = 0.0f;
  for (size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GT(plain[i], 0.05f);
    const float want = a * std::pow(plain[i] / a, 1.0f / gamma);
    EXPECT_NEAR(gammaOnly[i], std::pow(plain[i], 1.0f / gamma), 2e-5f);
    EXPECT_NEAR(linear[i], want, 2e-5f);
    apart = std::max(apart, std::fabs(want - plain[i]));
  }
  EXPECT_GT(apart, 0.01f);
}

// Shown samples: each pixel is the share of its adaptive grid's cells that were traced, opaque. The
// square (3) and the background (5) differ, so the middle pixel takes its whole 4 x 4 grid and the
// others their 2 x 2 first samples and 3 more. The fixed sampler shows none.
TEST(ImageSamplerRender, ShownSamplesAreEachPixelsShareOfItsGridTraced) {
  struct Case {
    const char* name;
    std::vector<Value> sampler;
    bool shown;
  };
  const Case cases[] = {
      {"adaptive DMC", {whole("type", 1), whole("dmc_minSubdivs", 2), whole("dmc_maxSubdivs", 4),
                        whole("dmc_show_samples", 1)}, true},
      {"adaptive subdivision", {whole("type", 2), whole("subdivision_minRate", -1), whole("subdivision_maxRate", 2),
                                whole("subdivision_show_samples", 1)}, true},
      {"fixed", {whole("dmc_show_samples", 1), whole("subdivision_show_samples", 1)}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Image image = render({Color(3, 3, 3), Color(5, 5, 5), {}, k.sampler});
    const Columns seen = columns(image);
    const float some = 7.0f / 16.0f;
    expectColor(seen.square, k.shown ? Color(some, some, some) : Color(3, 3, 3), "square");
    expectColor(seen.middle, k.shown ? Color(1, 1, 1) : Color(4, 4, 4), "middle");
    expectColor(seen.background, k.shown ? Color(some, some, some) : Color(5, 5, 5), "background");
    EXPECT_EQ(image.at(4, 0)[3], k.shown ? 1.0f : 0.0f) << "the background's alpha";
  }
}

// The adaptive subdivision with edges takes the whole grid where its first samples see different
// surfaces, with normals where they see normals farther apart than the threshold (1 - the cosine):
// here of one colour, so that the colours never ask for it. Without, a middle pixel takes its 2 x 2
// first samples and 3 of the other 12; with, all 16. The square and the background differ in
// surface; a surface folded by 45 degrees at the middle is one, its normals 0.29 apart.
TEST(ImageSamplerRender, EdgesAndNormalsRefineWhereTheFirstSamplesSeeOtherSurfaces) {
  const Color c(3, 3, 3);
  const Quads folded = {Vector(-100.0f, -100.0f, -5.0f), Vector(0.0f, -100.0f, -5.0f), Vector(0.0f, 100.0f, -5.0f),
                        Vector(-100.0f, 100.0f, -5.0f), Vector(0.0f, -100.0f, -5.0f), Vector(100.0f, -100.0f, -105.0f),
                        Vector(100.0f, 100.0f, -105.0f), Vector(0.0f, 100.0f, -5.0f)};
  struct Case {
    const char* name;
    Quads surface;
    std::vector<Value> options;
    int fewest, most;  // the middle pixel's samples on the surface
  };
  const Case cases[] = {
      {"the square's edge", leftSquare(), {}, 2, 5},
      {"the square's edge, edges on", leftSquare(), {whole("subdivision_edges", 1)}, 8, 8},
      {"the fold", folded, {whole("subdivision_edges", 1)}, 7, 7},
      {"the fold, normals on", folded, {whole("subdivision_normals", 1)}, 16, 16},
      {"the fold, normals on within 0.5", folded,
       {whole("subdivision_normals", 1), real("subdivision_normals_threshold", 0.5)}, 7, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<Value> sampler = {whole("type", 2), whole("subdivision_minRate", -1), whole("subdivision_maxRate", 2)};
    sampler.insert(sampler.end(), k.options.begin(), k.options.end());
    const Image image = render({c, c, {}, sampler, k.surface});
    EXPECT_GE(image.middleHits, k.fewest * image.height);
    EXPECT_LE(image.middleHits, k.most * image.height);
    for (int y = 0; y < image.height; ++y) expectColor(image.colour(2, y), c, "middle");
  }
}

// Jittered, each of the subdivision's rays goes through a point of its cell drawn from the core's
// sequence, so a pixel finds the share of its cells the square covers: the square's edge a quarter
// into the middle pixel's third column of cells covers 9/16 of it. Through the cells' centres
// (jitter off) that column is missed: 1/2 in every row.
TEST(ImageSamplerRender, JitteredSamplesFindTheCoverageOfTheirCells) {
  constexpr int rows = 64;
  // A pixel's width at the square's depth: the view is 2 tan(1/2) x 5 wide.
  const float pixel = 2.0f * std::tan(0.5f) * 5.0f / kWidth;
  for (int jitter : {1, 0}) {
    SCOPED_TRACE(jitter);
    const Image image = render({Color(1, 1, 1), Color(0, 0, 0), {},
                                {whole("type", 2), whole("subdivision_minRate", 2), whole("subdivision_maxRate", 2),
                                 whole("subdivision_jitter", jitter)},
                                leftSquare(0.0625f * pixel), rows});
    double sum = 0.0;
    for (int y = 0; y < rows; ++y) {
      sum += image.colour(2, y).r;
      if (!jitter) {
        EXPECT_EQ(image.colour(2, y).r, 0.5f) << y;
      }
    }
    EXPECT_NEAR(sum / rows, jitter ? 9.0 / 16.0 : 0.5, jitter ? 0.01 : 1e-6);
  }
}

// A colour channel whose callback gives a colour for anti-aliasing takes part in the adaptive
// samplers' decision as the colour does: the fine checker in a RenderChannelExtraTex, or in a
// RenderChannelColor that shading stores it in, with consider_for_aa on, over a wall of one colour,
// takes every pixel's whole 4 x 4 grid, as the checker in the colour does; with it off, or without
// the channel, each pixel takes its 2 x 2 first samples and 3 of the other 12.
TEST(ImageSamplerRender, ChannelsConsideredForAntiAliasingRaiseTheSamples) {
  struct Case {
    const char* name;
    bool checkered;
    int texChannel, colorChannel;
    int rays;  // a pixel's
  };
  const Case cases[] = {
      {"no channel", false, -1, -1, 7},
      {"the checker in the colour", true, -1, -1, 16},
      {"RenderChannelExtraTex, consider_for_aa off", false, 0, -1, 7},
      {"RenderChannelExtraTex, consider_for_aa on", false, 1, -1, 16},
      {"RenderChannelColor, consider_for_aa off", false, -1, 0, 7},
      {"RenderChannelColor, consider_for_aa on", false, -1, 1, 16},
  };
  const std::vector<std::vector<Value>> samplers = {
      {whole("type", 1), whole("dmc_minSubdivs", 1), whole("dmc_maxSubdivs", 4), real("dmc_threshold", 0.01)},
      {whole("type", 2), whole("subdivision_minRate", -1), whole("subdivision_maxRate", 2),
       real("subdivision_threshold", 0.15)}};
  for (const std::vector<Value>& sampler : samplers)
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (sampler[0].value == 1 ? ", adaptive DMC" : ", adaptive subdivision"));
      Shot shot{Color(0.5f, 0.5f, 0.5f), Color(0, 0, 0), {}, sampler, leftSquare(100.0f)};
      shot.checkered = k.checkered;
      shot.checkerTexChannel = k.texChannel;
      shot.checkerColorChannel = k.colorChannel;
      const Image image = render(shot);
      EXPECT_EQ(image.cameraHits, k.rays * kWidth * image.height);
    }
}

}  // namespace
