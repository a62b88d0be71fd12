/*
 * Registers the TexRemap class and its description as this library's plug-in.
 */
#include "plugins/textures/remap/tex_remap.h"

NYRA_PLUGIN_LIBRARY(nyra_TexRemap::TexRemap, "Remap Texture plugin for Nyra")
