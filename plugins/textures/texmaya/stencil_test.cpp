// TexStencil's edge blend, mask and chroma key over its uv, its adjustments and bump gradient, a
// plane showing its soft border; MayaProjectionTex's base texture where its placement is valid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/texmaya/stencil.h"
#include "plugins/textures/texmaya/texmaya_test_kit.h"

namespace {

using namespace NUtils;
using namespace nyra_TexMaya;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using NyraTextureTest::expectColor;
using texmaya_test::Node;
using texmaya_test::point;

// A generator that answers a fixed uv.
struct UVGenerator : PluginBase, UVWGenInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_UVWGEN ? static_cast<UVWGenInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Vector getUVW(const NyraContext&, bool& v) override {
    // Reports validity through the flag while still returning the uv, so a test can switch the
    // placement off without touching the coordinates.
    v = valid;
    return uvw;
  }
  Vector getUVWDerivs(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }
  Transform getUVWTransform(const NyraContext&, bool& v) override {
    v = valid;
    return Transform(Matrix(1), uvw);
  }
  Vector uvw{0.5f, 0.5f, 0.0f};
  bool valid = true;
};

TEST(Stencil, EdgeFactor) {
  struct Case {
    float u, v, blend, e;
  };
  // outer = blend / 2, inner = 0.9 outer; corners are rounded with radius 0.1 outer.
  const Case cases[] = {
      {0.5f, 0.5f, 0.0f, 1.0f},      {0.0f, 0.5f, 0.0f, 1.0f},       {0.5f, 0.5f, 0.2f, 1.0f},
      {0.0f, 0.5f, 0.2f, 0.0f},      {0.045f, 0.5f, 0.2f, 0.5f},     {0.955f, 0.5f, 0.2f, 0.5f},
      {1.045f, 0.5f, 0.2f, 0.5f},    {0.5f, 0.095f, 0.2f, 1.0f},      {0.095f, 0.095f, 0.2f, 1.0f},
      {0.05f, 0.05f, 0.2f, (0.1f - std::sqrt(0.005f)) / 0.09f}, {0.0f, 0.0f, 0.2f, 0.0f},
  };
  // With blend 0.2, both 0.955 and 1.045 fold to 0.045, and 0.045 / 0.09 gives 0.5. At (0.095,
  // 0.095) the squared corner distance is 0.00005, below the squared radius 0.0001, so the factor
  // stays 1.
  for (const Case& c : cases)
    EXPECT_NEAR(stencilEdge(c.u, c.v, c.blend), c.e, 1e-5) << c.u << "," << c.v << " blend " << c.blend;
}

struct StencilCase {
  Node<TexStencil> node;
  UVGenerator uv;
  // The image slopes along x and the texture under it along y, so the x and y of a blended
  // gradient read directly as the two shares.
  ConstTex image{AColor(0.8f, 0.2f, 0.2f, 1.0f), Vector(1.0f, 0.0f, 0.0f)};
  ConstTex under{AColor(0.0f, 0.0f, 0.5f, 1.0f), Vector(0.0f, 1.0f, 0.0f)};
  // The node keeps a pointer to this object's own uv member, so a StencilCase must stay in place
  // and not be copied.
  StencilCase() { node.connect("uvwgen", &uv); }
  AColor at(float u, float v) {
    uv.uvw = Vector(u, v, 0.0f);
    // The uv changes outside the context, while getTexColor looks up cached results by context. A
    // new stamp for each call keeps a colour from an earlier uv from being returned.
    return node->getTexColor(point(++stamp));
  }
  int stamp = 0;
};

TEST(Stencil, DefaultsShowTheBuiltInImage) {
  StencilCase s;
  s.node.begin();
  // Nothing but the generator is connected: the edge factor is 1, the mask counts as 0, and the
  // missing image falls back to white.
  expectColor(s.at(0.5f, 0.5f), AColor(1.0f, 1.0f, 1.0f, 1.0f), "defaults");
  // Without a generator on a surface without a mapped channel: the colour for no uvw.
  Node<TexStencil> bare;
  bare.begin();
  expectColor(bare->getTexColor(point()), AColor(0.5f, 0.5f, 0.5f, 1.0f), "no uv");
}

TEST(Stencil, EdgeMaskAndBlend) {
  StencilCase s;
  ConstFloatTex half(0.5f);
  s.node.connect("image", &s.image).connect("default_color", &s.under).setFloat("edge_blend", 0.2f);
  s.node.begin();
  expectColor(s.at(0.5f, 0.5f), s.image.color, "centre");
  expectColor(s.at(0.0f, 0.5f), s.under.color, "border");
  // The factor at u = 0.045 is 0.5, so blue becomes 0.5 * 0.2 + 0.5 * 0.5 = 0.35.
  expectColor(s.at(0.045f, 0.5f), AColor(0.4f, 0.1f, 0.35f, 1.0f), "half way in", 1e-5f);
  s.uv.uvw = Vector(0.5f, 0.5f, 0.0f);
  Vector g = s.node->getColorBumpGradient(point(99));
  // At the centre the factor is 1, so the gradient is the image's alone.
  EXPECT_NEAR(g.x, 1.0f, 1e-6);
  // A mask of 1 shows what lies under; 0.5 with e = 1 half and half.
  Node<TexStencil> masked;
  ConstFloatTex one(1.0f);
  masked.connect("uvwgen", &s.uv).connect("image", &s.image).connect("default_color", &s.under).connect("mask", &one);
  masked.begin();
  s.uv.uvw = Vector(0.5f, 0.5f, 0.0f);
  // The edge factor 1 minus the mask 1 leaves 0, which selects the default colour without
  // blending.
  expectColor(masked->getTexColor(point(1)), s.under.color, "mask 1");
  Node<TexStencil> halfMasked;
  halfMasked.connect("uvwgen", &s.uv).connect("image", &s.image).connect("default_color", &s.under).connect("mask", &half);
  halfMasked.begin();
  expectColor(halfMasked->getTexColor(point(1)), AColor(0.4f, 0.1f, 0.35f, 1.0f), "mask 0.5", 1e-6f);
  g = halfMasked->getColorBumpGradient(point(2));
  // The factor is 1 - 0.5 = 0.5, so the unit slopes of the image and of the texture under it come
  // out at half strength.
  EXPECT_NEAR(g.x, 0.5f, 1e-6);
  EXPECT_NEAR(g.y, 0.5f, 1e-6);
}

TEST(Stencil, ChromaKey) {
  ConstTex key(AColor(0.8f, 0.2f, 0.2f, 1.0f));
  // Differs from the key in hue alone: about 5 degrees, or 0.014 after the division by 360.
  // Saturation stays 0.75 and value 0.8, so a range of 0 excludes it and a range of 0.2 includes
  // it.
  ConstTex near(AColor(0.8f, 0.25f, 0.2f, 1.0f));
  ConstFloatTex zero(0.0f), wide(0.2f);
  struct Case {
    const char* what;
    ConstTex* image;
    ConstFloatTex* range;
    int positive;
    bool showsImage;
  };
  const Case cases[] = {
      {"the exact key colour is masked", &key, &zero, 0, false},
      {"a near colour with ranges 0 shows", &near, &zero, 0, true},
      {"a near colour within wide ranges is masked", &near, &wide, 0, false},
      {"positive key shows the exact key", &key, &zero, 1, true},
      {"positive key hides what lies outside", &near, &zero, 1, false},
  };
  for (const Case& c : cases) {
    StencilCase s;
    ConstTex under(AColor(0.0f, 0.0f, 1.0f, 1.0f));
    s.node.connect("image", c.image).connect("default_color", &under).connect("color_key", &key);
    s.node.connect("hue_range", c.range).connect("sat_range", c.range).connect("val_range", c.range);
    // The key inputs are connected before begin, and a fresh StencilCase per row keeps settings
    // and cached colours from carrying over.
    s.node.set("key_masking", 1).set("positive_key", c.positive).begin();
    expectColor(s.at(0.5f, 0.5f), c.showsImage ? c.image->color : under.color, c.what);
  }
}

TEST(Stencil, AdjustmentsApplyToTheStencilOnly) {
  StencilCase s;
  ConstTex under(AColor(0.25f, 0.25f, 0.25f, 1.0f));
  s.node.connect("image", &s.image).connect("default_color", &under).set("invert", 1).set("alpha_from_intensity", 1);
  s.node.setFloat("edge_blend", 0.2f).begin();
  // Inverted image (alpha too), then alpha from the weighted intensity.
  const float r = 0.2f, g = 0.8f, b = 0.8f;
  // The alpha expected here is 0.06 + 0.472 + 0.088 = 0.62. It comes from the inverted colour, so
  // swapping the two adjustments would fail the check.
  expectColor(s.at(0.5f, 0.5f), AColor(r, g, b, 0.3f * r + 0.59f * g + 0.11f * b), "inverted", 1e-6f);
  // Where the stencil is cut out the default shows unadjusted.
  expectColor(s.at(0.0f, 0.5f), under.color, "cut out");
  AColor low, high;
  s.node->getTexColorBounds(low, high);
  // The bounds have to contain the inverted image, whose red is 0.2 and green 0.8, and not just
  // the grey 0.25 of the default.
  EXPECT_LE(low.color.r, 0.2f);
  EXPECT_GE(high.color.g, 0.8f);
}

TEST(Stencil, APlaneShowsItsSoftBorder) {
  // With no image or default connected the texture blends white over black, so a pixel's red
  // equals the edge factor itself.
  const auto pixels = uvw_render::renderPlane({"nyra_TexMaya"}, "TexStencil", [&](const uvw_render::PlaneScene& s) {
    s.set(s.tex, new DefRealParam("edge_blend", 0.2f));
  });
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  int inside = 0, border = 0;
  uvw_render::forInnerPlanePixels([&](int x, int y, size_t i) {
    const float e = stencilEdge(uvw_render::planeU(x, y), uvw_render::planeV(x, y), 0.2f);
    EXPECT_NEAR(pixels[i].r, e, 2e-3) << x << "," << y;
    if (e == 1.0f) ++inside;
    if (e < 0.9f) ++border;
  });
  // The per-pixel comparison would also pass on a view showing just one region, so both the flat
  // part and the ramp must cover enough pixels.
  EXPECT_GT(inside, 100);
  EXPECT_GT(border, 10);
}

TEST(ProjectionTexture, BaseTextureWhereThePlacementIsValid) {
  ConstTex base(AColor(0.1f, 0.6f, 0.3f, 1.0f));
  UVGenerator uv;
  Node<MayaProjectionTex> t;
  t.connect("uvwgen", &uv).connect("base_texture", &base).begin();
  expectColor(t->getTexColor(point(1)), base.color, "valid");
  uv.valid = false;
  expectColor(t->getTexColor(point(2)), AColor(0.5f, 0.5f, 0.5f, 1.0f), "no uvw");
  // The projection's bump hook returns zero whatever the base texture's slope is.
  EXPECT_EQ(t->getColorBumpGradient(point(3)).x, 0.0f);

  // Validity is restored so that the grey below comes from the missing base texture and not from
  // an invalid placement.
  uv.valid = true;
  Node<MayaProjectionTex> missing;
  // The name is set before begin because frameBegin puts it into the warning.
  missing.node->setName("/projection1");
  missing.connect("uvwgen", &uv).begin();
  expectColor(missing->getTexColor(point(4)), AColor(0.5f, 0.5f, 0.5f, 1.0f), "no base");
  bool warned = false;
  for (const std::string& line : missing.renderer.progress.lines)
    if (line == "MayaProjectionTex /projection1 is missing its base texture parameter !") warned = true;
  EXPECT_TRUE(warned);
}

}  // namespace
