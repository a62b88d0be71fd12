// The library nyra_TexGranite: its one type.
#include "plugins/textures/granite/tex_granite.h"

NYRA_PLUGIN_LIBRARY(nyra_TexGranite::TexGranite, "Granite texture plugin for Nyra")
