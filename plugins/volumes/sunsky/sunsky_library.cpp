/*
 * Makes the sun and sky loadable from one library.
 */
#include "plugins/volumes/sunsky/sun_light.h"
#include "plugins/volumes/sunsky/tex_sky.h"

// Enumeration reverses this order: TexSky comes first.
NYRA_LISTED_PLUGIN(SunLightDesc, nyra_sunsky::SunLight)
NYRA_LISTED_PLUGIN(TexSkyDesc, nyra_sunsky::TexSky)
NYRA_PLUGIN_LIST_LIBRARY("SunSky", "Nyra Sun and Sky plugins")
