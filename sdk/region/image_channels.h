// The two channels every image has: its colour (id 126, "RGB") and its alpha (id 2, "Alpha", the
// mean of the fragment's alpha), both three floats, resolved from a pixel's total fragment. They
// keep nothing per fragment.
#pragma once

#include <cstring>

#include "sdk/region/output_region.h"

namespace NUtils {

class ImageChannel : public RegionChannelCallback {
 public:
  enum Kind { kColor, kAlpha };
  explicit ImageChannel(Kind kind) : m_kind(kind) {}

  void fillEmpty(void* block, int count) override { std::memset(block, 0, size_t(count) * 12); }
  void initFragmentValue(void*, int) override {}
  void setFragmentValue(void*, const void*) override {}
  void addFragmentValue(void*, const void*, const Color&, int, int) override {}
  void multiplyFragmentValue(void*, const Color&, int) override {}
  void setFragmentValueFromColor(void*, const Color&) override {}
  void mapFragmentValue(void*, Fragment*, ColorMapper*, int, double, double) override {}
  void resolvePixel(int, int, void* element, Fragment*, Fragment* total, float, int) override {
    if (!element || !total) return;
    // The colour with alpha, less what the channels add to it for the anti-aliasing decision.
    AColor c;
    total->getAColor(c);
    Color alpha(c.alpha, c.alpha, c.alpha);
    if (m_kind == kAlpha) {
      total->getTriple(kAliasAlpha, &alpha);
      const float mean = (alpha.r + alpha.g + alpha.b) / 3.0f;
      alpha = Color(mean, mean, mean);
    }
    const Color value = m_kind == kColor ? c.color : alpha;
    std::memcpy(element, &value, 12);
  }
  int getElementType() override { return kElementColor; }
  int getAlias() override { return m_kind == kColor ? kAliasImageColor : kAliasAlpha; }
  const char* getName() override { return m_kind == kColor ? "RGB" : "Alpha"; }
  int getFlags() override { return kChannelNoFragmentData; }
  void getColorContribution(Color& out, const void*) override { out.makeZero(); }

 private:
  Kind m_kind;
};

}  // namespace NUtils
