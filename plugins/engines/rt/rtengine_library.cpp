// The library nyra_RTEngine: the interactive engine's settings type.
#include "plugins/engines/rt/rtengine.h"

NYRA_LISTED_PLUGIN(RTEngineDesc, NUtils::RTEngine)
NYRA_PLUGIN_LIST_LIBRARY("Settings", "Settings for Nyra")
