// The ramp material's shading on filled contexts: ramp lookups and their inputs, the ramp BRDF's
// light evaluation and its forward trace of reflections, refractions, environment, ambient and
// incandescence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/shading/interfaces.h"
#include "plugins/materials/mtlramp/mtlramp.h"

namespace {

using namespace NUtils;
using namespace nyra_MtlRamp;

const AColor kRed(1.0f, 0.0f, 0.0f, 1.0f), kGreen(0.0f, 1.0f, 0.0f, 1.0f), kBlue(0.0f, 0.0f, 1.0f, 1.0f);

// One key as a test writes it. The interpolation belongs to the stretch from this key up to the
// next one, so that of the highest key has no stretch to act on.
struct Key {
  float position;
  AColor color;
  int interpolation;
};

// Builds a ramp from keys in any order. The mode matters to lookupAt, which works out the input
// itself; lookup takes the input as an argument.
MayaColorRamp colorRamp(const std::vector<Key>& keys, int mode = rampFacingAngle) {
  MayaColorRamp r;
  r.resize(int(keys.size()));
  for (int i = 0; i < r.count(); ++i) {
    r[i].position = keys[size_t(i)].position;
    r[i].color = keys[size_t(i)].color;
    r[i].interpolation = keys[size_t(i)].interpolation;
  }
  // Lookups need ascending positions, and LookupsByInterpolation hands in 0.8 before 0.2.
  r.sort();
  r.inputMode = mode;
  return r;
}

// A ramp of one key gives that key's value for any input, so position and interpolation stay as
// resize leaves them.
MayaFloatRamp floatRamp(float value, int mode = rampFacingAngle) {
  MayaFloatRamp r;
  r.resize(1);
  r[0].value = value;
  r.inputMode = mode;
  return r;
}

void expectColor(const Color& got, const Color& want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
}

TEST(MayaRamp, LookupsByInterpolation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int interpolation;  // of the key at 0.2
    float x;
    AColor want;
  };
  const Case cases[] = {
      {"below the first key", 1, 0.1f, kRed},
      {"above the last key", 1, 0.9f, kBlue},
      {"an input above 1 is 1", 1, 7.0f, kBlue},
      {"an input that compares with nothing runs to the end", 1, nan, kBlue},
      {"linear", 1, 0.5f, AColor(0.5f, 0.0f, 0.5f, 1.0f)},
      {"smooth", 2, 0.35f, AColor(0.84375f, 0.0f, 0.15625f, 1.0f)},
      {"spline at the midpoint", 3, 0.5f, AColor(0.5f, 0.0f, 0.5f, 1.0f)},
      {"none", 0, 0.7f, kRed},
      {"an unknown interpolation is none", 7, 0.7f, kRed},
  };
  const NyraContext rc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MayaColorRamp r = colorRamp({{0.8f, kBlue, 1}, {0.2f, kRed, c.interpolation}});
    const AColor got = r.lookup(rc, c.x);
    expectColor(got.color, c.want.color);
    EXPECT_NEAR(got.alpha, c.want.alpha, 1e-6f);
  }
  // Every component is interpolated, alpha too; an empty ramp is zero everywhere.
  const AColor half = colorRamp({{0.0f, AColor(0.0f, 0.0f, 0.0f, 0.0f), 1}, {1.0f, kGreen, 0}}).lookup(rc, 0.25f);
  EXPECT_FLOAT_EQ(half.color.g, 0.25f);
  EXPECT_FLOAT_EQ(half.alpha, 0.25f);
  const AColor none = MayaColorRamp().lookup(rc, 0.5f);
  EXPECT_TRUE(none.color.isBlack());
  EXPECT_EQ(none.alpha, 0.0f);
  EXPECT_EQ(MayaFloatRamp().lookup(rc, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(floatRamp(0.25f).lookup(rc, 0.9f), 0.25f);
}

// Red precedes white in the input and both sit at 0.5, so red at index 1 shows that the sort keeps
// the order of equal keys.
TEST(MayaRamp, KeysSortByPositionTheFirstOfEqualOnesFirst) {
  const NyraContext rc;
  const MayaColorRamp r =
      colorRamp({{0.9f, kBlue, 0}, {0.5f, kRed, 0}, {0.1f, kGreen, 0}, {0.5f, AColor(1.0f, 1.0f, 1.0f, 1.0f), 0}});
  ASSERT_EQ(r.count(), 4);
  const float positions[] = {0.1f, 0.5f, 0.5f, 0.9f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i].position, positions[i]) << i;
  EXPECT_EQ(r[1].color.color, kRed.color) << "the first of two equal positions";
  // Storage grows to the next multiple of 100 above the count.
  MayaColorRamp big;
  // A count of 101 reserves 200 entries; going back to 3 lowers the count and keeps the storage.
  big.resize(101);
  EXPECT_EQ(big.count(), 101);
  EXPECT_EQ(big.capacity(), 200u);
  big.resize(3);
  EXPECT_EQ(big.capacity(), 200u);
}

TEST(MayaRamp, InputsByMode) {
  NyraContext rc;
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  const float s = std::sqrt(0.5f);
  // The ray runs into the surface, so the facing angle is the negated dot product with the normal,
  // 0.7071 here.
  rc.dir = Vector(s, 0.0f, -s);
  const Vector up(0.0f, 0.0f, 1.0f), side(1.0f, 0.0f, 0.0f), down(0.0f, 0.0f, -1.0f), tilted(s, 0.0f, s);
  const Color white(1.0f, 1.0f, 1.0f), black(1e-13f, 0.0f, 0.0f), dim(0.5f, 1.0f, 1.5f);
  struct Case {
    const char* what;
    int mode;
    const Vector* light;
    const Color* color;
    float want;
  };
  // The light-angle wants follow 0.55 (1 + cosine): 1.1 along the normal, 0.55 across it and 0
  // from below. With no light the value is that of cosine 0. The mean of dim is 1, so its
  // brightness under the tilted light is just the cosine, 0.7071.
  const Case cases[] = {
      {"light angle along the normal", rampLightAngle, &up, &white, 1.1f},
      {"light angle across the normal", rampLightAngle, &side, &white, 0.55f},
      {"light angle from below", rampLightAngle, &down, &white, 0.0f},
      {"light angle without a light", rampLightAngle, nullptr, nullptr, 0.55f},
      {"facing angle", rampFacingAngle, nullptr, nullptr, s},
      {"brightness", rampBrightness, &tilted, &dim, s},
      {"brightness of a black light", rampBrightness, &up, &black, 0.0f},
      {"brightness without a light", rampBrightness, nullptr, nullptr, 0.0f},
      {"normalized brightness", rampNormalizedBrightness, &tilted, &dim, s},
      {"half angle outside a highlight", rampHalfAngle, &up, &white, 0.0f},
      {"an unknown mode", 9, &up, &white, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(rampInput(c.mode, RampPoint{rc, c.light, c.color}), c.want, 1e-6f);
  }
  // The light-angle input above 1 is looked up at 1.
  const MayaColorRamp r = colorRamp({{0.0f, kRed, 1}, {1.0f, kBlue, 0}}, rampLightAngle);
  expectColor(r.lookupAt(RampPoint{rc, &up, &white}).color, kBlue.color);
}

// In the highlight factor 0.5 (n + 1) / 2 that the highlight test expects, the power -1 for
// eccentricity 1 makes n + 1 zero and the highlight vanishes, while power 0 still leaves 0.25.
TEST(MayaRampBRDF, EccentricityToPower) {
  EXPECT_EQ(MayaRampBRDF::eccentricityToPower(1.0f), -1.0f);
  EXPECT_EQ(MayaRampBRDF::eccentricityToPower(0.0f), 0.0f);
  EXPECT_NEAR(MayaRampBRDF::eccentricityToPower(0.5f), 10.3137f, 1e-4f);
}

// A point looked at straight down its normal (0, 0, 1), with the ramps of one test.
struct Point {
  NyraContext rc;
  // The inputs hold the addresses of these ramps. A test can therefore assign new keys to a member
  // without touching the inputs, but a copied Point would still refer to the ramps of the one it
  // was copied from.
  MayaColorRamp color, specular, transparency, environment, incandescence;
  MayaFloatRamp rollOff, reflectivity;
  MayaRampBRDF::Inputs in;
  MayaRampBRDF brdf;

  Point() {
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.dir = rc.viewDir = Vector(0.0f, 0.0f, -1.0f);
    rc.hasHit = true;
    // Assigning a whole ramp replaces this mode as well, which is why the highlight tests pass
    // rampHalfAngle to the helpers again.
    specular.inputMode = rollOff.inputMode = rampHalfAngle;
    in.color = &color;
    in.specular = &specular;
    in.rollOff = &rollOff;
    in.transparency = &transparency;
    in.environment = &environment;
    in.incandescence = &incandescence;
    in.reflectivity = &reflectivity;
  }
  // Runs after the ramps and inputs are set, and again after each change to them, before the next
  // eval or traceForward.
  void init() {
    brdf.init(rc, in);
    rc.result.transparency = brdf.getTransparency(rc);
  }
  // Takes the light by value because the BRDF's eval dims both light colours in place; a test that
  // wants the dimmed light calls the BRDF directly. The default probability is so large that
  // weighting against it leaves a highlight unchanged, and its square, 1e36, still fits a float.
  Color eval(const Vector& l, Color c, int flags = lightFlagDiffuse, float prob = 1e18f) {
    Color c2 = c;
    return brdf.eval(rc, l, c, c2, prob, flags);
  }
};

TEST(MayaRampBRDF, DiffuseFromTheColourRamp) {
  Point p;
  p.color = colorRamp({{0.0f, AColor(0.2f, 0.4f, 0.6f, 1.0f), 0}});
  p.in.specularity = 0.0f;
  p.init();
  const Vector up(0.0f, 0.0f, 1.0f);
  // The colour times the cosine, the light's mean and the light's colour.
  expectColor(p.eval(up, Color(0.5f, 1.0f, 1.5f)), Color(0.1f, 0.4f, 0.9f));
  expectColor(p.eval(up, Color(1.0f, 1.0f, 1.0f), 0), Color(0.0f, 0.0f, 0.0f));
  const float s = std::sqrt(0.5f);
  expectColor(p.eval(Vector(s, 0.0f, s), Color(1.0f, 1.0f, 1.0f)), Color(0.2f * s, 0.4f * s, 0.6f * s));
  // Half transparent: the diffuse halves and the light going on to the layers below halves too.
  p.transparency = colorRamp({{0.0f, AColor(0.5f, 0.5f, 0.5f, 1.0f), 0}});
  // The two halves multiply: 0.2 x 0.5 diffuse x 0.5 opacity = 0.05 in red. The light that goes on
  // is scaled by the transparency alone, so it is 0.5 and not 0.25.
  p.in.diffuse = 0.5f;
  p.init();
  Color light(1.0f, 1.0f, 1.0f), light2 = light;
  expectColor(p.brdf.eval(p.rc, up, light, light2, 1e18f, lightFlagDiffuse), Color(0.05f, 0.1f, 0.15f));
  expectColor(light, Color(0.5f, 0.5f, 0.5f));
  expectColor(light2, Color(0.5f, 0.5f, 0.5f));
  // A transparency of 1 (and above, limited to 1) is not opaque: no diffuse.
  p.transparency = colorRamp({{0.0f, AColor(2.0f, 1.0f, 1.0f, 1.0f), 0}});
  p.init();
  EXPECT_FALSE(p.brdf.isOpaque());
  expectColor(p.brdf.getTransparency(p.rc), Color(1.0f, 1.0f, 1.0f));
  expectColor(p.eval(up, Color(1.0f, 1.0f, 1.0f)), Color(0.0f, 0.0f, 0.0f));
}

TEST(MayaRampBRDF, HighlightFromTheSpecularAndRollOffRamps) {
  const Vector up(0.0f, 0.0f, 1.0f);
  struct Case {
    const char* what;
    float eccentricity;
    float rollOff;  // < 0: an empty roll-off ramp
    int rayFlags;
    float want;
  };
  // Straight back along the normal: the half-angle cosine is 1 and -2 (D . H) is 2, so the
  // highlight is 0.5 (n + 1) / 2 times the roll-off.
  const Case cases[] = {
      {"eccentricity 0.5", 0.5f, 0.5f, 0, 0.5f * 11.3137f / 2.0f * 0.5f},
      {"eccentricity 0: power 0", 0.0f, 1.0f, 0, 0.25f},
      {"eccentricity 1: no highlight", 1.0f, 1.0f, 0, 0.0f},
      {"an empty roll-off ramp", 0.5f, -1.0f, 0, 0.0f},
      {"a ray without highlights", 0.5f, 0.5f, 0x200, 0.0f},
  };
  // For the first case the factor is 0.5 x 11.3137 / 2 = 2.8284, and the roll-off of 0.5 brings it
  // to 1.4142.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point p;
    p.specular = colorRamp({{0.0f, AColor(1.0f, 1.0f, 1.0f, 1.0f), 0}}, rampHalfAngle);
    // A negative value leaves the roll-off ramp without keys; it then reads as 0 and removes the
    // highlight.
    if (c.rollOff >= 0.0f) p.rollOff = floatRamp(c.rollOff, rampHalfAngle);
    p.in.eccentricity = c.eccentricity;
    p.rc.rayFlags = c.rayFlags;
    p.init();
    // Flags of 0 leave the diffuse out, so this is the highlight alone. Unlike the diffuse, it is
    // not scaled by the light's mean, which is 0.8333 for this light.
    const Color got = p.eval(up, Color(1.0f, 0.5f, 1.0f), 0);
    EXPECT_NEAR(got.r, c.want, 1e-4f);
    EXPECT_NEAR(got.g, c.want * 0.5f, 1e-4f) << "times the light's colour";
  }
  // The highlight is weighted against the light's probability.
  Point p;
  p.specular = colorRamp({{0.0f, AColor(1.0f, 1.0f, 1.0f, 1.0f), 0}}, rampHalfAngle);
  p.rollOff = floatRamp(1.0f, rampHalfAngle);
  p.in.eccentricity = 0.0f;
  p.init();
  const float q = 0.25f, prob = 0.5f;
  // The weight compares squares: 0.25 / (0.0625 + 0.25) = 0.8, which takes the highlight from 0.25
  // to 0.2.
  EXPECT_NEAR(p.eval(up, Color(1.0f, 1.0f, 1.0f), 0, prob).r, q * prob * prob / (q * q + prob * prob), 1e-6f);
}

// A context that records the rays spawned from it; each sees white.
struct Traced {
  int flags;
  Vector dir;
  Color weight;
};
class RecordingContext : public NyraContext {
 public:
  // Stands in for a spawned ray: it notes its flags, direction and filter in the parent and
  // returns white without meeting a scene, so what the parent gathers equals the sum of the ray
  // weights.
  struct Child : NyraContext {
    RecordingContext* owner = nullptr;
    Color traceDir(const Vector& d) override {
      owner->traced.push_back(Traced{rayFlags, d, filter});
      return Color(1.0f, 1.0f, 1.0f);
    }
  };
  // The base declares this const, hence the cast to record the child. It is defined behaviour
  // because the contexts in these tests are not const objects.
  NyraContext* newSpawnContext(int kind, const Color& w, int flags, const Vector& v) const override {
    auto* self = const_cast<RecordingContext*>(this);
    self->children.push_back(std::make_unique<Child>());
    Child& c = *self->children.back();
    // Fills the child from its parent, including the flags, filter and ray level that the tests
    // read back.
    initSpawnContext(c, kind, w, flags, v);
    c.owner = self;
    return &c;
  }
  std::vector<Traced> traced;
  // Held by pointer so that a child handed out stays where it is when the list grows. The children
  // live as long as the parent, so their level can be checked after the trace.
  std::vector<std::unique_ptr<Child>> children;
};

TEST(MayaRampBRDF, ReflectionAndRefractionByTheFresnelSplit) {
  const float s = std::sqrt(0.5f);
  // Grazing from inside (a back-side hit, the normal turned towards the ray): sin 0.9 past 1/1.5.
  const Vector grazing = normalize(Vector(0.9f, 0.0f, -std::sqrt(1.0f - 0.81f)));
  struct Case {
    const char* what;
    float reflectivity;
    int refractions, refractionLimit, reflectionLimit;
    float ior;
    Vector dir;
    int backSide;
    float pathWeight;
    std::vector<int> flags;  // of the rays traced, in order
    std::vector<float> weights;
  };
  // With index 1 the Fresnel reflectance is 0, so the whole 0.8 goes to the refracted ray and no
  // reflection is traced. In total reflection sin t would be 0.9 x 1.5 = 1.35, so the whole 0.8 is
  // reflected.
  const std::vector<Case> cases = {
      {"a mirror without refractions", 0.8f, 0, -1, 1, 1.5f, Vector(s, 0.0f, -s), 0, 1.0f, {rayFlagReflection}, {0.8f}},
      {"index 1: all refracted", 0.8f, 1, 1, 1, 1.0f, Vector(s, 0.0f, -s), 0, 1.0f, {rayFlagRefraction}, {0.8f}},
      {"total internal reflection", 0.8f, 1, 1, 1, 1.5f, grazing, 1, 1.0f, {rayFlagReflection}, {0.8f}},
      {"past both depth limits", 0.8f, 1, 0, 0, 1.5f, Vector(s, 0.0f, -s), 0, 1.0f, {}, {}},
      {"no reflectivity", 0.0f, 1, 1, 1, 1.5f, Vector(s, 0.0f, -s), 0, 1.0f, {}, {}},
      {"a path too weak", 0.8f, 0, -1, 1, 1.5f, Vector(s, 0.0f, -s), 0, 0.001f, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingContext rc;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.dir = rc.viewDir = c.dir;
    rc.hasHit = true;
    rc.backSide = c.backSide;
    rc.rayWeight = Color(c.pathWeight, c.pathWeight, c.pathWeight);
    // Declared before the BRDF because the inputs keep only its address, and it has to outlive the
    // trace.
    MayaFloatRamp reflectivity = floatRamp(c.reflectivity);
    MayaRampBRDF::Inputs in;
    in.reflectivity = &reflectivity;
    in.refractions = c.refractions;
    in.refractionLimit = c.refractionLimit;
    in.reflectionLimit = c.reflectionLimit;
    in.ior = c.ior;
    MayaRampBRDF brdf;
    brdf.init(rc, in);
    // The BRDF answers for the side that was hit and gives null for the other one.
    EXPECT_EQ(brdf.getBRDF(c.backSide ? bsdfSideBack : bsdfSideFront), &brdf);
    EXPECT_EQ(brdf.getBRDF(c.backSide ? bsdfSideFront : bsdfSideBack), nullptr);
    brdf.traceForward(rc, 0);
    // Stops here on a mismatch, since the loop below indexes the traced rays by the expected
    // count.
    ASSERT_EQ(rc.traced.size(), c.flags.size());
    float sum = 0.0f;
    for (size_t i = 0; i < c.flags.size(); ++i) {
      EXPECT_EQ(rc.traced[i].flags, c.flags[i]);
      EXPECT_NEAR(rc.traced[i].weight.r, c.weights[i], 1e-6f);
      sum += c.weights[i];
      const Vector& d = rc.traced[i].dir;
      if (c.flags[i] == rayFlagReflection) {
        EXPECT_NEAR(d.z, -c.dir.z, 1e-6f) << "the mirror direction";
      } else {
        EXPECT_NEAR(d.x, c.dir.x, 1e-6f) << "index 1 passes straight through";
        EXPECT_NEAR(d.z, c.dir.z, 1e-6f);
      }
    }
    for (const auto& child : rc.children) EXPECT_EQ(child->rayLevel, 1) << "one level deeper";
    // Each ray sees white: the result is the sum of the weights (opaque, no other term).
    EXPECT_NEAR(rc.result.color.r, sum, 1e-6f);
  }
}

TEST(MayaRampBRDF, FresnelSplitsBetweenTheTwoRays) {
  const float s = std::sqrt(0.5f);
  RecordingContext rc;
  rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
  rc.dir = rc.viewDir = Vector(s, 0.0f, -s);
  rc.hasHit = true;
  MayaFloatRamp reflectivity = floatRamp(1.0f);
  MayaRampBRDF::Inputs in;
  in.reflectivity = &reflectivity;
  in.refractions = 1;
  in.refractionLimit = in.reflectionLimit = 1;
  in.ior = 1.5f;
  MayaRampBRDF brdf;
  brdf.init(rc, in);
  brdf.traceForward(rc, 0);
  ASSERT_EQ(rc.traced.size(), 2u);
  // At 45 degrees into index 1.5: sin t = 0.4714, and the unpolarised reflectance of the two.
  const double ci = s, ct = std::sqrt(1.0 - 0.5 / 2.25);
  const double a = ct / ci * 1.5, b = ci / ct * 1.5;
  // The terms are about 0.0920 and 0.0085, so F is about 0.0502: the refracted ray carries 0.9498
  // and the reflected one the rest. The refracted ray is traced first.
  const double F = 0.5 * (std::pow((a - 1) / (a + 1), 2) + std::pow((b - 1) / (b + 1), 2));
  EXPECT_EQ(rc.traced[0].flags, rayFlagRefraction);
  EXPECT_NEAR(rc.traced[0].weight.r, 1.0 - F, 1e-5);
  EXPECT_NEAR(rc.traced[0].dir.x, 0.4714045, 1e-5);
  EXPECT_EQ(rc.traced[1].flags, rayFlagReflection);
  EXPECT_NEAR(rc.traced[1].weight.r, F, 1e-5);
}

TEST(MayaRampBRDF, EnvironmentAmbientAndIncandescence) {
  Point p;
  p.reflectivity = floatRamp(0.8f);
  p.environment = colorRamp({{0.0f, AColor(0.5f, 0.25f, 0.0f, 1.0f), 0}});
  p.color = colorRamp({{0.0f, AColor(1.0f, 0.0f, 0.0f, 1.0f), 0}});
  p.in.ambient = AColor(0.5f, 0.5f, 0.5f, 1.0f);
  p.incandescence = colorRamp({{0.0f, AColor(0.0f, 0.0f, 0.1f, 1.0f), 0}});
  p.transparency = colorRamp({{0.0f, AColor(0.5f, 0.5f, 0.5f, 1.0f), 0}});
  p.init();
  p.brdf.traceForward(p.rc, 0);
  const ShadeResult& r = p.rc.result;
  // r E once (0.4, 0.2, 0) with the ambient (0.5, 0, 0), both times the alpha 0.5, then the
  // incandescence.
  expectColor(r.color, Color(0.45f, 0.1f, 0.1f));
  expectColor(r.transparency, Color(0.5f, 0.5f, 0.5f));
  expectColor(r.alpha, Color(0.5f, 0.5f, 0.5f));
  expectColor(r.alphaTransparency, Color(0.5f, 0.5f, 0.5f));
}

TEST(MayaRampBRDF, BrightnessModeLooksTheColourUpByTheLightGathered) {
  const Vector up(0.0f, 0.0f, 1.0f);
  Point p;
  p.color = colorRamp({{0.0f, kRed, 1}, {1.0f, kBlue, 0}}, rampBrightness);
  p.in.specularity = 0.0f;
  // The diffuse factor applies at the final lookup and not while light is gathered, so
  // brightness() reads 1.2 and not 0.6. Limiting the sum to 1 beforehand would look the ramp up at
  // 0.5 instead of 0.6.
  p.in.diffuse = 0.5f;
  p.init();
  // Each light adds its brightness, unlimited, and reflects nothing itself.
  expectColor(p.eval(up, Color(0.6f, 0.6f, 0.6f)), Color(0.0f, 0.0f, 0.0f));
  p.eval(up, Color(0.6f, 0.6f, 0.6f));
  EXPECT_NEAR(p.brdf.brightness(), 1.2f, 1e-6f);
  p.brdf.traceForward(p.rc, 0);
  // The ramp at 1.2 x 0.5; the ambient is black.
  expectColor(p.rc.result.color, Color(0.4f, 0.0f, 0.6f));
  // A fully transparent surface adds neither.
  p.transparency = colorRamp({{0.0f, AColor(1.0f, 1.0f, 1.0f, 1.0f), 0}});
  p.init();
  p.brdf.traceForward(p.rc, 0);
  // The ramp holds a colour at each input, red even at 0, so black here comes from the zero
  // opacity and not from the lookup.
  expectColor(p.rc.result.color, Color(0.0f, 0.0f, 0.0f));
}

}  // namespace
