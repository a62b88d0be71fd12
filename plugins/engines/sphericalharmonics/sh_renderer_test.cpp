/*
 * Drives ShRenderer without a scene: the public prepare takes a file and node records built in
 * memory, the tests write the light coefficients directly, and evalDiffuse is called on hand-made
 * hits. The helpers give simple numbers, so expected colours can be worked out on paper. Besides
 * the arithmetic, the tests cover file-name matching, the lookups that must end in black, band
 * filtering and shading from several threads at once.
 */
#include "plugins/engines/sphericalharmonics/sh_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/mapped_surface.h"
#include "sdk/interfaces/context.h"

namespace nyra_SphericalHarmonics {
namespace {

TEST(ShRenderer, NodeFileNamesMatchTheLoadedFilesLastComponent) {
  struct Case {
    const char* node;
    const char* loaded;
    bool matches;
  };
  // "ab.nrsh" ends in "b.nrsh", so a plain suffix comparison would wrongly accept it. "x/" has an
  // empty last component, which is not the same as an empty name and matches no real file.
  for (const Case& c : {Case{"", "/x/scene.nrsh", true},
                        Case{"b.nrsh", "/x/b.nrsh", true},
                        Case{"b.nrsh", "/x/ab.nrsh", false},
                        Case{"/elsewhere/b.nrsh", "/x/b.nrsh", true},
                        Case{"C:\\bakes\\b.nrsh", "/x/b.nrsh", true},
                        Case{"B.nrsh", "/x/b.nrsh", false},
                        Case{"b.nrsh", "b.nrsh", true},
                        Case{"x/", "/x/b.nrsh", false}})
    EXPECT_EQ(shFileNameMatches(c.node, c.loaded), c.matches) << c.node << " against " << c.loaded;
}

// A hit's shade data that reports a node key.
struct KeyedHit : NyraShadeData, DefaultNyraShadeData {
  explicit KeyedHit(int k) : key(k) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_DEFAULT_SHADE_DATA ? static_cast<DefaultNyraShadeData*>(this) : NyraShadeData::newInterface(id);
  }
  int getNodeKey(const NyraContext*) override { return key; }
  int key;
};

// A file of one object (nodeID 5) of 4 functions, 2 bands and the given channels: function i,
// coefficient j, channel ch holds (i + 1) (j + 1) (ch + 1) / 10, the first coefficient of
// function 3 negative.
ShFileData fileOf(int channels) {
  ShFileData f;
  f.version = 1.0f;
  f.mode = 1;
  f.distribution = 0;
  f.space = 0;
  f.numObjects = 1;
  f.bands = 2;
  f.subdivs = 4;
  f.bounces = 0;
  f.numChannels = channels;
  f.numCoeffs = 4;
  ShFileObject o;
  o.index = 5;
  o.numFunctions = 4;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int ch = 0; ch < channels; ++ch) o.owned.push_back((i + 1) * (j + 1) * (ch + 1) / 10.0f);
  // Function 3 starts at 3 * 4 * channels, which is element 12 with one channel and 36 with three.
  for (int ch = 0; ch < channels; ++ch) o.owned[size_t(3 * 4 * channels + ch)] = -50.0f;
  // Taken only after the last push_back, since growing the vector may move its floats. Moving the
  // object afterwards leaves the buffer where it is, so the pointer stays good.
  o.data = o.owned.data();
  f.objects.push_back(std::move(o));
  return f;
}

// Node key 1 holds the node: faces (0, 1, 2) and (1, 3, 9); key 0 has no nodeID.
std::vector<ShNodeRecord> nodes() {
  // Corner 9 of the second face lies past the file's 4 functions, which gives the tests a face
  // that exists in the mesh but cannot be shaded.
  std::vector<ShNodeRecord> r(2);
  r[1].nodeID = 5;
  r[1].name = "plane";
  r[1].faces = {0, 1, 2, 1, 3, 9};
  return r;
}

// The context stores the address of hit, so the KeyedHit must outlive it. The weights sum to 1 and
// differ for the first corner, so mixing that corner up with another changes the result.
NyraContext hitOn(KeyedHit& hit, int face, int thread) {
  NyraContext rc;
  rc.hasHit = true;
  rc.isData.shadeData = &hit;
  rc.isData.faceIndex = face;
  rc.isData.weights[0] = 0.5f;
  rc.isData.weights[1] = 0.25f;
  rc.isData.weights[2] = 0.25f;
  rc.threadIndex = thread;
  return rc;
}

TEST(ShRenderer, DiffuseIsTheInterpolatedTransferAgainstTheLightPerChannel) {
  ShRenderer r;
  r.prepare(fileOf(3), nodes(), "/x/scene.nrsh", 2);
  std::vector<float>& light = r.lightCoefficients();
  ASSERT_EQ(light.size(), 12u);
  // k % 3 is the colour, so red gets 0.1, green 0.2 and blue 0.3 in each coefficient.
  for (size_t k = 0; k < light.size(); ++k) light[k] = 0.1f * float(k % 3 + 1);
  KeyedHit hit(1);
  const Color c = r.evalDiffuse(hitOn(hit, 0, 1));
  // Corners 0, 1, 2 weighed 0.5, 0.25, 0.25: (0.5 + 0.5 + 0.75) (j + 1) (ch + 1) / 10 per
  // coefficient, against 0.1 (ch + 1) of light in each.
  for (int ch = 0; ch < 3; ++ch) {
    double want = 0.0;
    // The coefficients sum to 1 + 2 + 3 + 4 = 10, so red comes to 1.75 * 10 * 0.1 * 0.1 = 0.175,
    // green to 4 times that, 0.7, and blue to 9 times, 1.575.
    for (int j = 0; j < 4; ++j) want += 1.75 * (j + 1) * (ch + 1) / 10.0 * 0.1 * (ch + 1);
    // Indexing from the address of r relies on r, g and b lying next to each other in Color.
    EXPECT_NEAR((&c.r)[ch], want, 1e-5) << ch;
  }
}

TEST(ShRenderer, OneChannelIsGreyAndNegativeResultsAreBlack) {
  ShRenderer r;
  r.prepare(fileOf(1), nodes(), "/x/scene.nrsh", 1);
  // Only red light is set. The equal green and blue below therefore come from the copied red
  // result, not from light of their own.
  for (size_t k = 0; k < r.lightCoefficients().size(); ++k) r.lightCoefficients()[k] = k % 3 == 0 ? 1.0f : 0.0f;
  KeyedHit hit(1);
  const Color grey = r.evalDiffuse(hitOn(hit, 0, 0));
  EXPECT_GT(grey.r, 0.0f);
  EXPECT_EQ(grey.g, grey.r);
  EXPECT_EQ(grey.b, grey.r);
  // Face (1, 3, 9) reaches past the 4 functions: black, as is every hit that cannot be looked up.
  NyraContext negative = hitOn(hit, 0, 0);
  // All the weight goes to the last corner, which is function 3 in the faces set below: -50 + 4 *
  // (2 + 3 + 4) / 10 = -46.4, clamped to 0.
  negative.isData.weights[0] = 0.0f;
  negative.isData.weights[1] = 0.0f;
  negative.isData.weights[2] = 1.0f;
  ShRenderer s;
  std::vector<ShNodeRecord> n = nodes();
  n[1].faces = {0, 1, 3};
  s.prepare(fileOf(1), std::move(n), "/x/scene.nrsh", 1);
  for (size_t k = 0; k < s.lightCoefficients().size(); ++k) s.lightCoefficients()[k] = 1.0f;
  const Color clamped = s.evalDiffuse(negative);
  EXPECT_EQ(clamped.r, 0.0f);
  EXPECT_EQ(clamped.g, 0.0f);
  // There are two records: key 0 is the one without a nodeID, 7 lies past the end and -1 before
  // the start.
  KeyedHit none(0), outside(7), negativeKey(-1);
  struct Case {
    const char* what;
    KeyedHit* hit;
    int face, thread;
  };
  // The mesh has faces 0 and 1, and prepare was given one thread, so face 2 and thread 1 are the
  // first values out of range.
  for (const Case& c : {Case{"a corner past the functions", &hit, 1, 0}, Case{"a face past the mesh", &hit, 2, 0},
                        Case{"a negative face", &hit, -1, 0}, Case{"a node without nodeID", &none, 0, 0},
                        Case{"a key past the records", &outside, 0, 0}, Case{"key -1", &negativeKey, 0, 0},
                        Case{"a thread without scratch", &hit, 0, 1}}) {
    const Color b = r.evalDiffuse(hitOn(*c.hit, c.face, c.thread));
    EXPECT_EQ(b.r + b.g + b.b, 0.0f) << c.what;
  }
  // A default context carries no shade data, so the lookup ends before any node key is asked for.
  NyraContext noData;
  const Color b = r.evalDiffuse(noData);
  EXPECT_EQ(b.r, 0.0f);
}

TEST(ShRenderer, ANodeOfAnotherFileOrWithoutAnObjectShadesBlack) {
  // "ascene.nrsh" contains the loaded name as its ending and must still count as another file.
  for (const char* name : {"other.nrsh", "ascene.nrsh"}) {
    ShRenderer r;
    std::vector<ShNodeRecord> n = nodes();
    n[1].fileName = name;
    r.prepare(fileOf(3), std::move(n), "/x/scene.nrsh", 1);
    for (float& v : r.lightCoefficients()) v = 1.0f;
    KeyedHit hit(1);
    EXPECT_EQ(r.evalDiffuse(hitOn(hit, 0, 0)).r, 0.0f) << name;
  }
  ShRenderer r;
  std::vector<ShNodeRecord> n = nodes();
  // The name matches here, being empty, but the file's only object is 5.
  n[1].nodeID = 6;
  r.prepare(fileOf(3), std::move(n), "/x/scene.nrsh", 1);
  for (float& v : r.lightCoefficients()) v = 1.0f;
  KeyedHit hit(1);
  EXPECT_EQ(r.evalDiffuse(hitOn(hit, 0, 0)).r, 0.0f);
  // The file's layout is recorded even when the object is not found; only the data stays missing.
  EXPECT_EQ(r.nodeRecords()[1].numCoeffs, 4);
}

TEST(ShRenderer, FilteringWindowsBandsAboveZero) {
  ShRenderer plain, filtered;
  filtered.applyFiltering = 1;
  filtered.filterStrength = 1.0f;
  plain.prepare(fileOf(1), nodes(), "/x/scene.nrsh", 1);
  // Each renderer gets a file of its own, because filtering changes the floats in place.
  filtered.prepare(fileOf(1), nodes(), "/x/scene.nrsh", 1);
  KeyedHit hit(1);
  // Light in band 0 alone, then in band 1 alone.
  for (int band = 0; band < 2; ++band) {
    for (ShRenderer* r : {&plain, &filtered}) {
      std::vector<float>& light = r->lightCoefficients();
      std::fill(light.begin(), light.end(), 0.0f);
      // Band b covers coefficients b * b up to (b + 1) * (b + 1) - 1: just 0 for band 0, and 1 to
      // 3 for band 1. Only red is lit, which is enough for a one-channel file.
      for (int j = band * band; j < (band + 1) * (band + 1); ++j) light[size_t(j) * 3] = 1.0f;
    }
    const float a = plain.evalDiffuse(hitOn(hit, 0, 0)).r, b = filtered.evalDiffuse(hitOn(hit, 0, 0)).r;
    if (band == 0) {
      // Band 0 must come through unchanged even at full strength.
      EXPECT_FLOAT_EQ(a, b);
    } else {
      EXPECT_NEAR(b, a * bandWindowWeight(1, 1, 1.0f), 1e-5);
    }
  }
}

// Eight render threads shade at once, each through its own scratch block.
TEST(ShRenderer, RenderThreadsShadeAtOnce) {
  ShRenderer r;
  r.prepare(fileOf(3), nodes(), "/x/scene.nrsh", 8);
  for (size_t k = 0; k < r.lightCoefficients().size(); ++k) r.lightCoefficients()[k] = 0.05f * float(k + 1);
  KeyedHit hit(1);
  // Worked out before any thread starts, as the reference for all of them. The light is not
  // written after this point.
  const Color want = r.evalDiffuse(hitOn(hit, 0, 0));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < 2000; ++n) {
        NyraContext rc = hitOn(hit, 0, t);
        // The first weight runs through 0, 0.25, 0.5, 0.75 and 1. Shading this varying hit
        // overwrites the scratch block between the fixed hits, so threads sharing a block would
        // disturb each other's results.
        rc.isData.weights[0] = float(n % 5) / 4.0f;
        rc.isData.weights[1] = 1.0f - rc.isData.weights[0];
        rc.isData.weights[2] = 0.0f;
        const Color got = r.evalDiffuse(hitOn(hit, 0, t));
        // Exact comparison is right here: the same inputs go through the same arithmetic, so any
        // difference means interference.
        if (got.r != want.r || got.g != want.g || got.b != want.b) wrong++;
        r.evalDiffuse(rc);
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace nyra_SphericalHarmonics
