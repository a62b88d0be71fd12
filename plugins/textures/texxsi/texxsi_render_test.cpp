// The XSI-style generators and textures rendered through the core: alternating tiles of the
// channel generator, the environment projections seen by camera rays, and a sphere coloured by
// its incidence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;
using render_test::OriginCamera;
using render_test::pluginDir;
using render_test::RenderTarget;

struct Pixel {
  float r, g, b;
};

using Scene = render_test::SceneBuilder;

// w x h pixels of the scene that build adds to the output and environment settings.
std::vector<Pixel> render(int w, int h, const std::function<void(Scene&, NyraPlugin* environment)>& build) {
  RenderTarget target;
  std::vector<Pixel> pixels;
  {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomBox", "nyra_GeomSphere", "nyra_GeomStaticMesh", "nyra_BRDFDiffuse",
                            "nyra_LightOmni", "nyra_TexMax", "nyra_TexXSI"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    EXPECT_TRUE(renderer.load_library(NYRA_TEXTURE_TEST_PLUGIN_DIR "/nyra_TestMappedTexture.so"));
    Scene scene{renderer, target};
    scene.output(w, h);
    NyraPlugin* environment = scene.environment(Color(0.0f, 0.0f, 0.0f));
    build(scene, environment);
    if (scene.complete) {
      EXPECT_TRUE(target.render(renderer));
    }
  }
  if (target.nfb->getWidth() != w || target.nfb->getHeight() != h) return pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto p = target.pixel(x, y);
      pixels.push_back(Pixel{p[0], p[1], p[2]});
    }
  return pixels;
}

// A unit box's front face 1 ahead of the camera, lit from the camera, coloured by a texture of the
// type on the channel generator over UVWGenObjectBBox with the map m, offset; answers the texture
// and the generator.
std::pair<NyraPlugin*, NyraPlugin*> texturedBox(Scene& s, const char* type, const Matrix& m, const Vector& offset) {
  NyraPlugin* box = s.make("GeomBox", L"/box");
  NyraPlugin* node = s.make("Node", L"/node");
  NyraPlugin* brdf = s.make("BRDFDiffuse", L"/brdf");
  NyraPlugin* tex = s.make(type, L"/tex");
  NyraPlugin* bbox = s.make("UVWGenObjectBBox", L"/bbox");
  NyraPlugin* channel = s.make("xsiUVWGenChannel", L"/channel");
  s.make("LightOmni", L"/light");
  s.set(node, new DefPluginParam("geometry", box));
  s.set(node, new DefPluginParam("material", brdf));
  s.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -1.5f))));
  s.set(brdf, new DefPluginParam("color_tex", tex));
  s.set(bbox, new DefTransformParam("uvw_transform", Transform(m, offset)));
  s.set(channel, new DefPluginParam("uvwgen", bbox));
  s.set(tex, new DefPluginParam("uvwgen", channel));
  return {tex, channel};
}

// u 0 .. 2 across the face, v 0 .. 1 up it.
const Matrix kTwoInU(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));

// The u the test texture shows in the box's middle row, left to right (the lit pixels only).
std::vector<float> boxRow(int alternate) {
  constexpr int w = 32, h = 32;
  const std::vector<Pixel> pixels = render(w, h, [alternate](Scene& s, NyraPlugin*) {
    NyraPlugin* channel = texturedBox(s, "TexTestUVWColor", kTwoInU, Vector(1.0f, 0.5f, 0.5f)).second;
    s.set(channel, new DefIntParam("wrap_u", 1));
    s.set(channel, new DefIntParam("u_alternate", alternate));
    // Wrapping on the 0.5 boundary gives -0.5 .. 0.5; the final offset brings it to 0 .. 1.
    s.set(channel, new DefTransformParam("tex_transform", Transform(Matrix(1), Vector(0.5f, 0.0f, 0.0f))));
  });
  std::vector<float> row;
  if (pixels.empty()) return row;
  for (int x = 0; x < w; ++x) {
    const Pixel& p = pixels[size_t(h / 2 * w + x)];
    if (p.b > 1e-4f) row.push_back(p.r / p.b);
  }
  return row;
}

TEST(TexXSIRender, TheChannelGeneratorAlternatesTiles) {
  const std::vector<float> plain = boxRow(0);
  const std::vector<float> mirrored = boxRow(1);

  ASSERT_GE(plain.size(), 16u);
  ASSERT_EQ(mirrored.size(), plain.size());
  // Plain tiles repeat: u rises across each tile and jumps back once in the middle.
  int plainFalls = 0;
  for (size_t i = 1; i < plain.size(); ++i)
    if (plain[i] < plain[i - 1] - 0.3f) ++plainFalls;
  EXPECT_GE(plainFalls, 1);
  // Alternated tiles mirror: the row reads the same from both ends (u 0 .. 1 is the mirror image
  // of u 1 .. 2), which the plain tiles do not.
  const size_t n = mirrored.size();
  float plainAsymmetry = 0.0f;
  for (size_t i = 0; i < n / 2; ++i) {
    EXPECT_NEAR(mirrored[i], mirrored[n - 1 - i], 0.02f) << i;
    plainAsymmetry = std::fmax(plainAsymmetry, std::fabs(plain[i] - plain[n - 1 - i]));
  }
  EXPECT_GT(plainAsymmetry, 0.3f);
}

// The wood's middle row across two unit squares of u (rings without randomness, wobble or grain).
std::vector<Pixel> woodRow() {
  constexpr int w = 40, h = 40;
  const std::vector<Pixel> pixels = render(w, h, [](Scene& s, NyraPlugin*) {
    NyraPlugin* wood = texturedBox(s, "TexXSIWood", kTwoInU, Vector(1.0f, 0.5f, 0.5f)).first;
    s.set(wood, new DefRealParam("randomness", 0.0));
    s.set(wood, new DefRealParam("grain_density", 0.0));
    s.set(wood, new DefRealParam("center_v", 0.5));
    s.set(wood, new DefRealParam("layer_size", 0.1));
    s.set(wood, new DefRealParam("age", 5.0));
  });
  std::vector<Pixel> row;
  if (pixels.empty()) return row;
  for (int x = 0; x < w; ++x) {
    const Pixel& p = pixels[size_t(h / 2 * w + x)];
    if (p.r > 1e-4f) row.push_back(p);
  }
  return row;
}

TEST(TexXSIRender, WoodRingsRepeatInEveryUnitSquareAroundTheirCentre) {
  const std::vector<Pixel> row = woodRow();
  ASSERT_GE(row.size(), 20u);
  // The row crosses u 0 .. 2 at v 0.5: with the rings centred on (0.5, 0.5) of each unit square,
  // u and 2 - u lie at the same distance from their centres.
  const size_t n = row.size();
  float most = 0.0f, spread = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    most = std::fmax(most, std::fabs(row[i].r / row[i].g - row[n - 1 - i].r / row[n - 1 - i].g));
    spread = std::fmax(spread, std::fabs(row[i].r / row[i].g - row[0].r / row[0].g));
  }
  EXPECT_LT(most, 0.05f);
  EXPECT_GT(spread, 0.2f);  // rings: the filler and vein colours alternate along the row
}

// The box face through the channel generator over u, v in 0 .. 2, coloured by one texture whose
// parameters `configure` sets; rendered with the given number of render threads.
std::vector<Pixel> texturedFace(const char* type, int threads, const std::function<void(Scene&, NyraPlugin*)>& configure) {
  setenv("NYRA_RENDER_THREADS", std::to_string(threads).c_str(), 1);
  const std::vector<Pixel> pixels = render(24, 24, [&](Scene& s, NyraPlugin*) {
    const Matrix twice(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f));
    configure(s, texturedBox(s, type, twice, Vector(1.0f, 1.0f, 1.0f)).first);
  });
  unsetenv("NYRA_RENDER_THREADS");
  return pixels;
}

TEST(TexXSIRender, EveryProceduralTextureRendersAlikeOnOneAndEightThreads) {
  auto none = [](Scene&, NyraPlugin*) {};
  const struct {
    const char* type;
    std::function<void(Scene&, NyraPlugin*)> configure;
  } textures[] = {
      {"TexXSICell", none},      {"TexXSIRock", none},   {"TexXSIWood", none},
      {"TexXSIVein", none},      {"TexXSIFabric", none}, {"TexXSIRipple",
                                                           [](Scene& s, NyraPlugin* t) {
                                                             s.set(t, new DefVectorParam("Origin", Vector(1.0f, 1.0f, 0.0f)));
                                                           }},
      {"TexXSIFlagstone", none}, {"TexXSISnow", none},   {"TexParticleShape",
                                                           [](Scene& s, NyraPlugin* t) {
                                                             s.set(t, new DefIntParam("Shape", 3));
                                                             s.set(t, new DefIntParam("ShapeRGB", 1));
                                                           }},
      {"TexBillboardParticle", none},
  };
  for (const auto& t : textures) {
    SCOPED_TRACE(t.type);
    const std::vector<Pixel> one = texturedFace(t.type, 1, t.configure);
    const std::vector<Pixel> eight = texturedFace(t.type, 8, t.configure);
    ASSERT_EQ(one.size(), 24u * 24u);
    ASSERT_EQ(eight.size(), one.size());
    int lit = 0;
    for (size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(one[i].r, eight[i].r) << i;
      EXPECT_EQ(one[i].g, eight[i].g) << i;
      EXPECT_EQ(one[i].b, eight[i].b) << i;
      lit += one[i].r + one[i].g + one[i].b > 0.0f;
    }
    EXPECT_GT(lit, 100);
  }
}

TEST(TexXSIRender, FlagstonesShowMortarAndFabricShowsItsGaps) {
  // Mortar in color1 (black by default), stones a shade towards white.
  const std::vector<Pixel> stones = texturedFace("TexXSIFlagstone", 4, [](Scene& s, NyraPlugin* t) {
    s.set(t, new DefRealParam("mortar_width", 0.1));
  });
  int mortar = 0, stone = 0;
  for (size_t i = 0; i < stones.size(); ++i) {
    if (i % 24 < 4 || i % 24 >= 20) continue;  // the face's inner columns
    if (stones[i].r == 0.0f) ++mortar; else ++stone;
  }
  EXPECT_GT(mortar, 10);
  EXPECT_GT(stone, 10);
  // Without noise the gaps (the gap colour, blue by default) lie where both threads leave room.
  const std::vector<Pixel> cloth = texturedFace("TexXSIFabric", 4, [](Scene& s, NyraPlugin* t) {
    for (const char* name : {"u_wave", "v_wave", "randomness", "width_variation", "bright_variation"})
      s.set(t, new DefRealParam(name, 0.0));
  });
  int gaps = 0;
  for (const Pixel& p : cloth) gaps += p.b > 0.0f && p.r == 0.0f && p.g == 0.0f;
  EXPECT_GT(gaps, 20);
}

// The environment seen straight ahead: the projection's (u, v) as the test texture's colour.
Pixel environmentCentre(int mappingType) {
  constexpr int w = 25, h = 25;
  const std::vector<Pixel> pixels = render(w, h, [mappingType](Scene& s, NyraPlugin* environment) {
    NyraPlugin* tex = s.make("TexTestUVWColor", L"/envtex");
    NyraPlugin* gen = s.make("xsiUVWGenEnvironment", L"/envgen");
    s.set(gen, new DefIntParam("mapping_type", mappingType));
    s.set(tex, new DefPluginParam("uvwgen", gen));
    s.set(environment, new DefPluginParam("bg_tex", tex));
  });
  if (pixels.empty()) return Pixel{-1, -1, -1};
  return pixels[size_t(h / 2 * w + w / 2)];
}

TEST(TexXSIRender, TheEnvironmentGeneratorProjectsTheRayDirection) {
  // The camera looks down -z: the cylinder's u is a quarter turn, the sphere's a half.
  const Pixel cylinder = environmentCentre(1);
  EXPECT_NEAR(cylinder.r, 0.25f, 0.02f);
  EXPECT_NEAR(cylinder.g, 0.5f, 0.02f);
  EXPECT_NEAR(cylinder.b, 1.0f, 1e-3f);
  const Pixel sphere = environmentCentre(0);
  EXPECT_NEAR(sphere.r, 0.5f, 0.02f);
  EXPECT_NEAR(sphere.g, 0.5f, 0.02f);
}

TEST(TexXSIRender, SnowCoversTheSphereWhereItsNormalPointsUp) {
  constexpr int w = 32, h = 32;
  const std::vector<Pixel> pixels = render(w, h, [](Scene& s, NyraPlugin*) {
    NyraPlugin* geometry = s.make("GeomSphere", L"/sphere");
    NyraPlugin* node = s.make("Node", L"/node");
    NyraPlugin* brdf = s.make("BRDFDiffuse", L"/brdf");
    NyraPlugin* light = s.make("LightOmni", L"/light");
    NyraPlugin* snow = s.make("TexXSISnow", L"/snow");
    NyraPlugin* channel = s.make("xsiUVWGenChannel", L"/channel");
    s.set(geometry, new DefIntParam("subdivs", 32));
    s.set(node, new DefPluginParam("geometry", geometry));
    s.set(node, new DefPluginParam("material", brdf));
    s.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -3.0f))));
    s.set(light, new DefRealParam("decay", 0.0));
    s.set(snow, new DefRealParam("randomness", 0.0));
    s.set(snow, new DefPluginParam("uvwgen", channel));
    s.set(brdf, new DefPluginParam("color_tex", snow));
  });
  ASSERT_EQ(pixels.size(), size_t(w * h));
  // The centre faces the camera (a horizontal normal): bare white. The top of the sphere, where the
  // normal turns up, takes the blue snow.
  const Pixel& centre = pixels[size_t(h / 2 * w + w / 2)];
  EXPECT_GT(centre.r, 0.0f);
  EXPECT_NEAR(centre.b / centre.r, 1.0f, 0.01f);
  float snowiest = 0.0f;
  for (int y = 0; y < h / 2; ++y) {
    const Pixel& p = pixels[size_t(y * w + w / 2)];
    if (p.b > 1e-3f) snowiest = std::fmax(snowiest, p.b / std::fmax(p.r, 1e-6f));
  }
  EXPECT_GT(snowiest, 2.0f);
}

// A sphere seen head-on, its diffuse colour its incidence or 1; the light sits at the camera.
std::vector<Pixel> sphere(bool incidence) {
  constexpr int w = 32, h = 32;
  return render(w, h, [incidence](Scene& s, NyraPlugin*) {
    NyraPlugin* geometry = s.make("GeomSphere", L"/sphere");
    NyraPlugin* node = s.make("Node", L"/node");
    NyraPlugin* brdf = s.make("BRDFDiffuse", L"/brdf");
    NyraPlugin* light = s.make("LightOmni", L"/light");
    s.set(geometry, new DefIntParam("subdivs", 32));
    s.set(node, new DefPluginParam("geometry", geometry));
    s.set(node, new DefPluginParam("material", brdf));
    s.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -3.0f))));
    s.set(light, new DefRealParam("decay", 0.0));
    // The colour goes through TexXSIScalar2Color in both: the incidence, or the constant 1.
    // A mapped texture looks its inputs up only where it has uvw coordinates: a channel generator.
    NyraPlugin* toColor = s.make("TexXSIScalar2Color", L"/tocolor");
    NyraPlugin* channel = s.make("xsiUVWGenChannel", L"/channel");
    s.set(toColor, new DefPluginParam("uvwgen", channel));
    if (incidence) {
      NyraPlugin* inc = s.make("TexSurfIncidence", L"/incidence");
      s.set(inc, new DefIntParam("inc_mode", 6));
      s.set(inc, new DefRealParam("bias", 0.5));
      s.set(inc, new DefRealParam("gain", 0.5));
      s.set(toColor, new DefPluginParam("float_txt", inc));
    } else {
      s.set(toColor, new DefRealParam("float_txt", 1.0));
    }
    s.set(brdf, new DefPluginParam("color_tex", toColor));
  });
}

TEST(TexXSIRender, TheIncidenceDarkensTheSphereTowardsItsSilhouette) {
  const std::vector<Pixel> textured = sphere(true);
  const std::vector<Pixel> white = sphere(false);
  ASSERT_EQ(textured.size(), 32u * 32u);
  ASSERT_EQ(white.size(), textured.size());
  // Along the middle row from the centre outwards, the texture's share of the white sphere's
  // light is the facing cosine: 1 at the centre, falling towards the rim.
  std::vector<float> ratios;

  for (int x = 16; x < 32; ++x) {
    const Pixel& t = textured[size_t(16 * 32 + x)];
    const Pixel& wh = white[size_t(16 * 32 + x)];
    if (wh.g > 1e-3f) ratios.push_back(t.g / wh.g);
  }
  ASSERT_GE(ratios.size(), 5u);
  EXPECT_NEAR(ratios.front(), 1.0f, 0.05f);
  for (size_t i = 1; i < ratios.size(); ++i) EXPECT_LE(ratios[i], ratios[i - 1] + 0.02f) << i;
  EXPECT_LT(ratios.back(), 0.6f);
}

}  // namespace
