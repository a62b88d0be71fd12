// The base of the render-channel plug-ins: a renderer plug-in that answers the render-channel
// interface, appends its callbacks to the sequence's output-channel table when the core
// registers it, and (for the shading channels) takes its place in the sequence's chain of
// intersection shaders for that render.
#pragma once

#include "core/records.h"
#include "core/render_channels.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/region/output_region.h"

namespace NUtils {

class RenderChannelBase : public NyraPlugin, public RenderChannelInterface {
 public:
  static constexpr InterfaceID mainInterface = EXT_RENDER_CHANNEL;
  explicit RenderChannelBase(NyraPluginDesc* desc) : NyraPlugin(desc) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RENDER_CHANNEL) return static_cast<RenderChannelInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }
  int getChannelIndex() override { return channelIndex; }

 protected:
  // The sequence's output-channel table, or null after the warning (then the index is -1).
  SequenceDataOutputChannels* outputChannels(NyraSequenceData* sequence);
  // Appends the callback; answers its index in the table.
  static int append(SequenceDataOutputChannels* table, RegionChannelCallback* callback);

  int channelIndex = -1;
};

// A channel that shades: installed as the sequence's intersection shader for the render, it calls
// the shader it replaced (or the core's shading of the hit) and then writes its channel values.
class ShadingChannel : public NyraIntersectionShader {
 public:
  // Takes the shader's place in the sequence. Registered again in the same sequence it stays
  // where it is, so it never becomes its own predecessor.
  void install(NyraSequenceData* sequence);
  // Gives the sequence back the shader it replaced, when it still holds this one.
  void uninstall(NyraSequenceData* sequence);
  // The replaced shader's shading, or the core's.
  void shadeBefore(NyraContext& rc);
  // Whether the hit is matte: the matte surface of the record its material published, or of its
  // object's, or a shadow ray.
  static bool isMatte(const NyraContext& rc);

 private:
  NyraIntersectionShader* previous = nullptr;
  NyraSequenceData* installedIn = nullptr;
};

}  // namespace NUtils
