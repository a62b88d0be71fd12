// The cell-noise textures: their libraries as the manager loads them, the cellular patterns, its
// octaves, distances and Poisson table, and the granite, leather and rock grains.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/cellnoise/cell_noise.h"
#include "plugins/textures/cellular/tex_cellular.h"
#include "plugins/textures/granite/tex_granite.h"
#include "plugins/textures/leather/tex_leather.h"
#include "plugins/textures/rock/tex_rock.h"

namespace NyraTextureTest {
namespace {

using nyra_TexCellular::CellDistances;
using nyra_TexCellular::TexCellular;
using nyra_TexGranite::TexGranite;
using nyra_TexLeather::TexLeather;
using nyra_TexRock::TexRock;

// Points spread over several cells of every texture's default size.
std::vector<Vector> samplePoints(int n, float extent) {
  // Multiples of three fractions wrapped at 1 spread evenly without a random generator, so a run
  // repeats exactly. Coordinates lie in [0, extent) and the first point is the origin; with extent
  // 3 the second is about (1.854, 2.265, 1.710).
  std::vector<Vector> points;
  for (int i = 0; i < n; ++i)
    points.emplace_back(extent * std::fmod(0.6180339f * float(i), 1.0f), extent * std::fmod(0.7548776f * float(i), 1.0f),
                        extent * std::fmod(0.5698403f * float(i), 1.0f));
  return points;
}

TEST(CellTextureLibraries, LoadWithTheirNamesIdsAndParameters) {
  const int tex = paramtype_texture, fl = paramtype_float, in = paramtype_int, bo = paramtype_bool;
  // A row holds the library file, type name, description, id, mapping flags and parameters with
  // their defaults. A default changed in a parameters() function, such as the spread of 0.5, has
  // to be changed here as well.
  const TextureLibrarySpec libs[] = {
      {"nyra_TexCellular.so", "TexCellular", "Cellular texture plugin for Nyra", 200711050, mappedTexture3DMapping,
       {{"center_color", tex}, {"edge_color", tex}, {"bg_color", tex}, {"size", fl, 0.2}, {"spread", fl, 0.5},
        {"density", fl, 0.25}, {"type", in, 0}, {"low", fl, 0}, {"middle", fl, 0.5}, {"high", fl, 1},
        {"fractal", bo, 0}, {"fractal_iterations", fl, 3}, {"fractal_roughness", fl, 0},
        {"components", paramtype_output_texture_vector}}},
      {"nyra_TexGranite.so", "TexGranite", "Granite texture plugin for Nyra", 200712140,
       mappedTexture3DMapping | mappedTextureWrap,
       {{"color1_tex", tex}, {"color2_tex", tex}, {"color3_tex", tex}, {"filler_color_tex", tex},
        {"cell_size", fl, 0.15}, {"density", fl, 1}, {"mix_ratio", fl, 0.5}, {"spottyness", fl, 0.3},
        {"randomness", fl, 1}, {"threshold", fl, 0.5}, {"creases", bo, 1}}},
      {"nyra_TexLeather.so", "TexLeather", "Leather Texture plugin for Nyra", 2006072901, mappedTextureWrap,
       {{"cell_color_tex", tex}, {"crease_color_tex", tex}, {"cell_color", paramtype_color, 1},
        {"crease_color", paramtype_color, 0}, {"cell_color_tex_mult", fl, 1}, {"crease_color_tex_mult", fl, 1},
        {"size", fl, 0.5}, {"density", fl, 1}, {"spottyness", fl, 0.1}, {"randomness", fl, 0.5},
        {"threshold", fl, 0.83}, {"creases", bo, 1}}},
      {"nyra_TexRock.so", "TexRock", "Rock texture plugin for Nyra", 200712200,
       mappedTexture3DMapping | mappedTextureWrap,
       {{"color1_tex", tex}, {"color2_tex", tex}, {"grain_size", fl, 0.01}, {"diffusion", fl, 1},
        {"mix_ratio", fl, 0.5}}},
  };
  for (const TextureLibrarySpec& l : libs) expectTextureLibrary(l);
}

// Colours that tell the three inputs apart.
const AColor kRed(1.0f, 0.0f, 0.0f, 1.0f), kGreen(0.0f, 1.0f, 0.0f, 1.0f), kBlue(0.0f, 0.0f, 1.0f, 1.0f);

// The texture wired to three constant colours. Tests set their parameters first and then call
// frameBegin, which copies them into the state that lookups read.
struct Cellular {
  Cellular() : center(kRed), edge(kGreen), bg(kBlue) {
    tex.setPlugin("center_color", &center);
    tex.setPlugin("edge_color", &edge);
    tex.setPlugin("bg_color", &bg);
  }
  AColor at(const Vector& p) { return tex->evalUVW(rc, p); }
  // Declared before tex, so they are destroyed after it and the pointers handed to it stay valid
  // for its whole life.
  ConstTex center, edge, bg;
  Made<TexCellular> tex;
  NyraContext rc;
};

TEST(TexCellular, WithoutPointsTheTypesGiveTheirFarColours) {
  struct Case {
    int type;
    AColor expected;
  };
  // With no point found the sentinels decide. Dots exceed high and give the background; chips turn
  // the huge difference into a large negative value below low, the center; types 2 and 3 see a
  // difference above 1, the background; plasma sees a product above 1, the center. Types 5 and -1
  // fall to the default branch.
  const Case cases[] = {{0, kBlue}, {1, kRed}, {2, kBlue}, {3, kBlue}, {4, kRed}, {5, kRed}, {-1, kRed}};
  // The search runs for densities strictly above 1e-6, so the middle value tests the limit itself.
  for (float density : {0.0f, 1e-6f, -3.0f})
    for (const Case& c : cases) {
      Cellular t;
      t.tex.setFloat("density", density);
      t.tex.setInt("type", c.type);
      t.tex->frameBegin(nullptr);
      for (const Vector& p : samplePoints(5, 3.0f))
        expectColor(t.at(p), c.expected, "type " + std::to_string(c.type) + " density " + std::to_string(density));
      // The sentinels, scaled by 1 / spread.
      const CellDistances d = t.tex->state.distances(Vector(0.3f, 0.2f, 0.1f));
      // Exact equality holds because the default spread of 0.5 gives a factor of exactly 2, and
      // doubling loses no bits.
      EXPECT_EQ(d.f[0], 1e97 * 2.0);
      EXPECT_EQ(d.f[2], 1e99 * 2.0);
    }
}

TEST(TexCellular, TypeFiveAndAboveGiveTheCenterColour) {
  Cellular t;
  t.tex.setInt("type", 7);
  // Points are dense here, so red comes from the default branch and not from sentinels as in the
  // test above.
  t.tex.setFloat("density", 3.0f);
  t.tex->frameBegin(nullptr);
  for (const Vector& p : samplePoints(20, 2.0f)) expectColor(t.at(p), kRed, "type 7");
}

TEST(TexCellular, PoissonTableAndDistances) {
  Cellular t;
  t.tex->frameBegin(nullptr);
  // frameBegin has already filled the table, so it can be read without a lookup.
  const double* P = t.tex->state.poisson;
  // Density 0.25: a cell holds a point only above P[1] = e^-0.25 (1 + 0.25).
  EXPECT_NEAR(P[0], std::exp(-0.25), 1e-12);
  // A draw up to P[1] gives no point, so at this density about 2.65 percent of the cells hold one
  // or more.
  EXPECT_NEAR(P[1], 0.9735009, 1e-7);
  for (int k = 1; k < 10; ++k) EXPECT_LE(P[k - 1], P[k]);
  EXPECT_EQ(P[10], 1.0);
  // A density below 0.05 draws from the table of 0.05.
  Cellular thin;
  // 0.01 is still above the 1e-6 limit of the search, so this table is really used for lookups.
  thin.tex.setFloat("density", 0.01f);
  thin.tex->frameBegin(nullptr);
  EXPECT_NEAR(thin.tex->state.poisson[1], std::exp(-0.05) * 1.05, 1e-9);

  // The distances are ordered and scale with 1 / spread, or by 10 without a spread.
  struct Case {
    float spread;
    double factor;
  };
  // The row with factor 1 has to stay first: it fills the reference distances that the later rows
  // compare with. Spreads of 0, -2 and 1e-10 are all not above 1e-9 and take the fixed factor 10.
  const Case cases[] = {{1.0f, 1.0}, {0.5f, 2.0}, {0.25f, 4.0}, {0.0f, 10.0}, {-2.0f, 10.0}, {1e-10f, 10.0}};
  std::vector<Vector> unit;
  for (const Case& c : cases) {
    Cellular s;
    s.tex.setFloat("spread", c.spread);
    s.tex->frameBegin(nullptr);
    // Index into unit; it matches because samplePoints returns the same points for every row.
    int i = 0;
    for (const Vector& p : samplePoints(30, 3.0f)) {
      // The components output reads the point of the context, not a mapped uvw, so the sample has
      // to be placed there.
      s.rc.point = TracePoint(p.x, p.y, p.z);
      const Vector f = s.tex->components.getTexVector(s.rc);
      EXPECT_LE(f.x, f.y);
      EXPECT_LE(f.y, f.z);
      // A sentinel would be far above 1e6, so this shows that three real points were found even at
      // the thin default density.
      EXPECT_LT(f.z, 1e6f);
      if (c.factor == 1.0) unit.push_back(f);
      // The tolerance grows with the factor, since the rounding error of the distance is
      // multiplied by it too.
      EXPECT_NEAR(f.x, unit[i].x * c.factor, 1e-5 * c.factor) << c.spread;
      EXPECT_NEAR(f.z, unit[i].z * c.factor, 1e-5 * c.factor) << c.spread;
      ++i;
    }
  }
  // The bounds are fixed numbers that do not depend on the density or spread.
  Vector lo, hi;
  t.tex->components.getTexVectorBounds(lo, hi);
  EXPECT_EQ(lo.x, 0.0f);
  EXPECT_EQ(hi.z, 1e18f);
}

TEST(TexCellular, FractalOctavesOfDotsAndChips) {
  // Thresholds that make the colour's red the pattern value itself.
  ConstTex minus(AColor(-1000.0f, -1000.0f, -1000.0f, 1.0f)), plus(AColor(1000.0f, 1000.0f, 1000.0f, 1.0f));
  struct Case {
    int type;
    float iterations;
    // The weight of each octave after the first (scales 2, 4, 8).
    double weights[3];
  };
  // One iteration is the base pattern itself. 3.5 leaves 2.5 after it: whole octaves at scales 2
  // and 4, then a remainder of 0.5 at scale 8, which dots weigh by 0.5 and chips by 1. 2.25 leaves
  // one whole octave and 0.25 at scale 4.
  const Case cases[] = {{0, 1.0f, {0, 0, 0}},   {0, 3.0f, {1, 1, 0}},   {0, 3.5f, {1, 1, 0.5}},
                        {0, 2.25f, {1, 0.25, 0}}, {1, 3.0f, {1, 1, 0}}, {1, 3.5f, {1, 1, 1}}};
  for (const Case& c : cases) {
    Made<TexCellular> tex;
    tex.setPlugin("center_color", &minus);
    tex.setPlugin("edge_color", &plus);
    // From low to middle the blend runs over 2000 units between colours 2000 apart, so red equals
    // the value: v = 0.25 has weight 1000.25 / 2000 = 0.500125, and -1000 + 2000 * 0.500125 =
    // 0.25.
    tex.setFloat("low", -1000.0f);
    tex.setFloat("middle", 1000.0f);
    // Well above the sums met here, so no octave is cut off by the early stop at high.
    tex.setFloat("high", 2000.0f);
    tex.setFloat("density", 2.0f);
    tex.setInt("type", c.type);
    tex.setInt("fractal", 1);
    tex.setFloat("fractal_iterations", c.iterations);
    tex->frameBegin(nullptr);
    NyraContext rc;
    for (const Vector& p : samplePoints(10, 2.0f)) {
      // The reference value comes straight from the state, past the octave loop and the colours
      // that are under test.
      auto value = [&](float scale) {
        const CellDistances d = tex->state.distances(p * scale);
        return c.type == 0 ? d.f[0] : d.f[1] - d.f[0];
      };
      double v = value(1.0f);
      // 2 << k gives the scales 2, 4 and 8 of the default roughness 0, and an octave is also
      // divided by its scale.
      for (int k = 0; k < 3; ++k) v += c.weights[k] * value(float(2 << k)) / double(2 << k);
      // Chips are inverted after the octaves are summed, so the inversion must not be applied to
      // single octaves.
      if (c.type == 1) v = 1.0 - 2.0 * v;
      // The blend works with colours near 1000, where neighbouring floats are about 6e-5 apart;
      // hence the wide tolerance.
      EXPECT_NEAR(tex->evalUVW(rc, p).color.r, v, 2e-4 * (1.0 + std::fabs(v)))
          << "type " << c.type << " iterations " << c.iterations;
    }
  }
}

TEST(TexCellular, FractalIterationsAbove64CountAs64WithOneWarning) {
  RecordRenderer renderer;
  Cellular a, b;
  for (Cellular* t : {&a, &b}) {
    t->tex.setInt("fractal", 1);
    // The octave loop stops once the value reaches high, so a huge high is needed to run all 64
    // iterations.
    t->tex.setFloat("high", 1e30f);
    t->tex.setFloat("middle", 1e29f);
  }
  a.tex.setFloat("fractal_iterations", 1e9f);
  b.tex.setFloat("fractal_iterations", 64.0f);
  // renderBegin clears the flag of the warning; the two frames that follow share it, so the second
  // stays silent.
  a.tex->renderBegin(&renderer);
  a.tex->frameBegin(&renderer);
  a.tex->frameBegin(&renderer);
  // 64 itself is not above the limit and gives no warning, so this texture can do without a
  // renderer.
  b.tex->frameBegin(nullptr);
  int warnings = 0;
  for (const std::string& line : renderer.progress.lines) warnings += line.find("fractal iterations") != std::string::npos;
  EXPECT_EQ(warnings, 1);
  // The deepest octaves scale the point beyond the int range of the cells.
  for (const Vector& p : samplePoints(3, 1.0f)) {
    const AColor ca = a.at(p), cb = b.at(p);
    // Both textures run the same octaves in the same order, so the sums must agree to the last
    // bit.
    EXPECT_EQ(ca.color.r, cb.color.r);
    EXPECT_EQ(ca.color.g, cb.color.g);
    EXPECT_TRUE(std::isfinite(ca.color.g));
  }
  a.tex->renderEnd(&renderer);
}

TEST(TexCellular, ChessCellsSwapTheEdgeForTheBackgroundByParity) {
  // The two differ in type alone. They share the same points, so a sample has the same distances
  // in both and just the outer colour can change.
  Cellular cells, chess;
  cells.tex.setInt("type", 2);
  chess.tex.setInt("type", 3);
  for (Cellular* t : {&cells, &chess}) {
    t->tex.setFloat("density", 3.0f);
    t->tex.setFloat("spread", 1.0f);
    t->tex->frameBegin(nullptr);
  }
  int even = 0, odd = 0;
  for (const Vector& p : samplePoints(300, 4.0f)) {
    const AColor a = cells.at(p), b = chess.at(p);
    EXPECT_FLOAT_EQ(a.color.r, b.color.r);
    // Both types blend away from the red center by v, so v can be read back from red: a red of 0.7
    // means v = 0.3.
    const float v = 1.0f - a.color.r;
    if (v >= 1.0f) {
      // From v = 1 on both types give the background, and the parity no longer shows.
      expectColor(b, kBlue, "beyond the edge");
    } else if (b.color.b > 0.0f) {
      // Below the edge, blue can come only from the swapped outer colour, so it marks a nearest
      // point of parity 0.
      ++even;
      expectColor(b, AColor(1.0f - v, 0.0f, v, 1.0f), "even parity");
    } else if (b.color.g > 0.0f) {
      // Green is left to parity 1, where the chess result has to equal the plain cells.
      ++odd;
      expectColor(b, a, "odd parity");
    }
  }
  // The parity is the low bit of a hash modulo 199, which has 100 even and 99 odd residues, so
  // both kinds should be common among 300 samples.
  EXPECT_GT(even, 30);
  EXPECT_GT(odd, 30);
}

TEST(TexCellular, ConcurrentFirstLookupsMakeThePoissonTableOnce) {
  // No frame begin: the table is still to be made when the threads start.
  Made<TexCellular> tex;
  tex.setFloat("density", 1.5f);
  const std::vector<Vector> points = samplePoints(200, 3.0f);
  // Sized before the threads start and not resized later, so the references they hold stay valid
  // and each thread appends to its own vector.
  std::vector<std::vector<AColor>> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results)
    threads.emplace_back([&tex, &points, &r] {
      // A context per thread; the texture is the one object they share.
      NyraContext rc;
      for (const Vector& p : points) r.push_back(tex->evalUVW(rc, p));
    });
  // All threads must have ended before the table is marked and filled again below, since
  // computePoisson takes no lock.
  for (std::thread& t : threads) t.join();
  const double p1 = tex->state.poisson[1];
  tex->state.markPoissonUncomputed();
  tex->state.computePoisson();
  EXPECT_EQ(tex->state.poisson[1], p1);
  NyraContext rc;
  for (size_t i = 0; i < points.size(); ++i) {
    const AColor e = tex->evalUVW(rc, points[i]);
    // Lookups are deterministic, so one that had read a half-filled table could show up as a
    // difference here.
    for (const auto& r : results) EXPECT_EQ(r[i].color.g, e.color.g) << i;
  }
}

TEST(TexGranite, MixRatioThresholdAndCreases) {
  struct Mix {
    float ratio, low, high;
  };
  // The rows up to 0.5 fit 1 - ratio / 2 and 1 - ratio / 4: 0.2 gives 0.9 and 0.95. At 0.9 the low
  // limit is again 0.75, as at 0.5, and the high one is 0.975.
  for (const Mix& m : {Mix{0.5f, 0.75f, 0.875f}, Mix{0.2f, 0.9f, 0.95f}, Mix{0.9f, 0.75f, 0.975f}, Mix{0.0f, 1.0f, 1.0f}}) {
    Made<TexGranite> tex;
    tex.setFloat("mix_ratio", m.ratio);
    tex->frameBegin(nullptr);
    EXPECT_FLOAT_EQ(tex->mixLow, m.low) << m.ratio;
    EXPECT_FLOAT_EQ(tex->mixHigh, m.high) << m.ratio;
  }
  struct Threshold {
    float threshold, working, square;
  };
  // 0.4 works as 2 * 0.4 * 0.4 = 0.32, which meets 0.5 without a jump, while 0.83 is kept and has
  // the square 0.6889. A square of 0 in a row means that it is not checked.
  for (const Threshold& t : {Threshold{0.5f, 0.5f, 0.0f}, Threshold{0.4f, 0.32f, 0.0f}, Threshold{0.83f, 0.83f, 0.6889f}}) {
    Made<TexGranite> tex;
    tex.setFloat("threshold", t.threshold);
    tex->frameBegin(nullptr);
    EXPECT_FLOAT_EQ(tex->workingThreshold, t.working) << t.threshold;
    if (t.square > 0.0f) {
      EXPECT_FLOAT_EQ(tex->thresholdSquare, t.square) << t.threshold;
    }
  }

  // Grains of the unit colours over a filler of alpha alone: with creases only the nearest
  // grain's colour mixes into the filler; without them two grains can.
  ConstTex c1(AColor(1.0f, 0.0f, 0.0f, 0.0f)), c2(AColor(0.0f, 1.0f, 0.0f, 0.0f)), c3(AColor(0.0f, 0.0f, 1.0f, 0.0f));
  ConstTex filler(AColor(0.0f, 0.0f, 0.0f, 1.0f));
  for (int creases : {1, 0}) {
    for (float threshold : {0.3f, 0.8f}) {
      Made<TexGranite> tex;
      tex.setPlugin("color1_tex", &c1);
      tex.setPlugin("color2_tex", &c2);
      tex.setPlugin("color3_tex", &c3);
      tex.setPlugin("filler_color_tex", &filler);
      tex.setFloat("mix_ratio", 0.9f);
      tex.setInt("creases", creases);
      tex.setFloat("threshold", threshold);
      tex->frameBegin(nullptr);
      NyraContext rc;
      int two = 0, grain = 0;
      for (const Vector& p : samplePoints(400, 0.5f)) {
        const AColor c = tex->evalUVW(rc, p);
        // Each grain colour has a channel of its own, so the channels above 1e-6 count the colours
        // mixed at this point.
        const int shown = (c.color.r > 1e-6f) + (c.color.g > 1e-6f) + (c.color.b > 1e-6f);
        two += shown == 2;
        grain += shown > 0;
        // The channels of every input sum to 1, so a blend whose weights sum to 1 keeps that sum;
        // a lost or doubled weight would break it.
        EXPECT_NEAR(c.color.r + c.color.g + c.color.b + c.alpha, 1.0f, 1e-5);
        if (creases) {
          EXPECT_LE(shown, 1);
        }
      }
      EXPECT_GT(grain, 40) << creases << " " << threshold;
      if (!creases) {
        EXPECT_GT(two, 0) << threshold;
      }
    }
  }
}

TEST(TexGranite, FarFromEveryPointTheFillerShows) {
  ConstTex filler(AColor(0.25f, 0.5f, 0.75f, 1.0f));
  // One threshold on each side of 0.5 and 0.5 itself, since the working threshold is derived
  // differently below it.
  for (float threshold : {0.3f, 0.5f, 0.9f}) {
    Made<TexGranite> tex;
    tex.setPlugin("filler_color_tex", &filler);
    tex.setFloat("density", 0.0f);
    tex.setFloat("threshold", threshold);
    tex->frameBegin(nullptr);
    NyraContext rc;
    for (const Vector& p : samplePoints(20, 1.0f)) expectColor(tex->evalUVW(rc, p), filler.color, "filler");
  }
  // A cell size of 0 works at 1e-9.
  Made<TexGranite> tiny;
  tiny.setFloat("cell_size", 0.0f);
  tiny->frameBegin(nullptr);
  EXPECT_EQ(tiny->cellSize, 1e-9f);
  NyraContext rc;
  const AColor c = tiny->evalUVW(rc, Vector(0.3f, 0.1f, 0.2f));
  // At this cell size the scaled point lies hundreds of millions of cells out, and the colour
  // still has to be finite.
  EXPECT_TRUE(std::isfinite(c.color.r) && std::isfinite(c.alpha));
}

TEST(TexGranite, WithoutRandomnessThePatternRepeatsWithTheCellSize) {
  Made<TexGranite> tex;
  tex.setFloat("randomness", 0.0f);
  tex.setFloat("mix_ratio", 0.0f);
  tex.setFloat("spottyness", 0.0f);
  tex.setFloat("cell_size", 0.5f);
  tex->frameBegin(nullptr);
  NyraContext rc;
  // The working cell size is 0.1 and the cells are unit cubes of the scaled space.
  for (const Vector& p : samplePoints(30, 0.1f)) {
    // The small offset moves the first sample, the origin, off a cell corner, where rounding could
    // pick another cell.
    const AColor a = tex->evalUVW(rc, Vector(p.x + 0.0125f, p.y + 0.0125f, p.z + 0.0125f));
    // Against a the point moves by (0.3, -0.2, 0.5), which is 3, -2 and 5 cells of 0.1. The loose
    // tolerance allows for the rounding of the shifted coordinates.
    const AColor b = tex->evalUVW(rc, Vector(p.x + 0.3125f, p.y - 0.1875f, p.z + 0.5125f));
    expectColor(a, b, "shifted by whole cells", 1e-4);
  }
}

// A colour texture that keeps the ray weight of the context it was looked up with.
struct WeightProbe : ConstTex {
  using ConstTex::ConstTex;
  // Keeps the weight of the latest lookup and counts them all, so a test resets the count before
  // the evaluation it measures.
  AColor getTexColor(const NyraContext& rc) override {
    ++lookups;
    weight = rc.rayWeight;
    return color;
  }
  int lookups = 0;
  Color weight{0.0f, 0.0f, 0.0f};
};

TEST(TexLeather, TexturesOverTheColoursWithTheirMultipliers) {
  struct Case {
    const char* what;
    AColor tex;
    float mult;
    Color cell;
    bool looked;
  };
  // The rows follow tex * mult + colour * (1 - alpha * mult) over the colour (0.3, 0.2, 0.1). For
  // half the mult, red is 0.2 * 0.5 + 0.3 * (1 - 0.5) = 0.25; with alpha 0 it is 0.2 + 0.3 = 0.5.
  const Case cases[] = {
      {"alpha 1 replaces", AColor(0.2f, 0.4f, 0.6f, 1.0f), 1.0f, Color(0.2f, 0.4f, 0.6f), true},
      {"alpha 0 adds", AColor(0.2f, 0.4f, 0.6f, 0.0f), 1.0f, Color(0.5f, 0.6f, 0.7f), true},
      {"half the mult", AColor(0.2f, 0.4f, 0.6f, 1.0f), 0.5f, Color(0.25f, 0.3f, 0.35f), true},
      {"alpha above 1 counts as 1", AColor(0.2f, 0.4f, 0.6f, 3.0f), 1.0f, Color(0.2f, 0.4f, 0.6f), true},
      {"a mult below 1e-12 ignores it", AColor(0.2f, 0.4f, 0.6f, 1.0f), 1e-13f, Color(0.3f, 0.2f, 0.1f), false},
  };
  for (const Case& c : cases) {
    WeightProbe probe(c.tex);
    Made<TexLeather> tex;
    tex.setPlugin("cell_color_tex", &probe);
    tex.set(new DefColorParam("cell_color", Color(0.3f, 0.2f, 0.1f)));
    tex.setFloat("cell_color_tex_mult", c.mult);
    // No points: the crease amount is 1 with a threshold of at most 0.5, so invert the sides.
    tex.setFloat("density", 0.0f);
    tex.setFloat("threshold", 0.0f);
    tex.set(new DefColorParam("crease_color", Color(0.0f, 0.0f, 0.0f)));
    tex->frameBegin(nullptr);
    NyraContext rc;
    rc.rayWeight = Color(0.5f, 0.25f, 2.0f);
    // Crease amount 1: the result is the crease side; swap the sides to read the cell colour.
    const AColor crease = tex->evalUVW(rc, Vector(0.1f, 0.2f, 0.3f));
    // Black with alpha 0 confirms that the crease side alone shows, so the second evaluation reads
    // the probe's side in full.
    expectColor(crease, AColor(0.0f, 0.0f, 0.0f, 0.0f), c.what);
    tex.setPlugin("cell_color_tex", nullptr);
    tex.setPlugin("crease_color_tex", &probe);
    tex.set(new DefColorParam("crease_color", Color(0.3f, 0.2f, 0.1f)));
    tex.setFloat("crease_color_tex_mult", c.mult);
    // The parameters changed after the last frameBegin, so the frame is begun again before the
    // lookup.
    tex->frameBegin(nullptr);
    // The first evaluation had the probe on the cell side and may have counted there.
    probe.lookups = 0;
    const AColor r = tex->evalUVW(rc, Vector(0.1f, 0.2f, 0.3f));
    expectColor(r, AColor(c.cell, 0.0f), c.what);
    EXPECT_EQ(probe.lookups, c.looked ? 1 : 0) << c.what;
    if (c.looked) {
      // During the lookup the ray weight is scaled by the multiplier: at 0.5 the probe sees 0.5 *
      // 0.5 = 0.25 in red and 2 * 0.5 = 1 in blue.
      EXPECT_FLOAT_EQ(probe.weight.r, 0.5f * c.mult) << c.what;
      EXPECT_FLOAT_EQ(probe.weight.b, 2.0f * c.mult) << c.what;
    }
    // The weight comes back bit for bit.
    EXPECT_EQ(rc.rayWeight.r, 0.5f);
    EXPECT_EQ(rc.rayWeight.g, 0.25f);
    EXPECT_EQ(rc.rayWeight.b, 2.0f);
  }
}

TEST(TexLeather, ThresholdsCreasesAndTheFarSide) {
  Made<TexLeather> tex;
  tex->frameBegin(nullptr);
  EXPECT_FLOAT_EQ(tex->workingThreshold, 0.83f);
  // 0.83 * 0.83 * 0.83 = 0.571787.
  EXPECT_NEAR(tex->thresholdCube, 0.571787f, 1e-6);
  // The default size of 0.5 works as a fifth of itself.
  EXPECT_FLOAT_EQ(tex->workingSize, 0.1f);
  // Far from every point S = 1: the crease colour with alpha 0 for any threshold below 1, and a
  // threshold of 1 too (a step at S = 1, where the ramp would divide 0 by 0).
  for (float threshold : {0.2f, 0.5f, 0.83f, 1.0f}) {
    Made<TexLeather> far;
    far.setFloat("density", 0.0f);
    far.setFloat("threshold", threshold);
    far.set(new DefColorParam("crease_color", Color(0.1f, 0.2f, 0.3f)));
    far->frameBegin(nullptr);
    NyraContext rc;
    for (const Vector& p : samplePoints(5, 1.0f))
      expectColor(far->evalUVW(rc, p), AColor(0.1f, 0.2f, 0.3f, 0.0f), "threshold " + std::to_string(threshold));
  }
  // Raised cells and creases both show with the defaults; every amount stays in [0, 1].
  NyraContext rc;
  int cells = 0, creases = 0;
  for (const Vector& p : samplePoints(400, 1.0f)) {
    const float v = tex->creaseAmount(p);
    ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    cells += v == 0.0f;
    creases += v > 0.5f;
    const AColor c = tex->evalUVW(rc, p);
    // The default cell colour is 1 and the crease colour 0, so red and alpha both fall as 1 - v.
    EXPECT_NEAR(c.color.r, 1.0f - v, 1e-6);
    EXPECT_NEAR(c.alpha, 1.0f - v, 1e-6);
  }
  EXPECT_GT(cells, 40);
  EXPECT_GT(creases, 40);
  // A size of 0 works at 1e-9.
  Made<TexLeather> tiny;
  tiny.setFloat("size", 0.0f);
  tiny->frameBegin(nullptr);
  EXPECT_EQ(tiny->workingSize, 1e-9f);
  EXPECT_TRUE(std::isfinite(tiny->creaseAmount(Vector(0.5f, 0.5f, 0.5f))));
}

TEST(TexLeather, BoundsOfBothSides) {
  ConstTex cellTex(AColor(0.2f, 0.4f, 0.6f, 1.0f));
  cellTex.low = AColor(0.0f, 0.1f, 0.2f, 0.5f);
  cellTex.high = AColor(1.0f, 2.0f, 3.0f, 1.0f);
  Made<TexLeather> tex;
  tex.setPlugin("cell_color_tex", &cellTex);
  tex.setFloat("cell_color_tex_mult", 0.5f);
  tex.set(new DefColorParam("crease_color", Color(0.8f, 0.0f, 0.0f)));
  tex->frameBegin(nullptr);
  AColor lo, hi;
  tex->evalUVWBounds(lo, hi);
  // The colour is the smaller of the texture's low times 0.5, (0, 0.05, 0.1), and the crease
  // colour (0.8, 0, 0); the alpha is 0.5 * 0.5 = 0.25.
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 0.25f), "low");
  // The larger of (1, 2, 3) * 0.5 = (0.5, 1, 1.5) and the crease colour: red comes from the
  // crease, green and blue from the texture.
  expectColor(hi, AColor(0.8f, 1.0f, 1.5f, 1.0f), "high");
}

TEST(TexRock, MixRatioThresholdsAndTheBlendBand) {
  struct Case {
    float ratio, threshold;
  };
  // The pairs 0.3 / 0.31 and 0.69 / 0.7 stand on the two sides of a jump, where the larger ratio
  // has the smaller threshold: 0.44 against 0.341 and 0.721 against 0.64. Between them 0.31 and
  // 0.5 are multiplied by 1.1.
  const Case cases[] = {{0.0f, 0.0f},  {0.3f, 0.44f},  {0.31f, 0.341f}, {0.5f, 0.55f},
                        {0.69f, 0.721f}, {0.7f, 0.64f}, {1.0f, 1.0f}};
  for (const Case& c : cases) {
    Made<TexRock> tex;
    tex.setFloat("mix_ratio", c.ratio);
    tex->frameBegin(nullptr);
    EXPECT_NEAR(tex->mixThreshold, c.threshold, 1e-6) << c.ratio;
  }
  // On the noise lattice t = 0.5: against the threshold of each ratio, with the band of the
  // diffusion around it.
  RecordRenderer renderer;
  ConstTex c1(AColor(1.0f, 0.0f, 0.0f, 1.0f)), c2(AColor(0.0f, 0.0f, 1.0f, 0.0f));
  struct Band {
    float ratio, diffusion, s;
  };
  const float half = 0.5f / 1.1f;  // the ratio whose threshold is t
  // s is the share of the first colour, 0.5 + (t - threshold) / diffusion held to [0, 1]. Ratio
  // 0.3 has threshold 0.44: diffusion 0.13 gives 0.5 + 0.06 / 0.13 = 0.9615, and 0.11 gives 1.045,
  // cut to 1. A diffusion of 0 is a plain step.
  const Band bands[] = {{half, 1.0f, 0.5f},   {half, 0.2f, 0.5f}, {0.5f, 1.0f, 0.45f}, {0.3f, 1.0f, 0.56f},
                        {0.3f, 0.0f, 1.0f},   {0.5f, 0.0f, 0.0f}, {0.5f, 0.09f, 0.0f}, {0.3f, 0.11f, 1.0f},
                        {0.3f, 0.13f, 0.9615385f}};
  for (const Band& b : bands) {
    Made<TexRock> tex;
    tex.setPlugin("color1_tex", &c1);
    tex.setPlugin("color2_tex", &c2);
    tex.setFloat("mix_ratio", b.ratio);
    tex.setFloat("diffusion", b.diffusion);
    // At this grain size points with whole coordinates fall on the noise lattice, where t is 0.5.
    tex.setFloat("grain_size", 0.5f);
    tex->renderBegin(&renderer);
    tex->frameBegin(&renderer);
    NyraContext rc;
    for (const Vector& p : {Vector(0.0f, 0.0f, 0.0f), Vector(3.0f, -2.0f, 5.0f), Vector(-7.0f, 1.0f, 0.0f)})
      expectColor(tex->evalUVW(rc, p), AColor(b.s, 0.0f, 1.0f - b.s, b.s),
                  "ratio " + std::to_string(b.ratio) + " diffusion " + std::to_string(b.diffusion), 1e-5);
    tex->renderEnd(&renderer);
  }
}

TEST(TexRock, GrainSizeAndBounds) {
  RecordRenderer renderer;
  Made<TexRock> tex;
  tex.setFloat("grain_size", -1.0f);
  tex->renderBegin(&renderer);
  tex->frameBegin(&renderer);
  // A negative grain size ends at a tiny positive scale.
  EXPECT_EQ(tex->grainScale, 2e-9f);
  NyraContext rc;
  const AColor c = tex->evalUVW(rc, Vector(0.123f, 0.456f, 0.789f));
  EXPECT_TRUE(std::isfinite(c.color.r));
  AColor lo, hi;
  tex->evalUVWBounds(lo, hi);
  // No colour texture is connected, so these are the bounds of the default colours.
  expectColor(lo, AColor(0.235f, 0.0f, 0.0f, 1.0f), "low");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
  // Both colours show beside a narrow band.
  Made<TexRock> plain;
  plain.setFloat("diffusion", 0.1f);
  plain->renderBegin(&renderer);
  plain->frameBegin(&renderer);
  int first = 0, second = 0;
  for (const Vector& p : samplePoints(200, 0.3f)) {
    const AColor r = plain->evalUVW(rc, p);
    // Green is 0 at the low bound and 1 at the high one, so it tells which default colour a point
    // shows.
    first += r.color.g < 0.2f;
    second += r.color.g > 0.8f;
  }
  EXPECT_GT(first, 10);
  EXPECT_GT(second, 10);
  plain->renderEnd(&renderer);
  tex->renderEnd(&renderer);
}

}  // namespace
}  // namespace NyraTextureTest
