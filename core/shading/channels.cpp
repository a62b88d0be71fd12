#include "core/shading/channels.h"

#include <algorithm>

namespace NUtils {

bool RenderChannelFragment::wants(int id) const { return std::find(wanted.begin(), wanted.end(), id) != wanted.end(); }

void RenderChannelFragment::store(int id, const Color& c) {
  if (!wants(id)) return;
  for (Entry& e : values)
    if (e.id == id) {
      e.value += c;
      return;
    }
  values.push_back(Entry{id, c});
}

void RenderChannelFragment::storeBumpNormal(const Vector& bumped, const Vector& base) {
  if (!wants(channelBumpNormal)) return;
  bumpNormal[0] = bumped;
  bumpNormal[1] = base;
  for (Entry& e : values)
    if (e.id == channelBumpNormal) {
      e.value = Color(bumped.x, bumped.y, bumped.z);
      return;
    }
  values.push_back(Entry{channelBumpNormal, Color(bumped.x, bumped.y, bumped.z)});
}

void RenderChannelFragment::scale(const Color& c, int flag) {
  for (Entry& e : values) {
    if (e.id == channelBumpNormal) continue;
    if (flag == 1 && e.id == channelMaterialId) continue;
    e.value *= c;
  }
}

void RenderChannelFragment::merge(const RenderChannelFragment& other, const Color& c, int flag) {
  for (const Entry& e : other.values) {
    if (e.id == channelBumpNormal) continue;
    if (flag == 1 && e.id == channelMaterialId) {
      store(e.id, e.value);
      continue;
    }
    store(e.id, e.value * c);
  }
}

Color RenderChannelFragment::get(int id) const {
  for (const Entry& e : values)
    if (e.id == id) return e.value;
  return Color(0.0f, 0.0f, 0.0f);
}

bool RenderChannelFragment::has(int id) const {
  for (const Entry& e : values)
    if (e.id == id) return true;
  return false;
}

RenderChannelBuffer::RenderChannelBuffer(int channelId, int width, int height)
    : id(channelId), w(std::max(0, width)), h(std::max(0, height)), sum(size_t(w) * size_t(h), Color(0.0f, 0.0f, 0.0f)),
      weight(size_t(w) * size_t(h), 0.0f) {}

void RenderChannelBuffer::addFragment(int x, int y, const RenderChannelFragment& f, float wgt) {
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
  return weight[i] > 0.0f ? sum[i] / weight[i] : Color(0.0f, 0.0f, 0.0f);
}

}  // namespace NUtils
