// Layer-group compositing of Photoshop documents and the 24 blend modes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imagelib/psd/psd.h"
#include "sdk/utils/rand15.h"

namespace {

// Weighted brightness that ranks whole colours in darkerColour and lighterColour; the HSL modes
// use the lightness from rgbToHsl instead.
float lum(const float* c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Hue, saturation and lightness all come out in 0..1. Orange (1, 0.5, 0) gives l = 0.5, s = 1 and
// h = 0.667 - 0.583 = 0.083, a twelfth of the circle. A grey has no hue, so h and s are 0, which
// also avoids dividing by d = 0.
void rgbToHsl(const float* c, float& h, float& s, float& l) {
  float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  l = (mx + mn) / 2.0f;
  float d = mx - mn;
  if (d == 0.0f) {
    h = s = 0.0f;
    return;
  }
  s = l < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
  float dr = ((mx - c[0]) / 6.0f + d / 2.0f) / d;
  float dg = ((mx - c[1]) / 6.0f + d / 2.0f) / d;
  float db = ((mx - c[2]) / 6.0f + d / 2.0f) / d;
  if (c[0] == mx)
    h = db - dg;
  else if (c[1] == mx)
    h = 0.3333333f + dr - db;
  else
    h = 0.666666f - dr + dg;
  // Hue is circular: (1, 0, 0.5) first yields 0.583 - 0.667 = -0.083 and wraps to 0.917.
  if (h < 0.0f) h += 1.0f;
  if (h > 1.0f) h -= 1.0f;
}

// One channel of the hue ramp between the low value p and the high value q. A single wrap is
// enough because callers pass a hue in 0..1 shifted by at most a third.
float hueValue(float p, float q, float t) {
  if (t < 0.0f) t += 1.0f;
  if (t > 1.0f) t -= 1.0f;
  if (t < 0.166667f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 0.666666f) return p + (q - p) * (0.666666f - t) * 6.0f;
  return p;
}

void hslToRgb(float h, float s, float l, float* out) {
  if (s == 0.0f) {
    out[0] = out[1] = out[2] = l;
    return;
  }
  // q and p lie symmetrically around l. For h = 0.083, s = 1, l = 0.5 they are 1 and 0, and the
  // three lookups return 1, 0.5, 0, the orange that rgbToHsl started from.
  float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  float p = 2.0f * l - q;
  out[0] = hueValue(p, q, h + 0.333333f);
  out[1] = hueValue(p, q, h);
  out[2] = hueValue(p, q, h - 0.333333f);
}

// Reciprocal of the combined alpha, used to turn alpha-weighted sums back into plain colour. Two
// transparent inputs give 0, so the colour becomes black instead of a division by zero.
float kOf(float as, float ab) { return (as == 0.0f && ab == 0.0f) ? 0.0f : 1.0f / (as + ab - as * ab); }

// Weights three areas: source alone, backdrop alone, and the overlap, where B decides. White at
// alpha 0.5 over opaque black with bNormal gives 0.5 in each channel and alpha 1. B takes (source,
// backdrop), the reverse of the outer function's order.
template <float (*B)(float s, float b)>
void separable(const float* b, const float* s, float* out) {
  float as = s[3], ab = b[3], k = kOf(as, ab);
  for (int i = 0; i < 3; ++i) out[i] = (as * (1 - ab) * s[i] + ab * (1 - as) * b[i] + as * ab * B(s[i], b[i])) * k;
  out[3] = as + ab - as * ab;
}

// Here x already is the mixed colour and takes the full source weight, so there is no separate
// source-only term: over a transparent backdrop the result is x, not s.
void withColour(const float* b, const float* s, const float* x, float* out) {
  float as = s[3], ab = b[3], k = kOf(as, ab);
  for (int i = 0; i < 3; ++i) out[i] = (as * x[i] + ab * (1 - as) * b[i]) * k;
  out[3] = as + ab - as * ab;
}

float bNormal(float s, float) { return s; }
float bDarken(float s, float b) { return std::min(s, b); }
float bMultiply(float s, float b) { return s * b; }
float bColourBurn(float s, float b) {
  // A black source would divide by zero; only a white backdrop survives it.
  if (s == 0.0f) return b == 1.0f ? 1.0f : 0.0f;
  return std::max(0.0f, 1.0f - (1.0f - b) / s);
}
float bLinearBurn(float s, float b) { return std::max(0.0f, b + s - 1.0f); }
float bLighten(float s, float b) { return std::max(s, b); }
float bScreen(float s, float b) { return 1.0f - (1.0f - s) * (1.0f - b); }
float bColourDodge(float s, float b) {
  // Tested before s == 1, so a black backdrop stays black even under a white source.
  if (b == 0.0f) return 0.0f;
  if (s == 1.0f) return 1.0f;
  return std::min(1.0f, b / (1.0f - s));
}
float bLinearDodge(float s, float b) { return std::min(1.0f, s + b); }
// bHardLight with the two arguments exchanged: the backdrop picks the branch.
float bOverlay(float s, float b) { return b < 0.5f ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b); }
// Both branches give b at s = 0.5, so there is no jump where they meet.
float bSoftLight(float s, float b) {
  return s < 0.5f ? (2 * s + (1 - 2 * s) * b) * b : 2 * b * (1 - s) + std::sqrt(b) * (2 * s - 1);
}
float bHardLight(float s, float b) { return s < 0.5f ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b); }
// Burns with 2s in the lower half and dodges with 2(s - 0.5) in the upper half. For s = 0.25, b =
// 0.75 the result is 1 - 0.25 / 0.5 = 0.5.
float vivid(float s, float b) {
  if (s < 0.5f) return 2 * s == 0.0f ? 0.0f : std::max(0.0f, 1 - (1 - b) / (2 * s));
  if (b == 0.0f) return 0.0f;
  float e = 2 * (s - 0.5f);
  return e == 1.0f ? 1.0f : std::min(1.0f, b / (1 - e));
}
float bVividLight(float s, float b) { return vivid(s, b); }
float bLinearLight(float s, float b) {
  return s < 0.5f ? std::max(0.0f, b - 1 + 2 * s) : std::min(1.0f, 2 * (s - 0.5f) + b);
}
float bPinLight(float s, float b) { return s < 0.5f ? std::min(2 * s, b) : std::max(b, 2 * (s - 0.5f)); }
// Branches on the backdrop, unlike vivid. Apart from rounding, both branches reach 0.5 when s + b
// reaches 1, so each channel ends at 0 or 1; s = 0.25, b = 0.75 gives 0.75 / 1.5 = 0.5 and so 1.
// The exception is s = 1 over b = 0, which stays 0.
float bHardMix(float s, float b) {
  float v;
  if (b < 0.5f) {
    v = (s == 0.0f || b == 0.0f) ? 0.0f : std::max(0.0f, 1 - (1 - b) / (2 * s));
  } else {
    float e = 2 * (s - 0.5f);
    v = e == 1.0f ? 1.0f : std::min(1.0f, b / (1 - e));
  }
  return v < 0.5f ? 0.0f : 1.0f;
}
float bDifference(float s, float b) { return std::fabs(b - s); }
float bExclusion(float s, float b) { return std::max(0.0f, float(double(s) + b - 2.0 * double(s) * b)); }

// Takes one whole colour for the overlap instead of a minimum per channel. Red over blue picks
// blue (0.114 against 0.299), where bDarken would give black. Equal brightness picks the source.
void darkerColour(const float* b, const float* s, float* out) {
  float as = s[3], ab = b[3], k = kOf(as, ab);
  const float* pick = lum(s) > lum(b) ? b : s;
  for (int i = 0; i < 3; ++i) out[i] = (as * (1 - ab) * s[i] + ab * (1 - as) * b[i] + as * ab * pick[i]) * k;
  out[3] = as + ab - as * ab;
}
void lighterColour(const float* b, const float* s, float* out) {
  float as = s[3], ab = b[3], k = kOf(as, ab);
  const float* pick = lum(b) > lum(s) ? b : s;
  for (int i = 0; i < 3; ++i) out[i] = (as * (1 - ab) * s[i] + ab * (1 - as) * b[i] + as * ab * pick[i]) * k;
  out[3] = as + ab - as * ab;
}

// Mode selects what the source supplies: 0 hue, 1 saturation, 2 both, otherwise lightness. The
// backdrop supplies the rest.
template <int Mode>
void hslMode(const float* b, const float* s, float* out) {
  float hs, ss, ls, hb, sb, lb, x[3];
  rgbToHsl(s, hs, ss, ls);
  rgbToHsl(b, hb, sb, lb);
  switch (Mode) {
    case 0:
      hslToRgb(hs, sb, lb, x);
      break;
    case 1:
      hslToRgb(hb, ss, lb, x);
      break;
    case 2:
      hslToRgb(hs, ss, lb, x);
      break;
    default:
      hslToRgb(hb, sb, ls, x);
      break;
  }
  withColour(b, s, x, out);
}

struct BlendEntry {
  // Four key characters plus the terminator of the literal; short keys are padded with spaces,
  // which take part in the comparison.
  char key[5];
  PsdBlendFunc f;
};

// The first entry is also the fallback, so "norm" must stay in front. "diss" and "pass" are absent
// because PsdCompositor acts on them itself; a clipped layer carrying either key blends as "norm".
const BlendEntry kBlendTable[24] = {
    {"norm", separable<bNormal>},      {"dark", separable<bDarken>},      {"mul ", separable<bMultiply>},
    {"idiv", separable<bColourBurn>},  {"lbrn", separable<bLinearBurn>},  {"dkCl", darkerColour},
    {"lite", separable<bLighten>},     {"scrn", separable<bScreen>},      {"div ", separable<bColourDodge>},
    {"lddg", separable<bLinearDodge>}, {"lgCl", lighterColour},           {"over", separable<bOverlay>},
    {"sLit", separable<bSoftLight>},   {"hLit", separable<bHardLight>},   {"vLit", separable<bVividLight>},
    {"lLit", separable<bLinearLight>}, {"pLit", separable<bPinLight>},    {"hMix", separable<bHardMix>},
    {"diff", separable<bDifference>},  {"smud", separable<bExclusion>},   {"hue ", hslMode<0>},
    {"sat ", hslMode<1>},              {"colr", hslMode<2>},              {"lum ", hslMode<3>},
};


}  // namespace

PsdBlendFunc psdBlendFunction(const char key[4]) {
  for (const BlendEntry& e : kBlendTable)
    if (std::memcmp(e.key, key, 4) == 0) return e.f;
  return kBlendTable[0].f;
}

// Where layers are blended: four planes over a rectangle of the document.
struct PsdTarget {
  // Planes are row by row over rect, so each must hold width * height bytes. The pointers do not
  // own them.
  PsdRect rect;
  std::vector<uint8_t>* planes[4];
};

struct PsdCompositor {
  PsdDocument& doc;

  // Mask strength in 0..1 at a document position. Outside the mask's rectangle, or without decoded
  // data, the default colour applies. Inversion comes last and covers that default too: 255
  // inverted hides everything outside the rectangle.
  static float maskValue(const PsdLayerRecord& l, int64_t row, int64_t column) {
    if (!l.mask.present || l.mask.disabled) return 1.0f;
    float v;
    if (l.mask.rect.contains(row, column) && !l.mask.plane.empty()) {
      size_t i = size_t((row - l.mask.rect.top) * l.mask.rect.width() + (column - l.mask.rect.left));
      v = l.mask.plane[i] / 255.0f;
    } else {
      v = l.mask.defaultColour / 255.0f;
    }
    return l.mask.inverted ? 1.0f - v : v;
  }

  // Works only for a record stored inside layers_, since it subtracts addresses.
  size_t indexOf(const PsdLayerRecord* l) const { return size_t(l - doc.layers_.data()); }

  // Merges the unbroken run of clipped layers directly above s into its colours. Alpha of s is
  // left alone, so clipped content can't extend its shape.
  void applyClipping(PsdLayerRecord& s) {
    for (size_t j = indexOf(&s) + 1; j < doc.layers_.size() && doc.layers_[j].clipping; ++j) {
      PsdLayerRecord& c = doc.layers_[j];
      if (!c.visible) continue;
      doc.convertLayer(c);
      PsdBlendFunc f = psdBlendFunction(c.blend);
      for (int64_t row = c.rect.top; row < c.rect.bottom; ++row)
        for (int64_t col = c.rect.left; col < c.rect.right; ++col) {
          if (!s.rect.contains(row, col)) continue;
          size_t si = size_t((row - s.rect.top) * s.rect.width() + (col - s.rect.left));
          size_t ci = size_t((row - c.rect.top) * c.rect.width() + (col - c.rect.left));
          float b[4] = {s.rgba[0][si] / 255.0f, s.rgba[1][si] / 255.0f, s.rgba[2][si] / 255.0f,
                        maskValue(s, row, col) * s.rgba[3][si] / 255.0f};
          float src[4] = {c.rgba[0][ci] / 255.0f, c.rgba[1][ci] / 255.0f, c.rgba[2][ci] / 255.0f,
                          (c.rgba[3][ci] / 255.0f) * (c.opacity / 255.0f) * maskValue(c, row, col)};
          float out[4];
          f(b, src, out);
          for (int k = 0; k < 3; ++k) s.rgba[k][si] = uint8_t(std::clamp(out[k], 0.0f, 1.0f) * 255.0f);
        }
      // Already merged into the base; hiding it keeps the later pass over the group's members from
      // blending it a second time.
      c.visible = false;
      c.freePlanes();
    }
  }

  // Handles plain layers and finished folders. For a folder, compositeGroup must already have
  // filled rgba and set rect to the group's rectangle.
  void blendLayer(PsdLayerRecord& s, PsdTarget& t) {
    if (!s.visible) return;
    bool plain = s.section == 0;
    if (plain) {
      doc.convertLayer(s);
      applyClipping(s);
    }
    float p = s.opacity / 255.0f;
    if (s.isKey("diss")) {
      // The fixed seed makes the dissolve pattern repeat from run to run. Numbers are drawn only
      // for fractional alpha, so changing that condition shifts the pattern for all later pixels.
      NUtils::Rand15 rng(737893334u);
      for (int64_t row = s.rect.top; row < s.rect.bottom; ++row)
        for (int64_t col = s.rect.left; col < s.rect.right; ++col) {
          size_t i = size_t((row - s.rect.top) * s.rect.width() + (col - s.rect.left));
          if (i >= s.rgba[3].size()) continue;
          float m = maskValue(s, row, col);
          if (plain) {
            float a = s.rgba[3][i] / 255.0f * p * m;
            if (a == 0.0f)
              s.rgba[3][i] = 0;
            else if (a == 1.0f)
              s.rgba[3][i] = 255;
            else
              s.rgba[3][i] = a > float(rng.next() % 1001) / 1000.0f ? 255 : 0;
          } else {
            // A folder's pixel is either dropped or keeps the alpha its members produced; a plain
            // layer's alpha becomes 0 or 255.
            float a = m * p;
            if (a == 0.0f || (a != 1.0f && a <= float(rng.next() % 1001) / 1000.0f)) s.rgba[3][i] = 0;
          }
        }
      // Mask and opacity are now part of the alpha, so both are neutralised here to avoid applying
      // them twice.
      s.mask.present = false;
      std::memcpy(s.blend, "norm", 4);
      p = 1.0f;
    }
    // A pass-through folder is never blended as a unit, so its opacity reaches the members here:
    // 128 inside 128 gives about 0.25. The walk stops at the first other folder, which applies its
    // own opacity later. It must follow the dissolve step, which resets p.
    for (PsdLayerRecord* a = s.parent; a && a->isKey("pass"); a = a->parent) p *= a->opacity / 255.0f;
    PsdBlendFunc f = psdBlendFunction(s.blend);
    for (int64_t row = s.rect.top; row < s.rect.bottom; ++row)
      for (int64_t col = s.rect.left; col < s.rect.right; ++col) {
        if (!t.rect.contains(row, col)) continue;
        size_t si = size_t((row - s.rect.top) * s.rect.width() + (col - s.rect.left));
        size_t ti = size_t((row - t.rect.top) * t.rect.width() + (col - t.rect.left));
        if (si >= s.rgba[3].size()) continue;
        float m = maskValue(s, row, col);
        for (PsdLayerRecord* a = s.parent; a && a->isKey("pass"); a = a->parent) m *= maskValue(*a, row, col);
        float src[4] = {s.rgba[0][si] / 255.0f, s.rgba[1][si] / 255.0f, s.rgba[2][si] / 255.0f,
                        s.rgba[3][si] / 255.0f * p * m};
        float b[4] = {(*t.planes[0])[ti] / 255.0f, (*t.planes[1])[ti] / 255.0f, (*t.planes[2])[ti] / 255.0f,
                      (*t.planes[3])[ti] / 255.0f};
        float out[4];
        f(b, src, out);
        // Clamping keeps the conversion to a byte defined; the fraction is cut off, so 0.5 is
        // stored as 127.
        for (int k = 0; k < 4; ++k) (*t.planes[k])[ti] = uint8_t(std::clamp(out[k], 0.0f, 1.0f) * 255.0f);
      }
    if (plain) s.freePlanes();
  }

  // A pass-through folder lets its members blend straight onto t; other folders are built on
  // cleared planes of their own and then blended as one layer. Needs f.group from groupRect.
  void compositeGroup(PsdLayerRecord& f, PsdTarget& t) {
    if (f.members.empty() || !f.visible || f.opacity == 0) return;
    PsdRect own = f.rect;
    doc.convertLayer(f);  // a folder's own planes: its mask
    if (f.isKey("pass")) {
      for (PsdLayerRecord* m : f.members) {
        if (m->section == 1)
          compositeGroup(*m, t);
        else
          blendLayer(*m, t);
      }
    } else {
      size_t n = f.group.empty() ? 0 : size_t(f.group.width() * f.group.height());
      for (auto& c : f.rgba) c.assign(n, 0);
      PsdTarget inner{f.group, {&f.rgba[0], &f.rgba[1], &f.rgba[2], &f.rgba[3]}};
      for (PsdLayerRecord* m : f.members) {
        if (m->section == 1)
          compositeGroup(*m, inner);
        else
          blendLayer(*m, inner);
      }
      // blendLayer indexes rgba through rect, and these planes cover the group, so rect is swapped
      // for the call and restored afterwards.
      f.rect = f.group;
      blendLayer(f, t);
    }
    f.rect = own;
    f.freePlanes();
  }

  // Union of the non-empty member rectangles, hidden ones included, stored in every nested folder
  // on the way. Top, left, bottom, right of (0, 0, 10, 10) and (5, -3, 20, 8) give (0, -3, 20,
  // 10).
  static PsdRect groupRect(PsdLayerRecord& f) {
    PsdRect r;
    bool any = false;
    for (PsdLayerRecord* m : f.members) {
      PsdRect mr = m->section == 1 ? groupRect(*m) : m->rect;
      // An empty rectangle would otherwise drag the union towards its own corner.
      if (mr.empty()) continue;
      if (!any) {
        r = mr;
        any = true;
      } else {
        r.top = std::min(r.top, mr.top);
        r.left = std::min(r.left, mr.left);
        r.bottom = std::max(r.bottom, mr.bottom);
        r.right = std::max(r.right, mr.right);
      }
    }
    f.group = r;
    return r;
  }
};

void PsdDocument::compositeGroup() {
  // Hierarchy: from the top layer down, a folder opens a group that lower layers join until its end.
  std::vector<PsdLayerRecord*> open;
  for (size_t i = layers_.size(); i-- > 0;) {
    PsdLayerRecord& l = layers_[i];
    if (l.section == 2) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    l.parent = open.empty() ? nullptr : open.back();
    if (l.parent) l.parent->members.push_back(&l);
    if (l.section == 1) open.push_back(&l);
  }
  // Members were collected from the top down, while blending needs the bottom one first. From here
  // on layers_ must not be resized, because parent and members point into it.
  for (PsdLayerRecord& l : layers_) std::reverse(l.members.begin(), l.members.end());
  PsdLayerRecord* folder = nullptr;
  for (PsdLayerRecord& l : layers_)
    if (l.name == layerName_ && !l.parent && l.section == 1 && l.visible) {
      folder = &l;
      break;
    }
  if (!folder) return;  // no output: the document stays transparent black
  PsdRect group = PsdCompositor::groupRect(*folder);
  // The target starts empty, so there is nothing below to mix with. Replacing "pass" also makes
  // the folder composite as a unit, with its own opacity and mask applied once.
  if (!folder->isKey("diss")) std::memcpy(folder->blend, "norm", 4);
  PsdCompositor c{*this};
  std::vector<uint8_t> planes[4];
  size_t n = group.empty() ? 0 : size_t(group.width() * group.height());
  for (auto& p : planes) p.assign(n, 0);
  PsdTarget target{group, {&planes[0], &planes[1], &planes[2], &planes[3]}};
  c.compositeGroup(*folder, target);
  // Onto the whole document.
  outRect_ = PsdRect{0, 0, int32_t(height_), int32_t(width_)};
  size_t total = size_t(width_) * height_;
  for (int k = 0; k < 4; ++k) output_[k].assign(total, 0);
  // The group may reach past the document, so only the shared part is copied. With group.left = -3
  // the first column read is 3.
  for (int64_t row = std::max<int64_t>(group.top, 0); row < std::min<int64_t>(group.bottom, height_); ++row)
    for (int64_t col = std::max<int64_t>(group.left, 0); col < std::min<int64_t>(group.right, width_); ++col) {
      size_t gi = size_t((row - group.top) * group.width() + (col - group.left));
      size_t oi = size_t(row) * width_ + size_t(col);
      for (int k = 0; k < 4; ++k) output_[k][oi] = planes[k][gi];
    }
  static const char32_t kDefaultName[] = U"Default";
  // Any other alpha name replaces the composited transparency: by the matching channel, or by
  // fully opaque if none matches.
  if (alphaName_ != kDefaultName) {
    int alpha = matchedAlpha();
    std::vector<uint8_t> alphaPlane;
    if (alpha >= 0 && size_t(colourChannels() + alpha) < merged_.planes.size())
      alphaPlane = toEightBits(merged_.planes[size_t(colourChannels() + alpha)].data);
    // A missing or short channel is padded with 0, so those pixels come out transparent.
    alphaPlane.resize(alpha >= 0 ? total : 0, 0);
    for (size_t i = 0; i < total; ++i) {
      // Must run before the alpha is overwritten, as it whitens the pixels the group left fully
      // transparent.
      if (output_[3][i] == 0) output_[0][i] = output_[1][i] = output_[2][i] = 255;
      output_[3][i] = 255;
      if (alpha >= 0) output_[3][i] = uint8_t(255 * alphaPlane[i] / 255);
    }
  }
}
