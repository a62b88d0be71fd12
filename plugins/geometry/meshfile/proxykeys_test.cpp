// The keys a proxy instance compiles with: which proxies move, the doubled single key, the scale
// about the node's origin and the clamped vertex time scale.
#include "plugins/geometry/meshfile/proxykeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace NUtils {
namespace {

// Builds the columns as the images of the axes, so the matrix turns by angle about z before the
// offset is added: a quarter turn sends (1, 0, 0) to (0, 1, 0).
TraceTransform key(float angle, double x, double y, double z) {
  TraceTransform t;
  const float c = std::cos(angle), s = std::sin(angle);
  t.m = Matrix(Vector(c, s, 0.0f), Vector(-s, c, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  t.spare = 0.0f;
  t.offs = TracePoint(x, y, z);
  return t;
}

TEST(ProxyKeys, WhichProxiesMoveAndTheirKeys) {
  const TraceTransform keys[3] = {key(0.0f, 1, 2, 3), key(0.5f, 2, 2, 3), key(1.0f, 3, 2, 3)};
  const double times[3] = {0.25, 0.5, 0.75};
  const ProxyMotion blur{true, 1.0f, 0.2, 0.8};
  ProxyMotion off = blur;
  off.motionBlur = false;
  ProxyMotion empty = blur;
  // The interval shrinks to 0.2 to 0.2, which leaves a single key no time to move in.
  empty.frameEnd = empty.frameStart;
  struct Case {
    const char* what;
    int count;
    bool animated;
    ProxyMotion motion;
    bool moving;
    std::vector<double> times;
  };
  // The first row is animated and has three keys, yet must stay still: motion blur being off
  // outweighs both. The fourth expects the frame's 0.2 and 0.8 in place of the key's own 0.25.
  const Case cases[] = {
      {"no motion blur, three keys", 3, true, off, false, {0.25, 0.5, 0.75}},
      {"three keys", 3, false, blur, true, {0.25, 0.5, 0.75}},
      {"one key of a still file", 1, false, blur, false, {0.25}},
      {"one key of an animated file: doubled over the frame's interval", 1, true, blur, true, {0.2, 0.8}},
      {"one key of an animated file, an empty interval", 1, true, empty, false, {0.25}},
  };
  for (const Case& c : cases) {
    const ProxyKeys k = prepareProxyKeys(keys, times, c.count, 1.0f, c.animated, 1.0f, c.motion);
    EXPECT_EQ(k.moving, c.moving) << c.what;
    EXPECT_EQ(k.times, c.times) << c.what;
    // Stops the test on a wrong size, because the loop below uses the result's size to index the
    // three source keys.
    ASSERT_EQ(k.transforms.size(), c.times.size()) << c.what;
    for (size_t i = 0; i < k.transforms.size(); ++i) {
      // A doubled key must equal key 0 in both copies, so one-key cases compare with that key at
      // every index.
      const TraceTransform& want = keys[c.count == 1 ? 0 : i];
      for (int col = 0; col < 3; ++col) EXPECT_EQ(k.transforms[i].m.f[col], want.m.f[col]) << c.what;
      EXPECT_EQ(k.transforms[i].offs.x, want.offs.x) << c.what;
    }
  }
  // Null keys and a zero count both give an empty result instead of a read through the pointers.
  EXPECT_TRUE(prepareProxyKeys(nullptr, times, 3, 1.0f, false, 1.0f, blur).transforms.empty());
  EXPECT_TRUE(prepareProxyKeys(keys, times, 0, 1.0f, false, 1.0f, blur).transforms.empty());
}

TEST(ProxyKeys, ScaleIsAboutTheNodesOrigin) {
  const TraceTransform keys[2] = {key(0.3f, 5, -1, 2), key(0.6f, 6, -1, 2)};
  const double times[2] = {0.0, 1.0};
  const ProxyKeys k = prepareProxyKeys(keys, times, 2, 2.0f, false, 1.0f, ProxyMotion{true, 1.0f, 0.0, 1.0});
  ASSERT_EQ(k.transforms.size(), 2u);
  const TracePoint p(0.5, -0.25, 1.5);
  for (int i = 0; i < 2; ++i) {
    // Measuring from the image of the object origin takes the offset out, so what remains is the
    // matrix part, which has to double.
    const TracePoint origin = keys[i] * TracePoint(0, 0, 0), plain = keys[i] * p, scaled = k.transforms[i] * p;
    EXPECT_NEAR(scaled.x - origin.x, 2.0 * (plain.x - origin.x), 1e-5);
    EXPECT_NEAR(scaled.y - origin.y, 2.0 * (plain.y - origin.y), 1e-5);
    EXPECT_NEAR(scaled.z - origin.z, 2.0 * (plain.z - origin.z), 1e-5);
    const TracePoint o = k.transforms[i] * TracePoint(0, 0, 0);
    // Exact equality holds here because the origin meets only the offset, and the scale must leave
    // that untouched.
    EXPECT_EQ(o.x, origin.x);
    EXPECT_EQ(o.y, origin.y);
    EXPECT_EQ(o.z, origin.z);
  }
}

TEST(ProxyKeys, VertexTimeScaleIsClamped) {
  const TraceTransform keys[2] = {key(0.0f, 0, 0, 0), key(0.0f, 1, 0, 0)};
  const double times[2] = {0.0, 1.0};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float duration, rate, want;
  };
  // The products are 0.5, 1.5, -2, -0.5, 0 and NaN. The second and third land on the clamp's ends,
  // a negative rate inside the range keeps its sign, and NaN becomes 0.
  const Case cases[] = {{0.5f, 1.0f, 0.5f}, {0.5f, 3.0f, 1.0f}, {0.5f, -4.0f, -1.0f}, {0.5f, -1.0f, -0.5f},
                        {1.0f, 0.0f, 0.0f}, {1.0f, nan, 0.0f}};
  for (const Case& c : cases) {
    const ProxyKeys k = prepareProxyKeys(keys, times, 2, 1.0f, true, c.rate, ProxyMotion{true, c.duration, 0.0, 1.0});
    EXPECT_EQ(k.vertexTimeScale, c.want) << c.duration << " x " << c.rate;
  }
  // The same product of 1.5 would clamp to 1 in a moving proxy; with motion blur off the scale is
  // not computed and keeps its default of 0.
  const ProxyKeys still = prepareProxyKeys(keys, times, 2, 1.0f, true, 3.0f, ProxyMotion{false, 0.5f, 0.0, 1.0});
  EXPECT_EQ(still.vertexTimeScale, 0.0f);
}

TEST(ProxyKeys, HitVelocityFromTheKeysAndTheVertexVelocity) {
  // Key 1 is key 0 turned a quarter about z and moved by (4, 0, 0).
  const TraceTransform keys[2] = {key(0.0f, 1, 0, 0), key(1.5707964f, 5, 0, 0)};
  const double times[2] = {0.0, 0.5};
  const ProxyMotion blur{true, 1.0f, 0.0, 0.5};
  const ProxyKeys two = prepareProxyKeys(keys, times, 2, 1.0f, false, 1.0f, blur);
  // A default ProxyMotion has motion blur off, so this set keeps its single key and takes the
  // one-key path of the velocity.
  const ProxyKeys one = prepareProxyKeys(keys, times, 1, 1.0f, false, 1.0f, ProxyMotion{});
  const Vector p(1.0f, 0.0f, 0.0f);
  struct Case {
    const char* what;
    const ProxyKeys& keys;
    Vector velocity;
    double interval;
    Vector want;
  };
  const Case cases[] = {
      // One key: the vertex velocity through the key's matrix, times the interval.
      {"one key", one, Vector(2.0f, 0.0f, 1.0f), 0.5, Vector(1.0f, 0.0f, 0.5f)},
      // p goes from (2, 0, 0) to (5, 1, 0) in 0.5: (6, 2, 0) per unit, times an interval of 0.5.
      {"two keys, still vertices", two, Vector(0.0f, 0.0f, 0.0f), 0.5, Vector(3.0f, 1.0f, 0.0f)},
      // The vertex moves by (0, 0, 4) per unit: 2 in 0.5, a rotation about z keeps it.
      {"two keys, moving vertices", two, Vector(0.0f, 0.0f, 4.0f), 1.0, Vector(6.0f, 2.0f, 4.0f)},
  };
  for (const Case& c : cases) {
    const Vector v = proxyHitVelocity(c.keys, 0, p, c.velocity, c.interval);
    // The tolerance covers the float cosine of the rounded quarter turn, which is close to 0 but
    // not exactly 0.
    EXPECT_NEAR(v.x, c.want.x, 1e-5f) << c.what;
    EXPECT_NEAR(v.y, c.want.y, 1e-5f) << c.what;
    EXPECT_NEAR(v.z, c.want.z, 1e-5f) << c.what;
  }
  ProxyKeys same = two;
  // Equal times make the key difference 0, which must give a zero velocity and not a division by
  // zero.
  same.times[1] = same.times[0];
  const Vector none = proxyHitVelocity(same, 0, p, Vector(1.0f, 1.0f, 1.0f), 1.0);
  EXPECT_EQ(none, Vector(0.0f, 0.0f, 0.0f));
  // An empty key set returns before a transform is indexed.
  EXPECT_EQ(proxyHitVelocity(ProxyKeys{}, 0, p, Vector(1.0f, 1.0f, 1.0f), 1.0), Vector(0.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace NUtils
