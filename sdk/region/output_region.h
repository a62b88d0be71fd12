// The interfaces between the renderer core's image sampler and the regions it writes: fragments
// (one sample's contribution to a pixel), per-pixel fragment lists, the output region that makes
// fragments and resolves pixels, the render-channel callbacks that take part in a region's
// channels, colour mappers, and the pixel-buffer interface through which a region's pixels are read.
#pragma once

#include "sdk/math/color.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class ColorMapper;
class FragmentManager;

// Built-in fragment values, addressed by alias (render-channel id). Alias 9 has no storage.
enum FragmentAlias {
  kAliasColor = 1,
  kAliasAlpha = 2,
  kAliasTransparency = 3,
  kAliasExtraColor = 4,
  kAliasDepth = 5,
  kAliasObjectId = 6,
  kAliasNormal = 7,
  kAliasAlphaTransparency = 8,
  kAliasWeight = 10,
  // A colour channel that is read without colour mappers.
  kAliasUnmappedColor = 125,
  // The colour of the finished image as the frame buffer shows it.
  kAliasImageColor = 126,
  // The distributed-rendering bucket channel.
  kAliasDRBucket = 134,
};

// Fragment ids with a meaning of their own.
constexpr int kFragmentTotalId = -2;  // accumulates the pixel's total
constexpr int kFragmentNeverFrontId = -3;

// One sample's contribution to a pixel.
class Fragment {
 public:
  virtual ~Fragment() {}
  virtual int getId() = 0;
  virtual void setId(int id) = 0;
  // Mode 0 is a weighted sum; any other mode layers src behind this fragment (front to back).
  virtual void add(Fragment* src, const Color& multiplier, int mode) = 0;
  virtual void scale(const Color& c, int mode) = 0;
  virtual void setColor(const Color& c) = 0;
  virtual void getChannel(int index, void* out) = 0;
  virtual void setChannel(int index, const void* value) = 0;
  virtual void* getChannelData(int index) = 0;
  virtual void getTriple(int alias, void* out) = 0;
  virtual void setTriple(int alias, const void* value) = 0;
  virtual void* getByAlias(int alias) = 0;
  virtual void reset(int transparent) = 0;
  virtual void mapColors(ColorMapper* mapper, int mode, double t1, double t2) = 0;
  virtual void getAColor(AColor& out) = 0;

  // The next fragment of the list that holds this one.
  Fragment* next = nullptr;
};

// Makes fragments and takes them back.
class FragmentManager : public PluginBase {
 public:
  virtual Fragment* newFragment() = 0;
  virtual void deleteFragment(Fragment* fragment) = 0;
};

// The fragments of one pixel; owns none of them.
struct FragmentList {
  FragmentManager* manager = nullptr;
  Fragment* first = nullptr;

  FragmentList() = default;
  explicit FragmentList(FragmentManager* m) : manager(m) {}

  // The fragment with that id; when there is none and the list has a manager, a new one from it
  // with that id, appended at the end. Null when there is none and no manager.
  Fragment* getFragment(int id);
  // Gives every fragment back to the manager; a list without a manager is left as it is.
  void clear();
  void scale(float v);
  // Adds every fragment of other, weighted by w, into this list's fragment of the same id.
  void addList(FragmentList& other, float w);
  void mapColors(ColorMapper* mapper, int mode, double t1, double t2);
};

// The region record: x0, y0, x1, y1 (image pixels, x1 and y1 exclusive), width, height and two
// values a region keeps for its user.
struct RegionRecord {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width = 0, height = 0;
  int user0 = 0, user1 = 0;
};

// A rectangle of an image that the core samples and resolves pixel by pixel.
class OutputRegion : public FragmentManager {
 public:
  virtual void getRegion(RegionRecord& out) = 0;
  virtual void setRegion(const RegionRecord& in) = 0;
  virtual void writePixel(int x, int y, FragmentList& list) = 0;
  virtual void clearBuffers() = 0;
  virtual void resetFragments() = 0;
  // Non-zero when the two pixels need anti-aliasing between them.
  virtual int differs(FragmentList& a, int countA, FragmentList& b, int countB, float threshold) = 0;
  // The region's pixels as a distributed-rendering block: with a null block the bytes it needs;
  // else 1 when written, 0 when the block is too small.
  virtual int getBuffer(void* block, int size) = 0;
  // Reads a block written by getBuffer; 1 when it was taken, 0 when it was refused.
  virtual int setBuffer(const void* block, int size) = 0;
};

// Maps colours (exposure, colour correction); supplied by the core.
class ColorMapper {
 public:
  virtual ~ColorMapper() {}
  virtual void map(Color& out, const Color& in, double t1, double t2, int flags) = 0;
  virtual void mapInPlace(Color* colors, int count, int parameter) = 0;
  virtual void begin(int value) = 0;
  virtual void end(int value) = 0;
  // Non-zero when the extra colour is mapped as well.
  virtual int mapsExtraColor() = 0;
};

// Channel element types and their sizes in bytes.
enum ChannelElementType {
  kElementFloat = 1,   // one float
  kElementColor = 2,   // three floats r, g, b
  kElementFloat2 = 3,  // two floats
  kElementInt = 4,     // one 32-bit integer (ids)
  kElementVector = 5,  // three floats in -1..1
};
// 4, 12, 8, 4, 12 bytes for the types above; 0 for any other type.
int channelElementSize(int type);

// Channel flags.
constexpr int kChannelNoFragmentData = 1;
constexpr int kChannelNoBuffer = 2;

// What a render channel supplies for each of its channels; a region calls it and never owns it.
class RegionChannelCallback : public PluginBase {
 public:
  virtual void fillEmpty(void* block, int count) = 0;
  virtual void initFragmentValue(void* value, int reset) = 0;
  virtual void setFragmentValue(void* value, const void* source) = 0;
  virtual void addFragmentValue(void* dest, const void* src, const Color& multiplier, int firstHit, int mode) = 0;
  virtual void multiplyFragmentValue(void* value, const Color& c, int mode) = 0;
  virtual void setFragmentValueFromColor(void* value, const Color& c) = 0;
  virtual void mapFragmentValue(void* value, Fragment* fragment, ColorMapper* mapper, int mode, double t1,
                                double t2) = 0;
  // Writes the channel's final pixel at (x, y) into element (null for a channel without a buffer).
  virtual void resolvePixel(int x, int y, void* element, Fragment* front, Fragment* total, float frontWeight,
                            int channelIndex) = 0;
  virtual int getElementType() = 0;
  virtual int getAlias() = 0;
  virtual const char* getName() = 0;
  virtual int getFlags() = 0;
  virtual void getColorContribution(Color& out, const void* value) = 0;
};

// The interface the bucket channel's callback answers: where the host name goes in a bucket
// (1 right-aligned, 2 left-aligned, 3 left-aligned and wrapped).
constexpr InterfaceID EXT_DRBUCKET_CHANNEL_SETTINGS = 2010110401;
class DRBucketChannelSettings : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_DRBUCKET_CHANNEL_SETTINGS; }
  const char* getInterfaceName() override { return "EXT_DRBUCKET_CHANNEL_SETTINGS"; }
  virtual int getTextAlignment() = 0;
};

// A rectangle of region pixels: x0, y0, x1, y1 (exclusive), width, height.
struct PixelRect {
  int x0, y0, x1, y1, w, h;
};

struct PixelChannelInfo {
  int type;
  const char* name;
  int alias;
};

constexpr InterfaceID EXT_PIXEL_BUFFER_INTERFACE = 2005120901;
constexpr InterfaceID EXT_PIXEL_BUFFER_INTERFACE2 = 2010111001;

// A region's pixels, read one channel at a time into the output pixel formats.
class PixelBufferInterface : public PluginInterface {
 public:
  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  virtual int getPixels(int channel, int alphaChannel, const PixelRect& rect, int format, int bufferSize,
                        void* buffer, int swapRB, int mapperCount, ColorMapper** mappers) = 0;
  virtual int getNumChannels() = 0;
  // 1 with the channel's type, name and alias; 0 for an index out of range.
  virtual int getChannelInfo(int index, PixelChannelInfo& out) = 0;
  // The last channel with that alias, -1 when none.
  virtual int findChannelByAlias(int alias) = 0;
};

class PixelBufferInterface2 : public PixelBufferInterface {
 public:
  virtual int getPixelsEx(int channel, int alphaChannel, const PixelRect& rect, int format, int bufferSize,
                          void* buffer, int swapRB, int mapperCount, ColorMapper** mappers, int parameter) = 0;
};

}  // namespace NUtils
