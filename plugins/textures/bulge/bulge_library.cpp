// The library nyra_TexBulge: its one type.
#include "plugins/textures/bulge/tex_bulge.h"

NYRA_PLUGIN_LIBRARY(nyra_TexBulge::TexBulge, "Bulge Texture plugin for Nyra")
