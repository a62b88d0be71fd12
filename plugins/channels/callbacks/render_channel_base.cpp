/*
 * Connects render channels to a sequence, through its output-channel table and its single
 * intersection shader slot. Installing a shading channel saves the shader it displaces, shading
 * runs that one first, and uninstalling puts it back, so shading channels form a chain.
 */
#include "plugins/channels/callbacks/render_channel_base.h"

#include "sdk/utils/progress.h"

namespace NUtils {

SequenceDataOutputChannels* RenderChannelBase::outputChannels(NyraSequenceData* sequence) {
  if (!sequence) return nullptr;
  auto* table = static_cast<SequenceDataOutputChannels*>(sequence->newInterface(EXT_SDATA_OUTPUT_CHANNELS));
  if (!table && sequence->progress)
    sequence->progress->logWarning("%s", "SequenceData does not support EXT_SDATA_OUTPUT_CHANNELS interface.\n");
  return table;
}

// The table must not be null. The index is the count after appending less one: with two callbacks
// already there, the new one gets 2.
int RenderChannelBase::append(SequenceDataOutputChannels* table, RegionChannelCallback* callback) {
  table->append(callback);
  return table->count - 1;
}

void ShadingChannel::install(NyraSequenceData* sequence) {
  if (!sequence) return;
  // Otherwise previous would point to this object and shadeBefore would call itself without end.
  if (sequence->intersectionShader == this) return;
  previous = sequence->intersectionShader;
  sequence->intersectionShader = this;
  installedIn = sequence;
}

void ShadingChannel::uninstall(NyraSequenceData* sequence) {
  if (!sequence || sequence != installedIn) return;
  if (sequence->intersectionShader == this) sequence->intersectionShader = previous;
  previous = nullptr;
  installedIn = nullptr;
}

void ShadingChannel::shadeBefore(NyraContext& rc) {
  if (previous) {
    previous->shade(rc);
  } else {
    // The qualified name bypasses virtual dispatch, which would lead back into the derived
    // channel's own shade.
    NyraIntersectionShader::shade(rc);
  }
}

bool ShadingChannel::isMatte(const NyraContext& rc) {
  // The record the hit's material published, else the object's own.
  if (const DefaultNyraSurfaceProperties* props = rc.getSurfaceProperties())
    if (props->matteSurface) return true;
  if (PluginBase* object = rc.isData.shadeInstance)
    if (auto* props = static_cast<ObjectPropertiesInterface*>(object->newInterface(EXT_OBJECT_PROPERTIES)))
      if (props->matteSurface) return true;
  return (rc.rayFlags & rayFlagShadow) != 0;
}

}  // namespace NUtils
