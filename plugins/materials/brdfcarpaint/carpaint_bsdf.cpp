/*
 * Builds the car paint's stack of layers for one shading point and implements the flakes layer in
 * it. setupLayers finds the point's place on the flakes map, initialises the four layers and
 * stacks them from the coat down to the diffuse base. For the flakes, setup turns map lookups into
 * weighted lobes, and it has to run first because the later calls read those lobes. eval then
 * answers for light samples, while getNewContext and setupContext spawn and aim reflected rays.
 * Both routes use the same lobe densities, so their weights fit together.
 */
#include "plugins/materials/brdfcarpaint/carpaint_bsdf.h"

#include <algorithm>
#include <cmath>

#include "core/mapped_surface.h"
#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/glossy_reflective.h"

namespace NUtils {

namespace {

// getNewContext sets this bit on a reflected ray when caustics from reflections are off, and eval
// gives no highlight at a point reached by such a ray.
constexpr int kRayNoHighlights = 0x200;

double biasOf(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

// A vector no longer than eps comes back unchanged, which avoids a division by zero; callers can't
// count on unit length.
Vector normalizedIfLonger(const Vector& v, double eps) {
  const double len = v.length();
  return len > eps ? v / float(len) : v;
}

// The products are formed in double, so that nearly perpendicular vectors lose less to
// cancellation than in float.
double dotD(const Vector& a, const Vector& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The inverse of the matrix of columns c by cofactors in double precision; false (and zero columns)
// for a zero determinant.
bool invertColumns(const Vector c[3], Vector out[3]) {
  const double m[3][3] = {{c[0].x, c[1].x, c[2].x}, {c[0].y, c[1].y, c[2].y}, {c[0].z, c[1].z, c[2].z}};
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (det == 0.0) {
    for (int k = 0; k < 3; ++k) out[k] = Vector(0.0f, 0.0f, 0.0f);
    return false;
  }
  double inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      // inv[r][k] = cofactor(k, r) / det
      const int r1 = (k + 1) % 3, r2 = (k + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      // Taking the indices cyclically builds the cofactor's sign in, so no separate -1 factor is
      // needed. For r = 0, k = 1 the rows are 2, 0 and the columns 1, 2, which gives m[2][1] *
      // m[0][2] - m[2][2] * m[0][1], already negated.
      inv[r][k] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  for (int k = 0; k < 3; ++k) out[k] = Vector(float(inv[0][k]), float(inv[1][k]), float(inv[2][k]));
  return true;
}

// The glossy layers' set-up: the filter, transparency and glossiness of one Blinn or Ward sampler.
void setupGlossy(const NyraContext& rc, BlinnBSDF& s, const CarPaintParams& p, const Color& filter,
                 const Color& transparency, float glossiness) {
  GlossyReflectiveInputs in;
  in.color = filter;
  // A layer that does not trace passes everything and reflects nothing.
  in.transparency = (p.traceReflections == 0 || p.traceReflections == 2) ? Color(1.0f, 1.0f, 1.0f) : transparency;
  in.exitColor = Color(0.0f, 0.0f, 0.0f);
  in.cutoff = p.cutoff;
  in.traceReflections = p.traceReflections;
  in.traceDepth = -1;
  in.backSide = p.doubleSided ? 1 : 0;
  // Rays and highlights get the same glossiness, so lights and traced surroundings are blurred
  // alike.
  in.reflectionGlossiness = in.hilightGlossiness = glossiness;
  in.subdivs = p.subdivs;
  in.glossyAsGI = 1;
  s.setAnisotropy(0.0f, 0.0f, nullptr, 1);
  s.initGlossy(rc, in, p.doubleSided ? 0 : 1);
}

}  // namespace

// M holds the columns of the map from position to texture space, and o the point's own texture
// coordinates. A hit without a mapped surface falls back to the projection even for mapping type
// 0.
FlakeMapping flakeMapping(const NyraContext& rc, int mappingType, int mappingChannel) {
  FlakeMapping out;
  Vector M[3];
  Vector o;
  bool mapped = false;
  if (mappingType == 0) {
    PluginBase* data = rc.isData.shadeDataInterface ? rc.isData.shadeDataInterface : rc.isData.shadeData;
    if (auto* surface = data ? static_cast<MappedSurface*>(data->newInterface(EXT_MAPPED_SURFACE)) : nullptr) {
      Transform t(1);
      surface->getUVWTransform(t, rc, mappingChannel);
      for (int k = 0; k < 3; ++k) M[k] = t.m.f[k];
      o = t.offs;
      mapped = true;
    }
  }
  if (!mapped) {
    Vector n = rc.normal;
    Vector p(float(rc.point.x), float(rc.point.y), float(rc.point.z));
    PluginBase* instance = rc.isData.shadeInstance;
    if (auto* osi = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE))
                             : nullptr) {
      // The conversions write into p and n, so the world-space inputs are copied first. Without an
      // object instance the projection works on world coordinates.
      const Vector wp = p, wn = n;
      osi->worldToObjectPoint(p, rc, wp);
      osi->worldToObjectVector(n, rc, wn);
    }
    // The comparisons are strict, so a tie for the largest component goes to the last branch: a
    // normal with |x| = |y| is projected along z.
    const float a = std::fabs(n.x), b = std::fabs(n.y), c = std::fabs(n.z);
    if (a > b && a > c) {
      M[0] = Vector(0.0f, 0.5f, 0.0f), M[1] = Vector(0.0f, 0.0f, 0.5f), M[2] = Vector(0.5f, 0.0f, 0.0f);
      o = Vector(0.5f * p.y + 0.5f, 0.5f * p.z + 0.5f, 0.5f * p.x);
    } else if (b > a && b > c) {
      M[0] = Vector(-0.5f, 0.0f, 0.0f), M[1] = Vector(0.0f, 0.0f, 0.5f), M[2] = Vector(0.0f, 0.5f, 0.0f);
      o = Vector(0.5f - 0.5f * p.x, 0.5f * p.z + 0.5f, 0.5f * p.y);
    } else {
      M[0] = Vector(0.5f, 0.0f, 0.0f), M[1] = Vector(0.0f, 0.5f, 0.0f), M[2] = Vector(0.0f, 0.0f, 0.5f);
      // Positions from -1 to 1 land in 0 to 1: p = (0.2, -0.4, 1) gives (0.6, 0.3, 0.5).
      o = Vector(0.5f * p.x + 0.5f, 0.5f * p.y + 0.5f, 0.5f * p.z);
    }
  }
  out.uvw = o;
  const Vector mx = M[0] * rc.dPdx.x + M[1] * rc.dPdx.y + M[2] * rc.dPdx.z;
  const Vector my = M[0] * rc.dPdy.x + M[1] * rc.dPdy.y + M[2] * rc.dPdy.z;
  out.footprint = Vector(std::max(std::fabs(mx.x), std::fabs(my.x)), std::max(std::fabs(mx.y), std::fabs(my.y)), 0.0f);
  // With a singular matrix the frame stays zero while uvw and footprint remain valid; the lobes
  // then fall back to the shading normal, since nothing is added to it.
  if (!invertColumns(M, out.frame)) return out;
  Vector* f = out.frame;
  if (mapped) {
    for (int k = 0; k < 3; ++k) f[k] = normalizedIfLonger(f[k], 1e-12);
  } else {
    const Vector N = rc.normal;
    // The projected frame is rebuilt around the shading normal: f[0] loses its part along N, f[1]
    // is perpendicular to both, and f[2] is N itself.
    f[0] = normalizedIfLonger(f[0] - N * float(dotD(f[0], N)), 1e-12);
    f[1] = normalizedIfLonger(crossProduct(N, f[0]), 1e-12);
    f[2] = N;
  }
  return out;
}

// ---- The flakes layer ------------------------------------------------------------------------------

Color FlakesBSDF::setup(const NyraContext& rc, const CarPaintParams& p, const FlakesMap& map, const FlakeMapping& m) {
  doubleSided = p.doubleSided ? 1 : 0;
  traceReflections = p.traceReflections;
  cutoff = p.cutoff;
  contextBackSide = rc.backSide;
  lobeCount = 0;
  totalWeight = 0.0f;
  reflectance = Color(0.0f, 0.0f, 0.0f);
  float coverage = 0.0f;
  const bool usable = map.mapSize > 0 && map.bufferCount() > 0 && map.cellsPerSide > 0;
  // Shadow rays get an opaque layer without lobes and skip the map lookups.
  if (rc.rayFlags & rayFlagShadow) {
    transparency = Color(0.0f, 0.0f, 0.0f);
  } else {
    // With 200 cells per side and a flake scale of 0.01, d = 1 / 200 / 0.01 = 0.5. A scale of 0 or
    // an unusable map gives 0 instead of a division by zero.
    const float d = usable && p.flakeScale != 0.0f ? 1.0f / float(map.cellsPerSide) / p.flakeScale : 0.0f;
    const float uv[2] = {m.uvw.x * d, m.uvw.y * d};
    const float fp[2] = {m.footprint.x * d, m.footprint.y * d};
    const Vector N = rc.normal;
    auto addLobe = [&](int cls, float w, const Vector& h) {
      // Orientation 0 leaves N unchanged. At 1, with frame[2] equal to N, the terms in N cancel
      // and the flake's own direction remains; values between blend the two.
      const Vector n = N + (m.frame[0] * h.x + m.frame[1] * h.y + m.frame[2] * (h.z - 1.0f)) * p.flakeOrientation;
      const float len = n.length();
      lobeClass[lobeCount] = cls;
      lobeWeight[lobeCount] = w;
      lobeNormal[lobeCount] = len >= 1e-6f ? n / len : n;
      ++lobeCount;
    };
    if (usable && map.classCount > 0) {
      // Each buffer packs four classes into r, g, b and alpha, so class 6 is the b channel of
      // buffer 1. The last buffer holds the total coverage in its red channel.
      for (int g = 0; g < map.classCount / 4; ++g) {
        const AColor c = map.lookup(g, uv, fp);
        const float ch[4] = {c.color.r, c.color.g, c.color.b, c.alpha};
        for (int j = 0; j < 4; ++j)
          if (ch[j] > 1e-6f) {
            const int k = 4 * g + j;
            addLobe(k, ch[j], flakeClassDirection(map.classCentres[k][0], map.classCentres[k][1]));
          }
      }
      coverage = map.lookup(map.bufferCount() - 1, uv, fp).color.r;
    } else if (usable) {
      const AColor c = map.lookup(0, uv, fp);
      coverage = c.alpha;
      if (coverage > 1e-6f) {
        // Without classes a single lobe takes the direction stored as a colour: (0.5, 0.5, 1)
        // decodes to (0, 0, 1), an untilted flake.
        addLobe(0, coverage, Vector(2.0f * (c.color.r - 0.5f), 2.0f * (c.color.g - 0.5f), c.color.b));
      } else {
        coverage = 0.0f;
      }
    }
    if (!(coverage > 0.0f)) lobeCount = 0;  // no coverage to share among lobes
    const float t = std::max(0.0f, 1.0f - coverage);
    transparency = Color(t, t, t);
    for (int i = 0; i < lobeCount; ++i) {
      totalWeight += lobeWeight[i];
      // The core's layered BSDF weighs the layer by its coverage, 1 minus its layer transparency.
      lobeColor[i] = p.flakeColor * (lobeWeight[i] / coverage);
      reflectance += lobeColor[i];
    }
    reflectance.clampMinMax(0.0f, 1.0f);
  }
  roughness = (1.0f - p.flakeGlossiness) * (1.0f - p.flakeGlossiness);
  flakeColor = p.flakeColor;
  numSamples = (rc.passKind == 3 || (rc.rayFlags & rayFlagCaustics)) ? 0 : SampleRuns::of(rc).subdivsSamples(p.subdivs);
  return transparency;
}

BRDFSampler* FlakesBSDF::getBRDF(BSDFSide side) { return reflectiveSide(this, doubleSided, contextBackSide, side); }

Color FlakesBSDF::getLightMult(Color& lightMult) {
  // The reflected part is taken before lightMult is dimmed for the layers below.
  const Color r = lightMult * reflectance;
  lightMult *= transparency;
  return r;
}

double FlakesBSDF::lobeDensity(const Vector& n, const Vector& l, const Vector& d) const {
  // d points towards the surface, so l - d is the sum of the directions to the light and to the
  // viewer: the half vector.
  Vector h = l - d;
  if (h.length() >= 1e-6f) h = normalize(h);
  return wardHalfVectorDensity(float(std::fabs(dotD(h, n))), roughness, float(2.0 * dotD(h, d)));
}

double FlakesBSDF::rayDensity(const Vector& n, const Vector& l, const Vector& d, const Vector& g) const {
  const double lg = dotD(l, g);
  if (lg < 0.0) return 0.0;
  return lobeDensity(n, l, d) + lobeDensity(n, l - g * float(2.0 * lg), d);
}

Color FlakesBSDF::eval(const NyraContext& rc, const Vector& L, Color& lightColor, Color& origLightColor, float lightPdf,
                       int flags) {
  Color result(0.0f, 0.0f, 0.0f);
  if ((flags & 2) && !(rc.rayFlags & kRayNoHighlights) && totalWeight > 0.0f) {
    const double p2 = double(lightPdf) * lightPdf;
    for (int i = 0; i < lobeCount; ++i) {
      const double D = rayDensity(lobeNormal[i], L, rc.dir, rc.gnormal);
      // Besides saving work, this avoids 0 / 0 in the weight when the light's density is zero too.
      if (D == 0.0) continue;
      // p is the density of this lobe alone, the same product setupContext stores in rayProb. The
      // squares form the power heuristic: equal densities give the light sample a weight of 0.5.
      const double p = double(lobeWeight[i]) * D / totalWeight;
      const double mis = p2 / (p2 + p * p);
      result += lightColor * lobeColor[i] * float(D * mis * 0.5);
    }
  }
  // Dimmed after the loop, because the highlights need the light as it arrived, and on every call,
  // so the layers below get their share even without highlights.
  lightColor *= transparency;
  origLightColor *= transparency;
  return result;
}

NyraContext* FlakesBSDF::getNewContext(const NyraContext& rc, int& samplerID, int) {
  if (lobeCount == 0 || traceReflections != 1) return nullptr;
  // Rays whose flake colour times the path's weight doesn't exceed the cutoff are not spawned.
  if (cutoff >= (flakeColor * rc.rayWeight).intensity()) return nullptr;
  int flags = rc.giDepth > 0 ? 0x9012 : 0x9002;
  if (!materialOptions(rc).reflectCaustics) flags |= kRayNoHighlights;
  NyraContext* child = rc.newSpawnContext(2, flakeColor, flags, rc.normal);
  if (!child) return nullptr;
  child->tmin = biasOf(rc);
  child->tmax = 1e18;
  samplerID = kSamplerID;
  return child;
}

// Picks one lobe in proportion to its weight, draws a half vector from it and mirrors the view
// ray. Returns 1 for a usable ray and 0 when there is none.
float FlakesBSDF::setupContext(const NyraContext& rc, NyraContext& nrc, float x, int) {
  if (lobeCount == 0 || !(totalWeight > 0.0f)) return 0.0f;
  int chosen = -1;
  float start = 0.0f, share = 0.0f;
  for (int i = 0; i < lobeCount; ++i) {
    share = lobeWeight[i] / totalWeight;
    if (start <= x && x < start + share) {
      chosen = i;
      break;
    }
    start += share;
  }
  // Rounding can leave the summed shares just below 1; an x beyond them matches no lobe and yields
  // no ray.
  if (chosen < 0 || !(share > 0.0f)) return 0.0f;
  // The rest of x within the chosen interval serves as a new random number. Weights 0.1 and 0.3
  // give shares 0.25 and 0.75; x = 0.4 picks the second lobe with xi = 0.15 / 0.75 = 0.2.
  const double xi = double(x - start) / share;
  const Vector n = lobeNormal[chosen];
  Vector t = crossProduct(n, Vector(0.6437820196151733, 0.9843199849128723, 0.3246319890022278));
  // If n is almost parallel to the first vector the cross product vanishes, and dividing by its
  // length would fail; the second vector points elsewhere.
  if (dotD(t, t) < 1e-12) t = crossProduct(n, Vector(0.4329020082950592, 0.43222999572753906, 0.9089530110359192));
  t = t / t.length();
  Vector b = crossProduct(n, t);
  b = b / b.length();
  const double zeta = getDMCParam(nrc, 1);
  const double m = roughness;
  // Inverts the Ward distribution: xi = 0 gives H = n, and larger xi tilt H further, the more so
  // the rougher the lobe.
  const double cosT = std::sqrt(1.0 / (1.0 + m * std::max(0.0, -std::log(1.0 - xi))));
  const double sinT = std::sqrt(std::max(0.0, 1.0 - cosT * cosT));
  const double phi = 6.2831855 * zeta;
  Vector H = n * float(cosT) + t * float(sinT * std::cos(phi)) + b * float(sinT * std::sin(phi));
  if (H.length() >= 1e-6f) H = normalize(H);
  const Vector D = rc.dir;
  const double w = 2.0 * dotD(D, H);
  Vector R = D - H * float(w);
  double pdf = wardSampleDensity(float(xi), float(cosT), float(m), float(w));
  // Dividing by the chance of the choice keeps the average right: a lobe picked a quarter of the
  // time counts four times.
  nrc.filter = lobeColor[chosen] / share;
  // Below the geometric surface: mirrored above it. The rays' density of R is then the lobe's of R
  // and of its mirror image: one of them was drawn.
  const double below = dotD(R, rc.gnormal);
  const Vector other = R - rc.gnormal * float(2.0 * below);
  if (below < 0.0) R = other;
  // After the swap R equals other, so both branches add the density of the drawn direction's
  // mirror image, as rayDensity does for eval.
  if (pdf < 1e18) pdf += lobeDensity(n, below < 0.0 ? R : other, D);
  nrc.rayProb = float(double(share) * pdf);
  setReflectDerivs(rc, nrc, R, 0, 1e18f);
  nrc.setRay(rc.point, R, biasOf(rc), 1e18);
  return 1.0f;
}

RenderChannelsInfo* FlakesBSDF::getRenderChannels() { return reflectChannels(); }

// ---- The layered BSDF ------------------------------------------------------------------------------

float CarPaintBSDF::coatTransparency(const NyraContext& rc, float strength) {
  const double d = std::clamp(1.0 - std::fabs(dotD(rc.dir, rc.normal)), 0.0, 1.0);
  // Equals 1 minus Schlick's Fresnel term. A strength of 0.05 gives 0.95 seen head-on and 0 at
  // grazing angles.
  return float((1.0 - double(strength)) * (1.0 - std::pow(d, 5.0)));
}

void CarPaintBSDF::setupLayers(const NyraContext& crc, const FlakesMap& map) {
  NyraContext& rc = const_cast<NyraContext&>(crc);
  const CarPaintParams& p = params;
  const FlakeMapping mapping = flakeMapping(rc, p.mappingType, p.mappingChannel);
  baseDiffuse.init(rc, p.baseColor, Color(0.0f, 0.0f, 0.0f), 0.0f, p.doubleSided ? 1 : 0, 1);
  const float r = std::clamp(1.0f - p.baseReflection, 0.0f, 1.0f);
  setupGlossy(rc, baseGlossy, p, p.baseColor, Color(r, r, r), p.baseGlossiness);
  // The flakes and the coat's weight are computed with this unbumped normal, so they come before
  // applyBump. The coat is set up with the bumped one, and rc.normal is restored afterwards
  // because rc belongs to the caller.
  const Vector normal = rc.normal;
  const Color flakesThrough = flakes.setup(rc, p, map, mapping);
  const float w = coatTransparency(rc, p.coatStrength);
  applyBump(rc, p.coatBumpType, p.coatBump, Vector(0.0f, 0.0f, 0.0f), rc.backSide);
  setupGlossy(rc, coat, p, p.coatColor, Color(0.0f, 0.0f, 0.0f), p.coatGlossiness);
  rc.normal = normal;
  coatBump.bump = p.coatBump;
  coatBump.offset = Vector(0.0f, 0.0f, 0.0f);
  coatBump.createdBackSide = rc.backSide;
  coatBump.kind = p.coatBumpType;
  coatBump.baseBRDF = nullptr;
  // The bump sampler and the stack keep pointers to members of this object, so it must not be
  // moved or copied while they are in use.
  coatBump.baseBSDF = static_cast<BSDFSampler*>(&coat);
  setNumBSDFs(rc, 4, 0);
  setTransparency(Color(0.0f, 0.0f, 0.0f));
  // The core's layered BSDF weighs each layer by 1 minus its layer transparency and passes that
  // transparency on: the coat reflects its Fresnel share 1 - w, the flakes their coverage. The
  // glossy base is opaque as a layer; its own transparency 1 - base_reflection (all of it when it
  // does not trace) lights the diffuse base.
  setBSDF(0, static_cast<BSDFSampler*>(&coatBump), Color(w, w, w), 0);
  setBSDF(1, static_cast<BSDFSampler*>(&flakes), flakesThrough, 0);
  setBSDF(2, static_cast<BSDFSampler*>(&baseGlossy), Color(0.0f, 0.0f, 0.0f), 0);
  setBSDF(3, static_cast<BSDFSampler*>(&baseDiffuse), Color(0.0f, 0.0f, 0.0f), 0);
}

}  // namespace NUtils
