// The library nyra_TexCloth: its one type.
#include "plugins/textures/cloth/tex_cloth.h"

NYRA_PLUGIN_LIBRARY(nyra_TexCloth::TexCloth, "Cloth Texture plugin for Nyra")
