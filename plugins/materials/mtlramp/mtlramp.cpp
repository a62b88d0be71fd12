/*
 * Turns ramps of keys into shading: rampInput reduces the geometry or light at a point to one
 * number, MayaRamp::lookup blends the two keys around it, and MayaRampBRDF combines the results.
 * init must run before the other sampler methods, since it sets the transparency, cosine power and
 * local frame they read. eval then answers one light per call, while traceForward writes the
 * reflected, refracted, ambient and incandescent colour into rc.result. In the brightness modes
 * the two are tied by accumulated: eval just sums the diffuse input there, so traceForward has to
 * follow the last light.
 */
#include "plugins/materials/mtlramp/mtlramp.h"

#include <algorithm>
#include <cmath>

#include "core/shading/interfaces.h"
#include "plugins/materials/brdfbases/shading_maths.h"

namespace nyra_MtlRamp {

namespace {

constexpr double kPi = 3.14159265358979323846;

float meanOf(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }
float maxOf(const Color& c) { return std::max(c.r, std::max(c.g, c.b)); }
bool blackLight(const Color& c) { return c.r < 1e-12f && c.g < 1e-12f && c.b < 1e-12f; }
// Into [0, 1], NaN to 0.
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

AColor valueOf(const MayaColorRampKey& k, const NyraContext& rc) { return k.texture ? k.texture->getTexColor(rc) : k.color; }
float valueOf(const MayaFloatRampKey& k, const NyraContext& rc) { return k.texture ? k.texture->getTexFloat(rc) : k.value; }

AColor mix(const AColor& a, const AColor& b, float wa, float wb) {
  return AColor(a.color * wa + b.color * wb, a.alpha * wa + b.alpha * wb);
}
float mix(float a, float b, float wa, float wb) { return a * wa + b * wb; }

// The pointer argument merely selects the overload by type and is not read, so callers pass a
// typed null.
AColor zeroOf(const AColor*) { return AColor(0.0f, 0.0f, 0.0f, 0.0f); }
float zeroOf(const float*) { return 0.0f; }

// A ramp's value at the point, zero for a missing or empty ramp.
template <class Ramp>
auto lookupOrZero(const Ramp* ramp, const RampPoint& at) -> decltype(ramp->lookupAt(at)) {
  using Value = decltype(ramp->lookupAt(at));
  if (!ramp || ramp->count() == 0) return zeroOf(static_cast<const Value*>(nullptr));
  return ramp->lookupAt(at);
}

// N . L clamped to [-1, 1]; 0 without a light.
float lightCosine(const RampPoint& at) {
  if (!at.light) return 0.0f;
  const double c = dot(at.rc.normal, *at.light);
  // Rounding can push the dot product of unit vectors just past 1, where acos in rampInput would
  // give NaN.
  return float(std::clamp(c, -1.0, 1.0));
}

}  // namespace

float rampInput(int mode, const RampPoint& at) {
  switch (mode) {
    // A light along the normal gives 1.1, which lookup limits to 1; one at the horizon gives 0.55
    // and one behind gives 0.
    case rampLightAngle: return float((1.0 - std::acos(double(lightCosine(at))) / kPi) * 1.1);
    case rampFacingAngle: return float(std::max(0.0, -dot(at.rc.normal, at.rc.dir)));
    case rampBrightness:
    case rampNormalizedBrightness: {
      if (!at.light || !at.lightColor || blackLight(*at.lightColor)) return 0.0f;
      const float m = meanOf(*at.lightColor);
      // A light of mean 2 at cosine 0.5 gives brightness 1.0; the normalized mode divides the mean
      // out again and gives 0.5.
      const float b = std::max(0.0f, std::max(0.0f, lightCosine(at)) * m);
      if (mode == rampBrightness) return b;
      return m > 0.0f ? b / m : 0.0f;
    }
    case rampHalfAngle: return at.halfAngle;
    default: return 0.0f;
  }
}

template <class Key, class Value>
Value MayaRamp<Key, Value>::lookup(const NyraContext& rc, float x) const {
  const int n = count();
  if (n == 0) return zeroOf(static_cast<const Value*>(nullptr));
  // The argument order matters: with x first, std::min hands a NaN through to the search below.
  const float xl = std::min(x, 1.0f);
  int i = 0;
  // An input that compares with nothing (NaN) runs to the end.
  while (i < n && !(keys[std::size_t(i)].position >= xl)) ++i;
  // Inputs at or below the first key take its value, and those past the last key take the last
  // one's; nothing is extrapolated.
  if (i == 0) return valueOf(keys[0], rc);
  if (i == n) return valueOf(keys[std::size_t(n - 1)], rc);
  const Key& k0 = keys[std::size_t(i - 1)];
  const Key& k1 = keys[std::size_t(i)];
  const float p0 = k0.position, p1 = k1.position;
  const Value a = valueOf(k0, rc);
  // The left key's mode rules the whole segment. Without interpolation the right key is not
  // evaluated, which saves its texture lookup.
  if (k0.interpolation < 1 || k0.interpolation > 3) return a;
  const Value b = valueOf(k1, rc);
  // The search stopped with p0 < xl <= p1, so the divisor is positive even when several keys share
  // a position. Keys at 0.2 and 0.6 with input 0.3 give t = 0.25: the right key weighs 0.25 if
  // linear, about 0.156 if smooth and 0.146 if spline.
  const float t = (xl - p0) / (p1 - p0);
  switch (k0.interpolation) {
    case 1: return mix(a, b, (p1 - xl) / (p1 - p0), t);
    case 2: {
      const float s = t * t * (3.0f - 2.0f * t);
      return mix(a, b, 1.0f - s, s);
    }
    default: {
      const float s = float((1.0 - std::cos(kPi * double(t))) * 0.5);
      return mix(a, b, 1.0f - s, s);
    }
  }
}

// lookup is defined in this file, so a ramp of another key type needs its own instantiation here
// to link.
template class MayaRamp<MayaColorRampKey, AColor>;
template class MayaRamp<MayaFloatRampKey, float>;

float MayaRampBRDF::eccentricityToPower(float e) {
  // The power -1 makes the factor power + 1 in eval zero, and the early return avoids dividing by
  // zero at e = 1. An eccentricity of 0.5 gives about 10.3, and 0 gives 0.
  if (e > 0.9999f) return -1.0f;
  return float(1.0 / std::pow(1.0 - double(e), 3.5) - 1.0);
}

void MayaRampBRDF::init(const NyraContext& rc, const Inputs& inputs) {
  in = inputs;
  backSide = rc.backSide;
  // The core turns a hit's normals towards the ray, so both sides shade with rc.normal as it is.
  const RampPoint at{rc};
  const Color t = in.transparency && in.transparency->count() > 0 ? in.transparency->lookupAt(at).color
                                                                  : Color(0.0f, 0.0f, 0.0f);
  transparency = Color(unit(t.r), unit(t.g), unit(t.b));
  opaque = transparency.r < 0.999999f || transparency.g < 0.999999f || transparency.b < 0.999999f;
  power = eccentricityToPower(in.eccentricity);
  toLocal = makeNormalMatrix(rc.normal);
  makeInverse(toLocal);
  brightnessMode = in.color && (in.color->inputMode == rampBrightness || in.color->inputMode == rampNormalizedBrightness);
  // Samplers are reused from a pool, so a sum left by an earlier point must be cleared here.
  accumulated = 0.0f;
}

Color MayaRampBRDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                         float probLight, int flags) {
  // A copy, because lightColor is scaled at the end while the ramp lookups and the highlight need
  // the light as it arrived.
  const Color C = lightColor;
  const RampPoint lit{rc, &dir, &C};
  Color diffuse(0.0f, 0.0f, 0.0f);
  if ((flags & lightFlagDiffuse) && opaque) {
    if (brightnessMode) {
      // No diffuse colour is returned in this mode: the ramp is not linear, so it is looked up
      // once for the sum of the lights, in traceForward.
      accumulated += rampInput(in.color->inputMode, lit);
    } else if (in.color && in.color->count() > 0) {
      AColor c = in.color->lookupAt(lit);
      const float w = unit(float(dot(rc.normal, dir)));
      c.color *= w * meanOf(C);
      // Applied here because MtlRampPlugin::shade adds the light sum after traceForward has scaled
      // its own colour by alpha. The highlight is not scaled, so it stays on a transparent
      // surface.
      const Color opacity(std::max(0.0f, 1.0f - transparency.r), std::max(0.0f, 1.0f - transparency.g),
                          std::max(0.0f, 1.0f - transparency.b));
      diffuse = c.color * opacity * in.diffuse * C;
    }
  }
  Color highlight(0.0f, 0.0f, 0.0f);
  if (!(rc.rayFlags & rayFlagNoCaustics) && in.specularity > 1e-6f) {
    // rc.dir runs towards the surface, so subtracting it adds the direction to the viewer; H is
    // the unnormalized half vector.
    const Vector H = dir - rc.dir;
    const Vector h = toLocal * H;
    const float hl = h.length();
    const float hz = hl > 1e-12f ? h.z / hl : h.z;
    const float Hl = H.length();
    if (hz > 1e-6f && Hl > 0.0f) {
      const float ch = std::min(hz, 1.0f);
      const double d = -2.0 * dot(rc.dir, H / Hl);
      if (d > 1e-6) {
        // d is twice the cosine between the view and the half vector, kept above zero by the test.
        // With eccentricity 0.5 and light and viewer both on the normal, ch = 1 and d = 2, so q =
        // 11.31 * 0.5 / 2, about 2.83.
        const float q = float(std::pow(double(ch), double(power)) * 0.5 * (double(power) + 1.0) / d);
        const float w = misWeighted(q, probLight);
        RampPoint half{rc};
        half.halfAngle = ch;
        const Color sc = lookupOrZero(in.specular, half).color * C;
        const float r = lookupOrZero(in.rollOff, half);
        highlight = sc * (in.specularity * w * r);
      }
    }
  }
  // Reads the transparency already stored in rc.result, so the caller must set that before the
  // lights are evaluated.
  lightColor *= rc.result.transparency;
  origLightColor *= rc.result.transparency;
  return diffuse + highlight;
}

float MayaRampBRDF::relativeIOR(const NyraContext& rc, bool entering) const {
  if (!in.volume) return in.ior;
  auto ratio = [&](NyraVolume* outside) {
    const float inside = in.volume->getIOR(rc);
    const float o = outside ? outside->getIOR(rc) : 1.0f;
    // An unusable outside index counts as 1. Inside 1.5 against outside 1.33 gives about 1.13.
    return o > 0.0f && std::isfinite(o) ? inside / o : inside;
  };
  NyraVolume* v = in.volume;
  if (entering) return ratio(rc.currentVolume(nullptr));
  // Leaving a volume the ray is not currently in: 1 stands for no change of index.
  if (rc.currentVolume(nullptr) != v) return 1.0f;
  return ratio(rc.currentVolume(v));
}

void MayaRampBRDF::traceChild(NyraContext& rc, int flags, const Vector& dir, float w, bool mirror) {
  // One level deeper, so that the depth limits end facing mirrors.
  NyraContext* child = rc.newSpawnContext(1, Color(w, w, w), flags, dir);
  if (!child) return;
  if (mirror) setReflectDerivs(rc, *child, dir, 0, 1e18f);
  if ((flags & rayFlagRefraction) && in.volume) {
    // The same entering test as in traceForward, so the volume change agrees with the index ratio
    // the direction was bent by.
    const bool entering = dot(rc.dir, rc.backSide ? -rc.gnormal : rc.gnormal) < 0.0;
    child->openVolume(in.volume, entering ? 1 : 0, 1, 0);
  }
  rc.result.color += child->traceDir(dir) * w;
  child->releaseContext();
}

void MayaRampBRDF::traceForward(NyraContext& rc, int) {
  ShadeResult& res = rc.result;
  res.transparency = res.alphaTransparency = transparency;
  res.alpha = Color(std::max(0.0f, 1.0f - transparency.r), std::max(0.0f, 1.0f - transparency.g),
                    std::max(0.0f, 1.0f - transparency.b));
  res.color = Color(0.0f, 0.0f, 0.0f);
  const RampPoint at{rc};
  const float r = lookupOrZero(in.reflectivity, at);
  if (r >= 1e-6f) {
    const bool refract = in.refractions && rc.rayLevel < in.refractionLimit;
    const bool reflect = rc.rayLevel < in.reflectionLimit;
    const float pathWeight = maxOf(rc.rayWeight);
    // Stays 1 without refraction or on total internal reflection, so the mirror ray then gets all
    // of r. Otherwise r = 0.8 and F = 0.25 split into 0.6 refracted and 0.2 reflected.
    float F = 1.0f;
    if (refract) {
      // The outward normals: the core turned a back hit's towards the ray.
      const Vector n = rc.backSide ? -rc.normal : rc.normal;
      const bool entering = dot(rc.dir, rc.backSide ? -rc.gnormal : rc.gnormal) < 0.0;
      float eta = relativeIOR(rc, entering);
      if (!(eta > 0.0f) || !std::isfinite(eta)) eta = 1.0f;
      bool internal = false;
      const Vector t = refractDir(rc.dir, n, eta, internal);
      if (!internal) {
        F = fresnelCoeff(rc.dir, n, t, eta);
        const float w = (1.0f - F) * r;
        // Children that would add less than a thousandth to the whole path are dropped.
        if (w * pathWeight >= 0.001f) traceChild(rc, rayFlagRefraction, t, w, false);
      }
    }
    if (reflect && F > 1e-6f) {
      const Vector R = rc.dir - rc.normal * float(2.0 * dot(rc.dir, rc.normal));
      const float w = F * r;
      if (w * pathWeight >= 0.001f) traceChild(rc, rayFlagReflection, R, w, true);
    }
    // The environment ramp once: r E.
    const Color E = lookupOrZero(in.environment, at).color;
    if (E.r > 1e-6f || E.g > 1e-6f || E.b > 1e-6f) res.color += E * r;
  }
  if (in.color) {
    const AColor a1 = in.color->lookup(rc, 0.5f), a2 = in.color->lookup(rc, 1.0f);
    const AColor& A = in.ambient;
    // Ambient light has no direction, so the mean of the ramp at 0.5 and 1 stands for its colour,
    // whatever the input mode.
    const Color amb = (a1.color + a2.color) * 0.5f * A.color * ((a1.alpha + a2.alpha) * 0.5f * A.alpha);
    if (!brightnessMode) {
      res.color += amb;
    } else if (transparency.r < 0.999999f || transparency.g < 0.999999f || transparency.b < 0.999999f) {
      // Two lights of brightness 0.3 and 0.4 with diffuse 0.5 look the ramp up at 0.35.
      res.color += amb + in.color->lookup(rc, accumulated * in.diffuse).color;
    }
  }
  res.color *= res.alpha;
  // Added after the scaling by alpha, so incandescence shows at full strength even where the
  // surface is transparent.
  if (in.incandescence && in.incandescence->count() > 0) res.color += in.incandescence->lookupAt(at).color;
}

}  // namespace nyra_MtlRamp
