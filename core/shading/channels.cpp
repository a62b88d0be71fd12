/*
 * Collects one sample's channel values in a small list of entries and averages such samples per
 * pixel. The list is laid out at construction; stores and merges then only fill entries found in
 * it, so values for other channels are dropped. An entry's set mark separates a stored black from
 * nothing stored, and scaling, merging and the pixel buffers all skip unset entries. The buffers
 * lock around each pixel access, while fragments have no lock of their own.
 */
#include "core/shading/channels.h"

#include <algorithm>

namespace NUtils {

RenderChannelFragment::RenderChannelFragment(std::vector<int> channels, std::vector<int> indices) {
  // A repeated id gets one entry: {102, 102, 103} makes two. An alias and an index of equal number
  // still get one each.
  for (int id : channels)
    if (!find(id)) values.push_back(Entry{id, false, Color(0.0f, 0.0f, 0.0f)});
  for (int index : indices)
    if (!find(index, true)) values.push_back(Entry{index, false, Color(0.0f, 0.0f, 0.0f), true});
}

RenderChannelFragment::Entry* RenderChannelFragment::find(int id, bool byIndex) {
  for (Entry& e : values)
    if (e.id == id && e.byIndex == byIndex) return &e;
  return nullptr;
}

const RenderChannelFragment::Entry* RenderChannelFragment::find(int id, bool byIndex) const {
  for (const Entry& e : values)
    if (e.id == id && e.byIndex == byIndex) return &e;
  return nullptr;
}

// Whether an entry is one that a material's flag-1 operations leave alone (the material id and
// the bump normal).
namespace {
template <class E>
bool keptByResult(const E& e) {
  return !e.byIndex && (e.id == channelMaterialId || e.id == channelBumpNormal);
}
}  // namespace

bool RenderChannelFragment::wants(int id) const { return find(id) != nullptr; }

void RenderChannelFragment::store(int id, const Color& c) {
  // Goes through the virtual address(), so a subclass that overrides it also redirects stores by
  // alias; storeAt looks its entry up directly.
  if (Color* v = address(id)) *v += c;
}

void RenderChannelFragment::storeAt(int index, const Color& c) {
  if (Color* v = entryValue(find(index, true))) *v += c;
}

Color RenderChannelFragment::getAt(int index) const {
  const Entry* e = find(index, true);
  return e && e->set ? e->value : Color(0.0f, 0.0f, 0.0f);
}

bool RenderChannelFragment::hasAt(int index) const {
  const Entry* e = find(index, true);
  return e && e->set;
}

void RenderChannelFragment::storeBumpNormal(const Vector& bumped, const Vector& base) {
  if (!wants(channelBumpNormal)) return;
  bumpNormal[0] = bumped;
  bumpNormal[1] = base;
  // Assigned rather than added, since summing two normals would not give a normal; the last store
  // wins.
  if (Color* v = address(channelBumpNormal)) *v = Color(bumped.x, bumped.y, bumped.z);
}

void RenderChannelFragment::scale(const Color& c, int flag) {
  for (Entry& e : values) {
    // The bump normal is a direction, so neither flag lets a colour weight touch it.
    if (!e.set || (!e.byIndex && e.id == channelBumpNormal)) continue;
    if (flag == 1 && !e.byIndex && e.id == channelMaterialId) continue;
    e.value *= c;
  }
}

void RenderChannelFragment::merge(const RenderChannelFragment& other, const Color& c, int flag) {
  for (const Entry& e : other.values) {
    if (!e.set || (!e.byIndex && e.id == channelBumpNormal)) continue;
    if (e.byIndex) {
      storeAt(e.id, e.value * c);
      continue;
    }
    if (flag == 1 && e.id == channelMaterialId) {
      store(e.id, e.value);
      continue;
    }
    store(e.id, e.value * c);
  }
}

Color RenderChannelFragment::get(int id) const {
  const Entry* e = find(id);
  return e && e->set ? e->value : Color(0.0f, 0.0f, 0.0f);
}

bool RenderChannelFragment::has(int id) const {
  const Entry* e = find(id);
  return e && e->set;
}

// Marks the entry set even if the caller then writes nothing through the pointer.
Color* RenderChannelFragment::entryValue(Entry* e) {
  if (!e) return nullptr;
  if (!e->set) {
    e->set = true;
    e->value.makeZero();
  }
  return &e->value;
}

Color* RenderChannelFragment::address(int id) { return entryValue(find(id)); }

void RenderChannelFragment::clear(int flag) {
  for (Entry& e : values) {
    if (flag == 1 && keptByResult(e)) continue;
    e.set = false;
    e.value.makeZero();
  }
}

// The clamped w and h are declared before the arrays, so they are ready to size them; a negative
// size gives an empty buffer.
RenderChannelBuffer::RenderChannelBuffer(int channelId, int width, int height)
    : id(channelId), w(std::max(0, width)), h(std::max(0, height)), sum(size_t(w) * size_t(h), Color(0.0f, 0.0f, 0.0f)),
      weight(size_t(w) * size_t(h), 0.0f) {}

void RenderChannelBuffer::addFragment(int x, int y, const RenderChannelFragment& f, float wgt) {
  // A fragment without the channel adds no weight either, so it does not darken the mean.
  if (x < 0 || y < 0 || x >= w || y >= h || !f.has(id)) return;
  std::lock_guard<std::mutex> g(lock);
  const size_t i = size_t(y) * size_t(w) + size_t(x);
  sum[i] += f.get(id) * wgt;
  weight[i] += wgt;
}

Color RenderChannelBuffer::getPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= w || y >= h) return Color(0.0f, 0.0f, 0.0f);
  std::lock_guard<std::mutex> g(lock);
  const size_t i = size_t(y) * size_t(w) + size_t(x);
  // Values 1 and 3 with weights 1 and 3 give 10 / 4 = 2.5.
  return weight[i] > 0.0f ? sum[i] / weight[i] : Color(0.0f, 0.0f, 0.0f);
}

}  // namespace NUtils
