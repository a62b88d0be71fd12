// Render channels: the per-sample fragment a shading point writes channel values into, and the
// per-image buffers the renderer adds fragments to.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"

namespace NUtils {

// Channel ids the shading code writes.
enum RenderChannelId {
  // The part of the background a matte surface shows.
  channelMatteBackground = 4,
  // What volumes add along their segments.
  channelVolume = 100,
  channelReflection = 102,
  channelRefraction = 103,
  // The background a matte surface hides.
  channelMatteHidden = 105,
  // A matte surface's shadows: the light reaching it, the light its shadows take and the shadow
  // ratio (1 - light / unshadowed light).
  channelMatteLight = 111,
  channelMatteShadow = 112,
  channelMaterialId = 115,
  channelReflectionFilter = 118,
  channelRawReflection = 119,
  channelRefractionFilter = 120,
  channelRawRefraction = 121,
  channelBackground = 124,
  channelMatteShadowRatio = 128,
  channelBumpNormal = 131,
};

// The channel values of one sample (the context's channel sink): a fragment holds only the
// channels its set asks for, each once. A material may put a sink of its own in a context's place
// for a while to capture what the shading below it writes; the operations are virtual for that.
// Channels are asked for by alias (what shading names by the kind of its value: 102 the
// reflection) or by their index in the sequence's output-channel table (what a plug-in names by
// the channel plug-ins it was given: a light's channel lists); the two are kept apart, so that
// channels of one alias each take what is stored at their own index.
class NYRA_API RenderChannelFragment {
 public:
  RenderChannelFragment() = default;
  explicit RenderChannelFragment(std::vector<int> channels, std::vector<int> indices = {});
  RenderChannelFragment(const RenderChannelFragment&) = default;
  RenderChannelFragment& operator=(const RenderChannelFragment&) = default;
  virtual ~RenderChannelFragment() = default;

  virtual bool wants(int id) const;
  // Adds to a colour channel; a channel the set does not ask for is ignored.
  virtual void store(int id, const Color& c);
  // Sets channel 131: the bump normal and its base normal.
  void storeBumpNormal(const Vector& bumped, const Vector& base);
  // Multiplies every colour channel (flag 0) or only those that follow the path weight (flag 1:
  // all except the material id).
  virtual void scale(const Color& c, int flag);
  // Adds another fragment's channels weighted by c.
  virtual void merge(const RenderChannelFragment& other, const Color& c, int flag);
  // The value of a channel; black when unset.
  virtual Color get(int id) const;
  virtual bool has(int id) const;
  // The channel's value in place (set from black when it was unset), stable for the fragment's
  // life; null for a channel the set does not ask for.
  virtual Color* address(int id);
  // Unsets every channel (flag 0), or those that follow the shading result (flag 1: all but the
  // material id and the bump normal), as when a material clears its result.
  virtual void clear(int flag);
  void clear() { clear(0); }

  // The same by output-channel index: adds to the channel at the index (ignored when the set does
  // not ask for it), and its value (black when unset). Scaling, merging and clearing take them
  // with the colour channels that follow the shading result.
  virtual void storeAt(int index, const Color& c);
  virtual Color getAt(int index) const;
  virtual bool hasAt(int index) const;

 private:
  struct Entry {
    int id;
    bool set;
    Color value;
    // The id is an output-channel index, not an alias.
    bool byIndex = false;
  };
  Entry* find(int id, bool byIndex = false);
  const Entry* find(int id, bool byIndex = false) const;
  Color* entryValue(Entry* e);
  // One entry per asked-for channel, in the set's order, made with the fragment.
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
