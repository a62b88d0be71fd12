// MayaMtlMatte and MtlStreakFade over a test base material on filled contexts, and rendered
// through the core: a matte sphere beside a mirror, and a faded plane.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/texmaya/materials.h"
#include "sdk/region/output_region.h"

namespace {

using namespace NUtils;
using namespace nyra_TexMaya;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;

// The base's four results. Alpha and its transparency add up to 1, and the colour's channels all
// differ, so a mixed-up channel or result shows in the comparison.
const Color kBaseColor(0.8f, 0.2f, 0.1f), kBaseTransparency(0.25f, 0.25f, 0.25f), kBaseAlpha(0.75f, 0.75f, 0.75f),
    kBaseAlphaTransparency(0.25f, 0.25f, 0.25f);

// A material that writes a fixed result and keeps the ray flags it was shaded with.
struct BaseMaterial : PluginBase, MaterialInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MATERIAL ? static_cast<MaterialInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void shade(NyraContext& rc) override {
    // Taken during the call, as the matte changes the flags just for the time the base shades.
    flags = rc.rayFlags;
    rc.result.color = kBaseColor;
    rc.result.transparency = kBaseTransparency;
    rc.result.alpha = kBaseAlpha;
    rc.result.alphaTransparency = kBaseAlphaTransparency;
  }
  // Not 0, so a wrapper that forwards the id can be told from one that does not.
  int getMtlID(const NyraContext&) override { return 7; }
  // -1 means the base was never shaded; the cases without a base expect it.
  int flags = -1;
};

// A fragment that keeps the calls a material makes.
struct RecordingFragment : Fragment {
  int getId() override { return 0; }
  void setId(int) override {}
  void add(Fragment*, const Color&, int) override {}
  // Keeps the latest factor and mode; a scaleMode still at -1 means that no call came.
  void scale(const Color& c, int mode) override {
    scaled = c;
    scaleMode = mode;
  }
  void setColor(const Color&) override {}
  void getChannel(int, void*) override {}
  void setChannel(int, const void*) override {}
  void* getChannelData(int) override { return nullptr; }
  void getTriple(int, void*) override {}
  void setTriple(int, const void*) override {}
  void* getByAlias(int) override { return nullptr; }
  // Appends rather than overwrites, so the test sees the number of resets as well as their
  // argument.
  void reset(int transparent) override { resets.push_back(transparent); }
  void mapColors(ColorMapper*, int, double, double) override {}
  void getAColor(AColor&) override {}
  std::vector<int> resets;
  Color scaled{-1.0f, -1.0f, -1.0f};
  int scaleMode = -1;
};

// Compares all four results channel by channel and names the case and the result in each failure,
// since one loop runs many cases.
void expectResult(const ShadeResult& r, const Color& color, const Color& transparency, const Color& alpha,
                  const Color& alphaTransparency, const std::string& what) {
  const Color* got[4] = {&r.color, &r.transparency, &r.alpha, &r.alphaTransparency};
  const Color* want[4] = {&color, &transparency, &alpha, &alphaTransparency};
  const char* names[4] = {"colour", "transparency", "alpha", "alpha transparency"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(got[i]->r, want[i]->r, 1e-6) << what << ": " << names[i];
    EXPECT_NEAR(got[i]->g, want[i]->g, 1e-6) << what << ": " << names[i];
    EXPECT_NEAR(got[i]->b, want[i]->b, 1e-6) << what << ": " << names[i];
  }
}

Color grey(float v) { return Color(v, v, v); }

TEST(MayaMtlMatte, ModesOnCameraRaysAndTheBaseElsewhere) {
  const Color black = grey(0.0f), white = grey(1.0f);
  struct Case {
    const char* what;
    int mode, flags, level;
    bool base;
    float opacity, alphaTransparency;  // negative: unconnected
    Color color, transparency, alpha, alphaT;
    // The ray flags the base must have seen, or -1 where it must not be shaded.
    int baseFlags;
  };
  // The opacity gain case works out as alpha 0.75 * 0.4 = 0.3 and alpha transparency 0.25 * 0.4 +
  // 0.6 = 0.7. The first two cases show that both a camera flag and level 0 are needed for a
  // matte. In the last one opacity and alpha transparency are unconnected and count as 1, which
  // gives white for both.
  const Case cases[] = {
      {"a reflection ray sees the base", 0, rayFlagReflection, 1, true, 0.3f, -1.0f, kBaseColor, kBaseTransparency,
       kBaseAlpha, kBaseAlphaTransparency, rayFlagReflection},
      {"a camera-flagged ray below the top sees the base", 1, rayFlagCamera, 1, true, 0.3f, -1.0f, kBaseColor,
       kBaseTransparency, kBaseAlpha, kBaseAlphaTransparency, rayFlagCamera},
      {"a secondary ray without a base: the default", 0, rayFlagGI, 2, false, 0.3f, -1.0f, black, black, white, black,
       -1},
      {"black hole over a base shaded as a shadow ray", 0, rayFlagCamera, 0, true, 0.3f, -1.0f, black,
       kBaseTransparency, black, black, rayFlagCamera | rayFlagShadow},
      {"black hole without a base", 0, rayFlagCamera, 0, false, 0.3f, -1.0f, black, black, black, black, -1},
      {"solid matte", 1, rayFlagCamera, 0, true, 0.3f, -1.0f, kBaseColor, kBaseTransparency, grey(0.3f), black,
       rayFlagCamera},
      {"opacity gain without an opacity leaves the base", 2, rayFlagCamera, 0, true, -1.0f, -1.0f, kBaseColor,
       kBaseTransparency, kBaseAlpha, kBaseAlphaTransparency, rayFlagCamera},
      {"opacity gain", 2, rayFlagCamera, 0, true, 0.4f, -1.0f, kBaseColor, kBaseTransparency, grey(0.3f), grey(0.7f),
       rayFlagCamera},
      {"solid alpha, alpha transparency 0.1 is not above 0.1", 3, rayFlagCamera, 0, true, 0.6f, 0.1f, kBaseColor,
       kBaseTransparency, grey(0.6f), black, rayFlagCamera},
      {"solid alpha, alpha transparency 0.2", 3, rayFlagCamera, 0, true, 0.6f, 0.2f, kBaseColor, kBaseTransparency,
       grey(0.6f), white, rayFlagCamera},
      {"another mode is solid alpha", 9, rayFlagCamera, 0, false, -1.0f, -1.0f, black, black, white, white, -1},
  };
  for (const Case& c : cases) {
    RecordRenderer renderer;
    BaseMaterial base;
    ConstFloatTex opacity(c.opacity), alphaT(c.alphaTransparency);
    Made<MayaMtlMatte> mtl;
    mtl.setInt("mode", c.mode);
    if (c.base) mtl.setPlugin("base_mtl", &base);
    // A negative number leaves the parameter unconnected, which is not the same as connecting a
    // texture of 0: an unconnected one counts as 1.
    if (c.opacity >= 0.0f) mtl.setPlugin("matte_opacity", &opacity);
    if (c.alphaTransparency >= 0.0f) mtl.setPlugin("alpha_transparency", &alphaT);
    // Has to follow the parameters and precede shade, since it is where the wrapper looks up its
    // base.
    mtl->frameBegin(&renderer);
    RecordingFragment fragment;
    NyraContext rc;
    rc.rayFlags = c.flags;
    rc.rayLevel = c.level;
    rc.fragment = &fragment;
    mtl->shade(rc);
    expectResult(rc.result, c.color, c.transparency, c.alpha, c.alphaT, c.what);
    EXPECT_EQ(base.flags, c.baseFlags) << c.what;
    EXPECT_EQ(rc.rayFlags, c.flags) << c.what << ": the flags are restored";
    // The fragment is reset just for a black hole with no base under it, once and with argument 1.
    // With a base the hole leaves the fragment to the base's own shading.
    const bool hole = c.mode == 0 && !c.base && c.level == 0 && (c.flags & rayFlagCamera);
    EXPECT_EQ(fragment.resets, hole ? std::vector<int>{1} : std::vector<int>{}) << c.what;
    // The matte does not pass on its base's id: the result is 0 even where the base would answer
    // 7.
    EXPECT_EQ(mtl->getMtlID(rc), 0) << c.what;
  }
}

TEST(MtlStreakFade, FadeByTheRaysCoefficient) {
  struct Case {
    const char* what;
    float fade, coefficient;
    bool base;
    Color color, transparency, alpha, alphaT;
    // This is 1 - (1 - fade) * coefficient, held at 0 from below.
    float k;  // the fragment's scale; negative when not scaled
  };
  const auto times = [](const Color& c, float k) { return c * k; };
  const Color zero = grey(0.0f);
  // Fade 0.5 at coefficient 0.5 gives b = 0.25 and k = 0.75, so the transparency is 0.25 * 0.75 +
  // 0.25. At coefficient 3 with fade 0, k stops at 0 but b does not stop at 1, which is why the
  // transparency reaches 3. Without a base the transparent result keeps its 1, as 1 * 0.5 + 0.5.
  const Case cases[] = {
      {"fade 1 leaves the base", 1.0f, 1.0f, true, kBaseColor, kBaseTransparency, kBaseAlpha, kBaseAlphaTransparency,
       -1.0f},
      {"fade above 1 counts as 1", 1.5f, 1.0f, true, kBaseColor, kBaseTransparency, kBaseAlpha,
       kBaseAlphaTransparency, -1.0f},
      {"fade 0: black, one more transparency", 0.0f, 1.0f, true, zero, grey(1.0f), zero, grey(1.0f), 0.0f},
      {"fade below 0 counts as 0", -2.0f, 1.0f, true, zero, grey(1.0f), zero, grey(1.0f), 0.0f},
      {"fade 0.5", 0.5f, 1.0f, true, times(kBaseColor, 0.5f), times(kBaseTransparency, 0.5f) + grey(0.5f),
       times(kBaseAlpha, 0.5f), times(kBaseAlphaTransparency, 0.5f) + grey(0.5f), 0.5f},
      {"fade 0.5 at coefficient 0.5", 0.5f, 0.5f, true, times(kBaseColor, 0.75f),
       times(kBaseTransparency, 0.75f) + grey(0.25f), times(kBaseAlpha, 0.75f),
       times(kBaseAlphaTransparency, 0.75f) + grey(0.25f), 0.75f},
      {"coefficient 3 stops at black", 0.0f, 3.0f, true, zero, grey(3.0f), zero, grey(3.0f), 0.0f},
      {"without a base the transparent result fades", 0.5f, 1.0f, false, zero, grey(1.0f), zero, grey(1.0f), 0.5f},
      {"without a base and no fade: transparent", 1.0f, 1.0f, false, zero, grey(1.0f), zero, grey(1.0f), -1.0f},
  };
  for (const Case& c : cases) {
    RecordRenderer renderer;
    BaseMaterial base;
    Made<MtlStreakFade> mtl;
    mtl.setFloat("fade", c.fade);
    if (c.base) mtl.setPlugin("base_mtl", &base);
    // Besides looking up the base this clamps the fade, which the cases at 1.5 and -2 depend on.
    mtl->frameBegin(&renderer);
    RecordingFragment fragment;
    NyraContext rc;
    rc.rayFlags = rayFlagCamera;
    rc.fadeCoefficient = c.coefficient;
    rc.fragment = &fragment;
    mtl->shade(rc);
    expectResult(rc.result, c.color, c.transparency, c.alpha, c.alphaT, c.what);
    // At fade 1 the material returns before it touches the fragment, so there must be no scale
    // call at all, not even one by 1.
    if (c.k < 0.0f) {
      EXPECT_EQ(fragment.scaleMode, -1) << c.what;
    } else {
      EXPECT_EQ(fragment.scaleMode, 1) << c.what;
      EXPECT_FLOAT_EQ(fragment.scaled.g, c.k) << c.what;
    }
    // Unlike the matte, this material forwards its base's id, and gives 0 when it has none.
    EXPECT_EQ(mtl->getMtlID(rc), c.base ? 7 : 0) << c.what;
  }
  // The core's coefficient is 1 unless set.
  EXPECT_EQ(NyraContext().fadeCoefficient, 1.0f);
}

// A material that shows the colour a mirror reflection of the hit sees.
struct MirrorMaterial : PluginBase, MaterialInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MATERIAL ? static_cast<MaterialInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void shade(NyraContext& rc) override {
    const Vector n = rc.normal, d = rc.dir;
    // Mirrors the view direction about the normal, d - 2 (d . n) n; the result has unit length
    // when both inputs do, as traceUnitDir expects.
    const Vector r = d - n * (2.0f * (d.x * n.x + d.y * n.y + d.z * n.z));
    // A spawn can return null, in which case the mirror shows black. A context that was handed out
    // must be released again, and not before the trace through it has finished.
    NyraContext* child = rc.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), rayFlagReflection, n);
    const Color seen = child ? child->traceUnitDir(r, child->tmin, child->tmax) : Color(0.0f, 0.0f, 0.0f);
    if (child) child->releaseContext();
    rc.result.color = seen;
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
    // Fully opaque whatever was reflected, so the alpha of a mirror pixel is 1 in every matte
    // mode.
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }
};

// The distance from the centre c to the ray o + t d (d of unit length), for t > 0; a large value
// when the centre lies behind.
float rayDistance(const Vector& o, const Vector& d, const Vector& c) {
  const Vector w = c - o;
  // The distance along the ray to the point nearest the centre; it is a plain projection because d
  // has unit length.
  const float t = w.x * d.x + w.y * d.y + w.z * d.z;
  // The large value reads as a miss in both uses below: it fails the direct test and makes the
  // reflected test skip the pixel.
  if (t <= 0.0f) return 1e9f;
  const Vector p = o + d * t - c;
  return p.length();
}

// A sphere of radius 1 at (-1.5, 0, -5) shaded unlit red under MayaMtlMatte, and a mirror at
// (1.5, 0, -5) turned to reflect the view along -x onto it: camera rays see each mode's matte,
// the mirror's reflection rays the plain red base.
TEST(MayaMtlMatte, ASphereBesideAMirrorRendersEachMode) {
  const Vector sphere(-1.5f, 0.0f, -5.0f), mirrorCentre(1.5f, 0.0f, -5.0f);
  const float s2 = std::sqrt(0.5f);
  // The straight view (0, 0, -1) has d . n = -s2, so it reflects to (0, 0, -1) + 2 * s2 * normal =
  // (-1, 0, 0), towards the sphere. `across` is perpendicular to the normal and runs along the
  // mirror's width.
  const Vector normal(-s2, 0.0f, s2), across(s2, 0.0f, s2);
  struct Case {
    int mode;
    Color color;
    float alpha;
  };
  // The red base is opaque, so solid matte, opacity gain and solid alpha all end at the opacity of
  // 0.3, by different routes. The black hole ignores the opacity and leaves 0.
  const Case cases[] = {{0, Color(0.0f, 0.0f, 0.0f), 0.0f},
                        {1, Color(1.0f, 0.0f, 0.0f), 0.3f},
                        {2, Color(1.0f, 0.0f, 0.0f), 0.3f},
                        {3, Color(1.0f, 0.0f, 0.0f), 0.3f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // These objects are handed to the renderer by pointer, so they have to outlive the renderRGBA
    // call.
    uvw_render::TextureMaterial red;
    ConstTex redTex(AColor(1.0f, 0.0f, 0.0f, 1.0f));
    red.texture = &redTex;
    MirrorMaterial mirror;
    ConstFloatTex opacity(0.3f);
    const auto pixels = uvw_render::renderRGBA(
        {"nyra_TexMaya", "nyra_GeomSphere"}, [&](render_test::OriginCamera& renderer, const uvw_render::Setter& set) {
          NyraPlugin* matte = renderer.new_plugin("MayaMtlMatte", L"/matte");
          NyraPlugin* ball = renderer.new_plugin("GeomSphere", L"/sphere");
          NyraPlugin* ballNode = renderer.new_plugin("Node", L"/sphereNode");
          // A failed ASSERT inside the lambda leaves just the lambda, not the test; the pixel
          // checks after the render still run.
          ASSERT_TRUE(matte && ball && ballNode);
          set(matte, new DefIntParam("mode", c.mode));
          set(matte, new DefPluginParam("base_mtl", &red));
          set(matte, new DefPluginParam("matte_opacity", &opacity));
          set(ball, new DefRealParam("radius", 1.0));
          set(ball, new DefIntParam("subdivs", 32));
          set(ballNode, new DefPluginParam("geometry", ball));
          set(ballNode, new DefPluginParam("material", matte));
          set(ballNode, new DefTransformParam("transform", Transform(Matrix(1), sphere)));
          // The kit's square (x, y in [-3, 3] at z = -5) made 2 wide along `across` and 3 high.
          const Transform tm(Matrix(across * (1.0f / 3.0f), Vector(0.0f, 0.5f, 0.0f), normal),
                             mirrorCentre + normal * 5.0f);
          // The square lies at local z = -5, which the matrix turns into -5 * normal; the 5 *
          // normal in the offset cancels it and leaves the mirror centred on mirrorCentre.
          ASSERT_NE(uvw_render::addSquare(renderer, set, &mirror, tm, 0, [](const Vector& p) { return p; }), nullptr);
        });
    ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
    int direct = 0, reflected = 0;
    for (int y = 0; y < uvw_render::kHeight; ++y)
      for (int x = 0; x < uvw_render::kWidth; ++x) {
        Vector d = uvw_render::pixelDirection(x, y);
        d = d / d.length();
        const auto& p = pixels[size_t(y * uvw_render::kWidth + x)];
        const std::string at = std::to_string(x) + "," + std::to_string(y);
        // The sphere's radius is 1, so rays within 0.8 of its centre keep clear of the outline,
        // where a pixel could mix in the background.
        if (rayDistance(Vector(0.0f, 0.0f, 0.0f), d, sphere) < 0.8f) {
          ++direct;
          EXPECT_NEAR(p[0], c.color.r, 1e-5) << at;
          EXPECT_NEAR(p[1], c.color.g, 1e-5) << at;
          EXPECT_NEAR(p[3], c.alpha, 1e-5) << at;
          continue;
        }
        const float dn = d.x * normal.x + d.y * normal.y + d.z * normal.z;
        // Drops rays that run along the mirror's plane or meet it from behind, and keeps the
        // division by dn below away from 0.
        if (dn > -1e-3f) continue;
        // The ray starts at the origin, so it meets the plane at (centre . normal) / dn; the y
        // term is left out because normal.y is 0. Looking straight ahead this is -6.5 * s2 / -s2 =
        // 6.5.
        const float t = (mirrorCentre.x * normal.x + mirrorCentre.z * normal.z) / dn;
        const Vector h = d * t, local = h - mirrorCentre;
        // The mirror reaches 1 to either side along `across` and 1.5 up and down; a margin of 0.1
        // keeps its edge pixels out.
        if (std::fabs(local.x * across.x + local.z * across.z) > 0.9f || std::fabs(local.y) > 1.4f) continue;
        const Vector r = d - normal * (2.0f * dn);
        // Judges just the reflections that hit the sphere well inside its outline, with the same
        // 0.8 as the direct view.
        if (rayDistance(h, r, sphere) > 0.8f) continue;
        ++reflected;
        // Plain red in every mode, the black hole included: the reflection ray is not a camera
        // ray, so the matte hands it to the base.
        EXPECT_NEAR(p[0], 1.0f, 1e-5) << "in the mirror " << at;
        EXPECT_NEAR(p[1], 0.0f, 1e-5) << "in the mirror " << at;
        EXPECT_NEAR(p[3], 1.0f, 1e-5) << "in the mirror " << at;
      }
    // Guards against a pass in which the loop judged no pixels, for example because the sphere or
    // the mirror fell outside the view.
    EXPECT_GT(direct, 20);
    EXPECT_GT(reflected, 5);
  }
}

// A plane of unlit red under MtlStreakFade with fade 0.5: half as bright over the black
// background, half transparent in its alpha.
TEST(MtlStreakFade, AFadedPlaneRenders) {
  uvw_render::TextureMaterial red;
  ConstTex redTex(AColor(1.0f, 0.0f, 0.0f, 1.0f));
  red.texture = &redTex;
  const auto pixels = uvw_render::renderRGBA(
      {"nyra_TexMaya"}, [&](render_test::OriginCamera& renderer, const uvw_render::Setter& set) {
        NyraPlugin* fade = renderer.new_plugin("MtlStreakFade", L"/fade");
        ASSERT_NE(fade, nullptr);
        set(fade, new DefPluginParam("base_mtl", &red));
        set(fade, new DefRealParam("fade", 0.5));
        ASSERT_NE(uvw_render::addSquare(renderer, set, fade, Transform(1), 0, [](const Vector& p) { return p; }),
                  nullptr);
      });
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  const int judged = uvw_render::forInnerPlanePixels([&](int x, int y, size_t i) {
    // k = 1 - 0.5 = 0.5 halves the red, and the black background seen through the added
    // transparency contributes nothing.
    EXPECT_NEAR(pixels[i][0], 0.5f, 1e-5) << x << "," << y;
    EXPECT_NEAR(pixels[i][1], 0.0f, 1e-5) << x << "," << y;
    // The base's alpha of 1 is scaled by the same 0.5.
    EXPECT_NEAR(pixels[i][3], 0.5f, 1e-5) << x << "," << y;
  });
  // Makes sure that the checks above ran on a fair part of the image and did not pass for want of
  // pixels.
  EXPECT_GT(judged, 200);
}

}  // namespace
