// The library nyra_TexWood: its one type.
#include "plugins/textures/wood/tex_wood.h"

NYRA_PLUGIN_LIBRARY(nyra_TexWood::TexWood, "Wood texture plugin for Nyra")
