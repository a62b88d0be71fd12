/*
 * Blends two colours by a lattice noise. The NoiseGenerator constructor fills a shuffled
 * permutation and a table of unit gradients, which noise reads through gradientAt, and octaveNoise
 * sums scaled calls of noise. In TexNoise, frameBegin fetches the uvw interface that lookupPoint
 * uses, so it has to run before the lookups. getTexColor divides the point by size, picks plain or
 * octave noise by noiseType, and shapes the value into the weight between the two colours.
 */
#include "plugins/textures/noise/tex_noise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/renderer.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/materials/brdfbases/texture_blend.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/rand15.h"

namespace nyra_TexNoise {

namespace {

// The cell of a coordinate: negative values are moved down by 1 - 1e-9 before the truncation;
// beyond the int range the cell is held at its ends, NaN is cell 0.
int cellOf(float x) {
  // -0.3 becomes -1.3 and truncates to cell -1, while -2.0 becomes just above -3 and stays in cell
  // -2; without the 1e-9 whole negative numbers would fall one cell too low.
  const double c = x < 0.0f ? std::trunc(double(x) - 1.0 + 1e-9) : std::trunc(double(x));
  if (!(c == c)) return 0;
  if (c <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (c >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(c);
}

int wrap256(int x) { return int(uint32_t(x) & 255u); }

float fade(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

NoiseGenerator::NoiseGenerator(const OctaveParams& p) : params(p) {
  // The fixed seed gives every generator the same tables. The shuffle and the gradients draw from
  // one sequence, so changing the order or number of draws changes the pattern.
  Rand15 rng(3);
  for (int k = 0; k < 256; ++k) permutation[size_t(k)] = k;
  for (int k = 1; k < 256; ++k) {
    const unsigned j = unsigned(rng.next() & 0x7fff) % unsigned(k + 1);
    std::swap(permutation[size_t(k)], permutation[j]);
  }
  // n advances only when a point is accepted. Points outside the unit sphere are drawn again, so
  // that directions do not crowd towards the cube's corners, and s > 0 keeps the division by r
  // valid.
  for (size_t n = 0; n < gradients.size();) {
    const double x = (16383 - rng.next()) / 16383.0;
    const double y = (16383 - rng.next()) / 16383.0;
    const double z = (16383 - rng.next()) / 16383.0;
    const double s = x * x + y * y + z * z;
    if (s < 1.0 && s > 0.0) {
      const double r = std::sqrt(s);
      gradients[n++] = Vector(float(x / r), float(y / r), float(z / r));
    }
  }
}

// Hashes z, then y, then x, each wrapped to 256 entries, so the pattern repeats every 256 cells
// along each axis; cell -1 reads the same entries as cell 255.
Vector NoiseGenerator::gradientAt(int x, int y, int z) const {
  const int pz = permutation[size_t(wrap256(z))];
  const int py = permutation[size_t(wrap256(wrap256(y) + pz))];
  return gradients[size_t(wrap256(wrap256(x) + py))];
}

float NoiseGenerator::noise(float x, float y, float z) const {
  const int i = cellOf(x), j = cellOf(y), k = cellOf(z);
  const float fx = x - float(i), fy = y - float(j), fz = z - float(k);
  auto corner = [&](int a, int b, int c) {
    // The unsigned sums let the neighbour of the largest int cell wrap round instead of
    // overflowing.
    const Vector g = gradientAt(int(uint32_t(i) + uint32_t(a)), int(uint32_t(j) + uint32_t(b)),
                                int(uint32_t(k) + uint32_t(c)));
    return g.x * (fx - float(a)) + g.y * (fy - float(b)) + g.z * (fz - float(c));
  };
  // The fade curve is flat at 0 and 1, which hides the joins between cells; fade(0.5) is 0.5. At a
  // whole-numbered point all three weights and the first corner's offsets are 0, so the noise is 0
  // there.
  const float wx = fade(fx), wy = fade(fy), wz = fade(fz);
  const float y00 = lerp(corner(0, 0, 0), corner(1, 0, 0), wx), y10 = lerp(corner(0, 1, 0), corner(1, 1, 0), wx);
  const float y01 = lerp(corner(0, 0, 1), corner(1, 0, 1), wx), y11 = lerp(corner(0, 1, 1), corner(1, 1, 1), wx);
  return lerp(lerp(y00, y10, wy), lerp(y01, y11, wy), wz);
}

float NoiseGenerator::octaveNoise(float x, float y, float z) const {
  float freq = params.frequency1, amp = 1.0f, sum = 0.0f, weights = 0.0f;
  const int octaves = std::min(params.octaves, maxOctaves);
  for (int o = 0; o < octaves; ++o) {
    float n = noise(x * freq, y * freq, z * freq);
    // With inflection set, types 1 and 2 give the same sum.
    if (params.inflection) n = std::fabs(n);
    if (params.noiseType == 1 || params.noiseType == 3)
      sum += amp * n;
    else if (params.noiseType == 2)
      sum += amp * std::fabs(n);
    weights += amp;
    freq *= params.frequency_ratio;
    // With persistence 2 and amplitude_ratio 1 the octaves weigh 1, 0.5, 0.25; at the defaults
    // they all weigh the same.
    amp = amp / params.persistence * params.amplitude_ratio;
  }
  // Marble uses the raw sum, not the average, as a shift of x, so it needs no weights and without
  // octaves is simply sin(x).
  if (params.noiseType == 3) return float(std::sin(double(x + sum)));
  // Without octaves there is nothing to average.
  return weights != 0.0f ? sum / weights : 0.0f;
}

void TexNoise::parameters(ParamTable<TexNoise>& p) {
  p.addParamPlugin("uvwgen", &TexNoise::uvwgen, EXT_UVWGEN);
  p.addParamFloat("persistence", &TexNoise::persistence, 1.0f, -1, "amplitude(i+1) = amplitude(i) / persistence");
  p.addParamFloat("amplitude_ratio", &TexNoise::amplitude_ratio, 1.0f, -1,
                  "amplitude(i+1) = amplitude(i) * amplitude_ratio");
  p.addParamFloat("frequency_ratio", &TexNoise::frequency_ratio, 2.0f, -1,
                  "frequency(i+1) = frequency(i) * frequency_ratio");
  p.addParamFloat("frequency1", &TexNoise::frequency1, 1.0f, -1, "The starting frequency (just like size)");
  p.addParamFloat("amplitude1", &TexNoise::amplitude1, 1.0f, -1, "The starting amplitude");
  p.addParamInt("octaves", &TexNoise::octaves, 3);
  p.addParamInt("noiseType", &TexNoise::noiseType, 0, -1,
                "0: just noise(), 1: Perlin noise, 2: inflected Perlin noise, 3: marble (with Perlin)");
  p.addParamFloat("size", &TexNoise::size, 1.0f, -1, "scale");
  p.addParamInt("inflection", &TexNoise::inflection, 0, -1, "1: inflected, 0: not inflected");
  p.addParamFloat("mix_ratio", &TexNoise::mix_ratio, 0.5f, -1, "0: color1 only, 1: color2 only, 0.5(def.): 50%-50%");
  p.addParamFloat("bias", &TexNoise::bias, 0.0f, -1, "similiar to contrast");
  p.addParamColor("color1", &TexNoise::color1, Color(1.0f, 1.0f, 1.0f));
  p.addParamColor("color2", &TexNoise::color2, Color(0.0f, 0.0f, 0.0f));
  p.addParamTexture("color1_tex", &TexNoise::color1_tex);
  p.addParamTexture("color2_tex", &TexNoise::color2_tex);
  p.addParamFloat("color1_tex_mult", &TexNoise::color1_tex_mult, 1.0f);
  p.addParamFloat("color2_tex_mult", &TexNoise::color2_tex_mult, 1.0f);
  p.addParamBool("use_3d_mapping", &TexNoise::use_3d_mapping, true);
}

void TexNoise::renderBegin(NyraRenderer* renderer) {
  NyraTexture::renderBegin(renderer);
  warnedOctaves = false;
}

void TexNoise::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  uvwInterface = uvwgen ? static_cast<UVWGenInterface*>(uvwgen->newInterface(EXT_UVWGEN)) : nullptr;
  // Plain noise of type 0 does not use octaves, so it gives no warning. renderBegin clears the
  // flag, which allows one warning per render.
  if (octaves > NoiseGenerator::maxOctaves && noiseType != 0 && !warnedOctaves) {
    warnedOctaves = true;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (sequence && sequence->progress)
      sequence->progress->warning("TexNoise: %d octaves count as %d.\n", octaves, NoiseGenerator::maxOctaves);
  }
}

// With 3D mapping a hit uses its world point, moved to object space if the instance offers that
// interface, so the pattern follows the object. Without a hit the generator is used, or the ray
// direction if there is none. Without 3D mapping a missing or invalid uvw gives the origin, hence
// one constant colour.
Vector TexNoise::lookupPoint(const NyraContext& rc) const {
  auto generated = [&]() {
    bool valid = false;
    const Vector p = uvwInterface ? uvwInterface->getUVW(rc, valid) : Vector(0.0f, 0.0f, 0.0f);
    return valid ? p : Vector(0.0f, 0.0f, 0.0f);
  };
  if (!use_3d_mapping) return generated();
  if (rc.hasHit) {
    Vector p = rc.point.toVector();
    PluginBase* instance = rc.isData.shadeInstance;
    if (auto* osi = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE))
                             : nullptr) {
      const Vector world = p;
      osi->worldToObjectPoint(p, rc, world);
    }
    return p;
  }
  return uvwInterface ? generated() : rc.dir;
}

AColor TexNoise::getTexColor(const NyraContext& rc) {
  // A size of 0 counts as 1.
  const float s = size != 0.0f ? size : 1.0f;
  Vector p = lookupPoint(rc);
  p /= s;
  const float n = noiseType == 0 ? generator.noise(p.x, p.y, p.z) : generator.octaveNoise(p.x, p.y, p.z);
  const float m = (n + 1.0f) * 0.5f;
  const float b = (bias + 1.0f) * 0.5f;
  // Bias mixes a cosine curve with the straight value: 1 gives only the curve, -1 only m, and 0
  // half of each.
  float t = b * (1.0f - float(std::cos(double(3.1415f * m)))) * 0.5f + (1.0f - b) * m;
  // Scales the contrast around 0.5: t = 0.75 with amplitude1 = 2 becomes 1.
  t = ((2.0f * t - 1.0f) * amplitude1 + 1.0f) * 0.5f;
  const float w = mix_ratio;
  // Moves the even mix to t = mix_ratio: for a ratio of 0.25, t = 0.25 gives e = 0.5 and t = 0.625
  // gives 0.75. The 1e-6 keeps both divisors above 0 at ratios 0 and 1.
  const float e = t <= w + 1e-6f ? 0.5f * t / (w + 1e-6f) : 0.5f + 0.5f * (t - w) / (1.0f - w + 1e-6f);
  const Color c1 = combineColorTexture(rc, color1_tex, color1, color1_tex_mult, 1.0f);
  const Color c2 = combineColorTexture(rc, color2_tex, color2, color2_tex_mult, 1.0f);
  return AColor(c1 + (c2 - c1) * e, 1.0f);
}

void TexNoise::getTexColorBounds(AColor& low, AColor& high) {
  auto range = [](TextureInterface* tex, const Color& c, float mult, Color& lo, Color& hi) {
    lo = hi = c;
    if (!tex) return;
    AColor l, h;
    tex->getTexColorBounds(l, h);
    // The multiplier is a weight between plain colour and texture: at 0.25 a plain 1 and a texture
    // low of 0 give 0.75.
    lo = c * (1.0f - mult) + l.color * mult;
    hi = c * (1.0f - mult) + h.color * mult;
  };
  Color l1, h1, l2, h2;
  range(color1_tex, color1, color1_tex_mult, l1, h1);
  range(color2_tex, color2, color2_tex_mult, l2, h2);
  // fmin and fmax return the other operand when one is NaN, so one bad end does not spoil the
  // range.
  low = AColor(Color(std::fmin(l1.r, l2.r), std::fmin(l1.g, l2.g), std::fmin(l1.b, l2.b)), 1.0f);
  high = AColor(Color(std::fmax(h1.r, h2.r), std::fmax(h1.g, h2.g), std::fmax(h1.b, h2.b)), 1.0f);
}

}  // namespace nyra_TexNoise
