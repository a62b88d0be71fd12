/*
 * Turns a texture lookup into a bump vector and a point offset, and shades a base BSDF with them.
 * For a hit, BumpPools gets the bump from computeBump, moves the context with applyBump just long
 * enough to create the base's sampler, and keeps bump, offset and side in a pooled wrapper. The
 * wrapper repeats that move around the base's forward trace and hands light evaluation straight
 * on. Its getBRDF has to run before the shading calls, since it picks the base BRDF they go to. A
 * sampler must be released with the parameters it was made with.
 */
#include "plugins/materials/bump/bump.h"

#include <cmath>

#include "core/renderer.h"
#include "core/shading/bump.h"
#include "core/shading/channels.h"
#include "plugins/geometry/meshbase/shadeiface.h"

namespace NUtils {

namespace {

// Bit 31 of the ray flags marks the uvw generator's transform query.
constexpr int kUVWQueryFlag = int(0x80000000u);

// A vector no longer than eps comes back unscaled, so a zero vector stays zero instead of becoming
// NaN.
inline Vector normalizedIfLonger(const Vector& v, float eps) {
  const float len = v.length();
  return len > eps ? v / len : v;
}

// Bumps are computed against the unflipped normal, so on a flipped context they change sign before
// they meet rc.normal.
inline float sideSign(const NyraContext& rc) { return rc.normalFlipped ? -1.0f : 1.0f; }

// N + N x sB rescaled to |N| (bentNormal).
Vector heightBumped(const Vector& N, const Vector& sB) {
  const double L = N.length();
  // For N = (0, 0, 1) and sB = (1, 0, 0) the cross product is (0, 1, 0), and the result is (0,
  // 0.707, 0.707).
  const double c[3] = {double(N.y) * sB.z - double(N.z) * sB.y, double(N.z) * sB.x - double(N.x) * sB.z,
                       double(N.x) * sB.y - double(N.y) * sB.x};
  const double n[3] = {N.x + c[0], N.y + c[1], N.z + c[2]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The cross product is perpendicular to N, so the sum is about as long as N or longer and this
  // mainly catches a near-zero N. The negated test also catches NaN.
  if (!(len > 1e-6)) return N;
  return Vector(float(n[0] * L / len), float(n[1] * L / len), float(n[2] * L / len));
}

// The tangent-space bump of the decoded colour n (map type 1).
Vector tangentBump(const BumpParams& p, NyraContext& rc, const Vector& n, const Vector& N, float m) {
  UVWGenInterface* gen = p.normalUVWGen ? static_cast<UVWGenInterface*>(p.normalUVWGen->newInterface(EXT_UVWGEN)) : nullptr;
  bool valid = false;
  Transform tm;
  if (gen) {
    // The caller's context is changed for the query, so its flags are saved whole and put back;
    // clearing the bit afterwards would lose one that was already set.
    const int flags = rc.rayFlags;
    rc.rayFlags |= kUVWQueryFlag;
    tm = gen->getUVWTransform(rc, valid);
    rc.rayFlags = flags;
  }
  // Without a generator or a valid transform the decoded colour itself is the bump, and the
  // multiplier m is not applied.
  if (!valid) return n;
  const Matrix M = tm.m;
  Matrix T = M;
  if (T.makeInverse0() == 0) return Vector(0.0f, 0.0f, 0.0f);
  // The inverse's columns serve as the tangent frame; unit length keeps the scale of the uvw
  // mapping out of the bump strength.
  for (Vector& col : T.f) col = normalizedIfLonger(col, 1e-12f);
  if (p.mayaCompatible && rc.backSide) T.f[2] = -T.f[2];
  const Vector u = normalizedIfLonger(n, 1e-12f);
  // Subtracting 1 from u.z makes the flat colour (0.5, 0.5, 1), decoded to (0, 0, 1), give a zero
  // bump. B is a change to add to the normal, not a normal.
  Vector B = (T.f[0] * u.x + T.f[1] * u.y + T.f[2] * (u.z - 1.0f)) * m;
  if (p.mayaCompatible) {
    // Uses the third row of the transform before inversion, which is why M is kept beside T. The
    // two sign changes below are independent and cancel when both hold.
    const Vector row2(M.f[0].z, M.f[1].z, M.f[2].z);
    if (dot(row2, N) < 0.0) B = -B;
    if (rc.backSide) B = -B;
  }
  return B;
}

}  // namespace

BumpParams BumpInputs::frameParams(BSDFInterface* base, NyraRenderer* renderer) const {
  BumpParams p;
  p.mult = bumpTexMult;
  p.bumpShadows = bumpShadows;
  p.mapType = mapType;
  p.base = base;
  p.texColor = bumpTexColor;
  p.texFloat = bumpTexFloat;
  // Replaces both pointers even if one interface comes back null, so the separately bound textures
  // are then out of use.
  if (bumpTex) {
    p.texColor = static_cast<TextureInterface*>(bumpTex->newInterface(EXT_TEXTURE));
    p.texFloat = static_cast<TextureFloatInterface*>(bumpTex->newInterface(EXT_TEXTURE_FLOAT));
  }
  p.multTex = bumpTexMultTex;
  p.normalUVWGen = normalUVWGen;
  p.mayaCompatible = mayaCompatible;
  p.computeBumpForShadows = computeBumpForShadows;
  // Without a renderer the block keeps its identity rotation, and camera-space maps are then read
  // as world-space ones.
  if (renderer) p.cameraRotation = renderer->getFrameData().camToWorld.m;
  return p;
}

Vector bentNormal(const Vector& N, const Vector& B) { return heightBumped(N, B); }

// deleteBSDF asks this again to learn who owns a sampler, so the answer must not change between
// creation and release. The multiplier texture is not consulted.
bool bumpApplies(const BumpParams& p) {
  if (!p.texColor && !p.texFloat) return false;
  if (p.mapType != bumpHeight && p.mapType != bumpTextureGradient) return true;
  return std::fabs(p.mult) >= 1e-12f;
}

int computeBump(const BumpParams& p, NyraContext& rc, Vector& B, Vector& O) {
  if ((rc.rayFlags & rayFlagShadow) && !p.computeBumpForShadows) return 0;
  float m = p.mult;
  if (p.multTex) m *= p.multTex->getTexFloat(rc);
  // Leaves O as the caller set it; applyBump reads the offset for height maps only.
  if (p.mapType == bumpTextureGradient) {
    if (p.texColor)
      B = p.texColor->getColorBumpGradient(rc) * m;
    else if (p.texFloat)
      B = p.texFloat->getFloatBumpGradient(rc) * m;
    else
      B = Vector(0.0f, 0.0f, 0.0f);
    return 1;
  }
  if (p.mapType == bumpHeight) {
    if (p.texColor)
      B = getAutoBump(rc, p.texColor, 0.0f) * m;
    else if (p.texFloat)
      B = getAutoBump(rc, p.texFloat, 0.0f) * m;
    else
      B = Vector(0.0f, 0.0f, 0.0f);
    O = Vector(0.0f, 0.0f, 0.0f);
    if (p.bumpShadows) {
      float v = 0.0f;
      if (p.texColor) {
        const Color c = p.texColor->getTexColor(rc).color;
        // The height is the mean of the three channels. A negative product with m is clamped, so
        // the point can only move against the ray direction.
        v = (c.r + c.g + c.b) / 3.0f;
      } else if (p.texFloat) {
        v = p.texFloat->getTexFloat(rc);
      }
      O = -rc.dir * std::max(0.0f, m * v);
    }
    return 1;
  }
  // The normal maps read the colour texture only.
  if (!p.texColor) return 0;
  O = Vector(0.0f, 0.0f, 0.0f);
  const Color c = p.texColor->getTexColor(rc).color;
  // The colour is taken without decoding to -1..1 and without the multiplier.
  if (p.mapType == bumpExplicitNormal) {
    B = Vector(c.r, c.g, c.b);
    return 1;
  }
  Vector n(2.0f * c.r - 1.0f, 2.0f * c.g - 1.0f, 2.0f * c.b - 1.0f);
  // Undoes the flip so that B refers to the unflipped normal; applyBump puts the sign back.
  const Vector N = rc.normalFlipped ? -rc.normal : rc.normal;
  if (p.mapType == bumpTangentNormal) {
    B = tangentBump(p, rc, n, N, m);
    return 1;
  }
  if (p.mapType == bumpObjectNormal) {
    PluginBase* inst = rc.isData.shadeInstance;
    auto* osi = inst ? static_cast<ObjectShadeInstance*>(inst->newInterface(EXT_OBJECT_SHADE_INSTANCE)) : nullptr;
    if (!osi) return 0;
    // The conversion gets its input as a separate copy, because n is also passed and is what the
    // code below reads.
    const Vector local = n;
    osi->objectToWorldVector(n, rc, local);
  } else if (p.mapType == bumpCameraNormal) {
    n = p.cameraRotation * n;
  }
  const float len = n.length();
  // The difference to N makes a multiplier of 1 land on the map's normal and 0 leave N alone. For
  // N = (0, 0, 1), m = 2 and colour (1, 0.5, 1), B is (1.414, 0, -0.586).
  B = ((len > 0.0f ? n / len : n) - N) * m;
  return 1;
}

// Overwrites the context and cannot be undone by a second call, so callers save normal and point
// first.
void applyBump(NyraContext& rc, int kind, const Vector& B, const Vector& O, int createdBackSide) {
  if (kind == bumpNone) return;
  const Vector sB = B * sideSign(rc);
  if (kind == bumpExplicitNormal) {
    rc.normal = sB;
  } else if (kind != bumpHeight) {
    rc.normal = normalizedIfLonger(rc.normal + sB, 1e-12f);
  } else {
    rc.normal = heightBumped(rc.normal, sB);
    // The offset was computed for the side the sampler was made on, so it is reversed when the
    // context is now on the other side.
    const double k = (rc.backSide != 0) == (createdBackSide != 0) ? 1.0 : -1.0;
    rc.point = TracePoint(rc.point.x + k * O.x, rc.point.y + k * O.y, rc.point.z + k * O.z);
  }
}

Vector screenSpaceNormal(const NyraContext& rc, const Vector& N) {
  // The screen's axes: the ray's differentials at its origin.
  Vector dx, dy;
  rc.originDerivatives(dx, dy);
  // Origin change plus direction change is how the point at distance 1 along the ray moves per
  // pixel step.
  const Vector X = normalizedIfLonger(dx + rc.dDdx, 1e-12f);
  const Vector Y = normalizedIfLonger(dy + rc.dDdy, 1e-12f);
  const Vector& D = rc.dir;
  const Vector yd = crossProduct(Y, D);
  // Cramer's rule: e is minus the determinant of X, Y and D, and each quotient below puts N in
  // place of one of them. The minus yields coordinates of -N. Parallel or zero axes make e vanish.
  const double e = -dot(X, yd);
  if (std::fabs(e) < 1e-12) return Vector(0.0f, 0.0f, 1.0f);
  const Vector v(float(dot(N, yd) / e), float(dot(X, crossProduct(N, D)) / e), float(dot(X, crossProduct(Y, N)) / e));
  return normalizedIfLonger(v, 1e-12f);
}

// ---- The sampler ---------------------------------------------------------------------------------

Color BumpBRDFSampler::getDiffuseColor(Color& lightMult) { return baseBRDF->getDiffuseColor(lightMult); }

// Applies the same rules as applyBump, but to the base's diffuse normal and without touching rc.
Vector BumpBRDFSampler::getDiffuseNormal(const NyraContext& rc) {
  if (kind == bumpNone) return baseBRDF->getDiffuseNormal(rc);
  const Vector sB = bump * sideSign(rc);
  if (kind == bumpExplicitNormal) return sB;
  const Vector n0 = baseBRDF->getDiffuseNormal(rc);
  if (kind != bumpHeight) return normalizedIfLonger(n0 + sB, 1e-12f);
  return heightBumped(n0, sB);
}

Color BumpBRDFSampler::getLightMult(Color& lightMult) { return baseBRDF->getLightMult(lightMult); }

Color BumpBRDFSampler::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                            float probLight, int flags) {
  return baseBRDF->eval(rc, dir, lightColor, origLightColor, probLight, flags);
}

void BumpBRDFSampler::multiplyLight(float m) { baseBRDF->multiplyLight(m); }
void BumpBRDFSampler::lightFinished(int i) { baseBRDF->lightFinished(i); }
bool BumpBRDFSampler::useIrradianceMap() { return baseBRDF->useIrradianceMap(); }
// Answers false while no base BRDF is selected, so it may be asked before getBRDF.
bool BumpBRDFSampler::lightsFarSide() { return baseBRDF && baseBRDF->lightsFarSide(); }

void BumpBRDFSampler::traceForward(NyraContext& rc, int doDiffuse) {
  const Vector normal = rc.normal;
  const TracePoint point = rc.point;
  applyBump(rc, kind, bump, offset, createdBackSide);
  baseBRDF->traceForward(rc, doDiffuse);
  // Has to come before the restore, as the channel takes the bumped normal along with the saved
  // one.
  if (rc.channels && rc.channels->wants(channelBumpNormal))
    rc.channels->storeBumpNormal(screenSpaceNormal(rc, rc.normal), normal);
  rc.normal = normal;
  rc.point = point;
}

int BumpBRDFSampler::getNumSamples(const NyraContext& rc, int doDiffuse) { return baseBRDF->getNumSamples(rc, doDiffuse); }
Color BumpBRDFSampler::getTransparency(const NyraContext& rc) { return baseBRDF->getTransparency(rc); }

NyraContext* BumpBRDFSampler::getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) {
  return baseBRDF->getNewContext(rc, samplerID, doDiffuse);
}

float BumpBRDFSampler::setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) {
  return baseBRDF->setupContext(rc, nrc, uc, doDiffuse);
}

int BumpBRDFSampler::getNumSubBRDFs() { return baseBRDF ? baseBRDF->getNumSubBRDFs() : 0; }

BRDFSampler* BumpBRDFSampler::getSubBRDF(int i, Color& weight) { return baseBRDF ? baseBRDF->getSubBRDF(i, weight) : nullptr; }

BRDFSampler* BumpBRDFSampler::getBRDF(BSDFSide side) {
  // The wrapper serves one side at a time: each call redirects all forwarded calls, and a side
  // without a BRDF leaves none selected.
  baseBRDF = baseBSDF->getBRDF(side);
  return baseBRDF ? static_cast<BRDFSampler*>(this) : nullptr;
}

NyraVolume* BumpBRDFSampler::getVolume(const NyraContext& rc) { return baseBSDF->getVolume(rc); }

// ---- Pools ---------------------------------------------------------------------------------------

BSDFSampler* BumpPools::newBSDF(const BumpParams& p, const NyraContext& crc, int flags) {
  if (!p.base) return nullptr;
  if (!bumpApplies(p)) return p.base->newBSDF(crc, flags);
  NyraContext& rc = const_cast<NyraContext&>(crc);
  Vector B(0.0f, 0.0f, 0.0f), O(0.0f, 0.0f, 0.0f);
  // A hit without a bump is still wrapped, with kind bumpNone, because deleteBSDF decides from the
  // parameters alone whether a sampler is a wrapper.
  const int kind = computeBump(p, rc, B, O) ? p.mapType : int(bumpNone);
  return wrap(p.base, rc, flags, kind, B, O);
}

BSDFSampler* BumpPools::wrap(BSDFInterface* baseBSDF, const NyraContext& crc, int flags, int kind, const Vector& B,
                             const Vector& O) {
  // The const is cast away since the base must see the bumped normal and point; both are written
  // back below from copies, which is exact where subtracting would round.
  NyraContext& rc = const_cast<NyraContext&>(crc);
  const Vector normal = rc.normal;
  const TracePoint point = rc.point;
  applyBump(rc, kind, B, O, rc.backSide);
  BSDFSampler* base = baseBSDF->newBSDF(rc, flags);
  Element* e = nullptr;
  if (base) {
    BlockPool<Element>* pool = pools.get(rc.threadIndex);
    if (pool) {
      // Elements are reused, so every field is set here; baseBRDF stays null until getBRDF picks a
      // side.
      e = pool->take();
      e->bump = B;
      e->offset = O;
      e->createdBackSide = rc.backSide;
      e->kind = kind;
      e->baseBRDF = nullptr;
      e->baseBSDF = base;
    } else {
      baseBSDF->deleteBSDF(rc, base);
    }
  }
  rc.normal = normal;
  rc.point = point;
  return e ? static_cast<BSDFSampler*>(e) : nullptr;
}

void BumpPools::deleteBSDF(const BumpParams& p, const NyraContext& rc, BSDFSampler* sampler) {
  if (!p.base || !sampler) return;
  if (!bumpApplies(p)) {
    p.base->deleteBSDF(rc, sampler);
    return;
  }
  unwrap(p.base, rc, sampler);
}

// Accepts only samplers made by wrap, as the cast is unchecked. The base's sampler is released
// first, while the element still holds its pointer.
void BumpPools::unwrap(BSDFInterface* base, const NyraContext& rc, BSDFSampler* sampler) {
  auto* e = static_cast<Element*>(sampler);
  base->deleteBSDF(rc, e->baseBSDF);
  if (BlockPool<Element>* pool = pools.get(rc.threadIndex)) pool->giveBack(e);
}

}  // namespace NUtils
