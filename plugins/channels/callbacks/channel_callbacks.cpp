/*
 * Fills, accumulates, blends and resolves the per-fragment values of the render channels. Values
 * live in untyped memory of 4 or 12 bytes, so they are read and written through memcpy. Samples
 * enter through setFragmentValue, fragments are merged by addFragmentValue, and resolvePixel
 * writes the pixel's result. Where a channel has a filtering flag, resolvePixel takes the filtered
 * fragment as it is, or else divides the single fragment's value by its coverage. Ids and coverage
 * are picked rather than blended, since an average of ids would name nothing.
 */
#include "plugins/channels/callbacks/channel_callbacks.h"

#include <cmath>
#include <cstring>

namespace NUtils {

namespace {

// Reduces a colour weight to one factor for values that must not be scaled per component: (0.2,
// 0.4, 0.6) gives 0.4.
float mean(const Color& w) { return (w.r + w.g + w.b) / 3.0f; }

// A void pointer promises neither type nor alignment, so the bytes are copied instead of casting
// the pointer.
Color loadColor(const void* p) {
  Color c;
  std::memcpy(&c, p, sizeof(c));
  return c;
}
void storeColor(void* p, const Color& c) { std::memcpy(p, &c, sizeof(c)); }
float loadFloat(const void* p) {
  float f;
  std::memcpy(&f, p, sizeof(f));
  return f;
}
void storeFloat(void* p, float f) { std::memcpy(p, &f, sizeof(f)); }

// The channel value of a fragment; v keeps its value when the fragment has none.
template <class T>
void readChannel(Fragment* f, int index, T& v) {
  if (f) f->getChannel(index, &v);
}

// Unlike readChannel, this uses f without a null test, so callers must check the fragment first.
float coverage(Fragment* f) {
  float w = 0.0f;
  f->getTriple(kAliasWeight, &w);
  return w;
}

}  // namespace

// Colour elements.

void ColorElementChannelCallback::fillEmpty(void* values, int count) { std::memset(values, 0, size_t(count) * 12); }
void ColorElementChannelCallback::initFragmentValue(void* value, int) { storeColor(value, Color(0.0f, 0.0f, 0.0f)); }
// Adds to the stored colour instead of replacing it, so the value must be zeroed by
// initFragmentValue first: samples of 0.2 and 0.3 leave 0.5.
void ColorElementChannelCallback::setFragmentValue(void* value, const void* sample) {
  storeColor(value, loadColor(value) + loadColor(sample));
}
// Each component has its own weight, so a coloured weight tints what is added. The last two
// arguments are ignored: every call blends, whatever the mode.
void ColorElementChannelCallback::addFragmentValue(void* value, const void* other, const Color& weight, int, int) {
  Color v = loadColor(value);
  const Color o = loadColor(other);
  v.r += o.r * weight.r;
  v.g += o.g * weight.g;
  v.b += o.b * weight.b;
  storeColor(value, v);
}
void ColorElementChannelCallback::multiplyFragmentValue(void* value, const Color& weight, int) {
  Color v = loadColor(value);
  v *= weight;
  storeColor(value, v);
}
void ColorElementChannelCallback::mapFragmentValue(void* value, Fragment*, ColorMapper* mapper, int, double d1,
                                                   double d2) {
  if (!colorMapping || !mapper) return;
  const Color in = loadColor(value);
  // Starts as a copy of the input, so a mapper that leaves its output alone does not change the
  // value.
  Color out = in;
  mapper->map(out, in, d1, d2, 0);
  storeColor(value, out);
}
void ColorElementChannelCallback::resolvePixel(int, int, void* out, Fragment* fragment, Fragment* filtered, float,
                                               int index) {
  Color v(0.0f, 0.0f, 0.0f);
  if (filtering) {
    if (!filtered) return;
    filtered->getChannel(index, &v);
  } else {
    if (!fragment) return;
    fragment->getChannel(index, &v);
    const float w = coverage(fragment);
    v.r /= w;
    v.g /= w;
    v.b /= w;
  }
  if (out) storeColor(out, v);
}

void ColorElementChannelCallbackWithAA::getColorContribution(Color& out, const void* value) { out = loadColor(value); }

// Normals.

void NormalChannelCallback::fillEmpty(void* values, int count) {
  for (int i = 0; i < count; i++) storeColor(static_cast<char*>(values) + size_t(i) * 12, Color(0.0f, 0.0f, 0.0f));
}
// Replaces the stored normal, so the last sample wins and no earlier zeroing is relied on.
void NormalChannelCallback::setFragmentValue(void* value, const void* sample) { std::memcpy(value, sample, 12); }
// Reads the fragment's own normal by alias, not the value at the channel index. The result is not
// brought back to unit length, so an average of differing normals can come out shorter than 1.
void NormalChannelCallback::resolvePixel(int, int, void* out, Fragment* fragment, Fragment* filtered, float, int) {
  Vector v(0.0f, 0.0f, 0.0f);
  if (filtering) {
    if (!filtered) return;
    filtered->getTriple(kAliasNormal, &v);
  } else {
    if (!fragment) return;
    fragment->getTriple(kAliasNormal, &v);
    const float w = coverage(fragment);
    v.x /= w;
    v.y /= w;
    v.z /= w;
  }
  if (out) std::memcpy(out, &v, 12);
}

// Z-depth.

void ZDepthChannelCallback::fillEmpty(void* values, int count) { std::memset(values, 0, size_t(count) * 4); }
// Filtered depths are summed, so they must start at 0. A fresh unfiltered value starts at 1, which
// is what a sample at whiteDistance maps to.
void ZDepthChannelCallback::initFragmentValue(void* value, int fresh) {
  storeFloat(value, (!filtering && fresh) ? 1.0f : 0.0f);
}
// The sample is two floats, z and a weight that counts only when filtering. Depth is the negated
// z, mapped so blackDistance gives 0 and whiteDistance 1: with 10 and 20, z = -15 gives 0.5.
// Filtering adds the result to the stored value; otherwise it replaces it.
void ZDepthChannelCallback::setFragmentValue(void* value, const void* sample) {
  float zw[2];
  std::memcpy(zw, sample, sizeof(zw));
  // Equal distances divide by zero (the IEEE result), which clamping turns into 0 or 1.
  float t = ((0.0f - zw[0]) - blackDistance) / (whiteDistance - blackDistance);
  if (filtering) t *= zw[1];
  // A NaN from zero over zero fails both comparisons and so becomes 0.
  if (clamp) t = t > 1.0f ? 1.0f : (t > 0.0f ? t : 0.0f);
  storeFloat(value, filtering ? loadFloat(value) + t : t);
}
void ZDepthChannelCallback::addFragmentValue(void* value, const void* other, const Color& weight, int taken,
                                             int mode) {
  // Unfiltered with a nonzero mode, depths are selected, not mixed: mode 1 copies the other depth
  // while taken is zero, and other modes leave the value alone. Mode 0, or filtering, falls
  // through to the weighted sum.
  if (!filtering && mode) {
    if (mode == 1 && !taken) storeFloat(value, loadFloat(other));
    return;
  }
  storeFloat(value, loadFloat(value) + loadFloat(other) * mean(weight));
}
void ZDepthChannelCallback::multiplyFragmentValue(void* value, const Color& weight, int) {
  storeFloat(value, loadFloat(value) * mean(weight));
}
void ZDepthChannelCallback::resolvePixel(int, int, void* out, Fragment* fragment, Fragment* filtered, float,
                                         int index) {
  if (!out) return;
  // The result when there is no fragment to read; unlike the colour channel, a non-null out is
  // always written.
  float v = blackDistance;
  if (filtering) {
    readChannel(filtered, index, v);
  } else if (fragment) {
    fragment->getChannel(index, &v);
    v /= coverage(fragment);
  }
  storeFloat(out, v);
}

// Render ids.

void RenderIDChannelCallback::fillEmpty(void* values, int count) { std::memset(values, 0xFF, size_t(count) * 4); }
void RenderIDChannelCallback::setFragmentValue(void* value, const void* sample) { std::memcpy(value, sample, 4); }
// The id comes from the unfiltered fragment. With none it is -1, the same bits as the 0xFF bytes
// of fillEmpty.
void RenderIDChannelCallback::resolvePixel(int, int, void* out, Fragment* fragment, Fragment*, float, int) {
  if (!out) return;
  int id = -1;
  if (fragment) fragment->getTriple(kAliasObjectId, &id);
  std::memcpy(out, &id, 4);
}

// Velocity.

void VelocityChannelCallback::fillEmpty(void* values, int count) { std::memset(values, 0, size_t(count) * 12); }
void VelocityChannelCallback::initFragmentValue(void* value, int) { storeColor(value, Color(0.0f, 0.0f, 0.0f)); }
// A lock-free maximum for concurrent callers. A failed exchange reloads seen, so if v is 5 and
// another thread has just stored 7, the loop ends and 7 stays. Relaxed order is enough because no
// other data is published through this number.
void VelocityChannelCallback::raise(float v) {
  float seen = largest.load(std::memory_order_relaxed);
  while (v > seen && !largest.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}
void VelocityChannelCallback::setFragmentValue(void* value, const void* sample) {
  float s[3];
  std::memcpy(s, sample, sizeof(s));
  if (ignoreZ) s[2] = 0.0f;
  // Recorded before scaling and clamping, so largest holds true magnitudes, but after ignoreZ, so
  // a dropped z does not count. With maxVelocity 20, a component of -30 raises largest to 30 and
  // is clamped to -1.
  for (float c : s) raise(std::fabs(c));
  float n[3] = {s[0] / maxVelocity, s[1] / maxVelocity, s[2] / maxVelocity};
  if (clamp)
    for (float& c : n) c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
  float v[3];
  std::memcpy(v, value, sizeof(v));
  for (int i = 0; i < 3; i++) v[i] = filtering ? v[i] + n[i] : n[i];
  std::memcpy(value, v, sizeof(v));
}
void VelocityChannelCallback::addFragmentValue(void* value, const void* other, const Color& weight, int taken,
                                               int mode) {
  if (!filtering && mode) {
    if (mode == 1 && !taken) std::memcpy(value, other, 12);
    return;
  }
  Color v = loadColor(value);
  // One mean weight for all three components keeps the direction of the added velocity; a weight
  // per component would bend it.
  v += loadColor(other) * mean(weight);
  storeColor(value, v);
}
void VelocityChannelCallback::multiplyFragmentValue(void* value, const Color& weight, int) {
  storeColor(value, loadColor(value) * mean(weight));
}
void VelocityChannelCallback::resolvePixel(int, int, void* out, Fragment* fragment, Fragment* filtered, float,
                                           int index) {
  Color v(0.0f, 0.0f, 0.0f);
  if (filtering) {
    if (!filtered) return;
    filtered->getChannel(index, &v);
  } else {
    if (!fragment) return;
    fragment->getChannel(index, &v);
    v /= coverage(fragment);
  }
  if (out) storeColor(out, v);
}

// Coverage.

void CoverageChannelCallback::fillEmpty(void* values, int count) { std::memset(values, 0, size_t(count) * 4); }
void CoverageChannelCallback::initFragmentValue(void* value, int) { std::memset(value, 0, 4); }
void CoverageChannelCallback::setFragmentValue(void* value, const void* sample) { std::memcpy(value, sample, 4); }
// The weight is ignored: the other value is copied whole, and only while taken is zero.
void CoverageChannelCallback::addFragmentValue(void* value, const void* other, const Color&, int taken, int) {
  if (!taken) std::memcpy(value, other, 4);
}
void CoverageChannelCallback::resolvePixel(int, int, void* out, Fragment* fragment, Fragment*, float, int) {
  if (!out) return;
  // The result is the fragment's weight, not the value stored for this channel; -1 tells a pixel
  // without a fragment from one with zero coverage.
  storeFloat(out, fragment ? coverage(fragment) : -1.0f);
}

// Node ids.

void NodeIDChannelCallback::fillEmpty(void* values, int count) { std::memset(values, 0xFF, size_t(count) * 4); }
void NodeIDChannelCallback::initFragmentValue(void* value, int) { std::memset(value, 0, 4); }
void NodeIDChannelCallback::setFragmentValue(void* value, const void* sample) { std::memcpy(value, sample, 4); }
void NodeIDChannelCallback::addFragmentValue(void* value, const void* other, const Color&, int taken, int) {
  if (!taken) std::memcpy(value, other, 4);
}
void NodeIDChannelCallback::resolvePixel(int, int, void* out, Fragment* fragment, Fragment*, float, int index) {
  // Zero stands for no node, matching initFragmentValue, whereas fillEmpty's bytes read as -1.
  int v = 0;
  readChannel(fragment, index, v);
  if (out) std::memcpy(out, &v, 4);
}

// Distributed-rendering buckets.

PluginInterface* DRBucketChannelCallback::newInterface(InterfaceID id) {
  // Hands out the address of the existing settings object; despite the method's name nothing is
  // allocated, and the caller must not delete it.
  if (id == EXT_DRBUCKET_CHANNEL_SETTINGS) return &settings;
  return PluginBase::newInterface(id);
}

// The image's colour and alpha.

void RGBChannelCallback::fillEmpty(void* values, int count) { std::memset(values, 0, size_t(count) * 12); }
void RGBChannelCallback::setFragmentValue(void* value, const void* sample) { std::memcpy(value, sample, 12); }
// Always uses the filtered fragment, and adds the extra colour, which is held apart from the main
// one. Without it, out is left untouched.
void RGBChannelCallback::resolvePixel(int, int, void* out, Fragment*, Fragment* filtered, float, int) {
  if (!filtered || !out) return;
  Color c(0.0f, 0.0f, 0.0f), extra(0.0f, 0.0f, 0.0f);
  filtered->getTriple(kAliasColor, &c);
  filtered->getTriple(kAliasExtraColor, &extra);
  storeColor(out, c + extra);
}

void AlphaChannelCallback::fillEmpty(void* values, int count) { std::memset(values, 0, size_t(count) * 12); }
void AlphaChannelCallback::setFragmentValue(void* value, const void* sample) { std::memcpy(value, sample, 12); }
void AlphaChannelCallback::resolvePixel(int, int, void* out, Fragment*, Fragment* filtered, float, int) {
  if (!filtered || !out) return;
  Color a(0.0f, 0.0f, 0.0f);
  filtered->getTriple(kAliasAlpha, &a);
  for (float* c : {&a.r, &a.g, &a.b}) {
    // Snaps rounding residue so that comparisons with exactly 0 or 1 hold: 0.9999995 becomes 1,
    // while 0.99 stays. Values further outside the range are not clamped.
    if (std::fabs(*c) < 1e-6f) *c = 0.0f;
    if (std::fabs(*c - 1.0f) < 1e-6f) *c = 1.0f;
  }
  storeColor(out, a);
}

}  // namespace NUtils
