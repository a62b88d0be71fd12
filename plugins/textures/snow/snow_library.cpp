// The library nyra_TexSnow: its one type.
#include "plugins/textures/snow/tex_snow.h"

NYRA_PLUGIN_LIBRARY(nyra_TexSnow::TexSnow, "Snow texture plugin for Nyra")
