// The library nyra_TexLeather: its one type.
#include "plugins/textures/leather/tex_leather.h"

NYRA_PLUGIN_LIBRARY(nyra_TexLeather::TexLeather, "Leather Texture plugin for Nyra")
