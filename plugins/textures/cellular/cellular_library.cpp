// The library nyra_TexCellular: its one type.
#include "plugins/textures/cellular/tex_cellular.h"

NYRA_PLUGIN_LIBRARY(nyra_TexCellular::TexCellular, "Cellular texture plugin for Nyra")
