// The standard material's BSDF object: sides, the per-point set-up, glossiness, shadow
// transparency, the TheNyra lobe and the models' directions and densities at fixed samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "plugins/materials/brdfbases/blinn.h"
#include "plugins/materials/brdfbases/lobe_checks.h"
#include "plugins/materials/brdfnyramtl/nyramtl_bsdf.h"
#include "plugins/materials/brdfnyramtl/thenyra_lobe.h"
#include "plugins/materials/brdfnyramtl/test_point.h"

using namespace NUtils;
using nyramtl_test::fill;

namespace {

// A medium with one index everywhere and an empty sampleVolume, so a case can put the point inside
// a medium and predict the relative index by one division.
struct FixedVolume : NyraVolume {
  explicit FixedVolume(float ior) : ior(ior) {}
  void sampleVolume(NyraContext&) override {}
  float getIOR(const NyraContext&) override { return ior; }
  float ior;
};

// The tolerance is absolute for each channel; callers pass 0.0f where the result must be exact,
// such as a filter that has to be black.
void expectColor(const Color& a, const Color& b, float tol = 1e-6f) {
  EXPECT_NEAR(a.r, b.r, tol);
  EXPECT_NEAR(a.g, b.g, tol);
  EXPECT_NEAR(a.b, b.b, tol);
}

void expectVector(const Vector& a, const Vector& b, float tol = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Compares the three basis vectors in order, so a frame with the right axes in swapped slots
// fails.
void expectMatrix(const Matrix& a, const Matrix& b, float tol = 1e-5f) {
  for (int j = 0; j < 3; ++j) expectVector(a.f[j], b.f[j], tol);
}

Matrix diag(float a, float b, float c) { return Matrix(Vector(a, 0.0f, 0.0f), Vector(0.0f, b, 0.0f), Vector(0.0f, 0.0f, c)); }

using Element = PoolElement<BlinnBRDF>;

// setup runs on a point that fill has already completed and changes only what the case is about;
// check then sees the state after setupPoint. std::function is needed because some of the lambdas
// capture values.
struct SetupCase {
  const char* what;
  std::function<void(Element&, NyraContext&)> setup;
  std::function<void(const Element&)> check;
};

// Cases that set no index read the 1.6 that fill leaves, so 1.6 over the index of the surrounding
// medium is the ratio to expect.
TEST(NyraMtlBSDF, SetupPoint) {
  // Static, so the lambdas can name the volumes without a capture and the pointers stored in the
  // contexts stay valid.
  static FixedVolume water(1.33f), glass(1.5f), other(1.2f);
  const float s45 = std::sqrt(0.5f);
  // For an index of 1.5 the limit is 1 / 1.5 = 0.667; at 0.9 the sine outside would have to be 1.5
  // * 0.9 = 1.35, so no refracted direction exists.
  const float sinOut = 0.9f;  // beyond the critical angle of glass
  // Unit length with z = 0.436 > 0: the ray travels along the outward normal (0, 0, 1), out of the
  // material.
  const Vector leaving(sinOut, 0.0f, std::sqrt(1.0f - sinOut * sinOut));
  const SetupCase cases[] = {
      {"front side in empty space", [](Element&, NyraContext&) {},
       [](const Element& e) {
         EXPECT_FLOAT_EQ(e.relativeIOR, 1.6f);
         EXPECT_FLOAT_EQ(e.relativeFresnelIOR, 1.6f);
       }},
      {"front side inside water", [](Element&, NyraContext& rc) { rc.volume = &water; },
       [](const Element& e) {
         // The material's index over that of the medium the ray comes from: 1.6 / 1.33 = 1.203.
         EXPECT_FLOAT_EQ(e.relativeIOR, 1.6f / 1.33f);
         EXPECT_FLOAT_EQ(e.relativeFresnelIOR, 1.6f / 1.33f);
       }},
      {"back side in the surface's own volume, water around it",
       [](Element& e, NyraContext& rc) {
         // The context keeps a bare pointer to its parent until setupPoint has run, after this
         // lambda has returned, hence static.
         static NyraContext outer;
         outer.volume = &water;
         rc.parent = &outer;
         // Equal volume pointers mark a ray travelling inside the surface's own volume. The medium
         // on the other side is then the parent's, so the ratio is 1.6 / 1.33, and the 1.5 of
         // glass plays no part.
         rc.volume = rc.isData.volume = &glass;
         e.sideBackSide = 1;
       },
       [](const Element& e) { EXPECT_FLOAT_EQ(e.relativeIOR, 1.6f / 1.33f); }},
      {"back side in the surface's own volume, nothing around it",
       [](Element& e, NyraContext& rc) {
         rc.volume = rc.isData.volume = &glass;
         e.sideBackSide = 1;
       },
       [](const Element& e) { EXPECT_FLOAT_EQ(e.relativeIOR, 1.6f); }},
      {"back side in some other volume",
       [](Element& e, NyraContext& rc) {
         // The ray's volume is not the surface's, so leaving the surface does not change the
         // medium: both ratios become 1, and the 1.2 of this volume does not enter.
         rc.volume = &other;
         rc.isData.volume = &glass;
         e.sideBackSide = 1;
       },
       [](const Element& e) {
         EXPECT_FLOAT_EQ(e.relativeIOR, 1.0f);
         EXPECT_FLOAT_EQ(e.relativeFresnelIOR, 1.0f);
       }},
      {"Fresnel index equal to the medium's: no reflection",
       [](Element& e, NyraContext& rc) {
         e.fresnel = 1;
         // 1.33 / 1.33 = 1 means no optical boundary, so the white reflect colour must be weighted
         // to exactly zero.
         e.fresnelIOR = 1.33f;
         e.reflectColor = Color(1.0f, 1.0f, 1.0f);
         rc.volume = &water;
       },
       [](const Element& e) {
         EXPECT_EQ(e.fresnelFactor, 0.0f);
         expectColor(e.reflectFilter, Color(0.0f, 0.0f, 0.0f), 0.0f);
       }},
      {"Fresnel at normal incidence", [](Element& e, NyraContext&) {
         e.fresnel = 1;
         // At normal incidence the reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.04.
         e.fresnelIOR = 1.5f;
         e.reflectColor = Color(1.0f, 1.0f, 1.0f);
       },
       [](const Element& e) { EXPECT_NEAR(e.fresnelFactor, 0.04f, 1e-6f); }},
      {"back side without reflect on back", [](Element& e, NyraContext&) {
         e.sideBackSide = 1;
         // With Fresnel off and a white reflect colour, the zero factor can only be due to the
         // side.
         e.fresnel = 0;
         e.reflectColor = Color(1.0f, 1.0f, 1.0f);
       },
       [](const Element& e) { EXPECT_EQ(e.fresnelFactor, 0.0f); }},
      {"no refraction and no Fresnel: straight through the shading normal", [](Element&, NyraContext&) {},
       [](const Element& e) {
         EXPECT_FALSE(e.refractTIR);
         expectVector(e.refractedDir, Vector(0.0f, 0.0f, -1.0f), 0.0f);
       }},
      {"a mirror direction below the geometric surface is taken about the geometric normal",
       [s45](Element& e, NyraContext& rc) {
         // About this tilted normal the view (0.707, 0, -0.707) mirrors to roughly (-0.38, 0,
         // -0.92), which points into the surface. Taken about the geometric normal (0, 0, 1) it
         // becomes (0.707, 0, 0.707).
         e.sideNormal = normalize(Vector(1.0f, 0.0f, 0.2f));
         rc.viewDir = Vector(s45, 0.0f, -s45);
       },
       [s45](const Element& e) {
         expectVector(e.reflectDir, Vector(s45, 0.0f, s45));
         // Exactly opposite the geometric normal; going against the tilted shading normal would
         // give about (-0.98, 0, -0.20).
         expectVector(e.refractedDir, Vector(0.0f, 0.0f, -1.0f), 0.0f);
       }},
      {"total internal reflection below the depth limit becomes a sharp mirror",
       [leaving](Element& e, NyraContext& rc) {
         e.refractColor = Color(0.5f, 0.5f, 0.5f);
         e.traceRefractions = 0;
         e.reflectGlossiness = 0.5f;
         // Makes the reflection glossy before setupPoint runs, so the zero expected for
         // reflectGlossyOn shows that total reflection switched the lobe off.
         e.setupGlossiness(&rc);
         rc.viewDir = leaving;
         e.sideNormal = e.sideGNormal = Vector(0.0f, 0.0f, 1.0f);  // outward, the ray leaving
         e.sideBackSide = 1;
         e.refractIOR = 1.5f;
         // Level 2 is below the depth limit; the next case reaches the limit with level 5 and
         // takes the other branch.
         rc.rayLevel = 2;
       },
       [](const Element& e) {
         EXPECT_TRUE(e.refractTIR);
         // The 0.5 of the refract colour moves to the reflection, and the refraction keeps
         // nothing, so the energy is counted once.
         expectColor(e.reflectFilter, Color(0.5f, 0.5f, 0.5f));
         expectColor(e.refractFilter, Color(0.0f, 0.0f, 0.0f), 0.0f);
         EXPECT_EQ(e.reflectActive, 0);
         EXPECT_EQ(e.reflectGlossyOn, 0);
         EXPECT_EQ(e.hilightGlossyOn, 0);
         EXPECT_EQ(e.reflectLobeParam, 1.0f);
         EXPECT_EQ(e.relativeIOR, 1.0f);
         EXPECT_EQ(e.relativeFresnelIOR, 1.0f);
       }},
      {"total internal reflection at the depth limit",
       [leaving](Element& e, NyraContext& rc) {
         e.refractColor = Color(0.5f, 0.5f, 0.5f);
         rc.viewDir = leaving;
         e.sideNormal = e.sideGNormal = Vector(0.0f, 0.0f, 1.0f);
         e.sideBackSide = 1;
         e.refractIOR = 1.5f;
         rc.rayLevel = 5;
       },
       [leaving](const Element& e) {
         EXPECT_TRUE(e.refractTIR);
         EXPECT_EQ(e.fresnelFactor, 0.0f);
         expectColor(e.reflectFilter, Color(0.0f, 0.0f, 0.0f), 0.0f);
         // At the limit the roles are the reverse of the case above: the refraction keeps its 0.5
         // and the reflection gets nothing.
         expectColor(e.refractFilter, Color(0.5f, 0.5f, 0.5f));
         // The refraction carries the internally mirrored direction: x is kept and z turned, so
         // the ray goes back into the material.
         expectVector(e.refractedDir, Vector(leaving.x, 0.0f, -leaving.z));
       }},
      {"colour energy mode",
       [](Element& e, NyraContext&) {
         // Each channel passes on what the reflection leaves: 1 - 0.3 = 0.7, 1 - 0.5 = 0.5, and 1
         // - 1.2 is held at 0 instead of going negative. The white refraction takes all of that,
         // which leaves the diffuse filter black.
         e.reflectColor = Color(0.3f, 0.5f, 1.2f);
         e.refractColor = Color(1.0f, 1.0f, 1.0f);
         e.clampColors = 0;
       },
       [](const Element& e) {
         expectColor(e.refractFilter, Color(0.7f, 0.5f, 0.0f));
         expectColor(e.diffuseFilter, Color(0.0f, 0.0f, 0.0f));
         EXPECT_EQ(e.refractTraceColor.b, 0.0f);
         EXPECT_NEAR(e.refractTraceColor.r, 1.0f, 1e-6f);
       }},
      {"monochrome energy mode",
       [](Element& e, NyraContext&) {
         e.reflectColor = Color(0.3f, 0.5f, 1.2f);
         e.refractColor = Color(1.0f, 1.0f, 1.0f);
         e.energyMode = 1;
         // Unclamped, the 1.2 enters the mean in full: 1 - (0.3 + 0.5 + 1.2) / 3 = 1/3 in every
         // channel. Cut to 1 first, it would give 0.4.
         e.clampColors = 0;
       },
       [](const Element& e) { expectColor(e.refractFilter, Color(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f), 1e-6f); }},
      {"a GI ray clamps colours to 0.95, translucency to 1",
       [](Element& e, NyraContext& rc) {
         e.translucencyColor = Color(2.0f, 2.0f, 2.0f);
         e.reflectTrace = e.refractTrace = 0;
         rc.rayFlags = rayFlagGI;
       },
       [](const Element& e) {
         expectColor(e.diffuseFilter, Color(0.95f, 0.95f, 0.95f));
         expectColor(e.translucencyFilter, Color(1.0f, 1.0f, 1.0f));
       }},
      {"the back side of a translucent material",
       [](Element& e, NyraContext&) {
         e.sideBackSide = 1;
         e.translucencyMode = 2;
         // The glossiness splits the translucency colour: 0.8 * 0.25 = 0.2 goes to the refraction
         // and 0.8 * 0.75 = 0.6 to the diffuse part.
         e.refractGlossiness = 0.25f;
         e.translucencyColor = Color(0.8f, 0.8f, 0.8f);
         e.reflectColor = Color(1.0f, 1.0f, 1.0f);
       },
       [](const Element& e) {
         expectColor(e.reflectFilter, Color(0.0f, 0.0f, 0.0f), 0.0f);
         expectColor(e.refractFilter, Color(0.2f, 0.2f, 0.2f));
         expectColor(e.diffuseFilter, Color(0.6f, 0.6f, 0.6f));
       }},
      {"anisotropy 1 is isotropic",
       [](Element& e, NyraContext&) { e.anisotropy = 1.0f; },
       [](const Element& e) { expectMatrix(e.anisotropyMatrix, diag(1, 1, 1), 0.0f); }},
      {"anisotropy 0.5 about the local x axis",
       [](Element& e, NyraContext&) { e.anisotropy = 0.5f; },
       [](const Element& e) {
         // One tangent is scaled by 1 / (1 - 0.5) = 2 and the other by 0.5. The product stays 1,
         // so the stretch reshapes the lobe without changing its area scale.
         expectMatrix(e.lobeFrame, Matrix(Vector(0.0f, 2.0f, 0.0f), Vector(0.5f, 0, 0), Vector(0.0f, 0.0f, 1.0f)));
         expectMatrix(e.anisotropyMatrix, diag(0.5f, 2.0f, 1.0f));
         expectMatrix(e.anisotropyMatrixInverse, diag(2.0f, 0.5f, 1.0f));
       }},
      {"rotated by 90 degrees the stretch axes swap",
       [](Element& e, NyraContext&) {
         e.anisotropy = 0.5f;
         // The angle is in degrees. A quarter turn brings the long axis onto x, so the factors 0.5
         // and 2 change places.
         e.anisotropyRotation = 90.0f;
       },
       [](const Element& e) { expectMatrix(e.anisotropyMatrix, diag(2.0f, 0.5f, 1.0f)); }},
      {"a UVW derivation without a generator takes the world axes",
       [](Element& e, NyraContext&) {
         // The sign chooses which tangent is widened: -0.5 scales the first by 0.5 and the second
         // by 2, where +0.5 does the opposite.
         e.anisotropy = -0.5f;
         e.anisotropyDerivation = 1;
       },
       [](const Element& e) { expectMatrix(e.lobeFrame, Matrix(Vector(0.5f, 0, 0), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f))); }},
      {"world axes on a normal without z fall back to the normal's tangents",
       [](Element& e, NyraContext&) {
         e.anisotropy = 0.5f;
         e.anisotropyDerivation = 1;
         e.sideNormal = e.sideGNormal = Vector(1.0f, 0.0f, 0.0f);
       },
       [](const Element& e) {
         // A collapsed frame has no inverse, so an identity product shows that usable tangents
         // were found without fixing which ones.
         const Matrix p = e.lobeFrame * e.lobeFrameInverse;
         expectMatrix(p, diag(1, 1, 1));
         EXPECT_TRUE(std::isfinite(e.anisotropyMatrix.f[0].x));
       }},
      {"a local axis along the normal takes the normal's tangents",
       [](Element& e, NyraContext&) {
         e.anisotropy = 0.5f;
         // Axis 2 is z, parallel to the filled point's normal, so its projection onto the surface
         // has no length and cannot serve as a tangent.
         e.anisotropyAxis = 2;
       },
       [](const Element& e) {
         expectMatrix(e.lobeFrame * e.lobeFrameInverse, diag(1, 1, 1));
         EXPECT_NEAR(dot(e.lobeFrame.f[0], e.lobeFrame.f[2]), 0.0, 1e-6);
       }},
      {"an axis outside 0 to 2 takes the nearest",
       [](Element& e, NyraContext&) {
         e.anisotropy = 0.5f;
         // -7 is taken as 0, the x axis, and gives the same matrix as the local x case above.
         e.anisotropyAxis = -7;
       },
       [](const Element& e) { expectMatrix(e.anisotropyMatrix, diag(0.5f, 2.0f, 1.0f)); }},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object and context for each case, so no switch set by one case reaches the next.
    Element e;
    NyraContext rc;
    fill(e, rc);
    c.setup(e, rc);
    e.setupPoint();
    c.check(e);
    // setupPoint leaves its inputs alone: a second run gives the same state.
    const Color rf = e.reflectFilter, tf = e.refractFilter;
    e.setupPoint();
    // Zero tolerance: if the colours were scaled in place, a white refraction filtered to 0.7 by
    // the first run would come out as 0.49 here.
    expectColor(e.reflectFilter, rf, 0.0f);
    expectColor(e.refractFilter, tf, 0.0f);
  }
}

// A one-sided material answers only for side 0, whichever side was hit. A double-sided one answers
// only for the side that was hit, and turns its normals when that is the back.
TEST(NyraMtlBSDF, GetBRDFBySide) {
  struct Case {
    int doubleSided, backSide, side;
    bool gives;
    // Read only where a BRDF is given; the loop leaves the other rows before the normals are
    // compared.
    float nz;
  } const cases[] = {
      {0, 0, 0, true, 1.0f}, {0, 1, 0, true, 1.0f}, {0, 0, 1, false, 0}, {0, 1, 1, false, 0},
      {1, 0, 0, true, 1.0f}, {1, 1, 0, false, 0},   {1, 0, 1, false, 0}, {1, 1, 1, true, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.doubleSided << c.backSide << c.side);
    Element e;
    NyraContext rc;
    fill(e, rc);
    e.doubleSided = c.doubleSided;
    e.backSide = c.backSide;
    BRDFSampler* b = e.getBRDF(BSDFSide(c.side));
    EXPECT_EQ(b != nullptr, c.gives);
    if (!b) continue;
    EXPECT_EQ(e.sideNormal.z, c.nz);
    EXPECT_EQ(e.sideGNormal.z, c.nz);
    // A double-sided point has its normals turned towards the viewer and counts as a front; a
    // one-sided one keeps its normals and remembers the back hit.
    EXPECT_EQ(e.sideBackSide, c.doubleSided ? 0 : c.backSide);
  }
}

TEST(NyraMtlBSDF, SetupGlossiness) {
  struct Case {
    float g;
    int doHilights;
    int glossyOn, hilightOn;
  } const cases[] = {{0.99999f, 1, 0, 0}, {0.99998f, 1, 1, 1}, {0.5f, 0, 1, 0}, {0.0f, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g);
    Element e;
    NyraContext rc;
    fill(e, rc);
    e.reflectGlossiness = e.hilightGlossiness = e.refractGlossiness = c.g;
    e.doHilights = c.doHilights;
    e.setupGlossiness(&rc);
    EXPECT_EQ(e.shadeContext, &rc);
    EXPECT_EQ(e.baseReflectGlossyOn, c.glossyOn);
    EXPECT_EQ(e.baseHilightGlossyOn, c.hilightOn);
    EXPECT_EQ(e.refractGlossyOn, c.glossyOn);
    if (c.glossyOn) {
      // The cosine exponent: g = 0 gives 0, a uniform lobe, and g = 0.5 gives 2^3.5 - 1 = 10.3.
      // The refraction uses this formula too, so both parameters are compared with one n.
      const float n = 1.0f / std::pow(1.0f - c.g, 3.5f) - 1.0f;
      EXPECT_FLOAT_EQ(e.baseReflectLobeParam, n);
      EXPECT_FLOAT_EQ(e.refractLobeExponent, n);
    }
  }
  // The lobe parameter of each model.
  PoolElement<WardBRDF> ward;
  PoolElement<TheNyraBRDF> nyra;
  PoolElement<PhongBRDF> phong;
  // Ward squares the complement, (1 - 0.6)^2 = 0.16; TheNyra keeps the glossiness itself; Phong
  // shares Blinn's exponent, here about 23.7.
  EXPECT_FLOAT_EQ(ward.glossinessToLobeParam(0.6f), 0.16f);
  EXPECT_FLOAT_EQ(nyra.glossinessToLobeParam(0.6f), 0.6f);
  EXPECT_FLOAT_EQ(phong.glossinessToLobeParam(0.6f), 1.0f / std::pow(0.4f, 3.5f) - 1.0f);
}

// For a shadow ray that refraction affects, the result is T + (1 - T) * F, with T the base
// transparency and F the refraction left by the reflection. With T = 0.5 and a reflection of 0.2,
// F = 0.8 and the result is 0.9.
TEST(NyraMtlBSDF, ShadowTransparency) {
  // As a sine, 0.707 lies just beyond the critical 1 / 1.5 = 0.667, as the last row needs.
  const float s45 = std::sqrt(0.5f);
  struct Case {
    const char* what;
    // energy 1 is the monochrome mode, which does not hold F at 0: a reflection of 1.5 gives F =
    // -0.5 and a result of 0.5 - 0.25 = 0.25. The colour mode stops at F = 0 and gives 0.5.
    int flags, affect, fresnel, energy;
    float ior;
    Color reflect;
    Vector dir;
    Color expected;
  } const cases[] = {
      {"not a shadow ray", 0, 1, 0, 0, 1.5f, Color(0.2f, 0.2f, 0.2f), Vector(0.0f, 0.0f, -1.0f), Color(0.5f, 0.5f, 0.5f)},
      {"refraction does not affect shadows", rayFlagShadow, 0, 0, 0, 1.5f, Color(0.2f, 0.2f, 0.2f), Vector(0.0f, 0.0f, -1.0f),
       Color(0.5f, 0.5f, 0.5f)},
      {"colour mode", rayFlagShadow, 1, 0, 0, 1.5f, Color(0.2f, 0.6f, 1.5f), Vector(0.0f, 0.0f, -1.0f),
       Color(0.5f + 0.8f * 0.5f, 0.5f + 0.4f * 0.5f, 0.5f)},
      {"monochrome above 1 goes negative", rayFlagShadow, 1, 0, 1, 1.5f, Color(1.5f, 1.5f, 1.5f), Vector(0.0f, 0.0f, -1.0f),
       Color(0.25f, 0.25f, 0.25f)},
      {"Fresnel index 1 passes the refraction in full", rayFlagShadow, 1, 1, 0, 1.0f, Color(1.0f, 1.0f, 1.0f),
       Vector(0.0f, 0.0f, -1.0f), Color(1.0f, 1.0f, 1.0f)},
      {"Fresnel at normal incidence", rayFlagShadow, 1, 1, 0, 1.5f, Color(1.0f, 1.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f),
       Color(0.5f + 0.96f * 0.5f, 0.5f + 0.96f * 0.5f, 0.5f + 0.96f * 0.5f)},
      {"leaving beyond the critical angle: no Fresnel weight", rayFlagShadow, 1, 1, 0, 1.5f, Color(0.4f, 0.4f, 0.4f),
       Vector(s45, 0, s45), Color(0.8f, 0.8f, 0.8f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Element e;
    NyraContext rc;
    fill(e, rc);
    e.transparency = Color(0.5f, 0.5f, 0.5f);
    // White, so F depends on the reflection alone.
    e.refractColor = Color(1.0f, 1.0f, 1.0f);
    e.reflectColor = c.reflect;
    e.refractAffectShadows = c.affect;
    e.fresnel = c.fresnel;
    e.fresnelIOR = c.ior;
    e.energyMode = c.energy;
    rc.rayFlags = c.flags;
    rc.viewDir = c.dir;
    // getTransparency is called without getBRDF first, so the direction and the normal it needs
    // are put into the context.
    rc.normal = Vector(0.0f, 0.0f, 1.0f);
    expectColor(e.getTransparency(rc), c.expected, 1e-5f);
  }
  // An entering ray with an index below 1 takes the fixed cosine: a reflectance, not a total one.
  Element e;
  NyraContext rc;
  fill(e, rc);
  // With T = 0 and a white refraction the result is one minus the reflectance, which the two
  // bounds below examine directly.
  e.transparency = Color(0.0f, 0.0f, 0.0f);
  e.refractColor = e.reflectColor = Color(1.0f, 1.0f, 1.0f);
  e.refractAffectShadows = e.fresnel = 1;
  // Taken literally, a sine of 0.9 over an index of 0.5 is 1.8, a total reflection with
  // transparency 0.
  e.fresnelIOR = 0.5f;
  rc.rayFlags = rayFlagShadow;
  rc.viewDir = Vector(0.9f, 0.0f, -std::sqrt(1.0f - 0.81f));
  const Color t = e.getTransparency(rc);
  EXPECT_GT(t.r, 0.0f);
  EXPECT_LT(t.r, 1.0f);
}

TEST(NyraMtlBSDF, TheNyraLobeDensity) {
  const Matrix F = makeNormalMatrix(Vector(0.0f, 0.0f, 1.0f));
  // The frame is orthonormal, so its transpose is its inverse and leads from world to lobe space.
  const Matrix Finv = transpose(F);
  const Vector d = normalize(Vector(0.3f, 0.1f, -1.0f));
  const float samples[][2] = {{0.2f, 0.1f}, {0.5f, 0.4f}, {0.7f, 0.85f}, {0.35f, 0.6f}};
  for (const auto& uv : samples) {
    SCOPED_TRACE(testing::Message() << uv[0] << "," << uv[1]);
    Vector r;
    float density = 0.0f;
    sampleTheNyraLobe(r, uv[0], uv[1], 0.0f, d, F, density, Finv);
    // An assertion, because the ratio below divides by this density.
    ASSERT_GT(density, 0.0f);
    const float back = theNyraLobeDensity(normalize(r), 0.0f, d, Finv);
    EXPECT_NEAR(back / density, 1.0f, 1e-3f);
    float glossy = 0.0f;
    sampleTheNyraLobe(r, uv[0], uv[1], 0.5f, d, F, glossy, Finv);
    const float backGlossy = theNyraLobeDensity(normalize(r), 0.5f, d, Finv);
    // At g = 0.5 the sampler's density and the evaluated one are expected to differ by more than
    // 0.1 per cent; a change that makes them agree fails here.
    EXPECT_GT(std::fabs(backGlossy / glossy - 1.0f), 1e-3f);
  }
  // A direction whose microfacet normal is more tilted than any warped normal (c < 0).
  EXPECT_EQ(theNyraLobeDensity(normalize(Vector(1.0f, 0.0f, 0.05f)), 0.9f, Vector(0.0f, 0.0f, -1.0f), Finv), 0.0f);
  // Directions whose hemisphere point lies below the equator (p.z < 0) although their microfacet
  // normal is within reach: below the surface, and at grazing view just under it.
  const struct {
    Vector d, dir;
  } below[] = {
      {Vector(0.6f, 0.0f, -0.8f), Vector(0.8f, 0.0f, -0.6f)},
      {normalize(Vector(1.0f, 0.2f, -0.05f)), normalize(Vector(1.0f, 0.25f, -0.02f))},
  };
  for (const auto& b : below)
    for (float g : {0.0f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << "below the equator, g " << g);
      EXPECT_EQ(theNyraLobeDensity(b.dir, g, b.d, Finv), 0.0f);
    }
}

// With g = 0 the warp's microfacet normal is the unflattened one: r is d mirrored about the
// normalised difference of the cosine-weighted hemisphere point and the view direction.
TEST(NyraMtlBSDF, TheNyraLobeAtZeroIsTheUnflattenedWarp) {
  const Matrix F = makeNormalMatrix(normalize(Vector(0.2f, -0.3f, 1.0f)));
  const Matrix Finv = transpose(F);
  const Vector d = normalize(Vector(0.4f, 0.1f, -1.0f));
  const float samples[][2] = {{0.2f, 0.1f}, {0.9f, 0.7f}, {0.05f, 0.45f}};
  for (const auto& uv : samples) {
    SCOPED_TRACE(testing::Message() << uv[0] << "," << uv[1]);
    // With z = sqrt(u) and radius sqrt(1 - u), a uniform u gives cosine-weighted points; u = 0.9
    // lies near the pole at z = 0.949.
    const double phi = 2.0 * M_PI * uv[1], s = std::sqrt(1.0 - uv[0]);
    const Vector p(float(s * std::cos(phi)), float(s * std::sin(phi)), std::sqrt(uv[0]));
    // The difference is taken in lobe space, so d goes through Finv first and the normal comes
    // back through F. Both p and d have unit length, so mirroring d about m yields p itself in
    // world space.
    const Vector m = F * normalize(p - Finv * d);
    const Vector want = d - m * float(2.0 * dot(d, m));
    Vector r;
    float density = 0.0f;
    sampleTheNyraLobe(r, uv[0], uv[1], 0.0f, d, F, density, Finv);
    expectVector(r, want, 2e-6f);
    Vector flattened;
    sampleTheNyraLobe(flattened, uv[0], uv[1], 0.6f, d, F, density, Finv);
    // Shows that g really moves the direction, so the match at 0 is not one that every g would
    // pass.
    EXPECT_GT((flattened - want).length(), 1e-3f);
  }
}

// The direction and density a model's sampler gives for fixed sample values.
TEST(NyraMtlBSDF, ReflectionSamplersAtFixedSamples) {
  NyraContext rc;
  rc.viewDir = rc.dir = Vector(0.0f, 0.0f, -1.0f);
  const Matrix F = makeNormalMatrix(Vector(0.0f, 0.0f, 1.0f));
  const Matrix Finv = transpose(F);
  const Matrix I = diag(1, 1, 1);
  // The samplers store pointers to F and Finv, which must outlive them. side = -1 stands for a
  // view against the normal: below(r) is then true for r.z < 0.
  auto prepare = [&](GlossyReflectionSampler& s, float lobe) {
    s.lobeParam = lobe;
    s.frame = &F;
    s.frameInverse = &Finv;
    s.side = -1.0f;
    s.fixDarkEdges = 1;
  };
  {
    SCOPED_TRACE("Ward at uc 0 gives the lobe normal");
    WardReflectionSampler s;
    prepare(s, 0.25f);
    NyraContext nrc;
    EXPECT_EQ(s.setupReflectContext(rc, nrc, 0.0f, 0), 1.0f);
    expectVector(nrc.dir, Vector(0.0f, 0.0f, 1.0f), 1e-6f);
    // rayProb is the density times 2 pi: 1 / (2 * 1 * 0.25) = 2. The mirror image (0, 0, -1) adds
    // nothing to it.
    EXPECT_FLOAT_EQ(nrc.rayProb, 1.0f / (2.0f * 1.0f * 0.25f));
  }
  {
    SCOPED_TRACE("Blinn at uc 0 lies on the equator: density 0 for n > 0, mirrored above it");
    BlinnReflectionSampler s;
    prepare(s, 10.0f);
    NyraContext nrc;
    s.setupReflectContext(rc, nrc, 0.0f, 0);
    EXPECT_NEAR(nrc.dir.z, 1.0f, 1e-5f);  // the half vector on the equator reflects d onto itself, mirrored up
  }
  for (float bend : {0.0f, 0.2f}) {
    SCOPED_TRACE(testing::Message() << "Blinn at uc 0 without the dark-edge fix, bend limit " << bend);
    BlinnReflectionSampler s;
    prepare(s, 10.0f);
    s.fixDarkEdges = 0;
    s.bendLimit = bend;
    s.normal = s.gnormal = Vector(0.0f, 0.0f, 1.0f);
    NyraContext nrc;
    s.setupReflectContext(rc, nrc, 0.0f, 0);
    // The sampled direction equals the view, (0, 0, -1). With bend limit 0 dropped() rejects it,
    // since -1 * -1 > -0.001; with 0.2 nothing is dropped and the zero comes from the lobe.
    EXPECT_EQ(nrc.rayProb, 0.0f);
  }
  {
    SCOPED_TRACE("Blinn at uc 0.5");
    BlinnReflectionSampler s;
    prepare(s, 3.0f);
    NyraContext nrc;
    s.setupReflectContext(rc, nrc, 0.5f, 0);
    // The half vector's cosine is uc^(1 / (n + 1)); with n = 3 that is 0.841, so r.z = 2 * 0.707 -
    // 1 = 0.414.
    const float cosT = std::pow(0.5f, 0.25f);
    // r = d - 2 (d.h) h with the half vector at cos theta: r.z = 2 cos^2 - 1.
    EXPECT_NEAR(nrc.dir.z, 2.0f * cosT * cosT - 1.0f, 1e-5f);
    // The half vector's density over 4 |d.h|, and the lobe's density of r's mirror image below the
    // surface, which the dark-edge fix would fold onto r.
    const Vector below(nrc.dir.x, nrc.dir.y, -nrc.dir.z);
    const float folded = blinnLobeDensity(below, rc.viewDir, Finv, 3.0f);
    // Makes sure the folded part is far above the 1e-5 tolerance below, so leaving it out would be
    // noticed.
    EXPECT_GT(folded, 0.01f);
    // The first term is 0.595 * 4 * 0.5 / 1.682 = 0.707.
    EXPECT_NEAR(nrc.rayProb, std::pow(cosT, 3.0f) * 4.0f * 0.5f / (2.0f * cosT) + folded, 1e-5f);
  }
  {
    SCOPED_TRACE("Phong at uc 0.5 about the mirror direction");
    PhongReflectionSampler s;
    prepare(s, 3.0f);
    s.axisU = F.f[0];
    s.axisV = F.f[1];
    s.axis = s.lobeAxis = Vector(0.0f, 0.0f, 1.0f);
    // An identity stretch leaves the lobe isotropic, so the closed forms below hold.
    s.stretch = s.stretchInverse = &I;
    NyraContext nrc;
    s.setupReflectContext(rc, nrc, 0.5f, 0);
    EXPECT_NEAR(nrc.dir.z, std::pow(0.5f, 0.25f), 1e-5f);
    // (n + 1) * cos^n = 4 * 0.841^3 = 2.378. No folded term appears: the mirror image lies behind
    // the lobe axis, where the Phong lobe is zero.
    EXPECT_NEAR(nrc.rayProb, 4.0f * std::pow(0.5f, 0.75f), 1e-5f);
  }
}

struct BelowCase {
  const char* what;
  int fixDarkEdges;
  float bendLimit;
  // The value setupReflectContext returns; 0 means the ray is dropped, and check is then not run
  // because there is no direction to judge.
  float expectedWeight;
  std::function<void(const Vector&)> check;
};

// A Blinn lobe whose sample leaves below a tilted geometric surface, in each of the three modes.
TEST(NyraMtlBSDF, BelowSurfaceModes) {
  NyraContext rc;
  rc.viewDir = rc.dir = normalize(Vector(1.0f, 0.0f, -0.3f));
  const Vector n(0.0f, 0.0f, 1.0f);
  const Matrix F = makeNormalMatrix(n);
  const Matrix Finv = transpose(F);
  const BelowCase cases[] = {
      {"mirror mode: mirrored on the geometric surface", 1, 0.0f, 1.0f,
       [](const Vector& r) { EXPECT_GE(dot(r, Vector(0.0f, 0.0f, 1.0f)), -1e-6); }},
      {"bend mode: into the band above the surface", 0, 0.1f, 1.0f,
       [](const Vector& r) {
         const double c = dot(r, Vector(0.0f, 0.0f, 1.0f));
         EXPECT_GE(c, -1e-6);
         EXPECT_LE(c, 0.1 + 1e-6);
       }},
      {"plain mode: rejected", 0, 0.0f, 0.0f, [](const Vector&) {}},
  };
  for (const BelowCase& c : cases) {
    SCOPED_TRACE(c.what);
    BlinnReflectionSampler s;
    s.lobeParam = 1.0f;
    s.frame = &F;
    s.frameInverse = &Finv;
    s.normal = s.gnormal = n;
    s.side = -1.0f;
    s.bendLimit = c.bendLimit;
    s.fixDarkEdges = c.fixDarkEdges;
    // Find a sample that reflects below the surface.
    bool found = false;
    // uc stays at 0.05 and only the sample index changes, which turns the lobe sample until one
    // falls below the surface.
    for (int i = 1; i < 64 && !found; ++i) {
      NyraContext probe;
      probe.dmcSample = i;
      // A copy, so the search does not disturb the settings of the sampler under test.
      BlinnReflectionSampler free = s;
      free.fixDarkEdges = 0;
      free.bendLimit = 0.0f;
      free.side = 1.0f;  // plain mode that keeps exactly the directions below the surface
      free.setupReflectContext(rc, probe, 0.05f, 0);
      if (probe.dir.z >= -0.01f) continue;
      found = true;
      NyraContext nrc;
      // With the same index and uc, s draws the lobe sample the probe found, and only its
      // treatment of the direction differs.
      nrc.dmcSample = i;
      EXPECT_EQ(s.setupReflectContext(rc, nrc, 0.05f, 0), c.expectedWeight);
      if (c.expectedWeight != 0.0f) c.check(nrc.dir);
    }
    // Without this a case would pass even if no sample ever went below the surface.
    EXPECT_TRUE(found);
  }
}

// The rays of each model's reflection sampler against the point's light evaluation: the highlight
// eval gives a light (twice its value for a light of probability 1e18, which takes the whole
// weight) is the density of the directions the rays take, with the directions below the surface
// mirrored above it (the dark-edge fix), dropped, or turned about the lobe axis (Phong) as the
// rays do. So its integral is the share of rays kept, the rays fall where it says, and their
// probability is it.
// A white glossy reflection without diffuse of the given glossiness for both the highlight and the
// rays, set up for its front side.
template <class E>
bool glossyPoint(E& e, NyraContext& rc, float glossiness, float anisotropy, int fixDarkEdges, const Vector& view,
                 const Vector& normal) {
  // fill comes first, since it would overwrite the settings that follow.
  fill(e, rc);
  // Black, so that what eval returns is the highlight alone.
  e.diffuseColor = Color(0.0f, 0.0f, 0.0f);
  e.reflectColor = Color(1.0f, 1.0f, 1.0f);
  // One value for both, because the comparison of the highlight with the rays only makes sense
  // when they share a lobe parameter.
  e.reflectGlossiness = e.hilightGlossiness = glossiness;
  e.anisotropy = anisotropy;
  e.fixDarkEdges = fixDarkEdges;
  e.normal = normal;
  rc.viewDir = rc.dir = view;
  // Has to precede getBRDF, which takes no context and works on the one recorded here, along with
  // the lobe parameters.
  e.setupGlossiness(&rc);
  return e.getBRDF(bsdfSideFront) != nullptr;
}

// Hands the checker two views of one point: the density read back from eval and the rays the
// sampler draws. Both must come from the same object, after the same set-up.
template <class E>
lobe_checks::Result checkModel(float glossiness, float anisotropy, int fixDarkEdges, const Vector& view,
                               const Vector& normal) {
  constexpr int kRays = 16384;
  E e;
  NyraContext rc;
  if (!glossyPoint(e, rc, glossiness, anisotropy, fixDarkEdges, view, normal)) {
    // The function returns a value, so gtest's fatal assertions cannot be used; it records the
    // failure and returns an empty result.
    ADD_FAILURE() << "no front side";
    return {};
  }
  auto density = [&](const Vector& d) {
    // eval scales both light colours in place, so every direction starts from fresh white ones.
    Color light(1, 1, 1), orig(1, 1, 1);
    return 2.0f * e.eval(rc, d, light, orig, 1e18f, 2).r;
  };
  // Only after getBRDF are the frame, normals and lobe parameters that the sampler copies or
  // points to ready.
  e.initReflectionSampler(e.reflectSampler);
  auto ray = [&](int i) {
    NyraContext nrc;
    nrc.dmcSample = i;
    lobe_checks::Ray r;
    // uc is the middle of the i-th of 16384 equal strata, so the rays cover the lobe evenly and
    // the run is repeatable. A weight of 0 marks a dropped ray.
    r.kept = e.reflectSampler.setupReflectContext(rc, nrc, (float(i) + 0.5f) / kRays, 0) > 0.0f;
    r.dir = nrc.dir;
    r.prob = nrc.rayProb;
    return r;
  };
  const Vector& g = e.sideGNormal;
  return lobe_checks::check(density, ray, kRays, g, view - g * float(2.0 * dot(view, g)));
}

TEST(NyraMtlBSDF, RaysFollowTheDensityTheHighlightWeighs) {
  // bumped has unit length (0.36 + 0.64 = 1) and leans 37 degrees away from up, so the lobe
  // reaches well below the geometric surface.
  const Vector up(0.0f, 0.0f, 1.0f), bumped = normalize(Vector(-0.6f, 0.0f, 0.8f));
  const float s60 = std::sqrt(0.75f);
  const Vector at60(s60, 0.0f, -0.5f), grazing = normalize(Vector(0.9f, 0.0f, -0.3f));
  // Seen from the far side of its normals (the back of a one-sided refractive point, whose
  // normals are the outward ones): below the surface is on the other side.
  const Vector fromBehind(s60, 0.0f, 0.5f);
  enum Model { blinn, ward, phong };
  struct Case {
    const char* what;
    Model model;
    float glossiness, anisotropy;
    int fixDarkEdges;
    Vector view, normal;
  };
  const Case cases[] = {
      {"Blinn 0.3, mirrored", blinn, 0.3f, 0.0f, 1, at60, up},
      {"Blinn 0.3, dropped", blinn, 0.3f, 0.0f, 0, at60, up},
      {"Blinn 0.6 anisotropic, mirrored under a bumped normal", blinn, 0.6f, 0.5f, 1, grazing, bumped},
      {"Blinn 0.6, mirrored, seen from behind its normals", blinn, 0.6f, 0.0f, 1, fromBehind, up},
      {"Ward 0.3, mirrored", ward, 0.3f, 0.0f, 1, at60, up},
      {"Ward 0.6 anisotropic, mirrored", ward, 0.6f, -0.4f, 1, at60, up},
      {"Ward 0.6, dropped", ward, 0.6f, 0.0f, 0, at60, up},
      {"Phong 0.3, mirrored", phong, 0.3f, 0.0f, 1, at60, up},
      {"Phong 0.3, turned", phong, 0.3f, 0.0f, 0, at60, up},
      {"Phong 0.6, turned under a bumped normal", phong, 0.6f, 0.0f, 0, grazing, bumped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lobe_checks::Result r;
    // The model is a template argument and must be known at compile time, so the table's value is
    // mapped to a type here.
    if (c.model == blinn)
      r = checkModel<PoolElement<BlinnBRDF>>(c.glossiness, c.anisotropy, c.fixDarkEdges, c.view, c.normal);
    else if (c.model == ward)
      r = checkModel<PoolElement<WardBRDF>>(c.glossiness, c.anisotropy, c.fixDarkEdges, c.view, c.normal);
    else
      r = checkModel<PoolElement<PhongBRDF>>(c.glossiness, c.anisotropy, c.fixDarkEdges, c.view, c.normal);
    // Mirroring and the Phong turns keep every ray, so the density should integrate to 1. Only
    // Blinn and Ward without mirroring lose rays, and their integral falls short by that share.
    lobe_checks::expectRaysFollowTheDensity(r, c.fixDarkEdges || c.model == phong);
  }
}

// A point light's probability of 1e18 gives it the whole weight of a sharp highlight, whose
// square it exceeds in float.
TEST(NyraMtlBSDF, APointLightTakesTheWholeWeightOfASharpHighlight) {
  PoolElement<BlinnBRDF> e;
  NyraContext rc;
  const float s45 = std::sqrt(0.5f);
  // Glossiness 0.95 gives an exponent near 35800, and at 45 degrees a density of about 12600 in
  // the mirror direction.
  ASSERT_TRUE(glossyPoint(e, rc, 0.95f, 0.0f, 1, Vector(s45, 0.0f, -s45), Vector(0.0f, 0.0f, 1.0f)));
  const Vector mirror(s45, 0.0f, s45);
  e.initReflectionSampler(e.reflectSampler);
  // Takes hilightLobeParam, the parameter the highlight uses, so both sides of the comparison
  // describe one lobe.
  const float density = e.reflectSampler.rayDensity(mirror, rc.viewDir, e.hilightLobeParam);
  ASSERT_GT(density, 1e3f);
  Color light(1, 1, 1), orig(1, 1, 1);
  // The highlight is half the density, weighted by p^2 / (density^2 + p^2). With p = 1e18 the
  // square 1e36 still fits in a float and density^2, about 1.6e8, vanishes beside it, so the
  // weight is 1.
  EXPECT_FLOAT_EQ(e.eval(rc, mirror, light, orig, 1e18f, 2).r, 0.5f * density);
}

}  // namespace
