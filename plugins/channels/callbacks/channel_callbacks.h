// The region-channel callbacks of the render-channel libraries: what each extra channel of the
// frame buffer does with its values (type, alias and name, clearing, the start of a fragment's
// value, storing a sample, merging and scaling with filter weights, colour mapping, read-out).
// Each library links its own copy.
#pragma once

#include <atomic>

#include "sdk/params/charstring.h"
#include "sdk/region/output_region.h"

namespace NUtils {

// A callback with a name text of its own (null: none).
class NamedChannelCallback : public RegionChannelCallback {
 public:
  explicit NamedChannelCallback(const char* name) : name(name) {}
  const char* getName() override { return name.cstr(); }
  // A copy of the text, or no name for null or an empty text.
  void setName(const char* text) { name = CharString(text && *text ? text : nullptr); }

  // The defaults of every operation: nothing happens.
  void fillEmpty(void*, int) override {}
  void initFragmentValue(void*, int) override {}
  void setFragmentValue(void*, const void*) override {}
  void addFragmentValue(void*, const void*, const Color&, int, int) override {}
  void multiplyFragmentValue(void*, const Color&, int) override {}
  void setFragmentValueFromColor(void*, const Color&) override {}
  void mapFragmentValue(void*, Fragment*, ColorMapper*, int, double, double) override {}
  void resolvePixel(int, int, void*, Fragment*, Fragment*, float, int) override {}
  int getFlags() override { return 0; }
  void getColorContribution(Color& out, const void*) override { out.makeZero(); }

 protected:
  CharString name;
};

// A colour of three floats, summed and weighted component by component.
class ColorElementChannelCallback : public NamedChannelCallback {
 public:
  ColorElementChannelCallback() : NamedChannelCallback("Color element") {}
  void fillEmpty(void* values, int count) override;
  void initFragmentValue(void* value, int fresh) override;
  void setFragmentValue(void* value, const void* sample) override;
  void addFragmentValue(void* value, const void* other, const Color& weight, int taken, int mode) override;
  void multiplyFragmentValue(void* value, const Color& weight, int n) override;
  void mapFragmentValue(void* value, Fragment* fragment, ColorMapper* mapper, int mode, double d1,
                        double d2) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementColor; }
  int getAlias() override { return alias; }

  int alias = 1000;
  bool colorMapping = false;
  int filtering = 1;
};

// A colour element that takes part in the anti-aliasing decision with its colour.
class ColorElementChannelCallbackWithAA : public ColorElementChannelCallback {
 public:
  void getColorContribution(Color& out, const void* value) override;
};

class NormalChannelCallback : public NamedChannelCallback {
 public:
  NormalChannelCallback() : NamedChannelCallback("Normals") {}
  void fillEmpty(void* values, int count) override;
  void setFragmentValue(void* value, const void* sample) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementVector; }
  int getAlias() override { return 123; }
  int getFlags() override { return kChannelNoFragmentData; }

  int filtering = 1;
};

// The depth of the samples between a black and a white distance; a sample is (z, weight).
class ZDepthChannelCallback : public NamedChannelCallback {
 public:
  ZDepthChannelCallback() : NamedChannelCallback("ZDepth") {}
  void fillEmpty(void* values, int count) override;
  void initFragmentValue(void* value, int fresh) override;
  void setFragmentValue(void* value, const void* sample) override;
  void addFragmentValue(void* value, const void* other, const Color& weight, int taken, int mode) override;
  void multiplyFragmentValue(void* value, const Color& weight, int n) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementFloat; }
  int getAlias() override { return 117; }

  float blackDistance = 0.0f;
  float whiteDistance = 1000.0f;
  int clamp = 1;
  int filtering = 1;
};

class RenderIDChannelCallback : public NamedChannelCallback {
 public:
  RenderIDChannelCallback() : NamedChannelCallback("RenderID") {}
  void fillEmpty(void* values, int count) override;
  void setFragmentValue(void* value, const void* sample) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementInt; }
  int getAlias() override { return 114; }
  int getFlags() override { return kChannelNoFragmentData; }
};

// Velocities as a fraction of the maximum velocity; keeps the largest component seen.
class VelocityChannelCallback : public NamedChannelCallback {
 public:
  VelocityChannelCallback() : NamedChannelCallback("velocity") {}
  void fillEmpty(void* values, int count) override;
  void initFragmentValue(void* value, int fresh) override;
  void setFragmentValue(void* value, const void* sample) override;
  void addFragmentValue(void* value, const void* other, const Color& weight, int taken, int mode) override;
  void multiplyFragmentValue(void* value, const Color& weight, int n) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementVector; }
  int getAlias() override { return 113; }

  float largestSeen() const { return largest.load(std::memory_order_relaxed); }
  void resetLargest() { largest.store(0.0f, std::memory_order_relaxed); }

  float maxVelocity = 1.0f;
  int ignoreZ = 1;
  int clamp = 1;
  int filtering = 1;

 private:
  void raise(float v);
  std::atomic<float> largest{0.0f};
};

class CoverageChannelCallback : public NamedChannelCallback {
 public:
  CoverageChannelCallback() : NamedChannelCallback("Coverage") {}
  void fillEmpty(void* values, int count) override;
  void initFragmentValue(void* value, int fresh) override;
  void setFragmentValue(void* value, const void* sample) override;
  void addFragmentValue(void* value, const void* other, const Color& weight, int taken, int mode) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementFloat; }
  int getAlias() override { return 10; }
};

// The id of the first sample's object.
class NodeIDChannelCallback : public NamedChannelCallback {
 public:
  NodeIDChannelCallback() : NamedChannelCallback("ObjectID") {}
  void fillEmpty(void* values, int count) override;
  void initFragmentValue(void* value, int fresh) override;
  void setFragmentValue(void* value, const void* sample) override;
  void addFragmentValue(void* value, const void* other, const Color& weight, int taken, int mode) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementInt; }
  int getAlias() override { return 116; }
};

// The distributed-rendering bucket mark; the region code stamps it.
class DRBucketChannelCallback : public NamedChannelCallback {
 public:
  DRBucketChannelCallback() : NamedChannelCallback("DR"), settings(this) {}
  PluginInterface* newInterface(InterfaceID id) override;
  int getElementType() override { return kElementInt; }
  int getAlias() override { return kAliasDRBucket; }
  int getFlags() override { return kChannelNoFragmentData; }

  int textAlignment = 1;

 private:
  class Settings : public DRBucketChannelSettings {
   public:
    explicit Settings(DRBucketChannelCallback* owner) : owner(owner) {}
    PluginBase* getPlugin() override { return nullptr; }
    int getTextAlignment() override { return owner->textAlignment; }

   private:
    DRBucketChannelCallback* owner;
  } settings;
};

// The image's colour: the filtered colour with its extra colour.
class RGBChannelCallback : public NamedChannelCallback {
 public:
  RGBChannelCallback() : NamedChannelCallback(nullptr) {}
  const char* getName() override { return "RGB color"; }
  void fillEmpty(void* values, int count) override;
  void setFragmentValue(void* value, const void* sample) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementColor; }
  int getAlias() override { return kAliasImageColor; }
  int getFlags() override { return kChannelNoFragmentData; }
};

// The image's alpha; values within 1e-6 of 0 or 1 become exactly 0 or 1.
class AlphaChannelCallback : public NamedChannelCallback {
 public:
  AlphaChannelCallback() : NamedChannelCallback(nullptr) {}
  const char* getName() override { return "Alpha"; }
  void fillEmpty(void* values, int count) override;
  void setFragmentValue(void* value, const void* sample) override;
  void resolvePixel(int x, int y, void* out, Fragment* fragment, Fragment* filtered, float w, int index) override;
  int getElementType() override { return kElementColor; }
  int getAlias() override { return kAliasUnmappedColor; }
  int getFlags() override { return kChannelNoFragmentData; }
};

}  // namespace NUtils
