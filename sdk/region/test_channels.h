// Channel callbacks for region tests: a colour channel resolved from the total fragment's colour,
// a float channel that keeps its own value per fragment, an id channel resolved from the front
// fragment's object id, and the bucket channel.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sdk/region/region_data.h"

namespace regiontest {

using NUtils::AColor;
using NUtils::Color;
using NUtils::Fragment;

// Stands in for a real channel in region tests: it treats a fragment value as one 4-byte integer
// or a row of floats, and records its calls in public members that a test can set and inspect.
class TestChannel : public NUtils::RegionChannelCallback {
 public:
  // Chooses what resolvePixel writes. The constructor doesn't check it against type: kTotalColor
  // writes 12 bytes and kFrontId 4, so the element must have that room.
  enum Source { kTotalColor, kOwnValue, kFrontId, kNothing };

  TestChannel(int type, int alias, const char* name, Source source, int flags = 0)
      : type(type), alias(alias), name(name), source(source), flags(flags) {}

  void fillEmpty(void* block, int count) override {
    fillCalls++;
    const int size = NUtils::channelElementSize(type);
    for (int i = 0; i < count; i++) {
      char* e = static_cast<char*>(block) + i * size;
      if (type == NUtils::kElementInt) {
        std::memcpy(e, &emptyId, 4);
      } else {
        // Each 4-byte component gets the same emptyFloat, so a 12-byte element receives three
        // copies of it.
        for (int c = 0; c < size / 4; c++) std::memcpy(e + 4 * c, &emptyFloat, 4);
      }
    }
  }
  // Zero is the neutral start for the sums in addFragmentValue. With kChannelNoFragmentData, value
  // is left untouched.
  void initFragmentValue(void* value, int) override {
    if (!(flags & NUtils::kChannelNoFragmentData)) std::memset(value, 0, NUtils::channelElementSize(type));
  }
  void setFragmentValue(void* value, const void* source) override {
    std::memcpy(value, source, NUtils::channelElementSize(type));
  }
  void addFragmentValue(void* dest, const void* src, const Color& m, int firstHit, int) override {
    if (flags & NUtils::kChannelNoFragmentData) return;
    if (type == NUtils::kElementInt) {
      // An integer can't be blended by weight, so it is copied whole when firstHit is 0; otherwise
      // dest keeps what it had.
      if (!firstHit) std::memcpy(dest, src, 4);
      return;
    }
    // The weight is the mean of the three channels: m = (0.2, 0.4, 0.6) gives 0.4, so a source
    // value of 5 adds 2.
    const float w = (m.r + m.g + m.b) / 3.0f;
    float* d = static_cast<float*>(dest);
    const float* s = static_cast<const float*>(src);
    for (int c = 0; c < NUtils::channelElementSize(type) / 4; c++) d[c] += s[c] * w;
  }
  void multiplyFragmentValue(void* value, const Color& c, int) override {
    if (type == NUtils::kElementInt || (flags & NUtils::kChannelNoFragmentData)) return;
    float* v = static_cast<float*>(value);
    for (int i = 0; i < NUtils::channelElementSize(type) / 4; i++) v[i] *= (c.r + c.g + c.b) / 3.0f;
  }
  void setFragmentValueFromColor(void*, const Color&) override {}
  void mapFragmentValue(void*, Fragment*, NUtils::ColorMapper*, int, double, double) override {}
  void resolvePixel(int x, int y, void* element, Fragment* front, Fragment* total, float frontWeight,
                    int channelIndex) override {
    // Recorded before the null check, so that calls without an element show up in resolved too.
    resolved.push_back({x, y, element != nullptr, front, total, frontWeight, channelIndex});
    if (!element) return;
    if (source == kTotalColor) {
      AColor c;
      total->getAColor(c);
      // Copies the three colour floats only; alpha is left out.
      std::memcpy(element, &c.color, 12);
    } else if (source == kOwnValue) {
      std::memcpy(element, total->getChannelData(channelIndex), NUtils::channelElementSize(type));
    } else if (source == kFrontId) {
      // Stays -1 when there is no front fragment.
      int id = -1;
      if (front) front->getTriple(NUtils::kAliasObjectId, &id);
      std::memcpy(element, &id, 4);
    }
  }
  int getElementType() override { return type; }
  int getAlias() override { return alias; }
  const char* getName() override { return name.c_str(); }
  int getFlags() override { return flags; }
  void getColorContribution(Color& out, const void* value) override {
    out.makeZero();
    // Only red is set, as a float channel has a single component; other types contribute black.
    if (type == NUtils::kElementFloat) std::memcpy(&out.r, value, 4);
  }

  // One resolvePixel call. The fragment pointers are not owned, so reading through them needs the
  // fragments to be still alive.
  struct Resolve {
    int x, y;
    bool element;
    Fragment* front;
    Fragment* total;
    float frontWeight;
    int channel;
  };

  int type, alias;
  std::string name;
  Source source;
  int flags;
  float emptyFloat = 0.0f;
  int emptyId = 0;
  int fillCalls = 0;
  std::vector<Resolve> resolved;
};

// A bucket channel whose callback answers the settings interface with an alignment.
class BucketChannel : public TestChannel {
 public:
  class Settings : public NUtils::DRBucketChannelSettings {
   public:
    explicit Settings(BucketChannel* owner) : owner(owner) {}
    PluginBase* getPlugin() override { return owner; }
    // Read through owner at each call, so a later change of alignment is seen.
    int getTextAlignment() override { return owner->alignment; }
    BucketChannel* owner;
  };

  // The settings keep this object's address, so it must stay where it was built.
  BucketChannel(int type, int alignment)
      : TestChannel(type, NUtils::kAliasDRBucket, "DRBucket", kNothing, NUtils::kChannelNoFragmentData),
        alignment(alignment),
        settings(this) {
    // Decided once, here: with alignment 0 the settings interface is not added, even if alignment
    // is raised later.
    if (alignment > 0) addInterface(&settings, 0);
  }

  int alignment;
  Settings settings;
};

}  // namespace regiontest
