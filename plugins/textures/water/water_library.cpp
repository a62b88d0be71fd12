// The library nyra_TexWater: its one type.
#include "plugins/textures/water/tex_water.h"

NYRA_PLUGIN_LIBRARY(nyra_TexWater::TexWater, "Water Texture plugin for Nyra")
