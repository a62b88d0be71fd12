/*
 * Exports TexLayered as the single type of its plugin library.
 */
#include "plugins/textures/layered/tex_layered.h"

NYRA_PLUGIN_LIBRARY(nyra_TexLayered::TexLayered, "Layered texture plugin for Nyra")
