// TexNoiseMax: its amounts against a reference sum of phase-noise octaves (regular, fractal with a
// fractional level, turbulence with the filter's fill), the thresholds, the distance fade into the
// frame average, the octave limit, the gradient's scale and its OpenCL.
#include <cmath>
#include <string>

#include "plugins/textures/base/random.h"
#include "plugins/textures/texmax/marble_swirl.h"
#include "plugins/textures/texmax/noise_max.h"
#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

using nyra_TexMax::TexMarbleMax;
using nyra_TexMax::TexNoise;
using nyra_TexMax::TexSwirl;

// The phase noise as the texture's amounts define it, on noise tables of the test's own.
struct Reference {
  // The phase's fraction mixes the noise at two shifted points, one for the whole phase below and
  // one for the next. Phase 1.6 gives 0.4 of the noise at q + (9, 17, 51) and 0.6 of that at q +
  // (102, 46, 14). Phase 0 is the plain noise at q. The two shifts use different factors, so they
  // must not be merged.
  double N(const Vector& q, float phase) const {
    const double f = std::floor(phase), t = phase - f;
    auto at = [&](double x, double y, double z) { return noise.noise(params, x, y, z); };
    const double a = at(q.x + 9 * f, q.y + 17 * f, q.z + 51 * f);
    const double b = at(q.x + 51 * (f + 1), q.y + 23 * (f + 1), q.z + 7 * (f + 1));
    return b * t + (1 - t) * a;
  }
  // The comparisons rely on a default PerlinNoise holding the same tables as the textures use.
  PerlinNoise noise;
  NoiseParams params{1};
};

double clamp01(double v) { return v > 1 ? 1 : (v < 0 ? 0 : v); }

// A texture of the test binary's own, its render and frame begun.
template <class T>
struct Begun {
  // Parameters are set first because renderBegin and frameBegin work from them; a change made
  // afterwards would need another begin. An empty setup leaves the defaults in force.
  explicit Begun(std::function<void(Made<T>&)> setup = nullptr) {
    if (setup) setup(t);
    t->renderBegin(&renderer);
    t->frameBegin(&renderer);
  }
  ~Begun() { t->renderEnd(&renderer); }
  // The default step of zero asks for the unfiltered amount.
  float amount(const Vector& uvw, const Vector& step = V(0, 0, 0)) { return t->getBlendAmount(uvw, step, 0); }
  // Declared before the texture so that it is destroyed after it: the texture is given this
  // renderer's address, and the destructor still uses it in renderEnd.
  RecordRenderer renderer;
  Made<T> t;
};
using Noise = Begun<TexNoise>;

// The points mix signs and sizes so that negative cells of the noise are met as well.
const Vector kPoints[] = {V(0.31f, 0.72f, 0.13f), V(2.6f, -1.3f, 0.45f), V(-0.77f, 0.2f, 3.9f)};

TEST(TexNoiseMax, UnfilteredAmountsByType) {
  Reference ref;
  struct Case {
    const char* what;
    int type;
    float iterations, low, high, size, phase;
    std::function<double(const Vector&, float)> want;  // of p = uvw / size and the phase
  };
  // Low and high map the sum v to (v - low) / (high - low) before the clamp. The range -1 to 2
  // therefore gives (v + 1) / 3, which leaves room on both sides so that clamping does not hide an
  // error in the sum.
  const Case cases[] = {
      {"regular", 0, 3, 0, 1, 2, 0.3f, [&](const Vector& p, float ph) { return clamp01(0.5 * ref.N(p, ph) + 0.5); }},
      {"regular ignores the levels", 0, 0.5f, 0, 1, 2, 0.3f,
       [&](const Vector& p, float ph) { return clamp01(0.5 * ref.N(p, ph) + 0.5); }},
      {"regular ignores the levels", 0, 10, 0, 1, 2, 0.3f,
       [&](const Vector& p, float ph) { return clamp01(0.5 * ref.N(p, ph) + 0.5); }},
      {"fractal 2.5: frequencies 1, 2 and half of 4", 1, 2.5f, 0, 1, 1, 1.6f,
       [&](const Vector& p, float ph) {
         // Two whole octaves with weights 1 and 1/2, then the third, of weight 1/4, scaled by the
         // fraction 0.5 of the level count. The sum is not divided by its total weight, so it can
         // pass 1 and needs the clamp.
         return clamp01(0.5 * (ref.N(p, ph) + ref.N(p * 2, ph) / 2 + 0.5 * ref.N(p * 4, ph) / 4 + 1));
       }},
      {"turbulence 2, no fill unfiltered", 2, 2, -1, 2, 1, 0,
       [&](const Vector& p, float ph) {
         // Turbulence adds absolute values and is not moved to the middle by 0.5 as the other two
         // types are.
         return clamp01((std::fabs(ref.N(p, ph)) + std::fabs(ref.N(p * 2, ph)) / 2 + 1) / 3);
       }},
      {"thresholds 0.4 to 0.6", 0, 3, 0.4f, 0.6f, 1, 0,
       [&](const Vector& p, float ph) { return clamp01((0.5 * ref.N(p, ph) + 0.5 - 0.4) / 0.2); }},
      {"high below low: clamped only", 1, 1, 0.7f, 0.2f, 1, 0,
       [&](const Vector& p, float ph) { return clamp01(0.5 * (ref.N(p, ph) + 1)); }},
      {"an unknown type is 0", 3, 3, 0, 1, 1, 0, [](const Vector&, float) { return 0.0; }},
  };
  for (const Case& c : cases) {
    Noise n([&](Made<TexNoise>& t) {
      t.setInt("type", c.type);
      t.setFloat("iterations", c.iterations);
      t.setFloat("low", c.low);
      t.setFloat("high", c.high);
      t.setFloat("size", c.size);
      t.setFloat("phase", c.phase);
    });
    for (const Vector& uvw : kPoints)
      EXPECT_NEAR(n.amount(uvw), c.want(uvw / c.size, c.phase), 2e-5) << c.what << " at " << uvw.x;
  }
}

// The footprint d is the mean of the step's absolute components, and L = -log2(d) is the number of
// octaves it can resolve: d = 0.25 gives 2, d = 4 gives -2, and d = 9 about -3.17.
TEST(TexNoiseMax, FilteredFillFadeAndFrameAverage) {
  Reference ref;
  // Footprint sum 0.75: d = 0.25, L = 2 of 5 levels, w = 0.05; the three cut-off octaves add
  // (1/4 + 1/8 + 1/16) of the mean |phase noise|.
  Noise turbulence([](Made<TexNoise>& t) {
    t.setInt("type", 2);
    t.setFloat("iterations", 5);
    t.setFloat("low", -1);
    t.setFloat("high", 2);
  });
  const float mean = TexNoise::meanPhaseNoise();
  // A loose range check, so that a mean of 0 or a wildly large one cannot slip through the sums
  // below, which use the same value.
  EXPECT_GT(mean, 0.05f);
  EXPECT_LT(mean, 0.5f);
  for (const Vector& p : kPoints) {
    const double sum = std::fabs(ref.N(p, 0)) + std::fabs(ref.N(p * 2, 0)) / 2 + 0.4375 * mean;
    EXPECT_NEAR(turbulence.amount(p, V(0.25f, -0.25f, 0.25f)), (sum + 1) / 3, 2e-5) << p.x;
  }

  // Footprint d = 4: L = -2, fading a quarter of the filtered value into the frame average;
  // d = 9: L below -3, the average alone.
  Noise regular([](Made<TexNoise>& t) {
    t.setFloat("low", -1);
    t.setFloat("high", 2);
  });
  // This value is ready because Begun has already run frameBegin. Noise centred on 0 gives about
  // (0.5 + 1) / 3 = 0.5, and the check that it is not exactly 0.5 tells a sampled mean from a
  // fixed constant.
  const float average = regular.t->averageAmount;
  EXPECT_NEAR(average, 0.5f, 0.02f);
  EXPECT_NE(average, 0.5f);
  for (const Vector& p : kPoints) {
    const double v = (0.5 * ref.N(p, 0) + 0.5 + 1) / 3;
    EXPECT_NEAR(regular.amount(p, V(12, 0, 0)), 0.25 * v + 0.75 * average, 2e-5) << p.x;
    // Exact equality is wanted because the noise no longer takes part at this distance.
    EXPECT_EQ(regular.amount(p, V(9, 9, 9)), average) << p.x;
  }
  // The average of this frame's 10000 samples of the sequence.
  FrameSampleSequence sequence;
  double sum = 0;
  for (int i = 0; i < 10000; ++i) {
    // Three separate initialisers fix the order of the draws as x, y, z. Written as arguments of
    // V(), they could be evaluated in another order and the points would no longer match the
    // texture's.
    const float r1 = sequence.draw(), r2 = sequence.draw(), r3 = sequence.draw();
    sum += clamp01((0.5 * ref.N(V(r1, r2, r3) * 327.67f, 0) + 0.5 + 1) / 3);
  }
  EXPECT_NEAR(average, sum / 10000, 1e-5);

  // Iterations below -3 give the frame average unfiltered too.
  Noise few([](Made<TexNoise>& t) { t.setFloat("iterations", -3.5f); });
  for (const Vector& p : kPoints) EXPECT_EQ(few.amount(p), few.t->averageAmount);
}

// Inputs at the edge: a huge level count is cut to 64 octaves, and a size of 0 is replaced by 1,
// which keeps the division by the size defined.
TEST(TexNoiseMax, OctaveLimitSizeZeroAndGradientScale) {
  Noise many([](Made<TexNoise>& t) {
    t.setInt("type", 1);
    t.setFloat("iterations", 1e9f);
  });
  Noise limit([](Made<TexNoise>& t) {
    t.setInt("type", 1);
    t.setFloat("iterations", 64);
  });
  for (const Vector& p : kPoints) EXPECT_EQ(many.amount(p), limit.amount(p));
  // A second frame on the same texture: the warning must still be there once, not once per frame.
  many.t->frameBegin(&many.renderer);
  int warnings = 0;
  for (const std::string& line : many.renderer.progress.lines)
    warnings += line == "[TexNoiseMax] 1e+09 noise levels asked for; 64 are summed.\n";
  EXPECT_EQ(warnings, 1);

  Noise zero([](Made<TexNoise>& t) { t.setFloat("size", 0); });
  Noise one;
  EXPECT_EQ(zero.t->size, 1.0f);
  EXPECT_EQ(zero.amount(kPoints[0]), one.amount(kPoints[0]));

  // The gradient is the size times the amount's forward differences.
  Noise big([](Made<TexNoise>& t) { t.setFloat("size", 10); });
  // The y step is 0 on purpose: that component must come out as exactly 0 instead of dividing by
  // zero.
  const Vector p = kPoints[1], step(0.05f, 0.0f, 0.1f);
  // Both ends of a difference are taken with the same step, so the filtering is equal and the
  // change comes from the position alone.
  const float a0 = big.t->getBlendAmount(p, step, 1);
  const Vector g = big.t->getBlendAmountGradient(p, step);
  EXPECT_NEAR(g.x, 10 * (big.t->getBlendAmount(p + V(0.05f, 0, 0), step, 1) - a0) / 0.05f, 1e-3);
  EXPECT_EQ(g.y, 0.0f);
  EXPECT_NEAR(g.z, 10 * (big.t->getBlendAmount(p + V(0, 0, 0.1f), step, 1) - a0) / 0.1f, 1e-3);
}

TEST(TexMarbleMax, VeinsBandsAndGradient) {
  Reference ref;
  // The defaults are used throughout; the wanted numbers below are built on a size of 70, so a
  // changed default would alter them all.
  Begun<TexMarbleMax> marble;
  // At the origin g = 200: band 13 of 17, a vein at |13 - 10.5| 0.1538462.
  EXPECT_NEAR(marble.amount(V(0, 0, 0)), 0.4 + 0.3 * 2.5 * 0.1538462, 1e-6);
  // Far below u = -20 size, g and the band are negative: the first branch.
  const Vector far(-1500.0f, 0.3f, 0.2f);
  // Coordinates are scaled by 500 / size first. With u = -1500 that gives X of about -10714, and
  // the noise is then read at X / 70 but Y / 50 and Z / 50.
  const float k = 500.0f / 70.0f, X = far.x * k, Y = far.y * k, Z = far.z * k;
  EXPECT_NEAR(marble.amount(far), 0.7 + 0.2 * ref.noise.noise(ref.params, X / 70, Y / 50, Z / 50), 1e-5);
  // Along u every band stays within the range of its noise.
  for (int i = 0; i < 2000; ++i) {
    const float a = marble.amount(V(float(i) * 0.05f, 0.1f, 0.2f));
    EXPECT_GE(a, 0.0f) << i;
    EXPECT_LE(a, 1.0f) << i;
  }
  // The gradient scales the forward differences by size / 5.
  const Vector p(0.3f, 0.1f, 0.2f), step(0.01f, 0.0f, 0.0f);
  // With size 70 the factor is 70 / 5 = 14. The zero steps in y and z must again give zero
  // components.
  const float dx = (marble.t->getBlendAmount(p + V(0.01f, 0, 0), step, 1) - marble.t->getBlendAmount(p, step, 1));
  expectVector(marble.t->getBlendAmountGradient(p, step), V(dx / 0.01f * 14.0f, 0, 0), "marble gradient", 1e-3f);
}

TEST(TexSwirl, TwistDetailAndContrast) {
  Reference ref;
  // The reference sum of the octaves at the twisted point.
  auto sum = [&](float u, float v, float twist, int detail, float contrast, float seed) {
    const double dx = u - 0.5, dy = v - 0.5, a = 6.2831855 * twist * (dx * dx + dy * dy);
    const double xr = dx * std::cos(a) + dy * std::sin(a), yr = dy * std::cos(a) - dx * std::sin(a);
    double s = 0, w = 1, X = yr, Y = xr, Z = seed;
    for (int i = 0; i < detail; ++i, w *= contrast, X *= 2, Y *= 2, Z *= 2) s += w * ref.noise.noise(ref.params, X, Y, Z);
    return s;
  };
  struct Case {
    const char* what;
    float twist;
    int detail;
    float contrast, seed;
  };
  // With detail 0 the sum is empty, so t is 0 and color1 comes out unmixed. With contrast 0 the
  // weights are 1, 0, 0, 0.
  const Case cases[] = {
      {"defaults", 1, 4, 0.4f, 0},     {"twist 0: no rotation", 0, 4, 0.4f, 0.3f},
      {"detail 0: color1", 1, 0, 0.4f, 0}, {"contrast 0: the first octave", 1, 4, 0, 0.7f},
  };
  const AColor c1(0.1f, 0.2f, 0.9f, 1.0f), c2(0.9f, 0.5f, 0.1f, 0.5f);
  NyraContext rc;
  for (const Case& c : cases) {
    ConstTex one(c1), two(c2);
    Begun<TexSwirl> swirl([&](Made<TexSwirl>& t) {
      t.setPlugin("color1", &one);
      t.setPlugin("color2", &two);
      t.setFloat("twist", c.twist);
      t.setInt("constant_detail", c.detail);
      t.setFloat("color_contrast", c.contrast);
      t.setFloat("random_seed", c.seed);
    });
    for (const Vector& uvw : {V(0.2f, 0.7f, 5.0f), V(0.9f, 0.35f, -2.0f), V(0.55f, 0.45f, 0.0f)}) {
      // t can leave the range 0 to 1, so the mix may run past either colour; the clamp is applied
      // to each resulting channel, not to t. The third coordinate of uvw does not enter.
      const double t = 2 * sum(uvw.x, uvw.y, c.twist, c.detail, c.contrast, c.seed);
      auto mix = [&](float a, float b) { return float(clamp01(a * (1 - t) + b * t)); };
      const AColor want(mix(c1.color.r, c2.color.r), mix(c1.color.g, c2.color.g), mix(c1.color.b, c2.color.b),
                        mix(c1.alpha, c2.alpha));
      expectColor(swirl.t->evalUVW(rc, uvw), want, c.what, 2e-5f);
      // The same colour is wanted for a wide footprint: this texture's filtered answer does not
      // depend on the step.
      expectColor(swirl.t->evalUVWFiltered(rc, uvw, V(0.3f, 0.3f, 0.3f)), want, c.what, 2e-5f);
    }
  }
  // Octaves beyond 64 are not summed: 1000 levels answer as 64, with one warning.
  Begun<TexSwirl> many([](Made<TexSwirl>& t) { t.setInt("constant_detail", 1000); });
  Begun<TexSwirl> limit([](Made<TexSwirl>& t) { t.setInt("constant_detail", 64); });
  expectColor(many.t->evalUVW(rc, V(0.2f, 0.3f, 0)), limit.t->evalUVW(rc, V(0.2f, 0.3f, 0)), "octave limit", 0);
  many.t->frameBegin(&many.renderer);
  int warnings = 0;
  for (const std::string& line : many.renderer.progress.lines)
    warnings += line == "[TexSwirl] 1000 noise levels asked for; 64 are summed.\n";
  EXPECT_EQ(warnings, 1);
}

TEST(TexNoiseMaxSource, OneNoiseFunctionPerInstanceAndTheGoldenTexts) {
  SourceUVWGen generator;
  SourceTex first;
  // One source and one data object serve all requests of this test, so functions, includes and
  // arrays pile up as they would in a kernel built from several textures. The order of the
  // requests below decides the order of the functions.
  ShaderSource source;
  OCLData data;
  TexMaxInstance n1("TexNoiseMax"), n2("TexNoiseMax");
  ASSERT_TRUE(n1.made() && n2.made());
  n1.plugin()->setInstanceID(5);
  // The upper half of this ID is set to show that the function name is built from the lower 32
  // bits: getNoise6.
  n2.plugin()->setInstanceID((InstanceID(7) << 32) | 6);
  n1.setPlugin("uvwgen", &generator).setPlugin("color1", &first).setPlugin("color2", nullptr);
  n1.setFloat("size", 2).setFloat("phase", 0.5).setInt("type", 2).setFloat("low", 0.1).setFloat("high", 0.9);
  n1.beginRender();
  n2.setPlugin("uvwgen", &generator).setInt("type", 1).beginRender();
  // The source keeps growing, so the answer is paired with just the text added by this request.
  auto ask = [&](TexMaxInstance& n, const char* output, const char* kind = "OCL", const char* var = "result") {
    const size_t before = source.length();
    const int answer = n.rt()->getRTTexSource(output, var, kind, source, data);
    return std::make_pair(answer, source.text().substr(before));
  };
  // A refused request returns 0 and adds no text; after the three refusals the include list must
  // be empty too.
  const auto nothing = std::make_pair(0, std::string());
  EXPECT_EQ(ask(n1, "color", "MaterialDescriptor"), nothing);
  EXPECT_EQ(ask(n1, "color", "OCL", nullptr), nothing);
  EXPECT_EQ(ask(n1, "normalVector"), nothing);
  EXPECT_EQ(data.getIncludeFileCount(), 0);

  EXPECT_EQ(ask(n1, "color"), std::make_pair(1, golden("noise_color.cl")));
  EXPECT_EQ(ask(n1, "bumpVector"), std::make_pair(1, golden("noise_bump.cl")));
  EXPECT_EQ(ask(n2, "color").first, 1);
  // Asking n1 for its colour and then its bump adds getNoise5 once. The colour texture's own
  // function comes next, and n2 adds its noise function last.
  const char* names[] = {"getNoise5", "sample_color", "getNoise6"};
  ASSERT_EQ(source.getFunctionCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(source.getFunctionName(i), names[i]);
  EXPECT_EQ(source.getFunctionBody(0), golden("noise_function5.cl"));
  EXPECT_EQ(source.getFunctionBody(2), golden("noise_function6.cl"));
  // Three texts were written for two instances, yet the include is listed once.
  ASSERT_EQ(data.getIncludeFileCount(), 1);
  EXPECT_STREQ(data.getIncludeFile(0), "noise.cl");
  ASSERT_EQ(data.getFloatArrayCount(), 2);
}

}  // namespace
}  // namespace NyraTextureTest
