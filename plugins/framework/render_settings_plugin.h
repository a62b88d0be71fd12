// The base class of the render-settings plug-ins.
#pragma once

#include "core/render_settings.h"
#include "sdk/interfaces/nyra_plugin.h"

namespace NUtils {

// Base of the render-settings plug-ins: a plug-in that also answers EXT_RENDER_SETTINGS, through
// which the core has it copy its values into the sequence and frame records.
class NyraRenderSettings : public NyraPlugin, public RenderSettingsInterface {
public:
  explicit NyraRenderSettings(NyraPluginDesc* desc) : NyraPlugin(desc) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RENDER_SETTINGS) return static_cast<RenderSettingsInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }
};

}  // namespace NUtils
