/*
 * Makes TexBitmap loadable as a plug-in library under its description text.
 */
#include "plugins/textures/bitmap/texbitmap.h"

NYRA_PLUGIN_LIBRARY(nyra_TexBitmap::TexBitmap, "Bitmap Texture plugin for Nyra")
