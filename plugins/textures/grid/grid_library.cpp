// The library nyra_TexGrid: its one type.
#include "plugins/textures/grid/tex_grid.h"

NYRA_PLUGIN_LIBRARY(nyra_TexGrid::TexGrid, "Grid Texture plugin for Nyra")
