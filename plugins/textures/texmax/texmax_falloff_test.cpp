// TexFalloff: its value by type and direction, the Fresnel reflectance against the Fresnel
// equations, the distance blend with and without extrapolation, "blend_input", and its shader text.
#include <cmath>
#include <string>
#include <tuple>
#include <utility>

#include "core/mapped_surface.h"
#include "plugins/textures/texmax/falloff.h"
#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

using NUtils::FalloffParams;
using NUtils::falloffValue;

// A shade instance whose object axes are those of the world turned by a quarter about y:
// object x is world -z, object z is world x (and lengths doubled, which the falloff normalises).
struct TurnedObject : PluginBase, ObjectShadeInstance {
  // The cast picks the ObjectShadeInstance base before the pointer leaves as a PluginInterface,
  // since the struct has two bases and the caller will use the result as the interface it asked
  // for.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_OBJECT_SHADE_INSTANCE ? static_cast<ObjectShadeInstance*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // Object x (1, 0, 0) becomes (0, 0, -2) and object z (0, 0, 1) becomes (2, 0, 0). The doubled
  // length makes a local direction that is used without normalising show up in the expected
  // values.
  void objectToWorldVector(Vector& r, const NyraContext&, const Vector& v) override { r = V(2 * v.z, 2 * v.y, -2 * v.x); }
  void getObjectPoint(Vector& r, const NyraContext&) override { r = V(0, 0, 0); }
  // These conversions leave their input unturned, so they are no inverse of objectToWorldVector. A
  // local direction taken through one of them would miss: localZ against normal x would give 0.5
  // instead of 0.
  void worldToObjectVector(Vector& r, const NyraContext&, const Vector& v) override { r = v; }
  void worldToObjectPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p; }
  void objectToWorldPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p; }
  void getVelocity(Vector& r, const NyraContext&) override { r = V(0, 0, 0); }
  void getTracePoint(TracePoint& r, const NyraContext&) override { r = TracePoint(0, 0, 0); }
};

// The reflectance of the Fresnel equations for a ray entering a medium of index n at incidence
// angle theta (cosines from Snell's law).
double fresnelEquations(double n, double theta) {
  // Snell's law gives the sine inside the medium as sin(theta) / n. This needs sin(theta) <= n, or
  // the square root is taken of a negative number and the result is NaN. For n = 1.6 at 60
  // degrees, ci is 0.5, st about 0.541 and ct about 0.841.
  const double ci = std::cos(theta), st = std::sin(theta) / n, ct = std::sqrt(1 - st * st);
  const double rs = (ci - n * ct) / (ci + n * ct), rp = (ct - n * ci) / (ct + n * ci);
  // The mean of the two polarisations, which is the reflectance of unpolarised light. At 60
  // degrees and n = 1.6, rs is about -0.458 and rp about 0.025, which gives about 0.105.
  return 0.5 * (rs * rs + rp * rp);
}

TEST(TexFalloff, ValueByTypeAndDirection) {
  TurnedObject turned;
  struct Case {
    const char* what;
    int type, direction;
    Vector normal;
    bool withObject;
    double want;
  };
  const Vector up = V(0, 0, 1);
  const double pi = 3.14159265358979;
  // With d the direction and N the normal, the wanted values follow 0.5 - 0.5 (d . N) for type 0
  // and 1 - |d . N| for type 1. The explicit case has d . N = 0.8, so 0.5 - 0.4 = 0.1. A zero
  // direction has a product of 0 and so lands on 0.5 and 1.
  const Case cases[] = {
      {"towards/away, d = N", 0, 9, up, false, 0.0},
      {"towards/away, d = -N", 0, 9, V(0, 0, -1), false, 1.0},
      {"towards/away, d perpendicular", 0, 7, up, false, 0.5},
      {"perpendicular/parallel, parallel", 1, 9, V(0, 0, -1), false, 0.0},
      {"perpendicular/parallel, perpendicular", 1, 8, up, false, 1.0},
      {"viewZ: back to the viewer", 0, 0, up, false, 0.0},
      {"viewX: the screen-x derivative", 1, 1, V(1, 0, 0), false, 0.0},
      {"viewY: the negated screen-y derivative", 0, 2, V(0, 1, 0), false, 1.0},
      {"explicit, normalised", 0, 3, V(0.6f, 0, 0.8f), false, 0.5 - 0.5 * 0.8},
      {"localX without a shade instance: zero", 0, 4, up, false, 0.5},
      {"localX through the shade instance", 1, 4, V(0, 0, -1), true, 0.0},
      {"localZ through the shade instance", 0, 6, V(1, 0, 0), true, 0.0},
      {"an unknown direction: zero", 1, 10, up, false, 1.0},
      {"Fresnel at normal incidence, ior 1.6", 2, 9, up, false, (0.6 / 2.6) * (0.6 / 2.6)},
      {"Fresnel from below the surface: d turned round", 2, 9, V(0, 0, -1), false, (0.6 / 2.6) * (0.6 / 2.6)},
      {"Fresnel at 60 degrees", 2, 3, V(std::sin(pi / 3), 0, std::cos(pi / 3)), false, fresnelEquations(1.6, pi / 3)},
      {"Fresnel of a zero direction: grazing", 2, 10, up, false, 1.0},
      {"shadow/light", 3, 9, up, false, 0.0},
      {"an unknown type", 7, 9, up, false, 0.0},
  };
  for (const Case& c : cases) {
    FalloffParams p;
    p.type = c.type;
    p.direction_type = c.direction;
    // The length of 5 is there to be normalised away; used as it is, it would turn the wanted 0.1
    // of the explicit case into 0.5 - 0.5 * 5 * 0.8 = -1.5.
    p.explicit_dir = V(0, 0, 5);
    NyraContext rc;
    rc.dir = V(0, 0, -1);
    rc.dDdx = V(2, 0, 0);
    rc.dDdy = V(0, 3, 0);
    rc.normal = c.normal;
    rc.isData.shadeInstance = c.withObject ? &turned : nullptr;
    EXPECT_NEAR(falloffValue(p, rc), c.want, 1e-5) << c.what;
  }

  // A zero explicit direction is the zero direction.
  FalloffParams zero;
  zero.direction_type = 3;
  zero.explicit_dir = V(0, 0, 0);
  NyraContext rc;
  for (auto [type, want] : {std::pair{0, 0.5}, {1, 1.0}, {2, 1.0}}) {
    zero.type = type;
    EXPECT_NEAR(falloffValue(zero, rc), want, 1e-6) << "zero explicit direction, type " << type;
  }
  // ior 1 reflects nothing whatever the direction.
  FalloffParams one;
  one.type = 2;
  one.fresnel_ior = 1.0f;
  // Direction 10 is the zero direction, which counts as grazing and reflects 1 at ior 1.6, so ior
  // 1 must win over the grazing case. The comparison is exact, without a tolerance.
  for (int direction : {0, 3, 7, 10}) {
    one.direction_type = direction;
    EXPECT_EQ(falloffValue(one, rc), 0.0f) << direction;
  }
}

TEST(TexFalloff, FresnelTotalInternalReflectionUsesTheFixedSteepDirection) {
  // ior 0.5 at an incidence of sin 0.8: sin / 0.5 > 1, so the transmitted direction has cosine
  // 0.31224993 against the normal.
  FalloffParams p;
  p.type = 2;
  p.direction_type = 3;
  p.fresnel_ior = 0.5f;
  p.explicit_dir = V(0.8f, 0, 0.6f);
  NyraContext rc;
  rc.normal = V(0, 0, 1);
  // fresnelEquations cannot serve here, since 1 - st * st would be 1 - 2.56. The fixed cosine goes
  // into the same two ratios with their signs turned, which squaring removes: a is about -0.587, b
  // about -0.020 and the result about 0.1725, not a full reflection of 1.
  const double n = 0.5, ci = 0.6, ct = 0.31224993;
  const double a = (n * ct - ci) / (n * ct + ci), b = (n * ci - ct) / (n * ci + ct);
  EXPECT_NEAR(falloffValue(p, rc), 0.5 * (a * a + b * b), 1e-5);
}

TEST(TexFalloff, DistanceBlendClampAndBlendOutput) {
  ConstTex one(AColor(1, 0, 0, 1)), two(AColor(0, 0, 1, 1));
  struct Case {
    const char* what;
    double distance;
    bool extrapolate;
    float near, far;
    double value;  // on blend_output
    double amount;  // of the colour mix
  };
  // The value is 1 - (distance - near) / (far - near): 25 of 0..100 gives 0.75 and 150 gives -0.5.
  // blend_output carries it unclamped in both settings of dist_extrapolate, while the colour mix
  // is held at 0 unless extrapolating. Equal near and far would divide by zero and answer 0
  // instead.
  const Case cases[] = {
      {"25 of 0..100", 25, false, 0, 100, 0.75, 0.75},
      {"150, clamped", 150, false, 0, 100, -0.5, 0.0},
      {"150, extrapolated", 150, true, 0, 100, -0.5, -0.5},
      {"near equal to far: 0", 40, true, 50, 50, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    TexMaxInstance tex("TexFalloff");
    ASSERT_TRUE(tex.made());
    tex.setPlugin("color1", &one).setPlugin("color2", &two).setInt("type", 4).setInt("dist_extrapolate", c.extrapolate);
    tex.setFloat("dist_near", c.near).setFloat("dist_far", c.far);
    tex.renderer.frame.camToWorld = TraceTransform(Transform(Matrix(1), V(1, 2, 3)));
    tex.begin();
    NyraContext rc;
    rc.core = &tex.renderer;
    // The camera sits at (1, 2, 3), and the offset (0, 0.6, -0.8) has length 1, so the point lies
    // c.distance away. The slant tells distance from depth: along z alone 25 would count as 20 and
    // give 0.8.
    rc.point = TracePoint(1.0, 2.0 + 0.6 * c.distance, 3.0 - 0.8 * c.distance);
    auto* out = static_cast<TextureFloatInterface*>(tex.instance.nyra()->getParameterList()->getOutputParam("blend_output"));
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(out->getTexFloat(rc), c.value, 1e-5) << c.what;
    const float a = float(c.amount);
    expectColor(tex.color()->getTexColor(rc), AColor(1 - a, 0, a, 1), c.what);
    float lo, hi;
    out->getTexFloatBounds(lo, hi);
    // The distance blend reports the wide range even when dist_extrapolate is off, because
    // blend_output is not clamped there either.
    EXPECT_EQ(lo, -1e18f) << c.what;
    EXPECT_EQ(hi, 1e18f) << c.what;
  }
  TexMaxInstance angle("TexFalloff");
  angle.begin();
  float lo, hi;
  static_cast<TextureFloatInterface*>(angle.instance.nyra()->getParameterList()->getOutputParam("blend_output"))
      ->getTexFloatBounds(lo, hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f);
}

TEST(TexFalloff, BlendInputTakesOverTheAmount) {
  ConstTex one(AColor(1, 0, 0, 1)), two(AColor(0, 0, 1, 1));
  ConstFloatTex quarter(0.25f), beyond(1.5f);
  struct Case {
    const char* what;
    int use;
    ConstFloatTex* input;
    int type, extrapolate;
    float amount;
  };
  // The falloff itself: towards/away of world x against the normal z, 0.5.
  const Case cases[] = {
      {"in use", 1, &quarter, 0, 0, 0.25f},
      {"set but not in use", 0, &quarter, 0, 0, 0.5f},
      {"in use but unset: the falloff's own", 1, nullptr, 0, 0, 0.5f},
      {"clamped", 1, &beyond, 0, 1, 1.0f},
      {"distance blend extrapolating: not clamped", 1, &beyond, 4, 1, 1.5f},
  };
  // dist_extrapolate is 1 in the clamped case too: it lifts the clamp only together with type 4,
  // where 1.5 gives (-0.5, 0, 1.5).
  for (const Case& c : cases) {
    TexMaxInstance tex("TexFalloff");
    tex.setPlugin("color1", &one).setPlugin("color2", &two).setInt("direction_type", 7).setInt("type", c.type);
    tex.setInt("use_blend_input", c.use).setInt("dist_extrapolate", c.extrapolate);
    if (c.input) tex.setPlugin("blend_input", c.input);
    tex.begin();
    NyraContext rc;
    rc.normal = V(0, 0, 1);
    expectColor(tex.color()->getTexColor(rc), AColor(1 - c.amount, 0, c.amount, 1), c.what);
  }
}

TEST(TexFalloffSource, GoldenTextsAndRefusals) {
  SourceTex first, second;
  // Each call gets its own ShaderSource and OCLData, so the returned text is what that one request
  // wrote, and functions registered by an earlier request cannot influence it.
  auto ask = [](TexMaxInstance& tex, const char* output, const char* var = "result", const char* kind = "OCL") {
    ShaderSource s;
    OCLData data;
    const int answer = tex.rt()->getRTTexSource(output, var, kind, s, data);
    return std::make_pair(answer, s.text());
  };
  // Fresnel seen from the viewer, both inputs writing text.
  TexMaxInstance fresnel("TexFalloff"), distance("TexFalloff");
  fresnel.plugin()->setInstanceID(5);
  // An id with bits above the low 32; the names checked below end in _6, so the upper half must
  // not reach them.
  distance.plugin()->setInstanceID((InstanceID(7) << 32) | 6);
  fresnel.setPlugin("color1", &first).setPlugin("color2", &second).setInt("type", 2).begin();
  EXPECT_EQ(ask(fresnel, "color"), std::make_pair(1, golden("falloff_fresnel_color.cl")));
  EXPECT_EQ(ask(fresnel, "bumpVector"), std::make_pair(1, golden("falloff_fresnel_bump.cl")));

  // The distance blend extrapolating clamps in neither integer; an unset colour writes nothing.
  distance.setPlugin("color1", nullptr).setPlugin("color2", &second).setInt("type", 4).setInt("dist_extrapolate", 1);
  distance.setFloat("dist_near", 2.5).setInt("direction_type", 8).begin();
  EXPECT_EQ(ask(distance, "color"), std::make_pair(1, golden("falloff_distance_color.cl")));

  // The direction line by type: screen y not negated; explicit and local directions none.
  struct Line {
    int direction;
    const char* line;  // null: no direction line
  };
  const Line lines[] = {{0, "dir = -rayState->rayViewDir;\n"},
                        {1, "dir = normalize( rayState->dDdx );\n"},
                        {2, "dir = normalize( rayState->dDdy );\n"},
                        {3, nullptr},
                        {4, nullptr},
                        {6, nullptr},
                        {7, "dir = (float4)(1.0f, 0.0f, 0.0f, 0.0f);\n"},
                        {9, "dir = (float4)(0.0f, 0.0f, 1.0f, 0.0f);\n"}};
  for (const Line& l : lines) {
    TexMaxInstance tex("TexFalloff");
    tex.setInt("direction_type", l.direction).begin();
    const std::string text = ask(tex, "color").second;
    const std::string head = "{\nfloat4 dir = (float4)(0.0f, 0.0f, 0.0f, 0.0f);\n";
    // This has to stop the test on a mismatch, because substr below throws when the text is
    // shorter than head.
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << l.direction;
    // What stands between the zero declaration of dir and the declaration of res is the direction
    // line and nothing else, so explicit and local directions must leave this stretch empty.
    EXPECT_EQ(text.substr(head.size(), text.find("float res=0.0f;\n") - head.size()), l.line ? l.line : "")
        << l.direction;
  }
  // Shadow/light writes no falloff line: res stays 0.
  TexMaxInstance shadow("TexFalloff");
  shadow.setInt("type", 3).begin();
  const std::string text = ask(shadow, "color").second;
  EXPECT_NE(text.find("float res=0.0f;\nfloat4 resAColor;"), std::string::npos);

  // Refusals write nothing.
  for (auto [output, var, kind] : {std::tuple{"color", "result", "MaterialDescriptor"},
                                   {"color", nullptr, "OCL"},
                                   {"float", "result", "OCL"}}) {
    // The same falloff answered 1 above, so each refusal comes from its one changed argument: the
    // kind, the missing variable name or the output.
    EXPECT_EQ(ask(fresnel, output, var, kind), std::make_pair(0, std::string())) << output << " " << kind;
  }

  // Two falloffs in one program: their own variable names, the shared function once.
  ShaderSource program;
  OCLData data;
  ASSERT_EQ(fresnel.rt()->getRTTexSource("color", "a", "OCL", program, data), 1);
  ASSERT_EQ(distance.rt()->getRTTexSource("color", "b", "OCL", program, data), 1);
  EXPECT_NE(program.text().find("color1_5 "), std::string::npos);
  EXPECT_NE(program.text().find("color1_6 "), std::string::npos);
  ASSERT_EQ(program.getFunctionCount(), 1);
  EXPECT_STREQ(program.getFunctionName(0), "sample_color");
}

}  // namespace
}  // namespace NyraTextureTest
