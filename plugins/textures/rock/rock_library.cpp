// The library nyra_TexRock: its one type.
#include "plugins/textures/rock/tex_rock.h"

NYRA_PLUGIN_LIBRARY(nyra_TexRock::TexRock, "Rock texture plugin for Nyra")
