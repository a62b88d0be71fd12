/*
 * Hands TexPtex and its description to the plugin library macro.
 */
#include "plugins/textures/ptex/tex_ptex.h"

NYRA_PLUGIN_LIBRARY(nyra_TexPtex::TexPtex, "Ptex texture for Nyra")
