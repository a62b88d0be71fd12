// The XSI-style procedural textures on filled shading contexts: the cell lattice and its search,
// the rock's steps and the wood's rings, wobble and grain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>
#include <string>

#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/texxsi/value_noise.h"
#include "plugins/textures/texxsi/xsi_procedural.h"
#include "tests/plugins/loaded_library.h"

namespace NyraTextureTest {
namespace {

using namespace nyra_TexXSI;

// Checks the four channels one by one against a single absolute tolerance. The label is appended
// to each failure message, which matters because many callers run in loops. EXPECT is non-fatal,
// so one call can report several wrong channels.
void expectColor(const AColor& c, const AColor& e, const std::string& what, double tol = 1e-5) {
  EXPECT_NEAR(c.color.r, e.color.r, tol) << what;
  EXPECT_NEAR(c.color.g, e.color.g, tol) << what;
  EXPECT_NEAR(c.color.b, e.color.b, tol) << what;
  EXPECT_NEAR(c.alpha, e.alpha, tol) << what;
}

// The table covers the origin, a positive square, a negative x and a large x with a negative y, so
// both signed and far coordinates go through the hash. The offsets are relative to the square's
// lower corner and lie between 0 and 1.
TEST(XSICell, OneFeaturePointPerLatticeSquareFromTheUnsigned32BitHash) {
  // Computed independently from the hash's definition.
  const struct {
    int32_t x, y;
    double fx, fy;
  } cases[] = {{0, 0, 0.725345225, 0.786913909},
               {5, 7, 0.082298621, 0.199196837},
               {-3, 2, 0.861151141, 0.062714015},
               {100000, -4, 0.283480602, 0.037667731}};
  for (const auto& c : cases) {
    // Starting at -1, outside the range of offsets, makes an output that was not written fail the
    // comparison.
    double fx = -1, fy = -1;
    cellFeaturePoint(c.x, c.y, fx, fy);
    EXPECT_NEAR(fx, c.fx, 1e-9) << c.x << " " << c.y;
    EXPECT_NEAR(fy, c.fy, 1e-9) << c.x << " " << c.y;
  }
}

// The nearest feature point over a square block of lattice squares around the point's square.
double bruteDistance(double c, double b, int radius) {
  // floor rather than a plain cast, because truncation would put -0.5 in square 0 instead of
  // square -1 and shift the whole block for negative points.
  const int cx = int(std::floor(c)), cy = int(std::floor(b));
  double best = 1e10;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      double fx, fy;
      cellFeaturePoint(cx + dx, cy + dy, fx, fy);
      // The position is rounded to float and widened again before the subtraction. Floats near 20
      // are about 1.9e-6 apart, so keeping full double precision here could move the squared
      // distance by more than the 1e-6 the caller tolerates.
      const double px = double(float(double(cx + dx) + fx)), py = double(float(double(cy + dy) + fy));
      best = std::min(best, (px - c) * (px - c) + (py - b) * (py - b));
    }
  // The result is a squared distance in units of lattice squares; no root is taken. Comparing it
  // with 1.0 still means one cell, since 1 squared is 1.
  return best;
}

// Compares cellDistance with the exhaustive search. A feature point outside the 3 by 3 block is at
// least one whole cell away, so a squared distance of at most 1 found inside the block is final.
// Only a larger one leaves room for a nearer point in the next ring.
TEST(XSICell, TheSearchStopsAtTheNeighbourRingUnlessNothingIsWithinOneCell) {
  int outer = 0;
  for (int i = 0; i < 100000; ++i) {
    // Multiples of two fractional constants, taken modulo 1, spread repeatable points over -20 to
    // 20 on both axes without a random generator. For i = 1 the point is about (4.721, 10.195).
    const double c = 40.0 * std::fmod(0.6180339 * i, 1.0) - 20.0, b = 40.0 * std::fmod(0.7548776 * i, 1.0) - 20.0;
    const double near = bruteDistance(c, b, 1);
    // The point is scaled by the same 0.04 that is passed as the cell size, so the searched
    // lattice position is again (c, b) and the two distances are directly comparable.
    const double d = cellDistance(c * 0.04, b * 0.04, 0.04);
    if (near > 1.0) {
      ++outer;
      // Here the 5 by 5 block decides: the next ring may hold a point nearer than the best of the
      // inner block.
      EXPECT_NEAR(d, std::min(near, bruteDistance(c, b, 2)), 1e-6) << c << " " << b;
    } else {
      EXPECT_NEAR(d, near, 1e-6) << c << " " << b;
    }
  }
  // Without this count the branch for distant points could go unvisited and the test would still
  // pass.
  EXPECT_GT(outer, 0);  // some points needed the outer ring
}

TEST(XSICell, CellColourAtFeaturePointsAndBackgroundACellAway) {
  Made<texCell> tex;
  ConstTex cell(AColor(1.0f, 0.5f, 0.0f, 1.0f)), background(AColor(0.0f, 0.25f, 1.0f, 0.5f));
  tex.setPlugin("cells_color_tex", &cell);
  tex.setPlugin("background_color_tex", &background);
  // Parameters are set first, then frameBegin runs, then the texture is evaluated; the tests below
  // keep the same order.
  tex->frameBegin(nullptr);
  NyraContext rc;
  double fx, fy;
  cellFeaturePoint(5, 7, fx, fy);
  // A lattice position times the cell size 0.04 gives the texture coordinate: (5 + 0.0823) * 0.04
  // is about 0.2033 and (7 + 0.1992) * 0.04 about 0.2880. Rounding these to float moves the sample
  // slightly off the feature point, hence the wider tolerance.
  expectColor(tex->evalUVW(rc, Vector(float((5.0 + fx) * 0.04), float((7.0 + fy) * 0.04), 0.0f)), cell.color,
              "on a feature point", 1e-3);
  // Points a cell or more from every feature point give the background exactly.
  int far = 0;
  for (int i = 0; i < 100000 && far < 5; ++i) {
    const float u = float(0.04 * 40.0 * std::fmod(0.6180339 * i, 1.0)), v = float(0.04 * 40.0 * std::fmod(0.7548776 * i, 1.0));
    // cellDistance is squared, but the limit of one cell is 1 either way. Nearer points are
    // skipped because the cell colour still contributes there.
    if (cellDistance(u, v, 0.04) < 1.0) continue;
    ++far;
    const AColor c = tex->evalUVW(rc, Vector(u, v, 0.0f));
    // Exact equality is possible because 0.25 and 0.5 are exact floats and the background must
    // come through with no remainder of the cell colour.
    EXPECT_EQ(c.color.g, 0.25f);
    EXPECT_EQ(c.alpha, 0.5f);
  }
  // Ensures the scan really met five such points before it ran out of samples; otherwise the
  // checks inside the loop might not have run.
  EXPECT_EQ(far, 5);
  // Unconnected: between black and white, alpha 1.
  Made<texCell> plain;
  plain->frameBegin(nullptr);
  const AColor c = plain->evalUVW(rc, Vector(0.33f, 0.71f, 0.0f));
  // Only the range is checked, since the grey value depends on how far this point happens to lie
  // from its nearest feature point.
  EXPECT_GE(c.color.r, 0.0f);
  EXPECT_LE(c.color.r, 1.0f);
  EXPECT_EQ(c.alpha, 1.0f);
}

TEST(XSIRock, SoftAndHardStepAroundTheMixRatio) {
  NyraContext rc;
  const Vector uvw(0.0137f, 0.0291f, 0.0073f);
  // The defaults' effective grain 0.002: the noise is taken at 500 uvw.
  const float n = valueNoise(uvw.x / 0.002f, uvw.y / 0.002f, uvw.z / 0.002f);
  // For the soft step the distance from the ratio decays exponentially: with a distance of 0.1 and
  // diffusion 0.5, 0.5 * exp(-0.2) is about 0.409. That is the share below the ratio, and 1 -
  // 0.409 = 0.591 is the share above it. Diffusion 0 is listed separately as a hard step, where
  // equality falls to the first colour.
  struct Case {
    const char* what;
    float ratio, diffusion, expected;  // the second colour's share
  } cases[] = {
      {"equal to the ratio: half and half", n, 1.0f, 0.5f},
      {"hard step, equal: the first colour", n, 0.0f, 0.0f},
      {"hard step, above the ratio", n - 0.1f, 0.0f, 1.0f},
      {"soft step above", n - 0.1f, 0.5f, 1.0f - 0.5f * std::exp(-0.1f / 0.5f)},
      {"soft step below", n + 0.1f, 0.5f, 0.5f * std::exp(-0.1f / 0.5f)},
  };
  for (const Case& c : cases) {
    Made<texRock> tex;
    tex.setFloat("mix_ratio", c.ratio);
    tex.setFloat("diffusion", c.diffusion);
    tex->frameBegin(nullptr);
    // The rock's parameter table declares 1 for this flag, yet it must read 0 once the frame has
    // begun.
    EXPECT_EQ(tex->use_3d_mapping, 0) << c.what;
    const AColor k = tex->evalUVW(rc, uvw);
    // Green stands directly for the second colour's share, which relies on the default colours
    // having green 0 and 1.
    EXPECT_NEAR(k.color.g, c.expected, 1e-4f) << c.what;
    EXPECT_EQ(k.alpha, 1.0f) << c.what;
  }
  Made<texRock> zero;
  zero.setFloat("grain_size", 0.0f);
  zero->frameBegin(nullptr);
  // A grain size of 0 ends up tiny but not zero, so dividing the coordinates by it stays defined.
  EXPECT_FLOAT_EQ(zero->grain_size, 2e-10f);
}

TEST(XSIWood, RingIndexWobbleAndGrain) {
  Made<texWood> wood;
  wood->frameBegin(nullptr);
  // Both branches of the ring index meet at the age.
  const float edge = 50.0f * 0.05f * 0.5f;
  EXPECT_NEAR(wood->ringIndex(edge * 0.999999f), 50.0f, 1e-3f);
  EXPECT_NEAR(wood->ringIndex(edge), 50.0f, 1e-4f);
  // A quarter of the edge, 0.3125, gives sqrt(625) = 25. The root makes the inner rings narrow and
  // lets them widen outwards until they reach the layer size at the edge.
  EXPECT_NEAR(wood->ringIndex(0.25f * edge), std::sqrt(50.0f * 0.25f * edge * 2.0f / 0.05f), 1e-4f);
  // Twice the edge gives 3.75 / 0.05 = 75: beyond the edge, rings are evenly spaced by the layer
  // size.
  EXPECT_NEAR(wood->ringIndex(2.0f * edge), (edge + 2.0f * edge) / 0.05f, 1e-3f);
  // No wobble amplitude: nothing.
  float wu = 1, wv = 1;
  const Vector p(0.3f, 0.6f, 0.2f);
  wood->wobble(p, wu, wv);
  EXPECT_EQ(wu, 0.0f);
  EXPECT_EQ(wv, 0.0f);
  // The default complexity 0.35 is one partial octave.
  Made<texWood> wobbly;
  wobbly.setFloat("u_amp", 0.2f);
  wobbly.setFloat("v_amp", 0.1f);
  wobbly->frameBegin(nullptr);
  wobbly->wobble(p, wu, wv);
  // The noise is centred on 0 and doubled, then scaled by the amplitude 0.2 and by 0.35, the
  // weight of the partial octave.
  EXPECT_NEAR(wu, (valueNoise(p.x, p.y, p.z) - 0.5f) * 2.0f * 0.2f * 0.35f, 1e-6f);
  // The V wobble samples the same noise with its coordinates rotated and offset, so the two
  // directions do not move in step.
  EXPECT_NEAR(wv, (valueNoise(p.y + 111.0f, p.z - 17.0f, p.x - 31.0f) - 0.5f) * 2.0f * 0.1f * 0.35f, 1e-6f);
  // Absolute deviations less a quarter of the amplitudes.
  wobbly.setInt("absolute", 1);
  wobbly.setFloat("complexity", 1.0f);
  // The frame is begun again so that the changed parameters are in force before the next
  // evaluation.
  wobbly->frameBegin(nullptr);
  wobbly->wobble(p, wu, wv);
  // At complexity 1 the octave has full weight. For noise between 0 and 1 the absolute part runs
  // from 0 to 0.2, and subtracting 0.1 centres the wobble on 0 again.
  EXPECT_NEAR(wu, std::fabs(valueNoise(p.x, p.y, p.z) - 0.5f) * 0.4f - 0.25f * 0.4f, 1e-6f);
  // A vein spread of 0 gives the vein colour (the grain switched off).
  NyraContext rc;
  Made<texWood> veins;
  veins.setFloat("vein_spread", 0.0f);
  veins.setFloat("grain_density", 0.0f);
  veins->frameBegin(nullptr);
  expectColor(veins->evalUVW(rc, Vector(0.3f, 0.7f, 0.0f)), AColor(0.15f, 0.07f, 0.03f, 1.0f), "vein colour");
  // The grain value lies within the table's range; with density 1 and bias 0.5 the grain blends in by it.
  Made<texWood> grainy;
  grainy.setFloat("grain_density", 1.0f);
  // With the spread at 0 the colour under the grain is the constant vein colour, so any change
  // from point to point comes from the grain alone.
  grainy.setFloat("vein_spread", 0.0f);
  grainy->frameBegin(nullptr);
  for (int i = 0; i < 50; ++i) {
    const Vector q(0.01f * float(i), 0.013f * float(i), 0.0f);
    const float g = grainy->grainValue(q.x, q.y, q.z);
    // The bounds mirror each other about 0.5: one table entry and its complement to 1.
    EXPECT_GE(g, 1.0f - kGaussianTable[36]);
    EXPECT_LE(g, kGaussianTable[36]);
    const AColor c = grainy->evalUVW(rc, q);
    // Red runs from the vein's 0.15 to the grain's 0.11 in proportion to g; a grain value of 0.5
    // would give 0.13.
    EXPECT_NEAR(c.color.r, 0.15f + (0.11f - 0.15f) * g, 1e-5f) << i;
  }
}

TEST(XSIVein, OctavesBandAndFalloff) {
  RecordRenderer renderer;
  NyraContext rc;
  const Vector uvw(0.0123f, 0.0456f, 0.0789f);
  Made<texVein> one;
  one.setFloat("complexity", 1.0f);
  // renderBegin comes before frameBegin and receives the renderer, because this test needs the
  // noise object. The matching renderEnd calls are at the end of the test.
  one->renderBegin(&renderer);
  one->frameBegin(&renderer);
  // A fatal assertion, since the pointer is dereferenced just below.
  ASSERT_NE(one->getNoise(), nullptr);
  const Vector p = uvw / 0.08f;
  // The mean over a single octave must be the plain noise value at the scaled point.
  EXPECT_NEAR(one->octaveMean(p, 1), one->getNoise()->noise(NoiseParams(1), p.x, p.y, p.z), 1e-6);
  // 2.9 octaves are two.
  Made<texVein> two, almostThree;
  two.setFloat("complexity", 2.0f);
  almostThree.setFloat("complexity", 2.9f);
  for (Made<texVein>* t : {&two, &almostThree}) {
    (*t)->renderBegin(&renderer);
    (*t)->frameBegin(&renderer);
  }
  expectColor(almostThree->evalUVW(rc, uvw), two->evalUVW(rc, uvw), "complexity 2.9");
  // The band: an edge counts as inside; intensity 0 keeps color1 there; sharpness 1 everywhere.
  const AColor c1(0.2f, 0.4f, 0.6f, 1.0f), c2(1.0f, 1.0f, 1.0f, 1.0f);
  // The band runs from 0.40 to 0.50, centred on 0.45.
  const float lower = 0.45f - 0.05f, upper = 0.45f + 0.05f;
  expectColor(one->veinColor(lower, c1, c2), c2, "lower edge");
  expectColor(one->veinColor(upper, c1, c2), c2, "upper edge");
  // Outside the band the colour fades towards c1 but at 0.9 has not reached it, so red lies
  // strictly between 0.2 and 1.
  const AColor outside = one->veinColor(0.9f, c1, c2);
  EXPECT_GT(outside.color.r, c1.color.r);
  EXPECT_LT(outside.color.r, c2.color.r);
  Made<texVein> faint;
  faint.setFloat("intensity", 0.0f);
  // No renderBegin is needed here: veinColor is handed its noise value directly.
  faint->frameBegin(nullptr);
  expectColor(faint->veinColor(0.45f, c1, c2), c1, "intensity 0");
  Made<texVein> sharp;
  sharp.setFloat("sharpness", 1.0f);
  sharp->frameBegin(nullptr);
  for (float u : {0.0f, 0.2f, 0.7f, 1.0f}) expectColor(sharp->veinColor(u, c1, c2), c1, "sharpness 1");
  // Below one octave: the base colour.
  Made<texVein> none;
  // The octave count is cut down to a whole number, so 0.5 leaves none, just as 2.9 leaves two.
  // With no octave to sum, the texture is evaluated without a renderBegin.
  none.setFloat("complexity", 0.5f);
  none->frameBegin(nullptr);
  expectColor(none->evalUVW(rc, uvw), AColor(0.0f, 0.0f, 0.0f, 1.0f), "no octave");
  // Ends the render for exactly the three textures that began one.
  for (Made<texVein>* t : {&one, &two, &almostThree}) (*t)->renderEnd(&renderer);
}

TEST(XSIFabric, GapsAndThreadsWithTheNoiseOff) {
  NyraContext rc;
  ConstTex red(AColor(1.0f, 0.0f, 0.0f, 1.0f)), green(AColor(0.0f, 1.0f, 0.0f, 1.0f)), blue(AColor(0.0f, 0.0f, 1.0f, 1.0f));
  // Builds a fabric that varies only in the U thread width. The colour textures are captured by
  // reference and declared earlier, so they outlive the fabrics that point to them.
  auto fabric = [&](float uWidth) {
    auto t = std::make_unique<Made<texFabric>>();
    // Waves, randomness and variations are all set to 0, which leaves pure geometry that can be
    // worked out by hand.
    for (const char* name : {"u_wave", "v_wave", "randomness", "width_variation", "bright_variation"})
      t->setFloat(name, 0.0f);
    t->setFloat("uthread_width", uWidth);
    t->setPlugin("uthread_color", &red);
    t->setPlugin("vthread_color", &green);
    t->setPlugin("gap_color", &blue);
    (*t)->frameBegin(nullptr);
    return t;
  };
  auto plain = fabric(0.5f);
  // Each half cell: the gap where both du and dv are at least 0.25.
  expectColor((*plain)->evalUVW(rc, Vector(0.04f, 0.04f, 0.0f)), blue.color, "in the gap");
  expectColor((*plain)->evalUVW(rc, Vector(0.09f, 0.09f, 0.0f)), blue.color, "in the next gap");
  // On the V thread of an even cell at x 0.4, y 0.1: s = (0.025 * 1.75 / 0.25)^2 + (0.275 - 0.25) * 2.
  const float s = 0.175f * 0.175f + 0.05f;
  expectColor((*plain)->evalUVW(rc, Vector(0.04f, 0.01f, 0.0f)), AColor(0.0f, 1.0f - s, s, 1.0f), "V thread", 1e-4);
  // Without U threads no point shows their colour.
  auto noU = fabric(0.0f);
  for (int i = 0; i < 400; ++i) {
    // V repeats every 37 steps while U keeps growing, so the samples sweep across the weave
    // instead of following one diagonal.
    const Vector q(0.0037f * float(i), 0.0071f * float(i % 37), 0.0f);
    // Only the U thread texture has any red, so a red of exactly 0 proves that it contributed
    // nothing.
    EXPECT_EQ((*noU)->evalUVW(rc, q).color.r, 0.0f) << i;
  }
}

TEST(XSIRipple, ThePacketItsLimitsAndTheClamp) {
  NyraContext rc;
  // With no displacement the mix rests halfway between black and white.
  const AColor even(0.5f, 0.5f, 0.5f, 1.0f);
  struct Case {
    const char* what;
    float time, amplitude;
    Vector origin, uvw;
  } flat[] = {
      {"time 0", 0.0f, 1.0f, Vector(0.0f, 0.0f, 0.0f), Vector(0.1f, 0.1f, 0.0f)},
      {"amplitude 0", 1.0f, 0.0f, Vector(0.0f, 0.0f, 0.0f), Vector(0.1f, 0.1f, 0.0f)},
      {"the default origin reaches no point of the unit square", 1.0f, 1.0f, Vector(-1.0f, -1.0f, 0.0f),
       Vector(0.0f, 0.0f, 0.0f)},
      {"beyond half the packet width", 1.0f, 1.0f, Vector(0.0f, 0.0f, 0.0f), Vector(0.6f, 0.0f, 0.0f)},
  };
  // Each case removes the wave in a different way. With the declared Spread_Start of 1 the packet
  // reaches 0.5 from its origin: the point at 0.6 is outside, and so is (0, 0) seen from (-1, -1),
  // about 1.414 away.
  for (const Case& c : flat) {
    Made<texRipple> t;
    t.setFloat("Time", c.time);
    t.setFloat("Amplitude", c.amplitude);
    t.set(new DefVectorParam("Origin", c.origin));
    t->frameBegin(nullptr);
    EXPECT_EQ(t->use_3d_mapping, 0);
    expectColor(t->evalUVW(rc, c.uvw), even, c.what);
  }
  // Inside the packet the wave moves the mix; a high amplitude saturates to a pure colour.
  Made<texRipple> strong;
  strong.setFloat("Amplitude", 1000.0f);
  strong.set(new DefVectorParam("Origin", Vector(0.0f, 0.0f, 0.0f)));
  strong->frameBegin(nullptr);
  bool white = false, black = false;
  // Samples run from 0 to 0.39 along U, inside the packet's half width of 0.5, so the wave can
  // push the mix both ways.
  for (int i = 0; i < 40; ++i) {
    const AColor c = strong->evalUVW(rc, Vector(0.01f * float(i), 0.0f, 0.0f));
    // Exact comparison works because the huge amplitude drives the mix into its clamp; one hit at
    // each end over the whole sweep is enough.
    white |= c.color.r == 1.0f;
    black |= c.color.r == 0.0f;
  }
  EXPECT_TRUE(white);
  EXPECT_TRUE(black);
}

TEST(XSIFlagstone, NearestStoneMortarOnTheBisectorAndStoneShade) {
  Made<texFlagstone> none, some;
  none.setFloat("mortar_width", 0.0f);
  some.setFloat("mortar_width", 0.01f);
  none->frameBegin(nullptr);
  some->frameBegin(nullptr);
  // The midpoint of two neighbouring feature points that no third one is nearer to lies on their
  // bisector: a stone without mortar, mortar with any width.
  int found = 0;
  for (int i = 0; i < 200 && found < 3; ++i) {
    double ax, ay, bx, by;
    cellFeaturePoint(i, 3, ax, ay);
    cellFeaturePoint(i + 1, 3, bx, by);
    // Feature points in lattice coordinates: the square's index plus the offset within it.
    const double px = i + ax, py = 3 + ay, qx = i + 1 + bx, qy = 3 + by;
    const double mx = 0.5 * (px + qx), my = 0.5 * (py + qy);
    // The squared distance from the midpoint to either of the two points, a quarter of their
    // squared separation. Points one cell apart give 0.25.
    const double half = 0.25 * ((qx - px) * (qx - px) + (qy - py) * (qy - py));
    bool clear = true;
    for (int dx = -3; dx <= 3 && clear; ++dx)
      for (int dy = -3; dy <= 3 && clear; ++dy) {
        const int X = int(std::floor(mx)) + dx, Y = int(std::floor(my)) + dy;
        if ((X == i || X == i + 1) && Y == 3) continue;
        double fx, fy;
        cellFeaturePoint(X, Y, fx, fy);
        const double d = (X + fx - mx) * (X + fx - mx) + (Y + fy - my) * (Y + fy - my);
        // A third point that is nearer or ties would own the midpoint or share it, so the pair is
        // rejected. The small margin also drops ties blurred by rounding.
        if (d <= half + 1e-9) clear = false;
      }
    // Pairs whose midpoint is more than one cell from both points are left out too.
    if (!clear || half > 1.0) continue;
    ++found;
    double sx, sy;
    // Only the return value is checked here: both stones are equally near, so either may be
    // reported.
    EXPECT_TRUE(none->stoneAt(mx, my, sx, sy)) << i;
    EXPECT_FALSE(some->stoneAt(mx, my, sx, sy)) << i;
    // On a feature point: that stone, well inside.
    EXPECT_TRUE(some->stoneAt(px, py, sx, sy)) << i;
    // The stone is reported by its feature point, and the coordinates must match exactly rather
    // than within a tolerance.
    EXPECT_EQ(sx, px);
    EXPECT_EQ(sy, py);
  }
  // Three usable pairs must turn up, otherwise the bisector checks have run too rarely.
  EXPECT_EQ(found, 3);
  // The mortar shows color1; a stone a shade between the two colours.
  NyraContext rc;
  ConstTex light(AColor(1.0f, 1.0f, 1.0f, 1.0f)), dark(AColor(0.0f, 0.0f, 0.0f, 1.0f));
  Made<texFlagstone> t;
  t.setPlugin("color2", &light);
  t.setPlugin("color1", &dark);
  // Wide joints, four times the declared 0.05, so that the sweep crosses mortar as well as stone.
  t.setFloat("mortar_width", 0.2f);
  t->frameBegin(nullptr);
  int mortar = 0, stone = 0;
  for (int i = 0; i < 400; ++i) {
    const AColor c = t->evalUVW(rc, Vector(0.0123f * float(i), 0.0071f * float(i % 53), 0.0f));
    // Mortar shows color1, which is black here, so a red of exactly 0 marks a mortar sample; other
    // values count as stone.
    if (c.color.r == 0.0f) {
      ++mortar;
    } else {
      ++stone;
    }
    EXPECT_LE(c.color.r, 1.0f);
  }
  EXPECT_GT(mortar, 0);
  EXPECT_GT(stone, 0);
}

TEST(XSISnow, SettlesByTheNormalAndTheNoise) {
  NyraContext rc;
  const Vector uvw(0.3f, 0.4f, 0.5f);
  Made<texSnow> t;
  // With randomness 0 the cover depends on the normal alone.
  t.setFloat("randomness", 0.0f);
  t->frameBegin(nullptr);
  rc.normal = Vector(0.0f, 1.0f, 0.0f);
  // The slope term (0.9 * 5 = 4.5) is clamped to 1 and multiplied by the thickness 0.7. Cover
  // lowers red and green by that amount, to 0.3, and leaves blue at 1.
  expectColor(t->evalUVW(rc, uvw), AColor(0.3f, 0.3f, 1.0f, 1.0f), "facing up: 0.7 cover");
  // The normal now has no upward part, so nothing settles and the surface colour remains.
  rc.normal = Vector(1.0f, 0.0f, 0.0f);
  expectColor(t->evalUVW(rc, uvw), AColor(1.0f, 1.0f, 1.0f, 1.0f), "vertical: bare");
  // The noise lowers the slope by its value times the randomness.
  Made<texSnow> noisy;
  noisy->frameBegin(nullptr);
  rc.normal = Vector(0.0f, 1.0f, 0.0f);
  const float n = valueNoise(uvw.x * 105.0f, uvw.y * 105.0f, uvw.z * 105.0f);
  const float c = std::min(1.0f, (0.9f - n * 0.5f) * 5.0f) * 0.7f;
  expectColor(noisy->evalUVW(rc, uvw), AColor(1.0f - c, 1.0f - c, 1.0f, 1.0f), "with noise", 1e-4);
}

TEST(XSIParticle, FalloffCurvesShapesAndTheBillboard) {
  NyraContext rc;
  Made<TexParticleShape> plain;
  plain->frameBegin(nullptr);
  // Falloff and shape are both 0 by default, so an off-centre point still shows the plain colour.
  expectColor(plain->evalUVW(rc, Vector(0.9f, 0.1f, 0.0f)), AColor(0.5f, 0.5f, 0.5f, 1.0f), "defaults");
  // Linear falloff on the alpha: 1 at the centre, 0.5 a quarter unit away, 0 from half a unit on.
  Made<TexParticleShape> linear;
  linear.setInt("Falloff", 1);
  linear->frameBegin(nullptr);
  EXPECT_NEAR(linear->evalUVW(rc, Vector(0.5f, 0.5f, 0.0f)).alpha, 1.0f, 1e-6f);
  // The radius is twice the distance from the centre: 0.25 becomes 0.5, and the linear ramp leaves
  // 1 - 0.5.
  EXPECT_NEAR(linear->evalUVW(rc, Vector(0.75f, 0.5f, 0.0f)).alpha, 0.5f, 1e-6f);
  EXPECT_NEAR(linear->evalUVW(rc, Vector(1.0f, 0.5f, 0.0f)).alpha, 0.0f, 1e-6f);
  EXPECT_EQ(linear->evalUVW(rc, Vector(0.75f, 0.5f, 0.0f)).color.r, 0.5f);  // the colour untouched
  // A start beyond the end reverses the ramp; the curves leave 0 and 1 alone and shape what lies between.
  struct Case {
    int type;
    float start, end, r, expected;
  } cases[] = {
      {1, 1.0f, 0.0f, 0.0f, 0.0f},   {1, 1.0f, 0.0f, 1.5f, 1.0f},
      {2, 0.0f, 1.0f, 0.5f, 0.75f},  {3, 0.0f, 1.0f, 0.5f, std::sqrt(0.5f)},
      {4, 0.0f, 1.0f, 0.5f, 1.0f - 0.125f}, {5, 0.0f, 1.0f, 0.75f, 0.25f * 0.25f * 2.5f},
      {6, 0.0f, 1.0f, 0.5f, (1.0f - std::exp(-2.0f)) / (1.0f - std::exp(-4.0f))},
      {6, 0.0f, 1.0f, 0.0f, 1.0f},   {4, 0.0f, 1.0f, 2.0f, 0.0f},
  };
  for (const Case& c : cases) {
    Made<TexParticleShape> t;
    t.setInt("Falloff", c.type);
    t.setFloat("FalloffStart", c.start);
    t.setFloat("FalloffEnd", c.end);
    t->frameBegin(nullptr);
    // Turns r back into a coordinate along U: r = 0.75 is sampled at 0.875, with V kept on the
    // centre line.
    EXPECT_NEAR(t->falloffFactor(0.5f + 0.5f * c.r, 0.5f), c.expected, 2e-3f) << c.type << " r " << c.r;
  }
  // Shapes on the colour.
  struct ShapeCase {
    const char* what;
    int shape;
    float u, v, expected;
  } shapes[] = {
      {"none", 0, 0.9f, 0.9f, 1.0f},
      {"step inside the width", 1, 0.55f, 0.5f, 1.0f},
      {"step outside the disc", 1, 1.1f, 0.5f, 0.0f},
      {"sine at the centre", 2, 0.5f, 0.5f, std::max(0.0f, std::sin(11.0f * 1.5707964f))},
      {"star on a lobe", 3, 0.75f, 0.5f, 1.0f},
      {"star between lobes", 3, 0.5f + 0.25f * 0.7071068f, 0.5f + 0.25f * 0.7071068f, 0.0f},
      {"beam inside its width", 4, 0.505f, 0.9f, 1.0f},
      {"beam far from it", 4, 1.2f, 0.5f, 0.0f},
      {"symmetry at its edge", 5, 0.59999f, 0.5f, 1.0f - 1.0f / 1.4142135f},
      {"symmetry outside", 5, 0.7f, 0.5f, 0.0f},
  };
  for (const ShapeCase& c : shapes) {
    Made<TexParticleShape> t;
    t.setInt("Shape", c.shape);
    t->frameBegin(nullptr);
    EXPECT_NEAR(t->shapeValue(c.u, c.v), c.expected, 1e-3f) << c.what;
  }
  // Noise shapes stay within the noise's range; a granularity of 0 keeps the first octave alone.
  for (int shape : {6, 7, 8}) {
    Made<TexParticleShape> t;
    t.setInt("Shape", shape);
    t->frameBegin(nullptr);
    const float s = t->shapeValue(0.3f, 0.8f);
    EXPECT_GE(s, 0.0f);
    EXPECT_LT(s, 1.0f);
  }
  Made<TexParticleShape> granular;
  granular.setInt("Shape", 8);
  // The later octaves then add nothing, so the result equals one noise lookup at 2 * (0.3 - 0.5) *
  // 0.4 = -0.16 and 2 * (0.8 - 0.5) * 0.4 = 0.24.
  granular.setFloat("FracGranular", 0.0f);
  granular->frameBegin(nullptr);
  EXPECT_NEAR(granular->shapeValue(0.3f, 0.8f), valueNoise(2.0f * (0.3f - 0.5f) * 0.4f, 2.0f * (0.8f - 0.5f) * 0.4f, 0.0f),
              1e-6f);
  Made<TexParticleShape> equal;
  equal.setInt("Shape", 7);
  // Equals the declared TurbLoFreq of 1, which leaves an empty frequency range. The result must
  // still be a finite number, not NaN or infinity.
  equal.setFloat("TurbHiFreq", 1.0f);
  equal->frameBegin(nullptr);
  EXPECT_TRUE(std::isfinite(equal->shapeValue(0.3f, 0.8f)));
  // The billboard is a constant colour.
  Made<TexBillboardParticle> billboard;
  billboard.setInt("UseShading", 1);
  billboard->frameBegin(nullptr);
  expectColor(billboard->evalUVW(rc, Vector(0.3f, 0.1f, 0.0f)), AColor(0.5f, 0.0f, 0.0f, 1.0f), "billboard");
}

}  // namespace
}  // namespace NyraTextureTest

namespace NyraTextureTest {
namespace {

// The declared defaults of the procedural types' own numbers (bools and ints as ints).
TEST(XSIProceduralTables, DeclaredDefaults) {
  // The plugin directory comes from the environment; if that is unset, a plugins directory
  // relative to the working directory is used.
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  plugin_testing::LoadedLibrary lib((std::string(dir ? dir : "plugins") + "/nyra_TexXSI.so").c_str());
  // Fatal, because everything after this reads descriptors out of the loaded library.
  ASSERT_NE(lib.get(), nullptr);
  struct Default {
    const char* name;
    double value;
  };
  // Expected values by type name. Each entry holds one number, so vector defaults are checked
  // separately below.
  const struct {
    const char* type;
    std::vector<Default> defaults;
  } types[] = {
      {"TexXSIRock", {{"use_3d_mapping", 1}, {"grain_size", 0.01}, {"diffusion", 1}, {"mix_ratio", 0.5}}},
      {"TexXSIWood",
       {{"vein_spread", 0.25}, {"grain_bias", 0.5}, {"grain_size", 0.5}, {"grain_density", 0.5}, {"wobbly_struct", 1},
        {"age", 50}, {"layer_size", 0.05}, {"randomness", 0.5}, {"center_u", 0.5}, {"center_v", -0.5}, {"ratio", 0.35},
        {"complexity", 0.35}, {"u_amp", 0}, {"v_amp", 0}, {"absolute", 0}}},
      {"TexXSIVein",
       {{"complexity", 2}, {"thickness", 0.5}, {"falloff", 0.5}, {"sharpness", 0.5}, {"intensity", 1}, {"time", 0}}},
      {"TexXSIFabric",
       {{"uthread_width", 0.5}, {"vthread_width", 0.5}, {"u_wave", 0.5}, {"v_wave", 0.5}, {"randomness", 0.5},
        {"width_variation", 0.5}, {"bright_variation", 0.5}}},
      {"TexXSIRipple",
       {{"Amplitude", 1}, {"Time", 1}, {"Frequency", 10}, {"Decay", 0}, {"Group_Velocity", 0}, {"Phase_Velocity", 0},
        {"Spread_Start", 1}, {"Spread_Rate", 0}}},
      {"TexXSIFlagstone", {{"mortar_width", 0.05}}},
      {"TexXSISnow",
       {{"threshold", 0.9}, {"depth_decay", 5}, {"thickness", 0.7}, {"randomness", 0.5}, {"rand_freq", 15}}},
      {"TexParticleShape",
       {{"Falloff", 0},       {"FalloffX", 0.5},      {"FalloffY", 0.5},    {"FalloffRGB", 0},    {"FalloffAlpha", 1},
        {"FalloffRGBInvert", 0}, {"FalloffAlphaInvert", 0}, {"FalloffStart", 0}, {"FalloffEnd", 1}, {"Exponent", 3},
        {"GaussRate", 1},     {"Shape", 0},           {"ShapeX", 0.5},      {"ShapeY", 0.5},      {"ShapeRGB", 0},
        {"ShapeAlpha", 1},    {"ShapeRGBInvert", 0},  {"ShapeAlphaInvert", 0}, {"StepWidth", 0.4}, {"SineScale", 11},
        {"StarBranches", 4},  {"BeamWidth", 0.02},    {"SymmetryWidth", 0.2}, {"NoiseTime", 0},   {"NoiseScale", 1},
        {"TurbTime", 0},      {"TurbScale", 1},       {"TurbLoFreq", 1},    {"TurbHiFreq", 4},    {"FracTime", 0},
        {"FracScale", 0.4},   {"FracWeight", 0.5},    {"FracGranular", 1},  {"FracOctave", 4}}},
      {"TexBillboardParticle",
       {{"NormalType", 0}, {"Direction", 0}, {"TextureSpace", 0}, {"Shape", 0}, {"FollowVelocity", 0}, {"SelfShadow", 1},
        {"UseShading", 0}, {"AmbientType", 0}, {"AmbientPart", 1}, {"SpecularType", 0}, {"SpecularPart", 1},
        {"SpecularCoeff", 1}, {"IrradianceType", 0}, {"IrradiancePart", 1}, {"RadianceType", 0}, {"RadiancePart", 1},
        {"ColourBurn", 0}}},
  };
  for (const auto& t : types) {
    // Adds the type name to failures inside this iteration, since parameter names such as
    // complexity and randomness occur in several types.
    SCOPED_TRACE(t.type);
    NyraPluginDesc* desc = lib.descriptor(t.type);
    ASSERT_NE(desc, nullptr);
    NyraParameterListDesc* table = desc->paramListDesc;
    for (const Default& d : t.defaults) {
      // Reset for each name, so a parameter absent from the table is caught by the assertion
      // instead of reusing the previous declaration.
      const NyraParamDecl* decl = nullptr;
      for (int i = 0; i < table->getParamCount(); ++i)
        if (table->getParamDecl(i).name == d.name) decl = &table->getParamDecl(i);
      ASSERT_NE(decl, nullptr) << d.name;
      EXPECT_TRUE(decl->hasDefault) << d.name;
      // Non-float declarations are read through the integer field, so a bool compares as 0 or 1.
      const double got = decl->type == paramtype_float ? double(decl->floatValue) : double(decl->intValue);
      // The tolerance absorbs widening: a float 0.35 is not quite the double 0.35.
      EXPECT_NEAR(got, d.value, 1e-6) << d.name;
    }
  }
  // The vector defaults.
  const NyraParameterListDesc* ripple = lib.descriptor("TexXSIRipple")->paramListDesc;
  for (int i = 0; i < ripple->getParamCount(); ++i)
    if (ripple->getParamDecl(i).name == "Origin") {
      EXPECT_EQ(ripple->getParamDecl(i).vectorValue.x, -1.0f);
      EXPECT_EQ(ripple->getParamDecl(i).vectorValue.y, -1.0f);
    }
}

}  // namespace
}  // namespace NyraTextureTest
