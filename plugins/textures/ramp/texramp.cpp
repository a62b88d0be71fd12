/*
 * Colours a (u, v) point by searching a list of positioned entries and blending the two around it,
 * or by weighting the first four as corners. frameBegin has to run before any evaluation: it
 * rebuilds the entries from the parameter lists, orders them and scales the noise settings that
 * the other methods read. evalUVW then distorts and wraps the point, gets a colour from rampColor
 * and applies the colour noise. rampColor chooses by type how lookupRamp's results are combined.
 */
#include "plugins/textures/ramp/texramp.h"

#include <algorithm>
#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/textures/base/frame_lists.h"
#include "plugins/textures/base/hsv.h"

namespace nyra_TexRamp {

namespace {

constexpr float kPi = 3.1415927f;
constexpr double kPiD = 3.1415927410125732;
constexpr double kHalfPiD = 1.5707963705062866;

inline float average(const AColor& c) { return (c.color.r + c.color.g + c.color.b) / 3.0f; }

inline AColor blend(const AColor& a, const AColor& b, float wa, float wb) {
  return AColor(a.color.r * wa + b.color.r * wb, a.color.g * wa + b.color.g * wb, a.color.b * wa + b.color.b * wb,
                a.alpha * wa + b.alpha * wb);
}

inline AColor scaled(const AColor& a, float k) { return blend(a, a, k, 0.0f); }

inline float wrap01(float x) { return x < 0.0f || x > 1.0f ? float(double(x) - std::floor(double(x))) : x; }

}  // namespace

void TexRamp::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  NyraPluginParameter* colors = paramList ? paramList->getParam("colors") : nullptr;
  NyraPluginParameter* positions = paramList ? paramList->getParam("positions") : nullptr;
  const int n = std::min(frameListCount(colors, t), frameListCount(positions, t));
  // Rounds up to a hundred above n, 3 to 100 and 100 to 200, so small growth between frames needs
  // no reallocation.
  if (int(entries.capacity()) < n) entries.reserve(size_t(n + 100 - n % 100));
  entries.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    RampEntry& e = entries[size_t(i)];
    PluginBase* object = colors->getObject(i, t);
    e.texture = object ? static_cast<TextureInterface*>(object->newInterface(EXT_TEXTURE)) : nullptr;
    e.color = colors->getAColor(i, t);
    e.position = positions->getFloat(i, t);
  }
  // Type 7 ties entries to corners by index and needs list order; the search in lookupRamp needs
  // ascending positions.
  if (type != 7) sortByPosition(entries, [](const RampEntry& e) { return e.position; });
  noise_amount *= 2.0f;
  hue_noise_amount *= 2.0f;
  saturation_noise_amount *= 2.0f;
  value_noise_amount *= 2.0f;
  noise_frequency *= 15.0f;
  hue_noise_frequency *= 15.0f;
  saturation_noise_frequency *= 15.0f;
  value_noise_frequency *= 15.0f;
  hsvNoise = hue_noise_amount != 0.0f || saturation_noise_amount != 0.0f || value_noise_amount != 0.0f ||
             std::isnan(hue_noise_amount) || std::isnan(saturation_noise_amount) || std::isnan(value_noise_amount);
}

float TexRamp::noiseAt(float x, float y) const {
  const PerlinNoise* perlin = getNoise();
  return perlin ? float(perlin->noise(rampNoise, x, y, 0.0)) : 0.0f;
}

AColor TexRamp::evalUVW(const NyraContext& rc, const Vector& uvw) {
  float u = uvw.x, v = uvw.y;
  if (noise_amount != 0.0f) {
    const float d = noiseAt(u * noise_frequency, v * noise_frequency) * noise_amount;
    u += d;
    v += d;
  }
  // Kept so that the v wave follows u as it was before the u wave moved it.
  const float u0 = u;
  if (u_wave != 0.0f) u = u - u_wave * float(std::sin(double(v * kPi * 2.0f)));
  if (v_wave != 0.0f) v = v + v_wave * float(std::sin(double(u0 * kPi * 2.0f)));
  u = wrap01(u);
  v = wrap01(v);
  AColor c = rampColor(rc, u, v);
  if (!hsvNoise) return c;
  HSV h = rgbToHsv(c.color.r, c.color.g, c.color.b);
  if (hue_noise_amount != 0.0f) {
    const float n = noiseAt(u * hue_noise_frequency, v * hue_noise_frequency);
    // fmod keeps the sign of its input, so a hue of -30 stays -30 here and the next line brings it
    // to 330.
    float x = std::fmod(float(double(h.h) + double(n) * double(hue_noise_amount * 360.0f)), 360.0f);
    if (x < 0.0f) x += 360.0f;
    h.h = x;
  }
  if (saturation_noise_amount != 0.0f) {
    const float n = noiseAt(u * saturation_noise_frequency, v * saturation_noise_frequency);
    h.s = std::fmin(1.0f, std::fmax(0.0f, h.s + n * saturation_noise_amount));
  }
  if (value_noise_amount != 0.0f) {
    const float n = noiseAt(u * value_noise_frequency, v * value_noise_frequency);
    // The clamp applies only when value noise is on; otherwise a colour brighter than 1 keeps its
    // value.
    h.v = std::fmin(1.0f, std::fmax(0.0f, h.v + n * value_noise_amount));
  }
  hsvToRgb(h, c.color.r, c.color.g, c.color.b);
  return c;
}

AColor TexRamp::rampColor(const NyraContext& rc, float u, float v) const {
  if (type < 6) return lookupRamp(rc, u, v, type);
  if (type == 6 || type == 8) {
    // Folds the square about its centre: 0 in the middle, 1 at both edges. On a black to white
    // ramp (0.75, 1) folds to (0.5, 1), so type 6 gives 0.5 * 1 = 0.5 and type 8 the mean, 0.75.
    const float a = 2.0f * std::fabs(u - 0.5f), b = 2.0f * std::fabs(v - 0.5f);
    const AColor V = lookupRamp(rc, a, b, 0), U = lookupRamp(rc, a, b, 1);
    if (type == 6)
      return AColor(V.color.r * U.color.r, V.color.g * U.color.g, V.color.b * U.color.b, V.alpha * U.alpha);
    return scaled(blend(V, U, 1.0f, 1.0f), 0.5f);
  }
  if (type == 7) {
    const double du = u, dv = v;
    // The four weights sum to 1, but with fewer than four entries the missing corners add nothing
    // and the result fades to transparent black there.
    const float w[4] = {float((1.0 - du) * (1.0 - dv)), float(du * (1.0 - dv)), float((1.0 - du) * dv), float(du * dv)};
    AColor sum(0.0f, 0.0f, 0.0f, 0.0f);
    for (size_t k = 0; k < entries.size() && k < 4; ++k) sum = blend(sum, entryColor(entries[k], rc), 1.0f, w[k]);
    return sum;
  }
  return AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

AColor TexRamp::lookupRamp(const NyraContext& rc, double u, double v, int kind) const {
  const int n = int(entries.size());
  if (n < 1) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  double t = 0.0;
  switch (kind) {
    case 0: t = v; break;
    case 1: t = u; break;
    case 2: t = (u + v) * 0.5; break;
    case 3: {
      const float a = float(u - 0.5), b = float(v - 0.5);
      // Maps the angle from -pi..pi to 0..1: straight up in v is 0.5, towards higher u 0.75,
      // towards lower u 0.25.
      t = float(std::atan2(double(a), double(b))) * 0.5f / kPi + 0.5f;
      break;
    }
    case 4: t = std::sqrt(float(((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) * 2.0)); break;
    case 5: t = 2.0f * std::fmax(std::fabs(float(u - 0.5)), std::fabs(float(v - 0.5))); break;
    // A negative type also arrives here through rampColor and looks up t = 0.
    default: break;
  }
  // Stops at the first entry at or past t, so past the two end cases p0 < t <= p1 and the division
  // by p1 - p0 is never by zero, even with duplicate positions. A NaN t matches no entry and gives
  // the last one.
  int k = 0;
  while (k < n && !(double(entries[size_t(k)].position) >= t)) ++k;
  if (k == 0) return entryColor(entries[0], rc);
  if (k == n) return entryColor(entries[size_t(n - 1)], rc);
  const AColor A = entryColor(entries[size_t(k - 1)], rc), B = entryColor(entries[size_t(k)], rc);
  const double p0 = entries[size_t(k - 1)].position, p1 = entries[size_t(k)].position;
  const double f = (t - p0) / (p1 - p0), g = (p1 - t) / (p1 - p0);
  auto mix = [&](double w) { return blend(A, B, 1.0f - float(w), float(w)); };
  switch (interpolation) {
    case 0: return A;
    case 1: return blend(A, B, float(g), float(f));
    case 2: return mix(f * f);
    case 3: return blend(A, B, float(g * g), float(1.0 - g * g));
    case 4: return mix((std::cos((f + 1.0) * kPiD) + 1.0) * 0.5);
    // The fast-starting sine serves the rise to a brighter entry, the slow-starting one any other;
    // mode 6 mirrors this. At f = 0.25 their weights are 0.383 and 0.076.
    case 5: return mix(average(B) > average(A) ? std::sin(f * kHalfPiD) : std::sin((f - 1.0) * kHalfPiD) + 1.0);
    case 6: return mix(average(A) > average(B) ? std::sin(f * kHalfPiD) : std::sin((f - 1.0) * kHalfPiD) + 1.0);
    default: return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  }
}

// Every entry bounds the ramp: a textured one by its texture's bounds, a constant one by its colour.
void TexRamp::evalUVWBounds(AColor& low, AColor& high) {
  if (entries.empty()) {
    // No entries: the ramp is transparent black everywhere.
    low = high = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  low = AColor(1e18f, 1e18f, 1e18f, 1e18f);
  high = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  for (const RampEntry& e : entries) {
    AColor l = e.color, h = e.color;
    if (e.texture) {
      e.texture->getTexColorBounds(l, h);
      // Constant entries keep their own alpha; only texture bounds have it replaced by the mean of
      // their channels.
      if (alpha_from_intensity) {
        l.alpha = average(l);
        h.alpha = average(h);
      }
    }
    low = AColor(std::fmin(low.color.r, l.color.r), std::fmin(low.color.g, l.color.g),
                 std::fmin(low.color.b, l.color.b), std::fmin(low.alpha, l.alpha));
    high = AColor(std::fmax(high.color.r, h.color.r), std::fmax(high.color.g, h.color.g),
                  std::fmax(high.color.b, h.color.b), std::fmax(high.alpha, h.alpha));
  }
}

}  // namespace nyra_TexRamp
