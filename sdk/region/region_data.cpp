/*
 * Keeps the channels of one image rectangle: their pixels, the pooled fragments that gather
 * samples, and the steps from fragments to pixels and on to a caller's format. Channels are added
 * and the rectangle set first; allocateBuffers then creates the pixel buffers, the alias lists and
 * the slot size for fragment data. Fragment lists draw fragments from the region, writePixel picks
 * the front and total fragments and lets the channel callbacks resolve them into the buffers, and
 * getPixels converts the result. A changed channel layout needs allocateBuffers again before new
 * fragments are taken, because their slots are cut to that layout.
 */
#include "sdk/region/region_data.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sdk/utils/pixels.h"
#include "sdk/utils/system.h"

namespace NUtils {

namespace {

// Changes A to Z and nothing else, so the result doesn't depend on the locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

// Bytes per element, or 0 for an unknown type. Callers rely on that 0: such a channel gets no
// buffer and no room in the fragment slots. The leading 0 in the table lets types 1 to 5 index it
// directly.
int channelElementSize(int type) {
  static constexpr int kSizes[] = {0, 4, 12, 8, 4, 12};
  return type >= 1 && type <= 5 ? kSizes[type] : 0;
}

// ---------------------------------------------------------------------------------------------
// FragmentList

Fragment* FragmentList::getFragment(int id) {
  // A linear search that remembers the tail, so a missing id is appended and the list keeps
  // creation order. The result is null when the id is missing and there is no manager or the
  // manager returns none.
  Fragment* last = nullptr;
  for (Fragment* f = first; f; f = f->next) {
    if (f->getId() == id) return f;
    last = f;
  }
  if (!manager) return nullptr;
  Fragment* f = manager->newFragment();
  if (!f) return nullptr;
  f->next = nullptr;
  f->setId(id);
  if (last) {
    last->next = f;
  } else {
    first = f;
  }
  return f;
}

void FragmentList::clear() {
  if (!manager) return;
  Fragment* f = first;
  while (f) {
    // Read before the fragment goes back to the manager, which may reuse it from then on.
    Fragment* next = f->next;
    manager->deleteFragment(f);
    f = next;
  }
  first = nullptr;
}

void FragmentList::scale(float v) {
  for (Fragment* f = first; f; f = f->next) f->scale(Color(v, v, v), 0);
}

// Matches fragments by id and creates the missing ones, so {0, 5} plus {5, 7} ends as {0, 5, 7}.
// The other list's fragments are only read.
void FragmentList::addList(FragmentList& other, float w) {
  for (Fragment* f = other.first; f; f = f->next) {
    Fragment* mine = getFragment(f->getId());
    if (mine) mine->add(f, Color(w, w, w), 0);
  }
}

void FragmentList::mapColors(ColorMapper* mapper, int mode, double t1, double t2) {
  for (Fragment* f = first; f; f = f->next) f->mapColors(mapper, mode, t1, t2);
}

// ---------------------------------------------------------------------------------------------
// ChunkedBuffer

ChunkedBuffer::ChunkedBuffer(int elementSize, int maxBlockBytes)
    : m_blocks(100), m_elementSize(elementSize > 0 ? elementSize : 1), m_maxBlockBytes(maxBlockBytes) {}

ChunkedBuffer::~ChunkedBuffer() { freeBlocks(); }

void ChunkedBuffer::freeBlocks() {
  for (char* b : m_blocks) delete[] b;
  m_blocks.freeMem();
  m_count = m_capacity = 0;
}

// Keeps the existing blocks, and so the contents, while their size is within a factor of four of
// what n asks for; otherwise it frees them and starts over. On the keeping path the count can grow
// but not shrink. New blocks are not initialised, so the caller has to fill them.
void ChunkedBuffer::resize(int n) {
  const int64_t wanted = std::min<int64_t>(int64_t(n > 0 ? n : 0) * m_elementSize, m_maxBlockBytes);
  if (m_blocks.count() > 0 && wanted <= 4 * int64_t(m_blockBytes) && int64_t(m_blockBytes) <= 4 * wanted) {
    if (n <= m_capacity) {
      m_count = std::max(m_count, n);
      return;
    }
    // Rounds up: with 168 elements a block, n = 400 gives 399 / 168 + 1 = 3 blocks and a capacity
    // of 504.
    const int blocks = (n - 1) / m_perBlock + 1;
    while (m_blocks.count() < blocks) m_blocks.append(new char[m_blockBytes]);
    m_count = n;
    m_capacity = m_perBlock * m_blocks.count();
    return;
  }
  freeBlocks();
  int blockBytes = std::max<int>(int(wanted), 64);
  // Cuts the block to whole elements so that none straddles two blocks: 64 bytes of 12-byte
  // elements become 60, or 5 elements.
  if (m_elementSize > 1) blockBytes -= blockBytes % m_elementSize;
  // An element larger than the block rounds it down to 0. One element per block then avoids a
  // division by zero where the block count is worked out.
  if (blockBytes == 0) blockBytes = m_elementSize;
  m_blockBytes = blockBytes;
  m_perBlock = blockBytes / m_elementSize;
  if (n < 1) return;
  const int blocks = (n - 1) / m_perBlock + 1;
  for (int i = 0; i < blocks; i++) m_blocks.append(new char[m_blockBytes]);
  m_count = n;
  m_capacity = m_perBlock * blocks;
}

// ---------------------------------------------------------------------------------------------
// NRFragment

void NRFragment::scale(const Color& c, int mode) {
  // Channel data is scaled by the callbacks, which know its type; the built-in values are scaled
  // here.
  if (keepsChannelData()) {
    for (int i = 0, n = owner->dataChannelCount(); i < n; i++) {
      const NRRegionData::DataChannel& ch = owner->dataChannel(i);
      ch.callback->multiplyFragmentValue(channelData + ch.offset, c, mode);
    }
  }
  color *= c;
  alpha *= c;
  transparency *= c;
  extraColor *= c;
  alphaTransparency *= c;
  // Scalars and the normal take the mean factor: (1, 0.5, 0) scales them by 0.5. Depth and weight
  // share it, so their ratio, which writePixel may compare, keeps its value for a non-zero mean.
  const float mean = (c.r + c.g + c.b) / 3.0f;
  normal.x *= mean;
  normal.y *= mean;
  normal.z *= mean;
  depth *= mean;
  weight *= mean;
}

void NRFragment::getChannel(int index, void* out) {
  if (!owner || index < 0 || index >= owner->channelCount() || !channelData) return;
  NRRegionData::Channel& ch = owner->channel(index);
  // Copies the smaller of the element and its room in the slot. A channel without fragment data
  // has size 0, so out stays as it was, just as it does on the early return.
  std::memcpy(out, channelData + ch.fragmentOffset, std::min(channelElementSize(ch.type), ch.fragmentSize));
}

void* NRFragment::getChannelData(int index) {
  if (!owner || index < 0 || index >= owner->channelCount() || !channelData) return nullptr;
  // Points into the fragment's slot, so it is good until the fragment is released or the region
  // rebuilds its data blocks.
  return channelData + owner->channel(index).fragmentOffset;
}

namespace {

// The address and size of a built-in value; null for alias 9 and aliases outside 1..10.
inline void* builtIn(NRFragment& f, int alias, int& bytes) {
  bytes = 12;
  switch (alias) {
    case kAliasColor: return &f.color;
    case kAliasAlpha: return &f.alpha;
    case kAliasTransparency: return &f.transparency;
    case kAliasExtraColor: return &f.extraColor;
    case kAliasDepth: bytes = 4; return &f.depth;
    case kAliasObjectId: bytes = 4; return &f.objectId;
    case kAliasNormal: return &f.normal;
    case kAliasAlphaTransparency: return &f.alphaTransparency;
    case kAliasWeight: bytes = 4; return &f.weight;
    default: bytes = 0; return nullptr;
  }
}

}  // namespace

void* NRFragment::getByAlias(int alias) {
  int bytes;
  if (alias >= 1 && alias <= 10) return builtIn(*this, alias, bytes);
  if (!owner || !channelData) return nullptr;
  // These aliases have a list each. New entries go to the front, so when channels share an alias
  // the one with the highest index answers.
  if (alias >= 11 && alias <= 134) {
    const int entry = owner->aliasListHead(alias);
    return entry < 0 ? nullptr : channelData + owner->channel(owner->aliasListChannel(entry)).fragmentOffset;
  }
  const int entry = owner->aliasListHead(0);
  if (entry < 0) return nullptr;
  NRRegionData::Channel& ch = owner->channel(owner->aliasListChannel(entry));
  return ch.alias == alias ? channelData + ch.fragmentOffset : nullptr;
}

// Writes to each matching channel of a list, where getByAlias reads from one. Pass listed as false
// for list 0, which mixes aliases and needs the comparison. The owner and channelData must be set,
// since neither is checked here.
void NRFragment::setListedChannels(int head, bool listed, int alias, const void* value) {
  for (int e = head; e >= 0; e = owner->aliasListNext(e)) {
    NRRegionData::Channel& ch = owner->channel(owner->aliasListChannel(e));
    if (!listed && ch.alias != alias) continue;
    if (ch.callback) ch.callback->setFragmentValue(channelData + ch.fragmentOffset, value);
  }
}

// Copies 12 bytes for colours and the normal but 4 for depth, object id and weight. For alias 9 or
// one outside 1 to 10, out is left alone.
void NRFragment::getTriple(int alias, void* out) {
  int bytes;
  if (alias < 1 || alias > 10) return;
  if (void* p = builtIn(*this, alias, bytes)) std::memcpy(out, p, bytes);
}

void mapColorUnpremultiplied(Color& out, const Color& colour, const Color& opacity, ColorMapper* mapper, double t1,
                             double t2) {
  // Divides by opacity, maps, then multiplies back, so the mapper sees the full colour: 0.2 at
  // opacity 0.5 is mapped as 0.4 and the result halved. A component with almost no opacity skips
  // both steps, which avoids a division by zero. Working on copies lets out and colour be the same
  // object, as mapColors passes them.
  Color c = colour;
  if (std::fabs(opacity.r) > 1e-12f) c.r /= opacity.r;
  if (std::fabs(opacity.g) > 1e-12f) c.g /= opacity.g;
  if (std::fabs(opacity.b) > 1e-12f) c.b /= opacity.b;
  Color mapped = c;
  mapper->map(mapped, c, t1, t2, 0);
  if (std::fabs(opacity.r) > 1e-12f) mapped.r *= opacity.r;
  if (std::fabs(opacity.g) > 1e-12f) mapped.g *= opacity.g;
  if (std::fabs(opacity.b) > 1e-12f) mapped.b *= opacity.b;
  out = mapped;
}

void NRFragment::mapColors(ColorMapper* mapper, int mode, double t1, double t2) {
  // The callbacks run first and get this fragment while its built-in colours are still unmapped.
  // They are called even without a mapper; the built-in part is skipped then.
  if (keepsChannelData()) {
    for (int i = 0, n = owner->dataChannelCount(); i < n; i++) {
      const NRRegionData::DataChannel& ch = owner->dataChannel(i);
      ch.callback->mapFragmentValue(channelData + ch.offset, this, mapper, mode, t1, t2);
    }
  }
  if (!mapper) return;
  // A clamped copy; the fragment's own transparency stays as it is.
  Color t = transparency;
  t.clampMinMax(0.0f, 1.0f);
  // Maps both colours as one sum and stores it in color. extraColor must then be zero, or
  // getAColor, which adds the two, would count it twice.
  if (mapper->mapsExtraColor() && mode != 1) {
    const Color sum = color + extraColor;
    mapper->map(color, sum, t1, t2, 0);
    extraColor.makeZero();
    return;
  }
  Color opacity(1.0f - t.r, 1.0f - t.g, 1.0f - t.b);
  opacity.clampMin(0.0f);
  mapColorUnpremultiplied(color, color, opacity, mapper, t1, t2);
  // Mapped separately, the extra colour is weighted by transparency and the main one by opacity:
  // with t = 0.25 they are divided by 0.25 and 0.75.
  if (mapper->mapsExtraColor()) mapColorUnpremultiplied(extraColor, extraColor, t, mapper, t1, t2);
}

void NRFragment::getAColor(AColor& out) {
  out.color = color + extraColor;
  // Alpha is the mean of the three components plus the largest component of each data channel's
  // contribution: (0.3, 0.6, 0.9) with a contribution of (0.1, 0.2, 0) gives 0.6 + 0.2 = 0.8. The
  // sum is not clamped, and the colour doesn't include the contributions.
  out.alpha = (alpha.r + alpha.g + alpha.b) / 3.0f;
  if (!keepsChannelData()) return;
  for (int i = 0, n = owner->dataChannelCount(); i < n; i++) {
    const NRRegionData::DataChannel& ch = owner->dataChannel(i);
    Color c(0.0f, 0.0f, 0.0f);
    ch.callback->getColorContribution(c, channelData + ch.offset);
    out.alpha += c.maxComponentValue();
  }
}

// ---------------------------------------------------------------------------------------------
// NRRegionData: construction, channels, buffers

struct NRRegionData::DataBlock {
  DataBlock* next;
  // Slots handed out so far, at most 1000. newDataSlot moves on to another block when this is
  // reached.
  int used;
  char* slots;
};

NRRegionData::NRRegionData() { resetSettings(); }

NRRegionData::~NRRegionData() {
  freeBuffers();
  freeDataBlocks();
  m_fragments.clear();
}

void NRRegionData::resetSettings() {
  // Frees no memory. With the count at 0, the next allocateBuffers for a non-empty rectangle
  // rebuilds the pixel buffers.
  m_allocatedPixels = 0;
  m_x0 = m_y0 = m_x1 = m_y1 = m_width = m_height = 0;
  compareIds = compareNormals = compareDepths = frontByDepthRatio = 0;
  normalThreshold = 0.1f;
  depthThreshold = 10.0f;
  int size = sizeof(m_hostName);
  // A failed read leaves an empty name, and the last byte is zeroed in either case, so later
  // string calls find an end.
  if (readComputerName(m_hostName, size) != 0) m_hostName[0] = 0;
  m_hostName[sizeof(m_hostName) - 1] = 0;
}

PluginInterface* NRRegionData::newInterface(InterfaceID id) {
  if (id == EXT_PIXEL_BUFFER_INTERFACE || id == EXT_PIXEL_BUFFER_INTERFACE2)
    return static_cast<PixelBufferInterface2*>(this);
  return nullptr;
}

void NRRegionData::getRegion(RegionRecord& out) {
  out.x0 = m_x0;
  out.y0 = m_y0;
  out.x1 = m_x1;
  out.y1 = m_y1;
  out.width = m_width;
  out.height = m_height;
}

void NRRegionData::setRegion(const RegionRecord& in) { setRegion(in.x0, in.y0, in.x1, in.y1); }

// The end coordinates are exclusive: 32 to 44 is 12 columns. Buffers keep their old size until
// allocateBuffers runs, which is why readers also check the element count.
void NRRegionData::setRegion(int x0, int y0, int x1, int y1) {
  m_x0 = x0;
  m_y0 = y0;
  m_x1 = x1;
  m_y1 = y1;
  m_width = x1 - x0;
  m_height = y1 - y0;
}

void NRRegionData::freeLookup() {
  m_aliasHeads.freeMem();
  m_aliasEntries.freeMem();
  m_dataChannels.freeMem();
}

// The alias lists go with the buffers, so allocateBuffers has to run before lookups by alias work
// again. Fragments and their data blocks stay.
void NRRegionData::freeBuffers() {
  for (Channel& ch : m_channels) {
    delete ch.buffer;
    ch.buffer = nullptr;
  }
  freeLookup();
  m_allocatedPixels = 0;
}

void NRRegionData::setChannelCount(int n) {
  // Has to come first: blanking the records below overwrites the buffer pointers without deleting
  // them.
  freeBuffers();
  m_channels.setCount(n);
  for (Channel& ch : m_channels) ch = Channel();
}

void NRRegionData::defineChannel(int index, int type, int alias, const char* name) {
  if (index < 0 || index >= m_channels.count()) return;
  Channel& ch = m_channels[index];
  ch.type = type;
  ch.alias = alias;
  std::memset(ch.name, 0, sizeof(ch.name));
  if (name) std::strncpy(ch.name, name, sizeof(ch.name) - 1);
  delete ch.buffer;
  ch.buffer = nullptr;
  // Without a callback the channel is filled with zeros and writePixelWith passes it by; its
  // pixels come from copies or from direct writes through element.
  ch.callback = nullptr;
  ch.fragmentOffset = ch.fragmentSize = ch.flags = 0;
}

// Packs the channel's fragment data right behind the previous channel's: sizes 12, 4, 4 and 12 get
// offsets 0, 12, 16 and 20, with a total of 32. A channel flagged as having no fragment data takes
// 0 bytes. The callback is stored as a plain pointer that the region doesn't delete, so it must
// outlive its use here.
int NRRegionData::addChannel(RegionChannelCallback* callback) {
  Channel ch;
  ch.type = callback->getElementType();
  if (const char* name = callback->getName()) std::strncpy(ch.name, name, sizeof(ch.name) - 1);
  ch.alias = callback->getAlias();
  ch.flags = callback->getFlags();
  ch.callback = callback;
  const int n = m_channels.count();
  ch.fragmentOffset = n > 0 ? m_channels[n - 1].fragmentOffset + m_channels[n - 1].fragmentSize : 0;
  ch.fragmentSize = (ch.flags & kChannelNoFragmentData) ? 0 : channelElementSize(ch.type);
  m_fragmentTotal = ch.fragmentOffset + ch.fragmentSize;
  return m_channels.append(ch);
}

void NRRegionData::setChannels(const Table<RegionChannelCallback*>& callbacks) {
  freeBuffers();
  m_channels.freeMem();
  // addChannel sets the total itself, so this matters for an empty table, which would otherwise
  // keep the old one.
  m_fragmentTotal = 0;
  for (RegionChannelCallback* cb : callbacks) addChannel(cb);
}

// Searches from the end, so the channel added last wins among equal names. ASCII case is ignored,
// but both strings must end together: RGB doesn't match RGBA. The name must not be null.
int NRRegionData::findChannelByName(const char* name) {
  for (int i = m_channels.count() - 1; i >= 0; i--) {
    const char* a = m_channels[i].name;
    const char* b = name;
    while (*a && *b && asciiLower(*a) == asciiLower(*b)) a++, b++;
    if (*a == 0 && *b == 0) return i;
  }
  return -1;
}

int NRRegionData::findChannelByAlias(int alias) {
  for (int i = m_channels.count() - 1; i >= 0; i--)
    if (m_channels[i].alias == alias) return i;
  return -1;
}

int NRRegionData::getChannelInfo(int index, PixelChannelInfo& out) {
  if (index < 0 || index >= m_channels.count()) return 0;
  out.type = m_channels[index].type;
  out.name = m_channels[index].name;
  out.alias = m_channels[index].alias;
  return 1;
}

void NRRegionData::fillEmpty(Channel& ch) {
  ChunkedBuffer& buf = *ch.buffer;
  int left = buf.count();
  for (int b = 0; b < buf.blockCount() && left > 0; b++) {
    // Elements are contiguous only inside a block, so the fill goes block by block, the last one
    // partly: 400 elements at 168 a block are filled as 168, 168 and 64.
    const int n = std::min(left, buf.perBlock());
    if (ch.callback) {
      ch.callback->fillEmpty(buf.block(b), n);
    } else {
      std::memset(buf.block(b), 0, size_t(n) * buf.elementSize());
    }
    left -= n;
  }
}

void NRRegionData::allocateChannelBuffer(int index) {
  if (index < 0 || index >= m_channels.count()) return;
  // Lets a single channel be allocated on demand, as copyChannelRect does, before allocateBuffers
  // has run.
  if (m_allocatedPixels == 0) m_allocatedPixels = m_width * m_height;
  Channel& ch = m_channels[index];
  if (ch.flags & kChannelNoBuffer) {
    delete ch.buffer;
    ch.buffer = nullptr;
    return;
  }
  // An existing buffer is kept with its contents and size.
  if (ch.buffer || m_allocatedPixels <= 0) return;
  const int size = channelElementSize(ch.type);
  if (size == 0) return;
  ch.buffer = new ChunkedBuffer(size);
  ch.buffer->resize(m_allocatedPixels);
  fillEmpty(ch);
}

void NRRegionData::allocateBuffers() {
  const int pixels = m_width * m_height;
  // Buffers only grow: for an equal or smaller rectangle they stay, old pixel values included,
  // until clearBuffers or new writes replace them.
  if (pixels > m_allocatedPixels) {
    freeBuffers();
    // Set after freeBuffers, which zeroes it; allocateChannelBuffer takes its size from here.
    m_allocatedPixels = pixels;
    for (int i = m_channels.count() - 1; i >= 0; i--) allocateChannelBuffer(i);
  }
  // Fragments taken before this point lose their slots: the data blocks are rebuilt for the
  // current channel layout.
  freeDataBlocks();
  // At least 4 bytes, rounded up to a multiple of 8: 20 becomes 24 and 0 becomes 8. The slot size
  // is thus above zero even without channels, and new fragments get a slot.
  const int total = std::max(m_fragmentTotal, 4);
  m_slotSize = (total + 7) & ~7;

  // Heads 1 to 134 serve the alias of that number, and head 0 collects the aliases outside that
  // range. A head of -1 is an empty list.
  m_aliasHeads.setCount(135);
  for (int& head : m_aliasHeads) head = -1;
  m_aliasEntries.setCount(0);
  m_dataChannels.setCount(0);
  for (int i = 0; i < m_channels.count(); i++) {
    // Channels without room in the slot are left out of both lists, so their callbacks are not
    // asked to work on fragment data.
    if (m_channels[i].fragmentSize == 0) continue;
    const int alias = m_channels[i].alias;
    const int list = alias >= 1 && alias <= 134 ? alias : 0;
    // Puts the new entry in front and links it to the old head. If channels 1 and 3 share an
    // alias, the list runs 3, 1, then -1.
    m_aliasHeads[list] = m_aliasEntries.append(AliasEntry{i, m_aliasHeads[list]});
    if (m_channels[i].callback) m_dataChannels.append(DataChannel{m_channels[i].callback, m_channels[i].fragmentOffset});
  }
}

void NRRegionData::clearBuffers() {
  for (int i = m_channels.count() - 1; i >= 0; i--)
    if (m_channels[i].buffer) fillEmpty(m_channels[i]);
  // This takes back the fragments handed out so far, so lists still holding them must not be used
  // afterwards.
  resetFragments();
}

void* NRRegionData::element(int index, int pixel) {
  if (index < 0 || index >= m_channels.count()) return nullptr;
  ChunkedBuffer* buf = m_channels[index].buffer;
  if (!buf || pixel < 0 || pixel >= buf->count()) return nullptr;
  return buf->element(pixel);
}

// The source is a packed w by h rectangle whose corner is at (x, y) in the region's coordinates;
// the overlap is copied. With x = 30, w = 8 and a region starting at 32, copying begins at source
// column 2. The channel's buffer is created if it is missing, but a different element size ends
// the call.
void NRRegionData::copyChannelRect(const ChunkedBuffer& source, int, int channel, int x, int y, int w, int h) {
  if (channel < 0 || channel >= m_channels.count()) return;
  allocateChannelBuffer(channel);
  Channel& ch = m_channels[channel];
  if (!ch.buffer || ch.buffer->elementSize() != source.elementSize()) return;
  const int size = source.elementSize();
  const int colBegin = std::max(x, m_x0), colEnd = std::min(x + w, m_x1);
  const int rowBegin = std::max(y, m_y0), rowEnd = std::min(y + h, m_y1);
  for (int row = rowBegin; row < rowEnd; row++) {
    for (int col = colBegin; col < colEnd; col++) {
      const int from = (col - x) + (row - y) * w;
      const int to = (col - m_x0) + (row - m_y0) * m_width;
      // Skips pixels that either buffer is too short to hold, for example when the source has
      // fewer than w * h elements.
      if (from >= source.count() || to >= ch.buffer->count()) continue;
      std::memcpy(ch.buffer->element(to), source.element(from), size);
    }
  }
}

void NRRegionData::copyFrom(NRRegionData& other) {
  // Channels are paired by index, not by name or alias, and a pair is skipped if a buffer is
  // missing or the element sizes differ. Pixels outside the overlap keep their values.
  const int n = std::min(m_channels.count(), other.m_channels.count());
  const int colBegin = std::max(m_x0, other.m_x0), colEnd = std::min(m_x1, other.m_x1);
  const int rowBegin = std::max(m_y0, other.m_y0), rowEnd = std::min(m_y1, other.m_y1);
  for (int i = 0; i < n; i++) {
    ChunkedBuffer* to = m_channels[i].buffer;
    ChunkedBuffer* from = other.m_channels[i].buffer;
    if (!to || !from || to->elementSize() != from->elementSize()) continue;
    for (int row = rowBegin; row < rowEnd; row++) {
      for (int col = colBegin; col < colEnd; col++) {
        const int a = (col - m_x0) + (row - m_y0) * m_width;
        const int b = (col - other.m_x0) + (row - other.m_y0) * other.m_width;
        if (a >= to->count() || b >= from->count()) continue;
        std::memcpy(to->element(a), from->element(b), to->elementSize());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Fragments

char* NRRegionData::newDataSlot() {
  // Returned slots are used first, then the rest of the current block, then later blocks kept by
  // resetFragments, and at last a new block. The slot's bytes are not cleared here.
  if (m_freeSlots.count() > 0) {
    char* slot = m_freeSlots[m_freeSlots.count() - 1];
    m_freeSlots.setCount(m_freeSlots.count() - 1);
    return slot;
  }
  while (m_currentData && m_currentData->used >= 1000) {
    if (!m_currentData->next) break;
    m_currentData = m_currentData->next;
  }
  if (!m_currentData || m_currentData->used >= 1000) {
    DataBlock* block = new DataBlock{nullptr, 0, new char[size_t(m_slotSize) * 1000]};
    if (m_currentData) {
      // The loop above stops at a full block only when it has no successor, so linking here
      // extends the chain without losing a block.
      m_currentData->next = block;
    } else {
      m_firstData = block;
    }
    m_currentData = block;
  }
  return m_currentData->slots + size_t(m_currentData->used++) * m_slotSize;
}

void NRRegionData::freeDataBlocks() {
  DataBlock* block = m_firstData;
  while (block) {
    DataBlock* next = block->next;
    delete[] block->slots;
    delete block;
    block = next;
  }
  m_firstData = m_currentData = nullptr;
  // The free slots point into the blocks just deleted and must go with them. A slot size of 0
  // makes newFragment hand out fragments without channel data until allocateBuffers sets it again.
  m_freeSlots.setCount(0);
  m_slotSize = 0;
}

Fragment* NRRegionData::newFragment() {
  // Released fragments are reused before the pool grows. The slot and the owner are set before
  // reset, so reset already sees them.
  NRFragment* f = m_freeFragments;
  if (f) {
    m_freeFragments = f->poolNext;
  } else {
    f = m_fragments.append();
  }
  m_liveFragments++;
  f->next = nullptr;
  f->poolNext = nullptr;
  f->channelData = m_slotSize > 0 ? newDataSlot() : nullptr;
  f->owner = this;
  f->reset(0);
  return f;
}

// The fragment must come from this region and be released once: it and its slot join this region's
// free lists, and a second release would list it twice. The caller unlinks it from its fragment
// list.
void NRRegionData::deleteFragment(Fragment* fragment) {
  if (!fragment) return;
  NRFragment* f = static_cast<NRFragment*>(fragment);
  if (f->channelData) m_freeSlots.append(f->channelData);
  f->channelData = nullptr;
  f->owner = nullptr;
  m_liveFragments--;
  f->poolNext = m_freeFragments;
  m_freeFragments = f;
}

void NRRegionData::resetFragments() {
  // Takes back the fragments in one go and keeps the memory for the next round. Both free lists
  // have to be emptied too, since the pool and the blocks hand out the same storage again and an
  // entry left there would be given out twice.
  m_fragments.reuseBlocks();
  for (DataBlock* b = m_firstData; b; b = b->next) b->used = 0;
  m_currentData = m_firstData;
  m_freeSlots.setCount(0);
  m_freeFragments = nullptr;
  m_liveFragments = 0;
}

// ---------------------------------------------------------------------------------------------
// Pixels

void NRRegionData::writePixel(int x, int y, FragmentList& list) {
  NRFragment* front = nullptr;
  NRFragment* total = nullptr;
  // Far below ordinary values, so a fragment with weight 0 can still become the front one.
  float best = -1e28f;
  for (Fragment* g = list.first; g; g = g->next) {
    NRFragment* f = static_cast<NRFragment*>(g);
    if (f->id == kFragmentTotalId) total = f;
    if (frontByDepthRatio) {
      // A fragment without weight has no depth to compare.
      if (f->id < -1 || f->weight == 0.0f) continue;
      const float ratio = f->depth / f->weight;
      // Strictly greater, so the first of equal candidates wins. The larger ratio is taken: depth
      // 6 at weight 0.5 gives 12 and beats depth 10 at weight 1.
      if (ratio > best) {
        best = ratio;
        front = f;
      }
    } else if (f->id != kFragmentTotalId && f->id != kFragmentNeverFrontId && f->weight > best) {
      best = f->weight;
      front = f;
    }
  }
  writePixelWith(x, y, front, total);
}

void NRRegionData::writePixelWith(int x, int y, Fragment* front, Fragment* total) {
  // Without a total fragment the pixel keeps its value. A missing front is allowed: callbacks then
  // get null and weight 0.
  if (!total) return;
  const float frontWeight = front ? static_cast<NRFragment*>(front)->weight : 0.0f;
  const int pixel = (x - m_x0) + (y - m_y0) * m_width;
  for (int i = m_channels.count() - 1; i >= 0; i--) {
    Channel& ch = m_channels[i];
    if (!ch.callback) continue;
    if (ch.buffer) {
      // The column needs its own test, because x = m_x1 would give the index of the next row's
      // first pixel. A row above the rectangle gives a negative index.
      if (pixel < 0 || pixel >= ch.buffer->count() || x < m_x0 || x >= m_x1) continue;
      ch.callback->resolvePixel(x, y, ch.buffer->element(pixel), front, total, frontWeight, i);
    } else if (ch.flags & kChannelNoBuffer) {
      // A channel flagged bufferless is still resolved, with a null element, so its callback can
      // take the result elsewhere.
      ch.callback->resolvePixel(x, y, nullptr, front, total, frontWeight, i);
    }
  }
}

int NRRegionData::differs(FragmentList& listA, int, FragmentList& listB, int, float threshold) {
  // getFragment creates a total fragment when the list has none and a manager is there, so this
  // comparison can add to either list.
  NRFragment* a = static_cast<NRFragment*>(listA.getFragment(kFragmentTotalId));
  NRFragment* b = static_cast<NRFragment*>(listB.getFragment(kFragmentTotalId));
  if (!a || !b) return 0;
  if (compareIds && a->objectId != b->objectId) return 1;
  if (compareNormals) {
    const double la = double(a->normal.x) * a->normal.x + double(a->normal.y) * a->normal.y +
                      double(a->normal.z) * a->normal.z;
    const double lb = double(b->normal.x) * b->normal.x + double(b->normal.y) * b->normal.y +
                      double(b->normal.z) * b->normal.z;
    // A zero normal has no direction, so the test is skipped.
    if (la != 0.0 && lb != 0.0) {
      double d = double(a->normal.x) * b->normal.x + double(a->normal.y) * b->normal.y +
                 double(a->normal.z) * b->normal.z;
      d = std::clamp(d, 0.0, 1.0);
      // The normals are used as they are, without normalising. With threshold 1 and
      // normalThreshold 0.1, a product of 0.8 gives 0.04 > 0.01 and counts as different, while
      // 0.95 gives 0.0025 and doesn't. Negative products were clamped to 0, so opposite normals
      // count like perpendicular ones.
      if (threshold * (1.0 - d) * (1.0 - d) > double(normalThreshold) * normalThreshold) return 1;
    }
  }
  if (compareDepths && std::fabs(b->depth - a->depth) > depthThreshold) return 1;
  return 0;
}

int NRRegionData::getPixels(int channel, int alphaChannel, const PixelRect& rect, int format, int bufferSize,
                            void* buffer, int swapRB, int mapperCount, ColorMapper** mappers) {
  return getPixelsEx(channel, alphaChannel, rect, format, bufferSize, buffer, swapRB, mapperCount, mappers, 1);
}

int NRRegionData::getPixelsEx(int channel, int alphaChannel, const PixelRect& rect, int format, int bufferSize,
                              void* buffer, int swapRB, int mapperCount, ColorMapper** mappers, int parameter) {
  // The rectangle is relative to the region's corner, not to the image. Both its end coordinates
  // and its w and h are checked, since the loops below run on x0, y0, w and h. The refusals happen
  // before a byte is written or a mapper begun.
  if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 > m_width || rect.y1 > m_height || rect.w < 0 || rect.h < 0) return 0;
  if (rect.x0 + rect.w > m_width || rect.y0 + rect.h > m_height) return 0;
  const int pixelSize = pixelFormatSize(format);
  // An unknown format writes nothing: a failure, not a success.
  if (pixelSize == 0) return 0;
  // Multiplied in 64 bits, so a large rectangle can't wrap round to a size that seems to fit.
  if (int64_t(pixelSize) * rect.w * rect.h > bufferSize || !buffer) return 0;
  if (channel < 0 || channel >= m_channels.count() || !m_channels[channel].buffer) return 0;
  Channel& ch = m_channels[channel];
  if (ch.type < 1 || ch.type > 5) return 0;
  // Stays null for an index out of range, a missing buffer or elements under 12 bytes; alpha is
  // then 1 for the whole rectangle.
  ChunkedBuffer* alphaBuffer = nullptr;
  if (alphaChannel >= 0 && alphaChannel < m_channels.count() && m_channels[alphaChannel].buffer &&
      m_channels[alphaChannel].buffer->elementSize() >= 12)
    alphaBuffer = m_channels[alphaChannel].buffer;
  const int maxPixel = m_width * m_height;
  // With the rectangle inside the region, this one test keeps the source indices below within both
  // buffers.
  if (maxPixel > ch.buffer->count() || (alphaBuffer && maxPixel > alphaBuffer->count())) return 0;

  const bool mapping = ch.type == kElementColor && ch.alias != kAliasUnmappedColor && mappers;
  // Each begin is paired with an end after the loops, so a return added between them would have to
  // call end as well.
  if (mapping)
    for (int i = 0; i < mapperCount; i++)
      if (mappers[i]) mappers[i]->begin(1);
  const bool swap = swapRB != 0;
  for (int r = 0; r < rect.h; r++) {
    for (int c = 0; c < rect.w; c++) {
      const int src = (rect.y0 + r) * m_width + rect.x0 + c;
      const int out = r * rect.w + c;
      float alpha = 1.0f;
      if (alphaBuffer) {
        const float* a = reinterpret_cast<const float*>(alphaBuffer->element(src));
        alpha = (a[0] + a[1] + a[2]) / 3.0f;
      }
      const char* e = ch.buffer->element(src);
      switch (ch.type) {
        case kElementFloat: {
          float v;
          std::memcpy(&v, e, 4);
          storePixelFromFloat(buffer, format, out, v, alpha, swap);
          break;
        }
        case kElementColor: {
          // The mappers change this copy, in array order with each one fed the result of the one
          // before, and the region keeps its unmapped pixels.
          Color col;
          std::memcpy(&col, e, 12);
          if (mapping)
            for (int i = 0; i < mapperCount; i++)
              if (mappers[i]) mappers[i]->mapInPlace(&col, 1, parameter);
          const float rgb[3] = {col.r, col.g, col.b};
          storePixelFromColor(buffer, format, out, rgb, alpha, swap);
          break;
        }
        case kElementFloat2: {
          float xy[2];
          std::memcpy(xy, e, 8);
          storePixelFromFloat2(buffer, format, out, xy, alpha, swap);
          break;
        }
        case kElementInt: {
          int v;
          std::memcpy(&v, e, 4);
          storePixelFromInt(buffer, format, out, v, alpha, swap);
          break;
        }
        case kElementVector: {
          float v[3];
          std::memcpy(v, e, 12);
          // Moves components from -1..1 to 0..1 so that negative directions survive as colours: -1
          // becomes 0, 0 becomes 0.5 and 1 stays 1.
          const float rgb[3] = {v[0] * 0.5f + 0.5f, v[1] * 0.5f + 0.5f, v[2] * 0.5f + 0.5f};
          storePixelFromColor(buffer, format, out, rgb, alpha, swap);
          break;
        }
      }
    }
  }
  if (mapping)
    for (int i = 0; i < mapperCount; i++)
      if (mappers[i]) mappers[i]->end(1);
  return 1;
}

}  // namespace NUtils
