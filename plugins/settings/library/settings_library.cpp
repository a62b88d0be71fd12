// The library nyra_Settings: the render-settings plug-in types. Their descriptors are built in
// the order below; enumDescs hands them out newest first.
#include "plugins/framework/plugin_library.h"
#include "plugins/settings/library/settings_dmc_sampler.h"
#include "plugins/settings/library/settings_environment.h"
#include "plugins/settings/library/settings_image_sampler.h"
#include "plugins/settings/library/settings_output.h"
#include "plugins/settings/library/settings_raycaster.h"
#include "plugins/settings/library/settings_regions.h"
#include "plugins/settings/library/settings_units.h"

NYRA_LISTED_PLUGIN(SettingsEnvironmentDesc, nyra_Settings::SettingsEnvironment)
NYRA_LISTED_PLUGIN(SettingsImageSamplerDesc, nyra_Settings::SettingsImageSampler)
NYRA_LISTED_PLUGIN(SettingsOutputDesc, nyra_Settings::SettingsOutput)
NYRA_LISTED_PLUGIN(SettingsDMCSamplerDesc, nyra_Settings::SettingsDMCSampler)
NYRA_LISTED_PLUGIN(SettingsRaycasterDesc, nyra_Settings::SettingsRaycaster)
NYRA_LISTED_PLUGIN(SettingsRegionsGeneratorDesc, nyra_Settings::SettingsRegionsGenerator)
NYRA_LISTED_PLUGIN(SettingsUnitsInfoDesc, nyra_Settings::SettingsUnitsInfo)
NYRA_PLUGIN_LIST_LIBRARY("Settings", "Settings for Nyra")
