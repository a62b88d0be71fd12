/*
 * Turns a shading point into a position along a sorted list of colour keys and mixes the two keys
 * around it. frameBegin has to run before any evaluation, because it copies the list parameters
 * into keys, sorts them and prepares the distortion. evalUVW then reshapes u and v for the
 * gradient type, computes the noise offset and calls lookup, which finds the segment itself or
 * hands over to pong or sweep. A single key is answered through keyColor, a pair through blend.
 * Evaluation only reads keys, so the list stays fixed between two frameBegin calls.
 */
#include "plugins/textures/texmax/grad_ramp.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/texmax/color_math.h"
#include "plugins/textures/texmax/list_params.h"
#include "sdk/interfaces/context.h"

namespace nyra_TexMax {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Transparent black is the answer when there are no keys, when a key's interpolation code is
// unknown and when the gradient type has no lookup.
const AColor none(0.0f, 0.0f, 0.0f, 0.0f);

}  // namespace

void TexGradRamp::parameters(ParamTable<TexGradRamp>& p) {
  using T = TexGradRamp;
  addMappedTextureParams(p, 0);
  // The lists for positions, colors and interpolation are bound to no member (nullptr); frameBegin
  // fetches them by name and reads them entry by entry, so a renamed parameter must be renamed
  // there too.
  p.addParamFloat("positions", nullptr, 0.5f, -1, "positions of the given colors");
  p.addParamTexture("colors", nullptr, 0, "the given colors");
  p.addParamTexture("texture_map", &T::texture_map, -1, "the texture used for mapped gradient ramp");
  p.addParamInt("gradient_type", &T::gradient_type, 0, -1,
                "0:four corner, 1:box, 2:diagonal, 3:lighting, 4:linear, 5:mapped, 6:normal, 7:pong, 8:radial, "
                "9:spiral, 10:sweep, 11:tartan");
  p.addParamInt("interpolation", nullptr, 1, -1, "0:none, 1:linear, 2:expUp, 3:expDown, 4:smooth, 5:bump, 6:spike");
  p.addParamFloat("noise_amount", &T::noise_amount, 0.0f, -1, "Distortion noise amount");
  p.addParamInt("noise_type", &T::noise_type, 0, -1, "0:regular, 1:fractal, 2:turbulence");
  p.addParamFloat("noise_size", &T::noise_size, 1.0f, -1, "default = 1.0");
  p.addParamFloat("noise_phase", &T::noise_phase, 0.0f, -1, "default = 0.0");
  p.addParamFloat("noise_levels", &T::noise_levels, 4.0f, -1, "default = 4.0");
  p.addParamFloat("noise_treshold_low", &T::noise_treshold_low, 0.0f, -1, "default = 0.0f");
  p.addParamFloat("noise_treshold_high", &T::noise_treshold_high, 0.0f, -1, "default = 1.0f");
  p.addParamFloat("noise_smooth", &T::noise_smooth, 0.0f, -1, "default = 0.0f");
}

void TexGradRamp::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  NyraPluginParameter* colors = getParameter("colors");
  NyraPluginParameter* positions = getParameter("positions");
  NyraPluginParameter* interpolation = getParameter("interpolation");
  // The shorter list decides: five colours with three positions make three keys, and the surplus
  // entries are ignored.
  const int count = std::min(listEntryCount(colors), listEntryCount(positions));
  const int codes = listEntryCount(interpolation);
  keys.assign(size_t(count), GradientKey());
  for (int i = 0; i < count; ++i) {
    GradientKey& k = keys[size_t(i)];
    PluginBase* plugin = colors->getObject(i, 0.0);
    // An entry that is a plugin is sampled at each shading point; otherwise texture stays null and
    // keyColor uses the constant stored below.
    k.texture = plugin ? static_cast<TextureInterface*>(plugin->newInterface(EXT_TEXTURE)) : nullptr;
    const Color c = colors->getColor(i, 0.0);
    k.r = c.r;
    k.g = c.g;
    k.b = c.b;
    k.a = 1.0f;
    k.position = positions->getFloat(i, 0.0);
    // Without an entry per key every key takes the first code (the declared one when unset).
    k.interpolation = codes >= count ? interpolation->getInt(i, 0.0) : codes > 0 ? interpolation->getInt(0, 0.0) : 1;
  }
  // Selection sort: a later key moves up only when lower by more than 1e-6, so near ties keep
  // their list order.
  for (size_t i = 0; i < keys.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < keys.size(); ++j)
      if (keys[j].position < keys[best].position - 1e-6f) best = j;
    if (best != i) std::swap(keys[i], keys[best]);
  }
  distortion.prepare(noise_type, noise_size, noise_levels, noise_phase, noise_treshold_low, noise_treshold_high,
                     noise_smooth, renderer, "TexGradRamp");
}

AColor TexGradRamp::keyColor(const NyraContext& rc, int k) const {
  const GradientKey& key = keys[size_t(k)];
  return key.texture ? key.texture->getTexColor(rc) : AColor(key.r, key.g, key.b, 1.0f);
}

// Needs a key after k, so callers must have dealt with the last key first. w0 and w1 are the
// weights of key k and key k + 1 and sum to 1. The code of the lower key rules the whole segment:
// at w1 = 0.5, code 2 gives the upper key 0.25, code 3 gives 0.75 and code 4 gives 0.5.
AColor TexGradRamp::blend(const NyraContext& rc, int k, float w0, float w1) const {
  const AColor c0 = keyColor(rc, k);
  // The weights of each code sum to 1: c0 (1 - s) + c1 s.
  auto mix = [&](float s) { return blendColors(c0, keyColor(rc, k + 1), s); };
  switch (keys[size_t(k)].interpolation) {
    case 0: return c0;
    case 1:
    case 5:
    case 6: return mix(w1);
    case 2: return mix(w1 * w1);
    case 3: return mix(1.0f - w0 * w0);
    case 4: return mix(w1 * w1 * (3.0f - 2.0f * w1));
    default: return none;
  }
}

AColor TexGradRamp::pong(const NyraContext& rc, double x, double y, float n, bool wrapOff) const {
  const int last = int(keys.size()) - 1;
  // Points beyond the diagonal x + y = 1 are mirrored across it, so (0.75, 0.5) becomes (0.5,
  // 0.25). After that y / (1 - x) does not exceed 1 before the noise is added.
  if (x + y > 1.0) {
    const double x0 = x;
    x = 1.0 - y;
    y = 1.0 - x0;
  }
  // At x = 1 the gradient value is unbounded: the last key is the nearest.
  if (x == 1.0) return keyColor(rc, last);
  float t0 = float(y / (1.0 - x)) + n;
  if (t0 > 1.0f && wrapOff) t0 = 1.0f;
  const double m = (1.0 - x) * double(t0);
  double best = -1e18;
  int k = 0;
  for (int j = 0; j <= last; ++j) {
    // For a positive position, x > s holds just when the position is below t0, and the largest s
    // belongs to the nearest such key. With x = 0.5 and t0 = 0.5, m is 0.25: a key at 0.25 gives s
    // = 0 and is taken, one at 0.75 gives 0.67 and is not. A key at 0 divides by zero and is never
    // picked here, but the initial k = 0 covers it.
    const double s = 1.0 - m / double(keys[size_t(j)].position);
    if (s > best && x > s) {
      k = j;
      best = s;
    }
  }
  if (k == last) return keyColor(rc, last);
  const float p0 = keys[size_t(k)].position, p1 = keys[size_t(k) + 1].position;
  // Two keys at the same position would make the divisor below zero.
  if (p1 == p0) return keyColor(rc, k);
  return blend(rc, k, (p1 - t0) / (p1 - p0), (t0 - p0) / (p1 - p0));
}

AColor TexGradRamp::sweep(const NyraContext& rc, double x, double y, float n, bool wrapOff) const {
  const int last = int(keys.size()) - 1;
  const float halfPi = float(kPi / 2.0);
  // At the sweep's pivot (0, 0) the angle is undefined: it counts as 0.
  const float ratio = x == 0.0 && y == 0.0 ? 0.0f : float(x / y);
  float theta = std::atan(n) + std::atan(ratio);
  // The limit lies just below half pi, where the tangent is still large, positive and finite; at
  // or past half pi it would change sign.
  if (theta >= halfPi && wrapOff) theta = 1.5706964f;
  const float T = std::tan(theta);
  const double m = (1.0 - y) * double(T);
  double best = -1e18;
  int k = 0;
  for (int j = 0; j <= last; ++j) {
    // The same selection as in pong, carried out on tangents: y > s compares the tangent of the
    // key's angle with T, where position 1 stands for a quarter turn.
    const double s = 1.0 - m / double(std::tan(keys[size_t(j)].position * halfPi));
    if (s > best && y > s) {
      k = j;
      best = s;
    }
  }
  const float phi = std::atan(T);
  if (k == last) return keyColor(rc, last);
  const float p0 = keys[size_t(k)].position * halfPi, p1 = keys[size_t(k) + 1].position * halfPi;
  if (p1 == p0) return keyColor(rc, k);
  return blend(rc, k, (p1 - phi) / (p1 - p0), (phi - p0) / (p1 - p0));
}

// The mode numbers are internal and differ from gradient_type: type 7 arrives as mode 6 and type
// 10 as mode 7. Modes 6 and 7 add the noise n in their own functions, the others add it to t
// below.
AColor TexGradRamp::lookup(const NyraContext& rc, double x, double y, int mode, float n, bool wrapOff) const {
  if (keys.empty()) return none;
  if (keys.size() == 1) return keyColor(rc, 0);
  if (mode == 6) return pong(rc, x, y, n, wrapOff);
  if (mode == 7) return sweep(rc, x, y, n, wrapOff);
  float t = 0.0f;
  switch (mode) {
    case 0: t = float(y); break;
    case 1: t = float(x); break;
    case 2: {
      // evalUVW passes 1 - u as x, so the distance of s from 1 is |v - u|. It is 0 on the line u =
      // v, and a difference of 0.5 gives t = 0.707.
      const double s = x + y;
      t = float((s > 1.0 ? s - 1.0 : 1.0 - s) * 1.4142135);
      if (t > 1.0f) t = wrapOff ? 1.0f : 0.0f;
      break;
    }
    // The angle around the centre is mapped to 0 to 1: x = 1, y = 0.5 gives a quarter turn and t =
    // 0.75. The centre itself gives 0.5, since atan2(0, 0) is 0.
    case 3: t = float(std::atan2(x - 0.5, y - 0.5) / (2.0 * kPi) + 0.5); break;
    case 8: t = float(-dot(rc.normal, rc.dir)); break;
    case 9:
      if (texture_map) {
        const AColor c = texture_map->getTexColor(rc);
        t = (c.color.r + c.color.g + c.color.b) / 3.0f;
      }
      break;
    default: break;
  }
  t += n;
  // Without wrapOff a t of 1.25 starts the ramp again at 0.25. With it t stays above 1 and runs
  // past keys placed up to 1, which ends in the last key's colour.
  if (t > 1.0f && !wrapOff) t -= std::floor(t);
  const int count = int(keys.size());
  int i = 0;
  while (i < count && !(keys[size_t(i)].position >= t)) ++i;
  if (i == 0) return keyColor(rc, 0);
  if (i == count) return keyColor(rc, count - 1);
  // The scan stopped at the first key not below t, so p0 < t <= p1 and the divisor is positive
  // even when keys share a position. Keys at 0.2 and 0.6 with t = 0.3 give the weights 0.75 and
  // 0.25.
  const float p0 = keys[size_t(i) - 1].position, p1 = keys[size_t(i)].position;
  return blend(rc, i - 1, (p1 - t) / (p1 - p0), (t - p0) / (p1 - p0));
}

AColor TexGradRamp::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const double u = uvw.x, v = uvw.y;
  float n = 0.0f;
  if (noise_amount != 0.0f)
    n = noise_amount * distortion.value(getNoise(), double(float(u) * distortion.scale),
                                        double(float(v) * distortion.scale), double(distortion.phase));
  const int count = int(keys.size());
  // The key before the last starts the final segment, and its code decides what happens past the
  // end: code 0 lets values above 1 wrap, other codes hold them at the end.
  const bool wrapOff = count > 0 && keys[size_t(count < 2 ? 0 : count - 2)].interpolation != 0;
  switch (gradient_type) {
    case 0: return lookup(rc, u * u, v, 1, n, wrapOff);
    case 1:
    case 11: {
      double bx, by;
      if (gradient_type == 1) {
        // Box measures from the centre outwards and tartan below from the edges inwards; both then
        // use the larger coordinate. At (0.5, 0.1) box gets 0 and 0.8 and looks up 0.8, while
        // tartan gets 1 and 0.2 and looks up 1.
        bx = 2.0 * std::fabs(u - 0.5);
        by = 2.0 * std::fabs(v - 0.5);
      } else {
        bx = 2.0 * (u > 0.5 ? 1.0 - u : u);
        by = 2.0 * (v > 0.5 ? 1.0 - v : v);
      }
      return lookup(rc, bx, by, bx > by ? 1 : 0, n, wrapOff);
    }
    case 2: return lookup(rc, 1.0 - u, v, 2, n, wrapOff);
    case 4: return lookup(rc, u, v, 1, n, wrapOff);
    case 5: return texture_map ? lookup(rc, u, v, 9, n, wrapOff) : none;
    case 6: return lookup(rc, u, v, 8, n, wrapOff);
    case 7: return lookup(rc, 1.0 - u, v, 6, n, wrapOff);
    case 8: {
      const double bx = 2.0 * std::fabs(u - 0.5), by = 2.0 * std::fabs(v - 0.5);
      double d = std::sqrt(bx * bx + by * by);
      // A corner of the square has d = 1.414. It is settled here because lookup would otherwise
      // wrap it to 0.414 instead of 0.
      if (d > 1.0) d = wrapOff ? 1.0 : 0.0;
      return lookup(rc, d, by, 1, n, wrapOff);
    }
    case 9: return lookup(rc, u, 1.0 - v, 3, n, wrapOff);
    case 10: return lookup(rc, u, v, 7, n, wrapOff);
    default: return none;  // 3 lighting and unknown types
  }
}

void TexGradRamp::evalUVWBounds(AColor& low, AColor& high) {
  // The range starts inverted, so the first key sets both ends. An empty key list makes
  // answersNone true below, so the inverted values are replaced in that case as well.
  low = AColor(1e18f, 1e18f, 1e18f, 1e18f);
  high = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  for (const GradientKey& k : keys) {
    if (k.texture) {
      AColor lo, hi;
      k.texture->getTexColorBounds(lo, hi);
      if (alpha_from_intensity) {
        lo.alpha = mean3(lo);
        hi.alpha = mean3(hi);
      }
      widenBounds(low, high, lo, hi);
    } else {
      const AColor c(k.r, k.g, k.b, 1.0f);
      widenBounds(low, high, c, c);
    }
  }
  // Types and key lists that answer no colour answer (0, 0, 0, 0).
  const bool answersNone = keys.empty() || gradient_type == 3 || gradient_type < 0 || gradient_type > 11 ||
                           (gradient_type == 5 && !texture_map);
  if (answersNone) widenBounds(low, high, none, none);
}

}  // namespace nyra_TexMax
