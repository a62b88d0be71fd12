// Render channels: the per-sample fragment a shading point writes channel values into, and the
// per-image buffers the renderer adds fragments to.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"

namespace NUtils {

// Channel ids the shading code writes.
enum RenderChannelId {
  // What volumes add along their segments.
  channelVolume = 100,
  channelReflection = 102,
  channelRefraction = 103,
  channelMaterialId = 115,
  channelReflectionFilter = 118,
  channelRawReflection = 119,
  channelRefractionFilter = 120,
  channelRawRefraction = 121,
  channelBumpNormal = 131,
};

// The channel values of one sample; a fragment holds only the channels its set asks for.
class NYRA_API RenderChannelFragment {
 public:
  RenderChannelFragment() = default;
  explicit RenderChannelFragment(std::vector<int> channels) : wanted(std::move(channels)) {}

  bool wants(int id) const;
  // Adds to a colour channel; a channel the set does not ask for is ignored.
  void store(int id, const Color& c);
  // Sets channel 131: the bump normal and its base normal.
  void storeBumpNormal(const Vector& bumped, const Vector& base);
  // Multiplies every colour channel (flag 0) or only those that follow the path weight (flag 1:
  // all except the material id).
  void scale(const Color& c, int flag);
  // Adds another fragment's channels weighted by c.
  void merge(const RenderChannelFragment& other, const Color& c, int flag);
  // The value of a channel; black when unset.
  Color get(int id) const;
  bool has(int id) const;
  void clear() { values.clear(); }

 private:
  struct Entry {
    int id;
    Color value;
  };
  std::vector<int> wanted;
  std::vector<Entry> values;
  Vector bumpNormal[2] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
};

// One image of a channel: colours per pixel, summed with weights.
class NYRA_API RenderChannelBuffer {
 public:
  RenderChannelBuffer(int channelId, int width, int height);
  int getChannelId() const { return id; }
  int getWidth() const { return w; }
  int getHeight() const { return h; }
  // Adds a fragment's value of the channel at (x, y) with the sample's weight (thread-safe).
  void addFragment(int x, int y, const RenderChannelFragment& f, float weight);
  // The weighted mean at (x, y).
  Color getPixel(int x, int y) const;

 private:
  int id, w, h;
  std::vector<Color> sum;
  std::vector<float> weight;
  mutable std::mutex lock;
};

}  // namespace NUtils
