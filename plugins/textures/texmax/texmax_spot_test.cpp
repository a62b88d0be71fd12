// TexSpeckle, TexSmoke, TexStucco and TexSplat against reference sums of the same noise: the
// speckle's clamped and unclamped sums, the smoke's octave cap and offsets, the stucco's soft edge
// and the splat's masks.
#include <cmath>
#include <algorithm>
#include <functional>

#include "plugins/textures/base/random.h"
#include "plugins/textures/texmax/spot_textures.h"
#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

using namespace nyra_TexMax;

// Runs one texture through the calls it needs: setup fills in parameters first, because they have
// to be in place when renderBegin and frameBegin run, and the destructor ends the render. The
// texture is declared after the renderer, so it is destroyed before it.
template <class T>
struct Spot {
  explicit Spot(std::function<void(Made<T>&)> setup = nullptr) {
    if (setup) setup(t);
    t->renderBegin(&renderer);
    t->frameBegin(&renderer);
  }
  ~Spot() { t->renderEnd(&renderer); }
  RecordRenderer renderer;
  Made<T> t;
};

// The texture-independent side of the comparison: plain Perlin noise, from which the tests rebuild
// the expected sums in double precision.
struct Reference {
  double n(const Vector& p, float frequency = 1.0f) const {
    NoiseParams q(1);
    q.frequency = frequency;
    return noise.noise(q, p.x, p.y, p.z);
  }
  PerlinNoise noise;
};

const Vector kPoints[] = {V(0.31f, 0.72f, 0.13f), V(2.6f, -1.3f, 0.45f), V(-0.77f, 0.2f, 3.9f), V(5.5f, 0.1f, 1.2f)};
const Vector kStill(0.0f, 0.0f, 0.0f);

// Six terms between 0 and 1 with weights 1, 1/2 .. 1/32 can add up to 63/32, so the raw sum may
// pass 1. The last argument of getBlendAmount selects the raw sum (1) or the one capped at 1 (0).
TEST(TexSpeckle, ClampedForColourUnclampedForGradient) {
  Reference ref;
  Spot<TexSpeckle> s([](Made<TexSpeckle>& t) { t.setFloat("size", 2); });
  bool aboveOne = false;
  for (int i = 0; i < 200; ++i) {
    const Vector p = V(0.37f * float(i), 0.11f * float(i % 7), 0.05f);
    double sum = 0, F = 1;
    Vector q = p * 5.0f;
    for (int k = 0; k < 6; ++k, F *= 2, q = q * 2.0f) sum += (0.5 * std::clamp(1.65 * ref.n(q), -1.0, 1.0) + 0.5) / F;
    aboveOne |= sum > 1;
    EXPECT_NEAR(s.t->getBlendAmount(p, kStill, 1), sum, 2e-5) << i;
    EXPECT_NEAR(s.t->getBlendAmount(p, kStill, 0), std::min(1.0, sum), 2e-5) << i;
  }
  // Without a sum above 1 among the samples, the capped and raw checks could not differ and the
  // cap would go untested.
  EXPECT_TRUE(aboveOne);
  // The expected gradient is a forward difference along x of the raw sum, both values taken with
  // the same footprint. Size 2 samples the noise at 5p, and its inverse, 0.2, scales the slope; y
  // and z stay 0 because the step has no extent there.
  const Vector p = kPoints[0], step(0.02f, 0.0f, 0.0f);
  const float d = s.t->getBlendAmount(p + V(0.02f, 0, 0), step, 1) - s.t->getBlendAmount(p, step, 1);
  expectVector(s.t->getBlendAmountGradient(p, step), V(d / 0.02f * 0.2f, 0, 0), "size 0.1", 1e-3f);
}

TEST(TexSmoke, OctavesOffsetsAndCap) {
  Reference ref;
  // Octave i samples at 2^i p with weight 1 / 2^i, moved by its own offset times phase * 2.4^i;
  // for i = 2 that is 4p, 1/4 and 5.76 phase. With phase 0 the offsets drop out.
  auto sum = [&](const Vector& p, int octaves, float phase, const Vector* offsets) {
    double s = 0, F = 1, shift = 1;
    Vector q = p;
    for (int i = 0; i < octaves; ++i, shift *= 2.4, F *= 2, q = q * 2.0f)
      s += std::fabs(ref.n(q + offsets[i] * float(phase * shift))) / F;
    return s;
  };
  // One offset for each of the 19 octaves the cap allows; a case with more octaves would read past
  // the array. The draws are separate declarations so that their order x, y, z is fixed, as the
  // sequence depends on it.
  Vector offsets[19];
  FrameSampleSequence sequence;
  for (Vector& o : offsets) {
    const float r1 = sequence.draw(), r2 = sequence.draw(), r3 = sequence.draw();
    o = V(2 * r1 - 1, 2 * r2 - 1, 2 * r3 - 1);
  }
  struct Case {
    const char* what;
    int iterations, octaves;
    float phase;
  };
  const Case cases[] = {{"phase 0", 5, 5, 0}, {"phase 0.7", 5, 5, 0.7f}, {"25 iterations: 19 octaves", 25, 19, 0.3f},
                        {"no octave", 0, 0, 0.3f}};
  for (const Case& c : cases) {
    Spot<TexSmoke> s([&](Made<TexSmoke>& t) {
      t.setInt("iterations", c.iterations);
      t.setFloat("phase", c.phase);
    });
    for (const Vector& p : kPoints) {
      const double v = sum(p, c.octaves, c.phase, offsets);
      // Sums up to 1 are raised to the power 1.5, so 0.25 gives 0.125; larger ones give 1, and no
      // octave gives 0.
      EXPECT_NEAR(s.t->getBlendAmount(p, kStill, 0), v > 1 ? 1 : std::pow(v, 1.5), 2e-5) << c.what;
    }
  }
}

TEST(TexStucco, PatchesAndSoftEdge) {
  // l = 0.4 n + 0.5 against threshold 0.2 and thickness 4, with half the footprint over size.
  auto amount = [](double n, double footprint) {
    double l = 0.4 * n + 0.5;
    if (l < 0.2) return 0.0;
    // The footprint widens the edge: 3 over size 0.5 is 6, so the divisor grows from 4 to 7. The
    // three pieces of the curve meet at 0.125 and 0.875.
    l = (l - 0.2) / (0.5 * footprint + 4);
    if (l >= 1) return 1.0;
    if (l < 0.2) return 3.125 * l * l;
    if (l < 0.8) return 0.625 * (2 * l - 0.2);
    return 1 - 3.125 * (1 - l) * (1 - l);
  };
  // By hand: l = 0.9, (0.9 - 0.2) / 4 = 0.175, and 3.125 * 0.175^2 = 0.0957. Noise of -0.75 falls
  // on the threshold, where the curve starts from 0.
  EXPECT_NEAR(amount(1, 0), 0.0957, 1e-4);
  EXPECT_EQ(amount(-0.75, 0), 0.0);
  Reference ref;
  for (float footprint : {0.0f, 3.0f}) {
    Spot<TexStucco> s([](Made<TexStucco>& t) { t.setFloat("size", 0.5f); });
    for (const Vector& p : kPoints)
      EXPECT_NEAR(s.t->getBlendAmount(p, V(0, -footprint, 0), 0), amount(ref.n(p, 2.0f), footprint / 0.5f), 2e-6)
          << footprint;
  }
  // A thin edge reaches every piece of the curve and its ends.
  Spot<TexStucco> thin([](Made<TexStucco>& t) {
    // By the formula above, noise below 0 now gives 0 and noise from 0.25 up gives 1, so the
    // samples can reach both ends exactly.
    t.setFloat("thickness", 0.1f);
    t.setFloat("threshold", 0.5f);
  });
  float lo = 1, hi = 0;
  for (int i = 0; i < 400; ++i) {
    const float a = thin.t->getBlendAmount(V(0.13f * float(i), 0.07f * float(i % 11), 0.3f), kStill, 0);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f);
}

TEST(TexSplat, MasksOfTheOctaves) {
  Reference ref;
  auto h = [&](const Vector& q) { return std::min(1.0, 0.5 * std::clamp(1.65 * ref.n(q), -1.0, 1.0) + 0.5); };
  struct Case {
    const char* what;
    int iterations;
    float threshold, smoothing;
  };
  // A threshold of -0.5 lies below any h, which makes the mask 1 and the amount 0; with no octave
  // the product stays 1 and the amount is 0 as well.
  const Case cases[] = {{"defaults", 4, 0.2f, 0.02f},
                        {"hard step", 3, 0.5f, 0.0f},
                        {"mask 1 everywhere", 1, -0.5f, 0.02f},
                        {"no octave", 0, 0.5f, 0.02f}};
  for (const Case& c : cases) {
    Spot<TexSplat> s([&](Made<TexSplat>& t) {
      t.setInt("iterations", c.iterations);
      t.setFloat("threshold", c.threshold);
      t.setFloat("smoothing", c.smoothing);
    });
    for (const Vector& p : kPoints) {
      double a = 1;
      Vector q = p;
      for (int i = 0; i < c.iterations; ++i, q = q * 2.0f) {
        const double v = h(q), lo = c.threshold - c.smoothing, hi = c.threshold + c.smoothing;
        // Settles the values outside the soft band, and equality when the band has no width. The 0
        // for values inside a real band is replaced by the smoothstep below: with the defaults, h
        // = 0.19 gives t = 0.25 and a mask of 0.156.
        double m = v < lo ? 0 : (v > hi ? 1 : (hi > lo ? 0 : 1));
        if (v >= lo && v <= hi && hi > lo) {
          const double t = (v - lo) / (hi - lo);
          m = t * t * (3 - 2 * t);
        }
        a *= m;
      }
      EXPECT_NEAR(s.t->getBlendAmount(p, kStill, 0), 1 - a, 2e-5) << c.what;
    }
  }
  // At the threshold itself without smoothing the mask is 1: the noise is 0 on the lattice, h 0.5.
  Spot<TexSplat> step([](Made<TexSplat>& t) {
    t.setInt("iterations", 1);
    t.setFloat("threshold", 0.5f);
    t.setFloat("smoothing", 0.0f);
  });
  // An amount of 0 is 1 minus a mask of 1; counting equality as below the threshold would give 1
  // here.
  EXPECT_EQ(step.t->getBlendAmount(V(1, 2, 3), kStill, 0), 0.0f);
}

}  // namespace
}  // namespace NyraTextureTest
