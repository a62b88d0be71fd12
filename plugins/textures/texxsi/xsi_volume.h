// The XSI multi volume: each sample goes to the volume of the shaded surface's material id.
#pragma once

#include <vector>

#include "core/shading/volume_multi.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_TexXSI {
using namespace NUtils;

// Presents a list of volumes as a single one. It holds only borrowed interfaces, collected anew
// for each frame.
class volumeXSIMulti : public NyraPlugin, public VolumetricInterface {
 public:
  static constexpr const char* typeName = "volumeXSIMulti";
  static constexpr PluginID pluginID = 2009042405;
  static constexpr InterfaceID mainInterface = EXT_VOLUMETRIC;

  static void parameters(ParamTable<volumeXSIMulti>& p) {
    // No member is bound to either list, so frameBegin reads them by name from paramList; a
    // renamed parameter must be renamed there too.
    p.addParamPlugin("volumes", nullptr, EXT_VOLUMETRIC, 0, "A list of volume plugins");
    p.addParamInt("ids_list", nullptr, 1, 0, "A list of material IDs");
  }

  explicit volumeXSIMulti(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    // The cast selects the VolumetricInterface base, whose address can differ from that of the
    // plugin base.
    if (id == EXT_VOLUMETRIC) return static_cast<VolumetricInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;
  void sampleVolume(NyraContext& rc) override;
  float getIOR(const NyraContext& rc) override;
  float getMaxDensity(const NyraContext& rc) override;

  // Runs parallel to ids, index for index, and may hold nulls.
  std::vector<VolumetricInterface*> volumes;
  std::vector<int> ids;
  // True while no entry has an id other than -1; sampleVolume then skips the material lookup.
  bool disabled = true;
};

}  // namespace nyra_TexXSI
