// The ray differentials the core gives secondary rays.
#include <gtest/gtest.h>

#include <cmath>

#include "core/context.h"
#include "core/shading/samplers.h"

namespace {

using namespace NUtils;

TEST(RayDerivatives, SecondaryRaysByKind) {
  const float s45 = std::sqrt(0.5f);
  // A ray at 45 degrees onto the plane z = 0 at distance 2; its x differential of position
  // (0.01, 0, 0) and of direction (0.001, 0, 0.001). Carried to the hit and onto the plane the
  // position differential is (0.014, 0, 0).
  struct Case {
    const char* what;
    int kind;
    float length;
    Vector dir;
    Vector dDdx;
  };
  const Case cases[] = {
      {"a mirror reflection", 0, 1e18f, Vector(s45, 0.0f, s45), Vector(0.001f, 0.0f, -0.001f)},
      {"parallel rays", 1, 1e18f, Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f)},
      {"rays meeting at a point 4 away", 2, 4.0f, Vector(0.0f, 0.0f, 1.0f), Vector(-0.0035f, 0.0f, 0.0f)},
      {"no positive length", 2, 0.0f, Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f)},
      {"an unknown kind", 7, 4.0f, Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NyraContext rc;
    rc.viewDir = rc.dir = Vector(s45, 0.0f, -s45);
    rc.hasHit = true;
    rc.hitDistance = 2.0;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.dPdx = Vector(0.01f, 0.0f, 0.0f);
    rc.dDdx = Vector(0.001f, 0.0f, 0.001f);
    NyraContext child;
    setReflectDerivs(rc, child, c.dir, c.kind, c.length);
    EXPECT_NEAR(child.dPdx.x, 0.014f, 1e-6f);
    EXPECT_NEAR(child.dPdx.z, 0.0f, 1e-6f);
    EXPECT_EQ(child.dPdy, Vector(0.0f, 0.0f, 0.0f));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(child.dDdx[k], c.dDdx[k], 1e-7f) << k;
  }
}

}  // namespace
