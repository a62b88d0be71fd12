// The region buffer: the pixels of one rectangle of the image in typed channels, the fragments
// the core fills while it samples the rectangle, their resolution into channel pixels, the
// distributed-rendering block and the pixel-buffer interface.
//
// Nothing here takes a lock: a region, its fragments and its fragment lists are used by one
// thread at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "sdk/region/output_region.h"
#include "sdk/utils/sequence.h"
#include "sdk/utils/sync.h"
#include "sdk/utils/table.h"

namespace NUtils {

// The image of one channel, in blocks of at most maxBlockBytes, so a large image never needs one
// contiguous allocation. Element i lives in block i / perBlock at (i mod perBlock) * elementSize.
class ChunkedBuffer {
 public:
  static constexpr int kMaxBlockBytes = 0x2000000;

  explicit ChunkedBuffer(int elementSize, int maxBlockBytes = kMaxBlockBytes);
  ~ChunkedBuffer();
  ChunkedBuffer(const ChunkedBuffer&) = delete;
  ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;

  // Makes room for n elements. Blocks whose size stays within a factor of four of what n asks for
  // are kept and more are appended; otherwise the blocks are rebuilt (their contents are lost).
  void resize(int n);

  char* element(int i) { return m_blocks[i / m_perBlock] + (i % m_perBlock) * m_elementSize; }
  const char* element(int i) const { return m_blocks[i / m_perBlock] + (i % m_perBlock) * m_elementSize; }

  int count() const { return m_count; }
  int capacity() const { return m_capacity; }
  int perBlock() const { return m_perBlock; }
  int blockBytes() const { return m_blockBytes; }
  int elementSize() const { return m_elementSize; }
  int blockCount() const { return m_blocks.count(); }
  char* block(int b) { return m_blocks[b]; }

 private:
  void freeBlocks();

  Table<char*> m_blocks;
  int m_count = 0;
  int m_capacity = 0;
  int m_perBlock = 0;
  int m_blockBytes = 0;
  int m_elementSize;
  int m_maxBlockBytes;
};

class NRRegionData;

// The fragment of a region: built-in values addressed by alias, and a slot with every channel's
// per-fragment value. The operations the image sampler calls for every sample are inline: called
// through an NRFragment (a final class) they take no virtual call, and what the caller's arguments
// fix (the alias, the mode, one weight for every component) is folded.
class NRFragment final : public Fragment {
 public:
  int getId() override { return id; }
  void setId(int i) override { id = i; }
  inline void add(Fragment* src, const Color& m, int mode) override;
  void scale(const Color& c, int mode) override;
  inline void setColor(const Color& c) override;
  void getChannel(int index, void* out) override;
  inline void setChannel(int index, const void* value) override;
  void* getChannelData(int index) override;
  void getTriple(int alias, void* out) override;
  inline void setTriple(int alias, const void* value) override;
  void* getByAlias(int alias) override;
  inline void reset(int transparent) override;
  // add(src, m, 0) for a weight whose r, g and b are the same bits (the image sampler's), inline.
  [[gnu::always_inline]] inline void addUniform(NRFragment* src, const Color& m);
  // What add(src, m, 0) sums besides the colours: the alpha transparency, the normal, depth and
  // weight by the weight's mean; the id of the first hit added.
  [[gnu::always_inline]] inline void addSurfaceFields(const NRFragment* src, const Color& m);
  void mapColors(ColorMapper* mapper, int mode, double t1, double t2) override;
  void getAColor(AColor& out) override;

  int id = -1;
  int firstHitTaken = 0;
  NRRegionData* owner = nullptr;
  Color color{0.0f, 0.0f, 0.0f};
  Color alpha{0.0f, 0.0f, 0.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  Color extraColor{0.0f, 0.0f, 0.0f};
  float depth = 0.0f;
  int objectId = -1;
  Vector normal{0.0f, 0.0f, 0.0f};
  Color alphaTransparency{0.0f, 0.0f, 0.0f};
  float weight = 0.0f;
  // The channel values (the region's slot size), or null before the region's allocateBuffers.
  char* channelData = nullptr;
  NRFragment* poolNext = nullptr;

 private:
  inline bool keepsChannelData() const;
  // Gives value to the channels of an alias list from its entry head on: every one of a listed
  // alias's own list, only those of that alias in the list of the others.
  void setListedChannels(int head, bool listed, int alias, const void* value);
};

// out = mapper(colour / opacity) * opacity, each division and product only where the opacity
// component's magnitude exceeds 1e-12.
void mapColorUnpremultiplied(Color& out, const Color& colour, const Color& opacity, ColorMapper* mapper, double t1,
                             double t2);

class NRRegionData : public OutputRegion, public PixelBufferInterface2 {
 public:
  struct Channel {
    int type = kElementFloat;
    char name[64] = {};
    int alias = -1;
    ChunkedBuffer* buffer = nullptr;
    RegionChannelCallback* callback = nullptr;
    int fragmentOffset = 0;
    int fragmentSize = 0;
    int flags = 0;
  };

  // The block mark of a distributed-rendering block and its header size.
  static constexpr uint32_t kBlockMark = 0x0F000001;
  static constexpr int kBlockHeaderSize = 56;

  NRRegionData();
  ~NRRegionData() override;
  NRRegionData(const NRRegionData&) = delete;
  NRRegionData& operator=(const NRRegionData&) = delete;

  // PluginBase: the pixel-buffer part for its two ids, null for every other id.
  PluginInterface* newInterface(InterfaceID id) override;

  // FragmentManager
  Fragment* newFragment() override;
  void deleteFragment(Fragment* fragment) override;

  // OutputRegion
  void getRegion(RegionRecord& out) override;
  void setRegion(const RegionRecord& in) override;
  void writePixel(int x, int y, FragmentList& list) override;
  void clearBuffers() override;
  void resetFragments() override;
  int differs(FragmentList& a, int countA, FragmentList& b, int countB, float threshold) override;
  int getBuffer(void* block, int size) override;
  int setBuffer(const void* block, int size) override;

  // PluginInterface (the pixel-buffer part)
  InterfaceID getInterfaceID() override { return EXT_PIXEL_BUFFER_INTERFACE2; }
  PluginBase* getPlugin() override { return static_cast<OutputRegion*>(this); }
  const char* getInterfaceName() override { return "EXT_PIXEL_BUFFER_INTERFACE2"; }

  // PixelBufferInterface2
  int getWidth() override { return m_width; }
  int getHeight() override { return m_height; }
  int getPixels(int channel, int alphaChannel, const PixelRect& rect, int format, int bufferSize, void* buffer,
                int swapRB, int mapperCount, ColorMapper** mappers) override;
  int getNumChannels() override { return m_channels.count(); }
  int getChannelInfo(int index, PixelChannelInfo& out) override;
  int findChannelByAlias(int alias) override;
  int getPixelsEx(int channel, int alphaChannel, const PixelRect& rect, int format, int bufferSize, void* buffer,
                  int swapRB, int mapperCount, ColorMapper** mappers, int parameter) override;

  void setRegion(int x0, int y0, int x1, int y1);

  // Channels
  void setChannelCount(int n);
  void defineChannel(int index, int type, int alias, const char* name);
  int addChannel(RegionChannelCallback* callback);
  void setChannels(const Table<RegionChannelCallback*>& callbacks);
  int findChannelByName(const char* name);
  int channelCount() const { return m_channels.count(); }
  Channel& channel(int index) { return m_channels[index]; }
  int fragmentTotal() const { return m_fragmentTotal; }

  // Buffers
  void allocateBuffers();
  void allocateChannelBuffer(int index);
  void freeBuffers();
  int allocatedPixels() const { return m_allocatedPixels; }
  // The element of channel index for region pixel (x - x0) + (y - y0) * width; null without a buffer.
  void* element(int index, int pixel);

  void copyChannelRect(const ChunkedBuffer& source, int ignored, int channel, int x, int y, int w, int h);
  void copyFrom(NRRegionData& other);

  void writePixelWith(int x, int y, Fragment* front, Fragment* total);

  const char* hostName() const { return m_hostName; }

  // Anti-aliasing settings.
  int compareIds = 0;
  int compareNormals = 0;
  int compareDepths = 0;
  float normalThreshold = 0.1f;
  float depthThreshold = 10.0f;
  int frontByDepthRatio = 0;

  int liveFragments() const { return m_liveFragments; }

  // The channels that keep a value in every fragment (a callback and a fragment size), in channel
  // order, with their offset in a fragment's slot: what the fragments' channel operations visit.
  // Built by allocateBuffers, empty before it.
  struct DataChannel {
    RegionChannelCallback* callback;
    int offset;
  };
  int dataChannelCount() const { return m_dataChannels.count(); }
  const DataChannel& dataChannel(int i) const { return m_dataChannels[i]; }

  // Alias lookup: the first channel of an alias's list (channels that keep per-fragment data),
  // and the next one after an entry; -1 at the end.
  int aliasListHead(int alias) const {
    return m_aliasHeads.count() == 135 && alias >= 0 && alias <= 134 ? m_aliasHeads[alias] : -1;
  }
  int aliasListNext(int entry) const { return m_aliasEntries[entry].next; }
  int aliasListChannel(int entry) const { return m_aliasEntries[entry].channel; }

 private:
  struct AliasEntry {
    int channel;
    int next;
  };
  struct DataBlock;

  void resetSettings();
  void freeLookup();
  void fillEmpty(Channel& ch);
  char* newDataSlot();
  void freeDataBlocks();
  void stampHost(int channelIndex, const char* name);

  int m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0, m_width = 0, m_height = 0;
  int m_allocatedPixels = 0;
  char m_hostName[32] = {};
  Table<Channel> m_channels{100};
  int m_fragmentTotal = 0;
  Table<int> m_aliasHeads{100};
  Table<AliasEntry> m_aliasEntries{100};
  Table<DataChannel> m_dataChannels{16};

  // Fragment pool.
  CriticalSection m_poolLock;
  NRFragment* m_freeFragments = nullptr;
  int m_liveFragments = 0;
  SequencePool<NRFragment> m_fragments{1000};

  // Channel-data slots: blocks of 1000 slots, reused in order after resetFragments.
  DataBlock* m_firstData = nullptr;
  DataBlock* m_currentData = nullptr;
  int m_slotSize = 0;
  Table<char*> m_freeSlots{100};
};

// The fragment as the NRFragment it is, else null (a fragment of another kind, or none).
inline NRFragment* exactNRFragment(Fragment* f) {
  return f && typeid(*f) == typeid(NRFragment) ? static_cast<NRFragment*>(f) : nullptr;
}

inline bool NRFragment::keepsChannelData() const { return owner && channelData && owner->dataChannelCount() > 0; }

inline void NRFragment::reset(int transparent) {
  if (owner && channelData) {
    for (int i = 0, n = owner->dataChannelCount(); i < n; i++) {
      const NRRegionData::DataChannel& ch = owner->dataChannel(i);
      ch.callback->initFragmentValue(channelData + ch.offset, transparent);
    }
  }
  firstHitTaken = 0;
  color.makeZero();
  alpha.makeZero();
  extraColor.makeZero();
  id = -1;
  normal.makeZero();
  if (transparent) {
    transparency.makeWhite();
    alphaTransparency.makeWhite();
    depth = -1e18f;
    weight = 1.0f;
  } else {
    transparency.makeZero();
    alphaTransparency.makeZero();
    depth = 0.0f;
    weight = 0.0f;
  }
}

inline void NRFragment::setColor(const Color& c) {
  if (keepsChannelData()) {
    for (int i = 0, n = owner->dataChannelCount(); i < n; i++) {
      const NRRegionData::DataChannel& ch = owner->dataChannel(i);
      ch.callback->setFragmentValueFromColor(channelData + ch.offset, c);
    }
  }
  color = c;
  weight = 1.0f;
}

namespace region_detail {

// The colours color, alpha, transparency and extraColor of a fragment are twelve floats in a row.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(Color) == 12 && offsetof(NRFragment, alpha) == offsetof(NRFragment, color) + 12 &&
              offsetof(NRFragment, transparency) == offsetof(NRFragment, color) + 24 &&
              offsetof(NRFragment, extraColor) == offsetof(NRFragment, color) + 36);
#pragma GCC diagnostic pop

using Lanes = float __attribute__((vector_size(16)));

// to[i] += w * from[i] for the twelve floats from to and from.
inline void sumLanes(char* to, const char* from, float w) {
  const Lanes k = {w, w, w, w};
#pragma GCC unroll 3
  for (int i = 0; i < 48; i += 16) {
    Lanes a, b;
    std::memcpy(&a, to + i, sizeof(a));
    std::memcpy(&b, from + i, sizeof(b));
    a += k * b;
    std::memcpy(to + i, &a, sizeof(a));
  }
}

}  // namespace region_detail

inline void NRFragment::addSurfaceFields(const NRFragment* src, const Color& m) {
  alphaTransparency += m * src->alphaTransparency;
  const float mean = (m.r + m.g + m.b) / 3.0f;
  normal.x += src->normal.x * mean;
  normal.y += src->normal.y * mean;
  normal.z += src->normal.z * mean;
  depth += src->depth * mean;
  weight += src->weight * mean;
  if (!firstHitTaken) objectId = src->objectId;
  firstHitTaken = 1;
}

inline void NRFragment::addUniform(NRFragment* src, const Color& m) {
  if (keepsChannelData() && src->channelData) {
    for (int i = 0, n = owner->dataChannelCount(); i < n; i++) {
      const NRRegionData::DataChannel& ch = owner->dataChannel(i);
      ch.callback->addFragmentValue(channelData + ch.offset, src->channelData + ch.offset, m, firstHitTaken, 0);
    }
  }
  // The four colours side by side, four floats at a time, each sum as the colour operators make it.
  region_detail::sumLanes(reinterpret_cast<char*>(&color), reinterpret_cast<const char*>(&src->color), m.r);
  addSurfaceFields(src, m);
}

inline void NRFragment::add(Fragment* source, const Color& m, int mode) {
  NRFragment* src = static_cast<NRFragment*>(source);
  if (mode == 0 && std::bit_cast<uint32_t>(m.r) == std::bit_cast<uint32_t>(m.g) &&
      std::bit_cast<uint32_t>(m.r) == std::bit_cast<uint32_t>(m.b)) {
    addUniform(src, m);
    return;
  }
  if (keepsChannelData() && src->channelData) {
    for (int i = 0, n = owner->dataChannelCount(); i < n; i++) {
      const NRRegionData::DataChannel& ch = owner->dataChannel(i);
      ch.callback->addFragmentValue(channelData + ch.offset, src->channelData + ch.offset, m, firstHitTaken, mode);
    }
  }
  if (mode == 0) {
    color += m * src->color;
    alpha += m * src->alpha;
    extraColor += m * src->extraColor;
    transparency += m * src->transparency;
    addSurfaceFields(src, m);
    return;
  }
  color += src->color * transparency;
  extraColor += src->extraColor * transparency;
  alpha += src->alpha * alphaTransparency;
  transparency *= src->transparency;
  alphaTransparency *= src->alphaTransparency;
  if (mode == 1 && !firstHitTaken) {
    objectId = src->objectId;
    normal = src->normal;
    depth = src->depth;
    weight = src->weight;
    firstHitTaken = 1;
  }
}

inline void NRFragment::setChannel(int index, const void* value) {
  if (!owner || index < 0 || index >= owner->channelCount()) return;
  NRRegionData::Channel& ch = owner->channel(index);
  if (ch.alias == kAliasObjectId) {
    std::memcpy(&objectId, value, sizeof(int));
  } else if (ch.alias == kAliasDepth) {
    std::memcpy(&depth, value, sizeof(float));
  } else if (ch.callback && channelData && ch.fragmentSize > 0) {
    // A channel without a value in the fragment has no place to take one: its offset is the next
    // channel's value or the slot's end.
    ch.callback->setFragmentValue(channelData + ch.fragmentOffset, value);
  }
}

inline void NRFragment::setTriple(int alias, const void* value) {
  // The built-in values by copies of a fixed size, which take no call.
  switch (alias) {
    case kAliasColor: std::memcpy(&color, value, 12); break;
    case kAliasAlpha: std::memcpy(&alpha, value, 12); break;
    case kAliasTransparency: std::memcpy(&transparency, value, 12); break;
    case kAliasExtraColor: std::memcpy(&extraColor, value, 12); break;
    case kAliasDepth: std::memcpy(&depth, value, 4); break;
    case kAliasObjectId: std::memcpy(&objectId, value, 4); break;
    case kAliasNormal: std::memcpy(&normal, value, 12); break;
    case kAliasAlphaTransparency: std::memcpy(&alphaTransparency, value, 12); break;
    case kAliasWeight: std::memcpy(&weight, value, 4); break;
    default: break;
  }
  if (!owner || !channelData) return;
  const bool listed = alias >= 1 && alias <= 134;
  const int head = owner->aliasListHead(listed ? alias : 0);
  if (head >= 0) setListedChannels(head, listed, alias, value);
}

}  // namespace NUtils
