// SettingsRegionsGenerator: the bucket size and order. It owns one generator of each order and
// hands the core the chosen one with the layout parameters.
#pragma once

#include <memory>
#include <vector>

#include "core/regions.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

class SettingsRegionsGenerator : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsRegionsGenerator";
  static constexpr PluginID pluginID = 2006051201;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsRegionsGenerator>& p);

  explicit SettingsRegionsGenerator(NyraPluginDesc* desc);
  ~SettingsRegionsGenerator() override;

  void writeSettings(NyraSequenceData* sequence) override;

  int xc = 0, yc = 0, xymeans = 0, seqtype = 0, reverse = 0;

private:
  // In sequence-type order; deleted last to first.
  std::vector<RegsGen*> generators;
};

}  // namespace nyra_Settings
