// The library nyra_TexNoise: its one type.
#include "plugins/textures/noise/tex_noise.h"

NYRA_PLUGIN_LIBRARY(nyra_TexNoise::TexNoise, "Noise Texture plugin for Nyra")
