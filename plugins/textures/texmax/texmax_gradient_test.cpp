// The gradient textures of nyra_TexMax: the gradient ramp's shapes, interpolations and key rules,
// the three-colour gradient with its distortion noise and bump path, and the gradient's OpenCL.
#include <cmath>
#include <functional>
#include <vector>

#include "plugins/textures/texmax/gradient_noise.h"
#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

using nyra_TexMax::GradientDistortion;
using Configure = std::function<void(TexMaxInstance&)>;
constexpr double kPi = 3.14159265358979323846;

AColor grey(float t) { return AColor(t, t, t, 1.0f); }

// The noise of the render's tables at frequency 1, at f times the point p.
struct ReferenceNoise {
  // The frequency is held at 1 and the octaves come from multiplying the point by f instead, so
  // operator()(4) is the noise at (4x, 4y, 4z).
  ReferenceNoise(double x, double y, double z) : x(x), y(y), z(z) { params.frequency = 1.0f; }
  float operator()(double f) const { return float(noise.noise(params, x * f, y * f, z * f)); }
  // The noise summed over 2.5 octaves, plain and turbulent.
  float fractal() const { return (*this)(1) + (*this)(2) / 2 + 0.5f * (*this)(4) / 4; }
  // The absolute value is taken of each octave before summing, so octaves cannot cancel as they
  // can in fractal(). The octaves at 1, 2 and 4 weigh 1, 1/2 and 1/4, and the last also takes the
  // factor 0.5 left over from 2.5 octaves.
  float turbulence() const {
    return std::fabs((*this)(1)) + std::fabs((*this)(2)) / 2 + 0.5f * std::fabs((*this)(4)) / 4;
  }
  PerlinNoise noise;
  NoiseParams params{1};
  double x, y, z;
};

// A ramp of black at 0 and white at 1 (codes given per key), on a uvw generator of the point.
struct Ramp {
  // The constructor sets parameters but does not begin the render, so a test can add its own
  // settings; beginRender must come before at(). The keys, positions and codes run in parallel:
  // entry i of each belongs to one key.
  Ramp(std::vector<KeyList::Entry> keys, std::initializer_list<float> positions, std::initializer_list<int> codes)
      : tex("TexGradRamp"), uvw(tex.renderer) {
    tex.setPlugin("uvwgen", uvw.plugin());
    tex.instance.set(std::make_unique<KeyList>("colors", std::move(keys)));
    tex.instance.set(floatList("positions", positions));
    // An empty list leaves the parameter unset, which is how a test reaches the declared code.
    if (codes.size()) tex.instance.set(intList("interpolation", codes));
  }
  AColor at(double u, double v) {
    NyraContext rc = contextAt(u, v);
    rc.normal = Vector(0.0f, 0.0f, 1.0f);
    // Together with the normal this makes -(N . D) = 0.8, the value wanted for gradient type 6.
    // The direction has length 1.
    rc.dir = Vector(0.0f, -0.6f, -0.8f);
    return tex.color()->getTexColor(rc);
  }
  // tex is declared before uvw because members are built in that order and uvw takes tex's
  // renderer.
  TexMaxInstance tex;
  PointUVW uvw;
};

const Color kBlack(0, 0, 0), kWhite(1, 1, 1), kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1);

TEST(TexGradRamp, InterpolationsBetweenTwoKeys) {
  struct Case {
    const char* what;
    int code;
    // A negative value stands for transparent black, the answer to an unknown code.
    float want;
  };
  // With keys at 0 and 1 the fraction f at u = 0.25 is 0.25: expUp gives f * f = 0.0625, expDown 1
  // - 0.75 * 0.75 = 0.4375, and smooth 3 f^2 - 2 f^3 = 0.1875 - 0.03125 = 0.15625. None keeps the
  // lower key's black.
  const Case cases[] = {{"linear", 1, 0.25f}, {"none", 0, 0.0f},      {"expUp", 2, 0.0625f}, {"expDown", 3, 0.4375f},
                        {"smooth", 4, 0.15625f}, {"bump", 5, 0.25f}, {"spike", 6, 0.25f}, {"unknown", 7, -1.0f}};
  for (const Case& c : cases) {
    Ramp ramp({{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {c.code, 1});
    ramp.tex.setInt("gradient_type", 4).beginRender();
    expectColor(ramp.at(0.25, 0.5), c.want < 0 ? AColor(0, 0, 0, 0) : grey(c.want), c.what);
  }
  // Without an interpolation list every key takes the declared code (linear).
  Ramp unset({{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {});
  unset.tex.setInt("gradient_type", 4).beginRender();
  expectColor(unset.at(0.25, 0.5), grey(0.25f), "the declared code");
}

TEST(TexGradRamp, AllGradientTypesAtOnePoint) {
  // Keys black at 0 and white at 1, linear: the grey is the gradient value t at (0.3, 0.8).
  ConstTex mapSource(AColor(0.2f, 0.4f, 0.9f, 1));
  const float sweep = float(std::atan(0.375) / (kPi / 2));
  struct Case {
    int type;
    bool mapTexture;
    AColor want;
  };
  // Box and radial both start from the doubled offsets from the centre, 0.4 in u and 0.6 in v: box
  // takes the larger, 0.6, and radial sqrt(0.16 + 0.36) = sqrt(0.52). The mapped intensity is the
  // mean (0.2 + 0.4 + 0.9) / 3 = 0.5. Lighting, mapped without a map and types outside 0..11
  // answer transparent black, not a key's colour.
  const Case cases[] = {
      {0, false, grey(0.09f)},                      // four corner: u squared
      {1, false, grey(0.6f)},                       // box: by beats bx
      {2, false, grey(0.5f * 1.4142135f)},          // diagonal
      {3, false, AColor(0, 0, 0, 0)},               // lighting
      {4, false, grey(0.3f)},                       // linear
      {5, true, grey(0.5f)},                        // mapped: the map's intensity
      {5, false, AColor(0, 0, 0, 0)},               // mapped without a map
      {6, false, grey(0.8f)},                       // normal: -(N . D)
      {7, false, grey(0.375f)},                     // pong
      {8, false, grey(std::sqrt(0.52f))},           // radial
      {9, false, grey(float(std::atan2(-0.2, -0.3) / (2 * kPi) + 0.5))},  // spiral
      {10, false, grey(sweep)},                     // sweep
      {11, false, grey(0.6f)},                      // tartan: tx beats ty
      {12, false, AColor(0, 0, 0, 0)},
      {-1, false, AColor(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    Ramp ramp({{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {1, 1});
    ramp.tex.setInt("gradient_type", c.type);
    if (c.mapTexture) ramp.tex.setPlugin("texture_map", &mapSource);
    ramp.tex.beginRender();
    expectColor(ramp.at(0.3, 0.8), c.want, "gradient_type " + std::to_string(c.type));
  }
}

TEST(TexGradRamp, DistortionNoises) {
  // Linear black to white: the grey is u + amount n, n the noise at (2u, 2v, phase) (size 10).
  const double u = 0.3, v = 0.6, phase = 0.25;
  // Size 10 gives a scale of 20 / 10 = 2 for u and v; the phase enters as the third coordinate
  // unscaled.
  const ReferenceNoise N(2 * u, 2 * v, phase);
  struct Case {
    const char* what;
    int type;
    float low, high;
    float n;
  };
  const Case cases[] = {
      {"regular", 0, 0, 0, N(1)},
      {"fractal, 2.5 levels", 1, 0, 0, N.fractal()},
      {"turbulence, 2.5 levels", 2, 0, 0, N.turbulence()},
      {"thresholds", 1, 0.2f, 0.8f, N.fractal()},
      {"thresholds swapped", 1, 0.8f, 0.2f, N.fractal()},
  };
  for (const Case& c : cases) {
    Ramp ramp({{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {1, 1});
    ramp.tex.setInt("gradient_type", 4).setFloat("noise_amount", 0.2).setFloat("noise_size", 10);
    ramp.tex.setFloat("noise_phase", phase).setInt("noise_type", c.type).setFloat("noise_levels", 2.5);
    ramp.tex.setFloat("noise_treshold_low", c.low).setFloat("noise_treshold_high", c.high).beginRender();
    // This object lends only its threshold(): the noise sum comes from ReferenceNoise and the
    // amount is applied by hand, so what is compared is how the ramp puts the steps together. The
    // mapping itself has its own test, ThresholdsAndSmoothing.
    GradientDistortion thresholds;
    thresholds.prepare(0, 1, 1, 0, c.low, c.high, 0, nullptr, "test");
    expectColor(ramp.at(u, v), grey(float(u) + 0.2f * thresholds.threshold(c.n)), c.what);
  }
}

TEST(TexGradRamp, KeyRules) {
  struct Case {
    const char* what;
    std::vector<KeyList::Entry> keys;
    std::vector<float> positions;
    std::vector<int> codes;
    int type;
    double u, v;
    AColor want;
  };
  // At 0.3 the key pair black at 0 and mid grey at 0.5 gives 0.3 / 0.5 * 0.5 = 0.3, whereas an
  // unwrapped 1.3 lies past the last key and gives its white. A lookup outside the keys holds the
  // nearest key's colour. In the near tie, 0.5 / 0.5000005 is about 0.999999, the green wanted.
  const Case cases[] = {
      {"no keys", {}, {}, {1}, 4, 0.5, 0.5, AColor(0, 0, 0, 0)},
      {"colours without positions", {{nullptr, kRed}}, {}, {1}, 4, 0.5, 0.5, AColor(0, 0, 0, 0)},
      {"one key answers its colour", {{nullptr, kRed}}, {0.7f}, {1}, 0, 0.1, 0.9, AColor(1, 0, 0, 1)},
      {"one key, radial", {{nullptr, kRed}}, {0.7f}, {1}, 8, 0.1, 0.9, AColor(1, 0, 0, 1)},
      {"beyond the last key", {{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 0.6f}, {1, 1}, 4, 0.8, 0.5, grey(1)},
      {"before the first key", {{nullptr, kBlack}, {nullptr, kWhite}}, {0.2f, 1.0f}, {1, 1}, 4, 0.1, 0.5, grey(0)},
      // 1.3 wraps to 0.3 only when the second-to-last key's code is 0.
      {"1.3 wraps with code 0", {{nullptr, kBlack}, {nullptr, Color(0.5f, 0.5f, 0.5f)}, {nullptr, kWhite}},
       {0.0f, 0.5f, 1.0f}, {1, 0, 1}, 4, 1.3, 0.5, grey(0.3f)},
      {"1.3 stays with code 1", {{nullptr, kBlack}, {nullptr, Color(0.5f, 0.5f, 0.5f)}, {nullptr, kWhite}},
       {0.0f, 0.5f, 1.0f}, {1, 1, 1}, 4, 1.3, 0.5, grey(1)},
      {"radial corner, clamped", {{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {1, 1}, 8, 0.0, 0.0, grey(1)},
      {"radial corner, wrapped to 0", {{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {0, 1}, 8, 0.0, 0.0,
       grey(0)},
      {"four corner looks up u squared", {{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {1, 1}, 0, 0.5, 0.9,
       grey(0.25f)},
      // Listed white, green (0.5 + 5e-7), black, red (0.5): sorted black, green, red, white, the
      // near tie in list order, so 0.5 falls just below green.
      {"sorted, near ties in list order",
       {{nullptr, kWhite}, {nullptr, kGreen}, {nullptr, kBlack}, {nullptr, kRed}},
       {1.0f, 0.5000005f, 0.0f, 0.5f}, {1, 1, 1, 1}, 4, 0.5, 0.5, AColor(0, 0.999999f, 0, 1)},
      {"interpolation entry 0 for every key when the list is short",
       {{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {2}, 4, 0.25, 0.5, grey(0.0625f)},
  };
  for (const Case& c : cases) {
    TexMaxInstance tex("TexGradRamp");
    ASSERT_TRUE(tex.made());
    PointUVW uvw(tex.renderer);
    tex.setPlugin("uvwgen", uvw.plugin());
    tex.instance.set(std::make_unique<KeyList>("colors", c.keys));
    if (!c.positions.empty()) {
      auto positions = std::make_unique<DefFloatListParam>("positions");
      for (float p : c.positions) positions->table().append(p);
      tex.instance.set(std::move(positions));
    }
    auto codes = std::make_unique<DefIntListParam>("interpolation");
    for (int code : c.codes) codes->table().append(code);
    tex.instance.set(std::move(codes));
    tex.setInt("gradient_type", c.type).beginRender();
    expectColor(tex.color()->getTexColor(contextAt(c.u, c.v)), c.want, c.what);
  }
}

TEST(TexGradRamp, TextureKeysAndBounds) {
  ConstTex keyTex(AColor(0.2f, 0.6f, 1.0f, 0.5f));
  keyTex.low = AColor(0.1f, 0.2f, 0.3f, 0.0f);
  keyTex.high = AColor(0.4f, 0.8f, 1.2f, 0.9f);
  // The texture key's own colour is black and must be ignored: halfway, red and (0.2, 0.6, 1) give
  // (0.6, 0.3, 0.5), and the alphas 1 and 0.5 give 0.75.
  Ramp ramp({{nullptr, kRed}, {&keyTex, kBlack}}, {0.0f, 1.0f}, {1, 1});
  ramp.tex.setInt("gradient_type", 4).beginRender();
  // Halfway: the red key and the texture's colour, alpha from both.
  expectColor(ramp.at(0.5, 0.5), AColor(0.6f, 0.3f, 0.5f, 0.75f), "a texture key");
  AColor lo, hi;
  ramp.tex.color()->getTexColorBounds(lo, hi);
  // The bounds are taken channel by channel over the keys: the red key supplies the 0 in green and
  // blue, the texture's low the 0.1 in red and the 0 in alpha.
  expectColor(lo, AColor(0.1f, 0.0f, 0.0f, 0.0f), "lower: the texture's bounds and the red key");
  expectColor(hi, AColor(1.0f, 0.8f, 1.2f, 1.0f), "upper");

  Ramp constants({{nullptr, kRed}, {nullptr, Color(0, 0.5f, 2)}}, {0.0f, 1.0f}, {1, 1});
  constants.tex.setInt("gradient_type", 4).beginRender();
  constants.tex.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0, 0, 0, 1), "constant keys, lower");
  expectColor(hi, AColor(1, 0.5f, 2, 1), "constant keys, upper");

  // Type 3 answers transparent black, so the lower bound must reach 0 in alpha too, although both
  // keys are opaque. The keys still make up the upper bound.
  Ramp lighting({{nullptr, kRed}, {nullptr, kWhite}}, {0.0f, 1.0f}, {1, 1});
  lighting.tex.setInt("gradient_type", 3).beginRender();
  lighting.tex.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0, 0, 0, 0), "a type that answers nothing includes 0");
  expectColor(hi, AColor(1, 1, 1, 1), "lighting, upper");
}

TEST(TexGradRamp, PongAndSweepWithKeysAtOnePosition) {
  // Two keys at 0.5 between black at 0 and white at 1: the interval of zero width answers the
  // key's colour instead of dividing by zero.
  for (int type : {7, 10}) {
    Ramp ramp({{nullptr, kBlack}, {nullptr, kRed}, {nullptr, kGreen}, {nullptr, kWhite}}, {0.0f, 0.5f, 0.5f, 1.0f},
              {1, 1, 1, 1});
    ramp.tex.setInt("gradient_type", type).beginRender();
    for (double u : {0.0, 0.1, 0.5, 0.9, 1.0})
      for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const AColor c = ramp.at(u, v);
        for (float x : {c.color.r, c.color.g, c.color.b, c.alpha})
          EXPECT_TRUE(std::isfinite(x)) << "type " << type << " at " << u << ", " << v;
      }
  }
  // Pong at x = 1 (u = 0): the last key.
  Ramp pong({{nullptr, kBlack}, {nullptr, kWhite}}, {0.0f, 1.0f}, {1, 1});
  pong.tex.setInt("gradient_type", 7).beginRender();
  expectColor(pong.at(0.0, 0.0), grey(1), "pong at x = 1");
}

// The distortion: the noise sum of each type against one computed here from the same tables.
TEST(GradientDistortion, NoiseTypesAndOctaves) {
  const double x = 1.37, y = 2.11, z = 0.3;
  const ReferenceNoise N(x, y, z);
  const PerlinNoise& noise = N.noise;
  struct Case {
    const char* what;
    int type;
    float levels;
    float want;
  };
  // The regular type ignores the number of levels, here 4, and an unknown type sums nothing. A
  // single level of fractal noise is the plain noise, and of turbulence its absolute value.
  const Case cases[] = {
      {"regular", 0, 4.0f, N(1)},
      {"fractal, 2.5 levels", 1, 2.5f, N.fractal()},
      {"fractal, one level", 1, 1.0f, N(1)},
      {"turbulence, 2.5 levels", 2, 2.5f, N.turbulence()},
      {"turbulence, one level", 2, 1.0f, std::fabs(N(1))},
      {"an unknown type", 3, 4.0f, 0.0f},
  };
  for (const Case& c : cases) {
    GradientDistortion d;
    // Size 1 means a scale of 20, yet value() is expected to match the noise at (x, y, z) itself:
    // the caller has to scale the point before the call. The thresholds are equal and so change
    // nothing.
    d.prepare(c.type, 1.0f, c.levels, 0.0f, 0.0f, 0.0f, 0.0f, nullptr, "test");
    EXPECT_NEAR(d.value(&noise, x, y, z), c.want, 1e-6f) << c.what;
  }
  // Scene-counted octaves stop at 64, with one warning.
  RecordRenderer renderer;
  GradientDistortion many, limit;
  // The same object is prepared twice, and the one warning must not be repeated. Asking for
  // exactly 64 adds none, so the line count below stays 1.
  many.prepare(1, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, &renderer, "TexTest");
  many.prepare(1, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, &renderer, "TexTest");
  limit.prepare(1, 1.0f, 64.0f, 0.0f, 0.0f, 0.0f, 0.0f, &renderer, "TexTest");
  // Both sums run over the same 64 octaves, so they must be exactly equal, and no tolerance is
  // given.
  EXPECT_EQ(many.value(&noise, x, y, z), limit.value(&noise, x, y, z));
  ASSERT_EQ(renderer.progress.lines.size(), 1u);
  EXPECT_EQ(renderer.progress.lines[0], "[TexTest] 100 noise levels asked for; 64 are summed.\n");
  EXPECT_EQ(many.value(nullptr, x, y, z), 0.0f);
}

TEST(GradientDistortion, ThresholdsAndSmoothing) {
  struct Case {
    const char* what;
    float low, high, smooth, n, want;
  };
  // Thresholds are given on 0..1 and the noise runs on -1..1, so 0.3 and 0.7 stand for 2 * 0.3 - 1
  // = -0.4 and 0.4. Noise beyond them is held at these ends, and between them it passes unchanged
  // without smoothing. In the smoothing zone, 0.3 becomes 0.315625 instead.
  const Case cases[] = {
      {"below the low threshold", 0.3f, 0.7f, 0.0f, -1.0f, -0.4f},
      {"between: linear", 0.3f, 0.7f, 0.0f, 0.0f, 0.0f},
      {"smoothing 0 at the upper threshold gives 1", 0.3f, 0.7f, 0.0f, 0.4f, 0.4f},
      {"above the high threshold", 0.3f, 0.7f, 0.0f, 1.0f, 0.4f},
      {"thresholds swapped", 0.7f, 0.3f, 0.0f, 0.0f, 0.0f},
      {"thresholds swapped, below", 0.7f, 0.3f, 0.0f, -0.8f, -0.4f},
      {"equal thresholds leave the noise", 0.5f, 0.5f, 0.3f, 0.37f, 0.37f},
      {"smoothed at the low threshold", 0.3f, 0.7f, 0.5f, -0.4f, -0.4f},
      {"smoothed at the high threshold", 0.3f, 0.7f, 0.5f, 0.4f, 0.4f},
      {"inside the upper smoothing zone", 0.3f, 0.7f, 0.5f, 0.3f, 0.315625f},
  };
  for (const Case& c : cases) {
    GradientDistortion d;
    d.prepare(0, 1.0f, 1.0f, 0.0f, c.low, c.high, c.smooth, nullptr, "test");
    EXPECT_NEAR(d.threshold(c.n), c.want, 1e-6f) << c.what;
  }
  // The prepared values: a scale of 20 / size (0 stays 0), the smoothing as a half width.
  GradientDistortion d;
  // 20 / 4 gives the scale 5. The half width is 0.5 * (0.8 - 0.2) / 2 = 0.15, positive although
  // the thresholds come in swapped.
  d.prepare(0, 4.0f, 1.0f, 0.0f, 0.8f, 0.2f, 0.5f, nullptr, "test");
  EXPECT_EQ(d.scale, 5.0f);
  EXPECT_FLOAT_EQ(d.smooth, 0.15f);
  EXPECT_EQ(d.params.frequency, 1.0f);
  // Preparing the same object again must replace the earlier scale of 5; size 0 would otherwise
  // divide by zero.
  d.prepare(0, 0.0f, 1.0f, 0.0f, 0.8f, 0.2f, 0.5f, nullptr, "test");
  EXPECT_EQ(d.scale, 0.0f);
}

// A gradient from black (t = 0) through middle grey to white (t = 1): its grey is t.
struct Gradient {
  // color1 sits at t = 1 and color3 at t = 0, while color2 keeps its declared middle grey. As with
  // Ramp, beginRender has to be called before at().
  Gradient() : tex("TexGradient"), uvw(tex.renderer) {
    tex.setPlugin("uvwgen", uvw.plugin());
    tex.setAColor("color1", AColor(1, 1, 1, 1)).setAColor("color3", AColor(0, 0, 0, 1));
  }
  AColor at(double u, double v) { return tex.color()->getTexColor(contextAt(u, v)); }
  TexMaxInstance tex;
  PointUVW uvw;
};

TEST(TexGradient, LinearRadialAndMiddle) {
  struct Case {
    const char* what;
    Configure setup;
    double u, v;
    AColor want;
  };
  // The colours are set the other way round here, so the grey is 1 - t. With middle 0.25, v =
  // 0.125 lies halfway from white to mid grey, 0.75, and v = 0.625 lies halfway from 0.25 to 1,
  // between mid grey and black, 0.25. With middle 1 there is no upper pair left, so t = 1 answers
  // the middle colour.
  const Case cases[] = {
      {"linear, v = 0: the end colour", nullptr, 0.3, 0.0, grey(1)},
      {"linear, v = 0.25", nullptr, 0.3, 0.25, grey(0.75f)},
      {"linear, v = 0.5: the middle colour", nullptr, 0.3, 0.5, grey(0.5f)},
      {"linear, v = 1", nullptr, 0.3, 1.0, grey(0)},
      {"linear is not clamped without noise", nullptr, 0.3, 1.3, grey(0)},
      {"radial, centre", [](TexMaxInstance& t) { t.setInt("type", 1); }, 0.5, 0.5, grey(1)},
      {"radial, edge", [](TexMaxInstance& t) { t.setInt("type", 3); }, 1.0, 0.5, grey(0)},
      {"radial, corner clamped", [](TexMaxInstance& t) { t.setInt("type", 1); }, 1.0, 1.0, grey(0)},
      {"middle 0.25, lower pair", [](TexMaxInstance& t) { t.setFloat("middle", 0.25); }, 0.0, 0.125, grey(0.75f)},
      {"middle 0.25, upper pair", [](TexMaxInstance& t) { t.setFloat("middle", 0.25); }, 0.0, 0.625, grey(0.25f)},
      {"middle 1 at t = 1: the middle colour", [](TexMaxInstance& t) { t.setFloat("middle", 1); }, 0.0, 1.0,
       grey(0.5f)},
      {"no middle texture at the middle", [](TexMaxInstance& t) { t.setPlugin("color2", nullptr); }, 0.0, 0.5,
       AColor(0, 0, 0, 0)},
      {"no end texture", [](TexMaxInstance& t) { t.setPlugin("color3", nullptr); }, 0.0, 0.0, AColor(0, 0, 0, 1)},
      {"no first texture", [](TexMaxInstance& t) { t.setPlugin("color1", nullptr); }, 0.0, 1.0, AColor(1, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    Gradient g;
    ASSERT_TRUE(g.tex.made());
    g.tex.setAColor("color1", AColor(0, 0, 0, 1)).setAColor("color3", AColor(1, 1, 1, 1));
    // An empty std::function would throw when called, hence the check. The setup runs after the
    // colours are set, so that a null color1 or color3 replaces them, and before beginRender.
    if (c.setup) c.setup(g.tex);
    g.tex.beginRender();
    expectColor(g.at(c.u, c.v), c.want, c.what);
  }
}

TEST(TexGradient, NoiseTypesWithFractionalIterations) {
  // noise_size 10: scale 2; the point (2u + 1, 2v + 1, phase).
  const double u = 0.3, v = 0.4, phase = 0.7;
  // Unlike the ramp, the gradient shifts the scaled point by 1 in u and v: 2 * 0.3 + 1 = 1.6 and 2
  // * 0.4 + 1 = 1.8.
  const ReferenceNoise N(2 * u + 1, 2 * v + 1, phase);
  struct Case {
    const char* what;
    int type;
    float iterations, low, high, smooth;
    float n;  // the noise before the thresholds
  };
  // Thresholds 0 and 1 stand for -1 and 1 and let the noise through. At 1.5 iterations the second
  // octave counts half, on top of its weight of 1/2.
  const Case cases[] = {
      {"regular", 0, 4.0f, 0, 1, 0, N(1)},
      {"fractal, 2.5 iterations", 1, 2.5f, 0, 1, 0, N.fractal()},
      {"turbulence, 1.5 iterations", 2, 1.5f, 0, 1, 0, std::fabs(N(1)) + 0.5f * std::fabs(N(2)) / 2},
      {"unknown type: no noise, still clamped", 3, 4.0f, 0, 1, 0, 0.0f},
      {"fractal through the thresholds", 1, 2.5f, 0.3f, 0.7f, 0.0f, N.fractal()},
  };
  for (const Case& c : cases) {
    Gradient g;
    g.tex.setFloat("noise_amount", 0.5).setFloat("noise_size", 10).setFloat("noise_phase", phase);
    g.tex.setInt("noise_type", c.type).setFloat("noise_iterations", c.iterations);
    g.tex.setFloat("noise_low", c.low).setFloat("noise_high", c.high).setFloat("noise_smooth", c.smooth).beginRender();
    GradientDistortion thresholds;
    thresholds.prepare(0, 1, 1, 0, c.low, c.high, c.smooth, nullptr, "test");
    // The noise is scaled by the amount 0.5 after the thresholds, added to v, and the sum clamped
    // to 0..1. The unknown type adds 0 and leaves t at 0.4.
    const float t = std::min(1.0f, std::max(0.0f, float(v) + thresholds.threshold(c.n) * 0.5f));
    expectColor(g.at(u, v), grey(t), c.what);
  }
}

TEST(TexGradient, BoundsAndBumpWithAndWithoutTextures) {
  ConstTex middleTex(AColor(0.5f, 0.5f, 0.5f, 1), V(1, 0, 0)), firstTex(AColor(1, 1, 1, 1), V(0, 1, 0));
  middleTex.low = AColor(0.2f, 0.3f, 0.4f, 0.5f);
  middleTex.high = AColor(2, 0.6f, 0.7f, 1);
  // has_textures switches the textures' part of the bump only: the bounds below are expected the
  // same for 0 and 1.
  for (int hasTextures : {0, 1}) {
    Gradient g;
    g.tex.setPlugin("color2", &middleTex).setPlugin("color1", &firstTex).setInt("has_textures", hasTextures);
    g.tex.setPlugin("color3", nullptr).beginRender();
    // Without a footprint the differences vanish: what is left is the textures' part, at t = 0.75
    // in the upper pair (l = 0.5): gL + (gH - gL) l.
    const Vector b = g.tex.color()->getColorBumpGradient(contextAt(0.2, 0.75));
    const Vector want = hasTextures ? V(0.5f, 0.5f, 0) : V(0, 0, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[k], want[k], 1e-6f) << "has_textures " << hasTextures << " " << k;
    AColor lo, hi;
    g.tex.color()->getTexColorBounds(lo, hi);
    // color3 is null: the end colour white counts.
    expectColor(lo, AColor(0.2f, 0.3f, 0.4f, 0.5f), "lower bound");
    expectColor(hi, AColor(2, 1, 1, 1), "upper bound");
  }
}

// The OpenCL of two gradients into one program.
TEST(TexGradientSource, FunctionsOnceTablesOnceAndTheGoldenTexts) {
  SourceUVWGen generator;
  SourceTex first;
  // One program and one data block serve all requests below, because the test is about what two
  // gradients share. The function indices checked later follow the order of the requests.
  ShaderSource source;
  OCLData data;
  TexMaxInstance g1("TexGradient"), g2("TexGradient");
  ASSERT_TRUE(g1.made() && g2.made());
  g1.plugin()->setInstanceID(3);
  g2.plugin()->setInstanceID((InstanceID(9) << 32) | 4);
  g1.setPlugin("uvwgen", &generator).setPlugin("color1", &first).setFloat("middle", 0.4);
  g1.setFloat("noise_amount", 0.5).setFloat("noise_size", 4).setFloat("noise_phase", 0.25).setInt("noise_type", 1);
  g1.setFloat("noise_iterations", 2.5).setFloat("noise_low", 0.8).setFloat("noise_high", 0.2);
  g1.setFloat("noise_smooth", 0.5).beginRender();
  g2.setPlugin("uvwgen", &generator).setInt("type", 1).beginRender();
  // The source grows with each request that is answered, so the text of one request is what
  // follows the length it had before.
  auto ask = [&](TexMaxInstance& g, const char* output, const char* kind = "OCL") {
    const size_t before = source.length();
    const int answer = g.rt()->getRTTexSource(output, "result", kind, source, data);
    return std::make_pair(answer, source.text().substr(before));
  };
  // Neither the descriptor nor other outputs.
  EXPECT_EQ(ask(g1, "color", "MaterialDescriptor"), std::make_pair(0, std::string()));
  EXPECT_EQ(ask(g1, "normalVector"), std::make_pair(0, std::string()));
  EXPECT_EQ(data.getIncludeFileCount(), 0);

  EXPECT_EQ(ask(g1, "color"), std::make_pair(1, golden("gradient_color.cl")));
  EXPECT_EQ(ask(g1, "bumpVector"), std::make_pair(1, golden("gradient_bump.cl")));
  EXPECT_EQ(ask(g2, "color").first, 1);

  // Each gradient's three functions once, and the colour texture's.
  const char* names[] = {"gradientNoise3", "getFunc3", "getColor3", "sample_color", "gradientNoise4", "getFunc4",
                         "getColor4"};
  // The loop below indexes names by the program's count, so a differing count has to stop here. g1
  // is asked twice and its functions are still listed once.
  ASSERT_EQ(source.getFunctionCount(), int(std::size(names)));
  for (int i = 0; i < source.getFunctionCount(); ++i) EXPECT_STREQ(source.getFunctionName(i), names[i]);
  EXPECT_EQ(source.getFunctionBody(0), golden("gradient_noise3.cl"));
  EXPECT_EQ(source.getFunctionBody(1), golden("gradient_func3.cl"));
  EXPECT_EQ(source.getFunctionBody(2), golden("gradient_color3.cl"));
  EXPECT_EQ(source.getFunctionBody(4), golden("gradient_noise4.cl"));
  EXPECT_EQ(source.getFunctionBody(5), golden("gradient_func4.cl"));

  // "noise.cl" once, the two tables once and as the processor's.
  ASSERT_EQ(data.getIncludeFileCount(), 1);
  EXPECT_STREQ(data.getIncludeFile(0), "noise.cl");
  ASSERT_EQ(data.getFloatArrayCount(), 2);
  EXPECT_STREQ(data.getFloatArrayName(0), "noise_perm");
  EXPECT_EQ(data.getFloatArraySize(0), 256);
  EXPECT_STREQ(data.getFloatArrayName(1), "noise_grad");
  EXPECT_EQ(data.getFloatArraySize(1), 768);
  Table<float> perm(256), grad(768);
  fillNoiseTables(perm, grad);
  // Both arrays share one block of floats, and the offset tells where each begins. ASSERT ends the
  // test at the first difference instead of reporting hundreds.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(data.getData()[size_t(data.getFloatArrayOffsetAt(0) + i)], perm[i]) << i;
  for (int i = 0; i < 768; ++i) ASSERT_EQ(data.getData()[size_t(data.getFloatArrayOffsetAt(1) + i)], grad[i]) << i;
}

TEST(TexGradientSource, NoiseStatementsByType) {
  struct Case {
    const char* what;
    int type;
    float iterations, amount;
    const char* noiseGolden;  // null: the regular statement
  };
  const Case cases[] = {
      {"regular", 0, 4.0f, 0.5f, nullptr},
      {"fractal with one iteration writes the single noise", 1, 1.0f, 0.5f, nullptr},
      {"turbulence", 2, 3.0f, 0.5f, "gradient_noise_turbulence.cl"},
      {"no noise amount: no noise call", 0, 4.0f, 0.0f, nullptr},
  };
  for (const Case& c : cases) {
    TexMaxInstance g("TexGradient");
    ASSERT_TRUE(g.made());
    g.plugin()->setInstanceID(5);
    g.setInt("noise_type", c.type).setFloat("noise_iterations", c.iterations).setFloat("noise_amount", c.amount);
    g.beginRender();
    ShaderSource source;
    OCLData data;
    ASSERT_EQ(g.rt()->getRTTexSource("color", "r", "OCL", source, data), 1) << c.what;
    ASSERT_GE(source.getFunctionCount(), 2) << c.what;
    // With noise amount 0 the noise function is still written; what disappears is its call in the
    // second function.
    EXPECT_EQ(source.getFunctionBody(0), golden(c.noiseGolden ? c.noiseGolden : "gradient_noise_regular.cl")) << c.what;
    const std::string func = source.getFunctionBody(1);
    EXPECT_EQ(func.find("gradientNoise5") != std::string::npos, c.amount != 0.0f) << c.what;
  }
}

}  // namespace
}  // namespace NyraTextureTest
