// The environment uvw generator on filled contexts: the mappings, the screen mapping, crop and wrap,
// the footprint and the screen transform, the unknown-name warning and the shader text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "plugins/uvw/uvw_test_kit.h"

namespace NyraUVWTest {
namespace {

// Parameters and frame sizes have to be in place before begin(), which is the order the tests here
// follow. Without a mapping name the parameter stays unset, and the tests that do this expect the
// spherical values, such as u 0.75 for +y.
struct Env : Generator {
  explicit Env(const char* mapping = nullptr) : Generator("nyra_UVWGenEnvironment", "UVWGenEnvironment") {
    if (mapping) set(new DefStringParam("mapping_type", mapping));
    renderer.frame.bmpWidth = 640;
    renderer.frame.bmpHeight = 480;
  }
  // The context points at this Env's own renderer, so the Env has to outlive it.
  NyraContext ray(const Vector& dir) {
    NyraContext rc;
    rc.core = &renderer;
    rc.dir = dir;
    return rc;
  }
  // Positions count pixels from the top left corner. On the 640 by 480 frame, (160, 60) is u 160 /
  // 640 = 0.25 and v 1 - 60 / 480 = 0.875.
  NyraContext screen(double x, double y) {
    NyraContext rc = ray(Vector(0.0f, 0.0f, 1.0f));
    rc.imagePos[0] = x;
    rc.imagePos[1] = y;
    return rc;
  }
};

// In spherical, u falls with the angle around z, from 1 at +x through 0.75 at +y to 0.5 at -x, and
// v rises from 0.5 at the horizon to 1 at +z. The shrink wrap puts +z in the centre and sets the
// distance from it to the angle from +z over a full turn: 0.25 for +x, 0.5 for -z.
TEST(UVWGenEnvironment, DirectionsByMapping) {
  struct Case {
    const char* mapping;
    Vector dir, uvw;
  };
  // The right face of the cubic layout is centred at (5/6, 5/8) and is a quarter high, so (1, 0,
  // 1) on its upper edge gets v 0.625 + 0.125 = 0.75. The directions of length 5 and 3 expect the
  // same values as the unit ones, so callers need not normalize.
  const Case cases[] = {
      {"angular", Vector(1.0f, 0.0f, 0.0f), Vector(0.75f, 0.5f, 0.0f)},
      {"angular", Vector(0.0f, 0.0f, 1.0f), Vector(0.5f, 0.75f, 0.0f)},
      {"angular", Vector(0.0f, 1.0f, 0.0f), Vector(0.5f, 0.5f, 0.0f)},
      {"angular", Vector(0.0f, -1.0f, 0.0f), Vector(0.5f, 0.5f, 0.0f)},
      {"cubic", Vector(0.0f, 0.0f, 1.0f), Vector(0.5f, 0.875f, 0.0f)},
      {"cubic", Vector(1.0f, 0.0f, 0.0f), Vector(0.8333333f, 0.625f, 0.0f)},
      {"cubic", Vector(0.0f, -1.0f, 0.0f), Vector(0.5f, 0.125f, 0.0f)},
      // x wins a tie with z: the right face, not the top.
      {"cubic", Vector(1.0f, 0.0f, 1.0f), Vector(0.8333333f, 0.75f, 0.0f)},
      {"spherical", Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 0.5f, 0.0f)},
      {"spherical", Vector(0.0f, 1.0f, 0.0f), Vector(0.75f, 0.5f, 0.0f)},
      {"spherical", Vector(-1.0f, 0.0f, 0.0f), Vector(0.5f, 0.5f, 0.0f)},
      {"spherical", Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 1.0f, 0.0f)},
      {"spherical", Vector(0.0f, 5.0f, 0.0f), Vector(0.75f, 0.5f, 0.0f)},
      {"mirror_ball", Vector(0.0f, 1.0f, 0.0f), Vector(0.5f, 0.5f, 0.0f)},
      {"mirror_ball", Vector(1.0f, 0.0f, 0.0f), Vector(0.1464466f, 0.5f, 0.0f)},
      {"max_spherical", Vector(1.0f, 0.0f, 0.0f), Vector(0.75f, 0.5f, 0.0f)},
      {"spherical_nyra", Vector(1.0f, 0.0f, 0.0f), Vector(0.5f, 0.5f, 0.0f)},
      {"max_cylindrical", Vector(0.0f, 0.0f, 1.0f), Vector(0.5f, 1.0f, 0.0f)},
      // The -z pole is the bottom edge of the cylinder and the rim of the shrink wrap.
      {"max_cylindrical", Vector(0.0f, 0.0f, -1.0f), Vector(0.5f, 0.0f, 0.0f)},
      {"max_shrink_wrap", Vector(0.0f, 0.0f, 1.0f), Vector(0.5f, 0.5f, 0.0f)},
      {"max_shrink_wrap", Vector(1.0f, 0.0f, 0.0f), Vector(0.5f, 0.75f, 0.0f)},
      {"max_shrink_wrap", Vector(0.0f, 0.0f, -1.0f), Vector(1.0f, 0.5f, 0.0f)},
      {"max_shrink_wrap", Vector(0.0f, 0.0f, -3.0f), Vector(1.0f, 0.5f, 0.0f)},
  };
  for (const Case& c : cases) {
    Env env(c.mapping);
    env.begin();
    NyraContext rc = env.ray(c.dir);
    // Starts false, so the check below fails unless getUVW sets it.
    bool valid = false;
    const Vector uvw = env.uvw()->getUVW(rc, valid);
    EXPECT_TRUE(valid) << c.mapping;
    EXPECT_NEAR(uvw.x, c.uvw.x, 1e-5) << c.mapping << " " << c.dir.x << "," << c.dir.y << "," << c.dir.z;
    EXPECT_NEAR(uvw.y, c.uvw.y, 1e-5) << c.mapping << " " << c.dir.x << "," << c.dir.y << "," << c.dir.z;
    EXPECT_EQ(uvw.z, 0.0f) << c.mapping;
    // Direction mappings have no local map.
    const Transform t = env.uvw()->getUVWTransform(rc, valid);
    EXPECT_EQ(t.m.f[0], Vector(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(t.offs, Vector(0.0f, 0.0f, 0.0f));
  }
  // uvw_matrix turns the direction first: +y seen as +x.
  Env turned;
  // Matrix takes its columns, the images of x, y and z. The ray (0, -1, 0) becomes minus the
  // second column, which is (1, 0, 0), and spherical puts that at u 1.
  turned.set(new DefMatrixParam("uvw_matrix", Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f))));
  turned.begin();
  NyraContext rc = turned.ray(Vector(0.0f, -1.0f, 0.0f));
  bool valid = false;
  EXPECT_NEAR(turned.uvw()->getUVW(rc, valid).x, 1.0f, 1e-6);
}

TEST(UVWGenEnvironment, ScreenCropAndWrap) {
  // The screen point (0, 480) is uvw (0, 0, 0): the transform's offset is the value cropped and
  // wrapped.
  struct Case {
    const char* what;
    Vector offset;
    // crop is a switch and wrap a mode: 1 repeats, 2 mirrors, 0 and 3 leave u as it is.
    int crop, wrap;
    float u;
    bool valid;
  };
  // Wrap 2 doubles u and folds it back at 1: 0.25 gives 0.5, 0.75 gives 1.5 and so 2 - 1.5 = 0.5,
  // and 1.25 gives 2.5, which is 0.5 again after a period of 2. Wrap 1 keeps the fraction, so
  // -0.25 ends at 0.75. In the last row crop refuses 1.5 while wrap still brings u to 0.5; with
  // the wrap first, 0.5 would pass as valid.
  const Case cases[] = {
      {"mirror tile 0.25", Vector(0.25f, 0.0f, 0.0f), 0, 2, 0.5f, true},
      {"mirror tile 0.75", Vector(0.75f, 0.0f, 0.0f), 0, 2, 0.5f, true},
      {"mirror tile 1.25", Vector(1.25f, 0.0f, 0.0f), 0, 2, 0.5f, true},
      {"mirror tile -0.25", Vector(-0.25f, 0.0f, 0.0f), 0, 2, 0.5f, true},
      {"wrap -0.25", Vector(-0.25f, 0.0f, 0.0f), 0, 1, 0.75f, true},
      {"other wrap values do nothing", Vector(1.25f, 0.0f, 0.0f), 0, 3, 1.25f, true},
      {"crop accepts 1", Vector(1.0f, 0.0f, 0.0f), 1, 0, 1.0f, true},
      {"crop refuses the next float", Vector(1.0000001f, 0.0f, 0.0f), 1, 0, 1.0000001f, false},
      {"crop before the wrap", Vector(1.5f, 0.0f, 0.0f), 1, 1, 0.5f, false},
  };
  for (const Case& c : cases) {
    Env env("screen");
    env.set(new DefTransformParam("uvw_transform", Transform(Matrix(1), c.offset)));
    env.set(new DefIntParam("crop_u", c.crop));
    env.set(new DefIntParam("wrap_u", c.wrap));
    env.begin();
    NyraContext rc = env.screen(0.0, 480.0);
    // Starts as the opposite of the expected answer, so a flag that is left untouched fails in
    // either case.
    bool valid = !c.valid;
    // This comparison tolerates four float steps, so it cannot tell 1 from the next float; the
    // valid flag is what separates those two crop rows.
    EXPECT_FLOAT_EQ(env.uvw()->getUVW(rc, valid).x, c.u) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
  }
  Env screen("screen");
  screen.begin();
  NyraContext rc = screen.screen(160.0, 60.0);
  bool valid = false;
  const Vector uvw = screen.uvw()->getUVW(rc, valid);
  // Both values are exact binary fractions, which is why an exact comparison works here.
  EXPECT_EQ(uvw, Vector(0.25f, 0.875f, 0.0f));
  // The shift turns spherical +y (u 0.75) into 1.25, wrapped to 0.25.
  Env shifted;
  shifted.set(new DefTransformParam("uvw_transform", Transform(Matrix(1), Vector(0.5f, 0.0f, 0.0f))));
  shifted.set(new DefIntParam("wrap_u", 1));
  shifted.begin();
  NyraContext up = shifted.ray(Vector(0.0f, 1.0f, 0.0f));
  EXPECT_NEAR(shifted.uvw()->getUVW(up, valid).x, 0.25f, 1e-6);
}

TEST(UVWGenEnvironment, FootprintAndScreenTransform) {
  // A u pair across the seam of +x: spherical mends it to a spread of 0.02, the cylinder does not
  // (its seam lies at +y, where the same pair spreads by 0.98).
  const float d = std::tan(0.02f * 3.14159265f);
  struct Case {
    const char* mapping;
    Vector dir, ddx;
    float scale;
    float spread;
  };
  const Case cases[] = {
      {"spherical", Vector(1.0f, 0.0f, 0.0f), Vector(0, -d, 0), 1.0f, 0.02f},
      {"spherical", Vector(1.0f, 0.0f, 0.0f), Vector(0, -d, 0), 2.0f, 0.04f},
      {"max_cylindrical", Vector(0.0f, 1.0f, 0.0f), Vector(d, 0, 0), 1.0f, 0.98f},
  };
  for (const Case& c : cases) {
    Env env(c.mapping);
    env.set(new DefRealParam("duvw_scale", c.scale));
    env.begin();
    NyraContext rc = env.ray(c.dir);
    rc.dDdx = c.ddx;
    bool valid = false;
    const Vector f = env.uvw()->getUVWDerivs(rc, valid);
    EXPECT_TRUE(valid);
    EXPECT_NEAR(f.x, c.spread, 1e-4) << c.mapping << " " << c.scale;
    // The components of the footprint are extents in u and v, not one per screen axis. ddx has no
    // z part, so both ends of the pair keep the same v.
    EXPECT_NEAR(f.y, 0.0f, 1e-6) << c.mapping;
  }

  // The screen footprint (0.1, 0) and (0, 0.1) through a shear: (0.1, -0.2) and (0.05, 0.1) span
  // (0.1, 0.3), doubled by duvw_scale; getUVW does not scale.
  Env screen("screen");
  // With ten pixels a side, one pixel is a step of 0.1 in u and in v.
  screen.renderer.frame.bmpWidth = 10;
  screen.renderer.frame.bmpHeight = 10;
  screen.set(new DefTransformParam("uvw_transform",
                                   Transform(Matrix(Vector(1.0f, -2.0f, 0.0f), Vector(0.5f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), Vector(0.0f, 0.0f, 0.0f))));
  screen.set(new DefRealParam("duvw_scale", 2.0));
  screen.begin();
  NyraContext rc = screen.screen(5.0, 5.0);
  bool valid = false;
  // The extent is that of a box around the origin and both steps: u runs from 0 to 0.1 and v from
  // -0.2 to 0.1. Adding up the u steps would give 0.15 instead of 0.1.
  const Vector f = screen.uvw()->getUVWDerivs(rc, valid);
  EXPECT_NEAR(f.x, 0.2f, 1e-6);
  EXPECT_NEAR(f.y, 0.6f, 1e-6);
  // Pixel (5, 5) is (0.5, 0.5) before the shear, and the two columns add 0.5 and 0.25 to u. With
  // the derivative scale it would be 1.5, not 0.75.
  EXPECT_NEAR(screen.uvw()->getUVW(rc, valid).x, 0.5f * 1 + 0.5f * 0.5f, 1e-6);

  // The screen transform: a step of dPdx moves u by one pixel, a step of dPdy moves v back by one.
  Env local("screen");
  local.begin();
  NyraContext hit = local.screen(160.0, 60.0);
  // One pixel to the right moves the hit by 0.1 along +x, one pixel down by 0.1 along -y. The two
  // steps are independent, so a displacement on the surface can be resolved into pixels.
  hit.dPdx = Vector(0.1f, 0.0f, 0.0f);
  hit.dPdy = Vector(0.0f, -0.1f, 0.0f);
  hit.normal = Vector(0.0f, 0.0f, 1.0f);
  Transform t = local.uvw()->getUVWTransform(hit, valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(t.offs, Vector(0.25f, 0.875f, 0.0f));
  const Vector stepX = t.m * hit.dPdx, stepY = t.m * hit.dPdy;
  EXPECT_NEAR(stepX.x, 1.0f / 640.0f, 1e-7);
  EXPECT_NEAR(stepX.y, 0.0f, 1e-7);
  // Image y grows downwards and v upwards, hence the minus sign.
  EXPECT_NEAR(stepY.y, -1.0f / 480.0f, 1e-7);
  // dPdx along dPdy: no inverse, a zero matrix with the screen point as offset.
  hit.dPdy = Vector(0.2f, 0.0f, 0.0f);
  t = local.uvw()->getUVWTransform(hit, valid);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t.m.f[k], Vector(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(t.offs, Vector(0.25f, 0.875f, 0.0f));
}

TEST(UVWGenEnvironment, AnUnknownMappingIsReportedAtEveryFrame) {
  // Names are matched by case: this one differs from a known name in its capitals alone.
  Env env("SPHERICAL");
  env.begin();
  env.frame();
  int warnings = 0;
  for (const std::string& line : env.renderer.progress.warnings)
    if (line == "[UVWGenEnvironment] Unknown mapping type \"SPHERICAL\"\n") ++warnings;
  // One warning comes from begin() and one from the extra frame(). The whole line is compared,
  // with its newline.
  EXPECT_EQ(warnings, 2);
  NyraContext rc = env.ray(Vector(1.0f, 0.0f, 0.0f));
  rc.dDdx = Vector(0.1f, 0.0f, 0.0f);
  bool valid = false;
  // Spherical would give (1, 0.5, 0) for this direction. An unknown name yields a fixed value
  // instead, and a zero footprint although dDdx is set.
  EXPECT_EQ(env.uvw()->getUVW(rc, valid), Vector(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(env.uvw()->getUVWDerivs(rc, valid), Vector(0.0f, 0.0f, 0.0f));
  // Known names log nothing.
  Env known("angular");
  known.begin();
  EXPECT_TRUE(known.renderer.progress.lines.empty());
}

// The golden texts, by section name: "== name ==" lines open a section.
std::map<std::string, std::string> goldenTexts() {
  std::ifstream in(NYRA_UVW_GOLDEN_DIR "/environment_source.txt");
  std::map<std::string, std::string> sections;
  std::string line, name;
  // Lines before the first header are dropped. getline strips the newline, so it is put back, even
  // on a last line that had none. A file that cannot be opened gives an empty map, which the test
  // rejects at its start.
  while (std::getline(in, line)) {
    // Three characters stand on each side of the name: "== a ==" has 7, and substr(3, 7 - 6) is
    // "a". The size check rules out an empty name.
    if (line.rfind("== ", 0) == 0 && line.size() > 6) {
      name = line.substr(3, line.size() - 6);
      // Indexing alone creates the entry, so a header without text is still found, as an empty
      // section.
      sections[name];
    } else if (!name.empty()) {
      sections[name] += line + "\n";
    }
  }
  return sections;
}

TEST(UVWGenEnvironment, ShaderTextPerMapping) {
  const auto golden = goldenTexts();
  ASSERT_FALSE(golden.empty());
  OCLData data;
  // The index is also the number expected after env_mapping below, so the order of the names
  // matters.
  for (int type = 0; type < 9; ++type) {
    const char* names[] = {"angular",       "cubic",          "spherical",       "mirror_ball",    "screen",
                           "max_spherical", "spherical_nyra", "max_cylindrical", "max_shrink_wrap"};
    Env env(names[type]);
    env.set(new DefTransformParam("uvw_transform", Transform(Matrix(1), Vector(0.5f, 0.25f, 0.0f))));
    env.inst.plugin->setInstanceID((InstanceID(1) << 40) | 7);
    env.begin();
    auto* rt = env.inst.as<RTTexInterface>(EXT_RTTEX);
    ASSERT_NE(rt, nullptr);
    ShaderSource source;
    const int answer = rt->getRTTexSource("hitUVW", "uvwOut", "Shade", source, data);
    // The continue also skips the parameters request for this mapping.
    if (type == 4) {
      // No code for the screen: nothing written.
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(source.text(), "");
      continue;
    }
    EXPECT_EQ(answer, 1) << names[type];
    const auto it = golden.find(names[type]);
    // An assertion and not an expectation, because the next line dereferences the iterator.
    ASSERT_NE(it, golden.end()) << names[type];
    EXPECT_EQ(source.text(), it->second) << names[type];
    ShaderSource params;
    EXPECT_EQ(rt->getRTTexSource("parameters", "", "MaterialDescriptor", params, data), 1);
    // The nine numbers are the identity matrix; the offset (0.5, 0.25) set above shows up in none
    // of the parameters.
    EXPECT_EQ(params.text(), "env_mapping " + std::to_string(type) +
                                 "\nenv_tex_transform 1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
                                 "0.000000,1.000000\nenv_hvflips 1.000000,1.000000\n");
  }
  // A transform that mirrors u flips the first sign; other requests are refused without text.
  Env env("spherical");
  env.set(new DefTransformParam("uvw_transform", Transform(Matrix(Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                                                           Vector(0.0f, 0.0f, 0.0f))));
  env.begin();
  auto* rt = env.inst.as<RTTexInterface>(EXT_RTTEX);
  ShaderSource source;
  EXPECT_EQ(rt->getRTTexSource("parameters", "", "MaterialDescriptor", source, data), 1);
  EXPECT_NE(source.text().find("env_hvflips -1.000000,1.000000\n"), std::string::npos);
  struct Refused {
    const char* item;
    const char* scope;
  };
  // Item and scope have to belong together: hitUVW goes with Shade and parameters with
  // MaterialDescriptor. Here the scopes are swapped.
  for (const Refused& r : {Refused{"hitUVW", "MaterialDescriptor"}, Refused{"parameters", "Shade"}}) {
    ShaderSource none;
    EXPECT_EQ(rt->getRTTexSource(r.item, "uvwOut", r.scope, none, data), 0) << r.item << " " << r.scope;
    EXPECT_EQ(none.text(), "");
  }
  // An unknown mapping writes no code either.
  Env unknown("Spherical");
  unknown.begin();
  ShaderSource none;
  EXPECT_EQ(unknown.inst.as<RTTexInterface>(EXT_RTTEX)->getRTTexSource("hitUVW", "uvwOut", "Shade", none, data), 0);
  EXPECT_EQ(none.text(), "");
}

}  // namespace
}  // namespace NyraUVWTest
