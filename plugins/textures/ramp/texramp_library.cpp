/*
 * Registers TexRamp as the plugin class of this library.
 */
#include "plugins/textures/ramp/texramp.h"

NYRA_PLUGIN_LIBRARY(nyra_TexRamp::TexRamp, "Ramp Texture plugin for Nyra")
