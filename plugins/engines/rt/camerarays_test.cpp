/*
 * Checks the packet's contexts and lanes against rays computed one at a time with computeCameraRay
 * for the same positions. A fixture holds a core, a packet, a header and matching sample arrays;
 * each test changes one of these, calls makeCameraRays and reads back the result. Covered are
 * appending behind existing rays, lens jitter, refused ranges, positions without a ray, and both
 * stereo focus modes.
 */
#include "plugins/engines/rt/camerarays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/rt_test_util.h"
#include "plugins/engines/rt/stereo.h"

namespace NUtils {
namespace {

using TestCore = rt_test::FrameCore;

// Builds n samples with varied positions, hashes and numbers: x runs 0.5, 3.5, 6.5, 1.5 and on, y
// cycles through 0.5 to 3.5, and sample numbers repeat 0, 1, 2. The packet points at the fixture's
// own core, so a copied fixture would still refer to the first one's.
struct Fixture {
  explicit Fixture(int n) : samples(n), xs(n), ys(n) {
    initQuasiRandomTables();
    header.create(0, 1, 0);
    packet.core = &core;
    for (int i = 0; i < n; i++) {
      samples[i].x = xs[i] = 0.5 + (i * 3) % 8;
      samples[i].y = ys[i] = 0.5 + i % 4;
      samples[i].pixelHash = 100u + uint32_t(i);
      samples[i].sampleNumber = uint32_t(i % 3);
    }
  }
  // Passes the whole sample array as n, so the answer should equal the fixture's size; tests that
  // need another n call makeCameraRays themselves.
  int make() { return makeCameraRays(packet, int(samples.size()), samples.data(), xs.data(), ys.data(), jx, jy, header); }

  TestCore core;
  RayPacket packet;
  RenderDataPacket header;
  std::vector<ImageSample> samples;
  std::vector<double> xs, ys;
  // Sized for a full packet, since makeCameraRays writes one jitter pair for each sample.
  float jx[64] = {}, jy[64] = {};
};

void expectNear(const Vector& a, const Vector& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// Starting at lane 2 separates the two indexings: a mix-up of sample i with lane 2 + i would show
// in the positions, the colours and the sample records.
TEST(CameraRays, LanesComeFromTheCoresCameraAndLinkTheirSamples) {
  Fixture f(5);
  // Two rays already in the packet: the new ones follow them.
  f.packet.count = 2;
  ASSERT_EQ(f.make(), 5);
  ASSERT_EQ(f.packet.count, 7u);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    const int lane = 2 + i;
    RTRay& r = f.packet.rays[lane];
    CameraRay expected;
    // Time and both jitters are 0 here because the fixture leaves depth of field and motion blur
    // off.
    ASSERT_TRUE(computeCameraRay(&f.core.sequence, f.core.frame, f.xs[i], f.ys[i], 0.0, 0.0f, 0.0f, expected));
    EXPECT_EQ(r.origin.x, expected.ray.p.x);
    EXPECT_EQ(r.origin.z, expected.ray.p.z);
    // Compared with a tolerance, unlike the origin, because the expected direction is normalised
    // separately here.
    expectNear(r.dir, normalize0(expected.ray.dir), "direction");
    EXPECT_EQ(r.dDdx, expected.derivatives[2]);
    EXPECT_EQ(r.dDdy, expected.derivatives[3]);
    EXPECT_EQ(r.tmax, expected.maxDistance);
    // The lanes the tracer reads.
    EXPECT_EQ(f.packet.origin[0][lane], 1.0f);
    EXPECT_EQ(f.packet.direction[1][lane], r.dir.y);
    EXPECT_EQ(f.packet.dirDx[0][lane], expected.derivatives[2].x);
    EXPECT_EQ(f.packet.invDirection[2][lane], 1.0 / double(r.dir.z));
    // The camera looks down the negative z axis, so this sign is known in advance; the x sign
    // differs between samples and is derived from the ray.
    EXPECT_EQ(f.packet.dirNegative[2][lane], 1);
    EXPECT_EQ(f.packet.dirNegative[0][lane], r.dir.x < 0.0f ? 1 : 0);
    EXPECT_EQ(f.packet.rayFlags[lane], 0x18001u);
    EXPECT_EQ(f.packet.weight[0][lane], 1.0f);
    EXPECT_EQ(f.packet.hits.hitDistance[lane], 1e18);
    // Each ray adds into its own sample, whose words 7 and 8 seed the path's sequence.
    EXPECT_EQ(r.resultColor, &f.samples[i].colour);
    EXPECT_EQ(f.packet.resultColor[lane], &f.samples[i].colour);
    ASSERT_EQ(r.sampleRecord, reinterpret_cast<uint32_t*>(&f.samples[i]));
    EXPECT_EQ(r.sampleRecord[7], f.samples[i].sampleNumber);
    EXPECT_EQ(r.sampleRecord[8], f.samples[i].pixelHash);
    EXPECT_EQ(r.imagePos[0], f.xs[i]);
    // Without depth of field every ray leaves the lens centre.
    EXPECT_EQ(f.jx[i], 0.0f);
    EXPECT_EQ(f.jy[i], 0.0f);
  }
}

// Repeats the jitter draws with the same arguments as makeCameraRays, so a change to the indices
// or the seeding there fails here. The jitters then go into the expected rays, which shows that
// they reach the camera and are not just written out.
TEST(CameraRays, DepthOfFieldJittersEachSamplesLens) {
  Fixture f(6);
  f.core.sequence.dof.on = 1;
  ASSERT_EQ(f.make(), 6);
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    const ImageSample& s = f.samples[i];
    EXPECT_EQ(f.jx[i], float(getQuasiRandomSample(s.pixelHash, s.sampleNumber, 23, 0, 2)));
    EXPECT_EQ(f.jy[i], float(getQuasiRandomSample(s.pixelHash, s.sampleNumber, 23, 1, 2)));
    CameraRay expected;
    ASSERT_TRUE(computeCameraRay(&f.core.sequence, f.core.frame, f.xs[i], f.ys[i], 0.0, f.jx[i], f.jy[i], expected));
    const RTRay& r = f.packet.rays[i];
    EXPECT_EQ(r.origin.x, expected.ray.p.x);
    EXPECT_EQ(r.origin.y, expected.ray.p.y);
  }
  // Guards against both sides ignoring the jitter, in which case the comparisons above would still
  // agree.
  EXPECT_NE(f.packet.rays[0].origin.x, 1.0) << "the lens moves the origin off the camera's centre";
}

// Each case breaks one condition: n is 0, 60 + 5 exceeds the 64 lanes, or the core is null. The
// count must also be unchanged, which shows that the refusal happens before any lane is reserved.
TEST(CameraRays, RefusedRangesAppendNothing) {
  struct Case {
    const char* what;
    int count, n;
    bool core;
  } cases[] = {{"no samples", 0, 0, true}, {"past 64 lanes", 60, 5, true}, {"no core", 0, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Five samples cover the largest n in the table.
    Fixture f(5);
    f.packet.count = uint32_t(c.count);
    if (!c.core) f.packet.core = nullptr;
    EXPECT_EQ(makeCameraRays(f.packet, c.n, f.samples.data(), f.xs.data(), f.ys.data(), f.jx, f.jy, f.header), 0);
    EXPECT_EQ(f.packet.count, uint32_t(c.count));
  }
}

// A camera that has no ray at x below 2: such a lane adds nothing.
struct PartialCamera : NyraCamera {
  // The direction is set in both cases, so only the returned 0 marks the position as having no
  // ray.
  int computeRay(double x, double, double, float, float, TraceRay& ray, double&, double&, Vector*, Color*) override {
    ray.dir = Vector(0.0f, 0.0f, -1.0f);
    return x >= 2.0 ? 1 : 0;
  }
};

// The fixture's x values are 0.5, 3.5 and 6.5, so only lane 0 lacks a ray. All three lanes are
// still appended; the missing ray shows as zero weight in the context and in the copied lane.
TEST(CameraRays, ALaneWithoutACameraRayHasNoThroughput) {
  Fixture f(3);
  PartialCamera camera;
  f.core.sequence.renderCamera = &camera;
  ASSERT_EQ(f.make(), 3);
  EXPECT_EQ(f.packet.rays[0].rayWeight.r, 0.0f);  // x = 0.5
  EXPECT_EQ(f.packet.weight[1][0], 0.0f);
  EXPECT_EQ(f.packet.rays[1].rayWeight.g, 1.0f);  // x = 3.5
}

// Side by side: the left half of the image is the left eye's whole view, the right half the
// right eye's, both at half scale and centred vertically; consecutive samples of one eye form runs.
TEST(CameraRays, StereoSplitsThePacketIntoRunsOfEachEye) {
  // The positions switch from left to right and back to left, so the last sample needs a run of
  // its own and cannot be merged with the first two.
  Fixture f(5);
  const double xs[] = {1.5, 3.0, 4.0, 7.5, 2.0};
  const double ys[] = {1.0, 2.0, 3.0, 1.5, 2.5};
  for (int i = 0; i < 5; i++) {
    f.xs[i] = f.samples[i].x = xs[i];
    f.ys[i] = f.samples[i].y = ys[i];
  }
  const float e = 0.25f;
  f.header.setWord(kPacketStereoMode, 1);
  f.header.setFloatWord(kPacketEyeDistance, e);
  f.header.setWord(kPacketStereoFocus, NUtils::stereoFocusNone);
  ASSERT_EQ(f.make(), 5);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    // Recomputes the mapping with the numbers of an 8 by 4 image: x = 7.5 is the right eye's 7,
    // and y = 1 is row 0 of the view.
    const bool right = xs[i] >= 4.0;
    const double x = right ? 2.0 * xs[i] - 8.0 : 2.0 * xs[i];
    const double y = 2.0 * ys[i] - 2.0;
    CameraRay view;
    ASSERT_TRUE(computeCameraRay(&f.core.sequence, f.core.frame, x, y, 0.0, 0.0f, 0.0f, view));
    const RTRay& r = f.packet.rays[i];
    // Parallel eyes: the view's direction, from the camera moved along its x axis.
    expectNear(r.dir, normalize0(view.ray.dir), "direction");
    expectNear(r.dDdx, view.derivatives[2], "direction differential");
    // The camera stands at x = 1, so with an eye distance of 0.25 the left eye is at 0.75 and the
    // right eye at 1.25.
    EXPECT_NEAR(r.origin.x, 1.0 + (right ? e : -e), 1e-6);
    EXPECT_NEAR(r.origin.y, 2.0, 1e-6);
    EXPECT_EQ(f.packet.origin[0][i], float(r.origin.x)) << "lanes are filled after the move";
    EXPECT_EQ(r.imagePos[0], xs[i]) << "the context keeps the sample's own position";
  }
  // Rotated eyes look at the focus point 6 in front of the camera.
  Fixture g(2);
  // Both positions map to the centre of the view: 2 x 2 = 4 for the left eye, 2 x 6 - 8 = 4 for
  // the right, and 2 x 2 - 2 = 2 for the row.
  g.xs = {2.0, 6.0};
  g.ys = {2.0, 2.0};
  g.header.setWord(kPacketStereoMode, 1);
  g.header.setFloatWord(kPacketEyeDistance, e);
  g.header.setWord(kPacketStereoFocus, NUtils::stereoFocusRotation);
  ASSERT_EQ(g.make(), 2);
  for (int i = 0; i < 2; i++) {
    const RTRay& r = g.packet.rays[i];
    // The focus point is (1, 2, -3). Each expected direction starts from that ray's own moved
    // origin, so the two eyes must turn towards each other to pass.
    const Vector towards = normalize0(Vector(float(1.0 - r.origin.x), float(2.0 - r.origin.y), float(-3.0 - r.origin.z)));
    expectNear(r.dir, towards, "the image centre of each eye sees the focus point");
  }
}

}  // namespace
}  // namespace NUtils
