/*
 * Exports the custom bitmap texture as a loadable plugin library.
 */
#include "plugins/textures/custombitmap/texcustombitmap.h"

NYRA_PLUGIN_LIBRARY(nyra_TexCustomBitmap::TexCustomBitmap, "Custom bitmap Texture plugin for Nyra")
