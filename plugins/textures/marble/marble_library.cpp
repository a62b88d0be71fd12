// The library nyra_TexMarble: its one type.
#include "plugins/textures/marble/tex_marble.h"

NYRA_PLUGIN_LIBRARY(nyra_TexMarble::TexMarble, "Marble texture plugin for Nyra")
