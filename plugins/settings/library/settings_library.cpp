// The library nyra_Settings: the render-settings plug-in types. Their descriptors are built in
// the order below; enumDescs hands them out newest first.
#include "plugins/framework/plugin_library.h"
#include "plugins/settings/library/settings_camera.h"
#include "plugins/settings/library/settings_color_mapping.h"
#include "plugins/settings/library/settings_dmc_sampler.h"
#include "plugins/settings/library/settings_environment.h"
#include "plugins/settings/library/settings_gi.h"
#include "plugins/settings/library/settings_image_sampler.h"
#include "plugins/settings/library/settings_options.h"
#include "plugins/settings/library/settings_output.h"
#include "plugins/settings/library/settings_raycaster.h"
#include "plugins/settings/library/settings_regions.h"
#include "plugins/settings/library/settings_units.h"

// Including a header lists nothing: settings_gi.h declares six types, and each needs its own line
// here. A line pairs a descriptor name, which must be unique, with a class that one of the headers
// above defines. The position of a line is visible outside, since it decides the order of
// enumeration: SettingsCamera, built first, is handed out last, and SettingsUnitsInfo comes out
// first. The list is not strictly alphabetical (SettingsDMCGI follows SettingsPhotonMap), so
// sorting it would change that order. Add a new type as a line above the closing library entry,
// together with its include.
NYRA_LISTED_PLUGIN(SettingsCameraDesc, nyra_Settings::SettingsCamera)
NYRA_LISTED_PLUGIN(SettingsCameraDofDesc, nyra_Settings::SettingsCameraDof)
NYRA_LISTED_PLUGIN(SettingsCausticsDesc, nyra_Settings::SettingsCaustics)
NYRA_LISTED_PLUGIN(SettingsColorMappingDesc, nyra_Settings::SettingsColorMapping)
NYRA_LISTED_PLUGIN(SettingsDefaultDisplacementDesc, nyra_Settings::SettingsDefaultDisplacement)
NYRA_LISTED_PLUGIN(SettingsEnvironmentDesc, nyra_Settings::SettingsEnvironment)
NYRA_LISTED_PLUGIN(SettingsGIDesc, nyra_Settings::SettingsGI)
NYRA_LISTED_PLUGIN(SettingsImageSamplerDesc, nyra_Settings::SettingsImageSampler)
NYRA_LISTED_PLUGIN(SettingsIrradianceMapDesc, nyra_Settings::SettingsIrradianceMap)
NYRA_LISTED_PLUGIN(SettingsLightCacheDesc, nyra_Settings::SettingsLightCache)
NYRA_LISTED_PLUGIN(SettingsMotionBlurDesc, nyra_Settings::SettingsMotionBlur)
NYRA_LISTED_PLUGIN(SettingsOptionsDesc, nyra_Settings::SettingsOptions)
NYRA_LISTED_PLUGIN(SettingsOutputDesc, nyra_Settings::SettingsOutput)
NYRA_LISTED_PLUGIN(SettingsPhotonMapDesc, nyra_Settings::SettingsPhotonMap)
NYRA_LISTED_PLUGIN(SettingsDMCGIDesc, nyra_Settings::SettingsDMCGI)
NYRA_LISTED_PLUGIN(SettingsDMCSamplerDesc, nyra_Settings::SettingsDMCSampler)
NYRA_LISTED_PLUGIN(SettingsRaycasterDesc, nyra_Settings::SettingsRaycaster)
NYRA_LISTED_PLUGIN(SettingsRegionsGeneratorDesc, nyra_Settings::SettingsRegionsGenerator)
NYRA_LISTED_PLUGIN(SettingsUnitsInfoDesc, nyra_Settings::SettingsUnitsInfo)
NYRA_PLUGIN_LIST_LIBRARY("Settings", "Settings for Nyra")
