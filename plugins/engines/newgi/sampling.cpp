/*
 * Supplies a path tracer with random numbers, layer choices, directions and hits. The transparency
 * average and the layer choice walk a stack in the same order with the same rule for what each
 * layer passes, so for a stack whose layers pass at most what they receive, the shares and the
 * average add up to 1. CoreLayers sits between those walks and a BRDF and decides whether they see
 * layers at all. The generator advances its state once per draw, and a cosine direction uses two
 * draws.
 */
#include "plugins/engines/newgi/sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/shading/rayserver.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

constexpr uint64_t kMultiplier = 0x5DEECE66Dull;
constexpr uint64_t kIncrement = 0xBull;

// Per component: what a layer of weight w and transparency t lets through.
Color passed(const Color& w, const Color& t) {
  // Weight 0.5 with transparency 0.5 passes 0.5 + 0.5 x 0.5 = 0.75; the clamp keeps a weight above
  // 1 from subtracting light.
  return Color(w.r + std::max(0.0f, 1.0f - w.r) * t.r, w.g + std::max(0.0f, 1.0f - w.g) * t.g,
               w.b + std::max(0.0f, 1.0f - w.b) * t.b);
}

}  // namespace

void NewGIRandom::step(uint64_t p) {
  // The state's upper 32 bits as a signed value; its sine carries into the next state.
  last = std::sin(double(int64_t(p) >> 16));
  uint64_t bits = 0;
  std::memcpy(&bits, &last, sizeof bits);
  // Summed in 64 bits so that a carry out of bit 31 reaches the high word below. Only the upper
  // half of the sine's bit pattern is added.
  const uint64_t sum = uint64_t(uint32_t(p)) + (bits >> 32);
  low = uint32_t(sum);
  high = uint32_t(((p >> 32) + (sum >> 32)) & 0xFFFFu);
}

// Nothing of the earlier state enters, so the same seed restarts the same sequence.
void NewGIRandom::seed(int32_t s) { step(uint64_t(int64_t(s)) * kMultiplier + kIncrement); }

float NewGIRandom::next() {
  const uint64_t x = uint64_t(high) << 32 | low;
  step(x * kMultiplier + kIncrement);
  return float(double((high << 14) | (low >> 18)) * (1.0 / double(1u << 30)));
}

float averageTransparency(BRDFSampler& brdf, const NyraContext& rc) {
  const int n = brdf.getNumSubBRDFs();
  if (n < 0) return 1.0f;
  if (n == 0) {
    const Color t = brdf.getTransparency(rc);
    return (t.r + t.g + t.b) / 3.0f;
  }
  Color a(1.0f, 1.0f, 1.0f);
  for (int i = 0; i < n; ++i) {
    Color w(1.0f, 1.0f, 1.0f);
    BRDFSampler* layer = brdf.getSubBRDF(i, w);
    if (!layer) continue;
    a *= passed(w, layer->getTransparency(rc));
  }
  return (a.r + a.g + a.b) / 3.0f;
}

BRDFSampler* chooseSubBRDF(BRDFSampler& brdf, float& u, const NyraContext& rc, Color& weight,
                           float& inverseProbability) {
  weight = Color(1.0f, 1.0f, 1.0f);
  inverseProbability = 1.0f;
  const int n = brdf.getNumSubBRDFs();
  if (n == 0) return &brdf;
  if (n < 0) return nullptr;
  Color a(1.0f, 1.0f, 1.0f);
  float start = 0.0f;
  for (int i = 0; i < n; ++i) {
    Color w(1.0f, 1.0f, 1.0f);
    BRDFSampler* layer = brdf.getSubBRDF(i, w);
    if (!layer) continue;
    const Color x = passed(w, layer->getTransparency(rc));
    const float share = (std::max(0.0f, 1.0f - x.r) * a.r + std::max(0.0f, 1.0f - x.g) * a.g +
                         std::max(0.0f, 1.0f - x.b) * a.b) /
                        3.0f;
    const float end = start + share;
    // A layer of share 0 spans an empty interval and cannot be picked, so the divisions by end -
    // start never meet zero. With two shares of 0.5, u = 0.75 falls in [0.5, 1): the inverse is 2
    // and u becomes 0.5.
    if (start <= u && u < end) {
      inverseProbability = 1.0f / (end - start);
      weight = a * Color(std::max(0.0f, 1.0f - w.r), std::max(0.0f, 1.0f - w.g), std::max(0.0f, 1.0f - w.b));
      u = (u - start) / (end - start);
      return layer;
    }
    start = end;
    a *= x;
  }
  // No share held u: it is left as passed in, and weight and inverseProbability stay 1.
  return nullptr;
}

bool findIntersectionPast(NyraContext& rc, IntersectionData& data) {
  for (double step = 1e-6;; step *= 5.0) {
    if (!rc.findIntersection(rc, data)) return false;
    const double dx = data.point.x - rc.origin.x, dy = data.point.y - rc.origin.y, dz = data.point.z - rc.origin.z;
    // The bound is a squared distance, so hits nearer than 0.001 are stepped over until the step
    // has grown past 6.25e-4; then the hit is taken however near, which ends the loop.
    if (dx * dx + dy * dy + dz * dz >= 1e-6 || step > 6.25e-4) return true;
    // The raises add up (from 0: 1e-6, 6e-6, 3.1e-5) and stay in the context after the return.
    rc.tmin = std::max(rc.tmin, 0.0) + step;
  }
}

Vector cosineDirection(const Vector& n, NewGIRandom& random) {
  const float u1 = random.next();
  const float u2 = random.next();
  // A tangent from the normal's largest component (the first of equal ones).
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  Vector t;
  // Dividing by the largest component keeps the quotient within -1 and 1, and each form is
  // perpendicular to n: here the dot product is -n.y + n.y = 0.
  if (ax >= ay && ax >= az)
    t = Vector(-n.y / n.x, 1.0f, 0.0f);
  else if (ay >= az)
    t = Vector(0.0f, -n.z / n.y, 1.0f);
  else
    t = Vector(0.0f, 1.0f, -n.y / n.z);
  t = normalize0(t);
  const Vector b = crossProduct(n, t);
  const float phi = 6.2831855f * u2;
  const float s = std::sin(phi), c = std::cos(phi);
  // u1 is the squared cosine to the normal, so the two parts have squared lengths u1 and 1 - u1
  // and add up to a unit vector.
  return n * std::sqrt(u1) + (b * s + t * c) * std::sqrt(1.0f - u1);
}

int CoreLayers::getNumSubBRDFs() {
  const int n = layered.getNumSubBRDFs();
  // With a count of 0 chooseSubBRDF answers this view itself, which real() turns back into the
  // BRDF. A negative count passes unchanged.
  return n > 0 && !dynamic_cast<LayeredBSDF*>(&layered) ? 0 : n;
}

BRDFSampler* CoreLayers::getSubBRDF(int i, Color& weight) {
  auto* stack = dynamic_cast<LayeredBSDF*>(&layered);
  if (!stack) return nullptr;
  // The stack's own weight is dropped: the layer walks read a weight as light that passes the
  // layer, which is what the layer transparency gives.
  Color ignored;
  BRDFSampler* layer = stack->getSubBRDF(i, ignored);
  if (layer) weight = stack->getSubLayerTransparency(i);
  return layer;
}

Vector ReplacementBRDFSampler::getDiffuseNormal(const NyraContext& rc) { return rc.normal; }

ReplacementBRDFSampler& replacementBRDF() {
  static ReplacementBRDFSampler shared;
  return shared;
}

BSDFInterface* hitBSDF(const NyraContext& rc) {
  if (rc.isData.bsdf) return rc.isData.bsdf;
  PluginBase* material = rc.isData.material ? rc.isData.material->getPlugin() : nullptr;
  return material ? static_cast<BSDFInterface*>(material->newInterface(EXT_BSDF)) : nullptr;
}

}  // namespace NUtils
