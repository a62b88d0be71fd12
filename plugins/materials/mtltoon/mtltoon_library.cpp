// The library of the one type MtlToon.
#include "plugins/materials/mtltoon/mtltoon.h"

NYRA_PLUGIN_LIBRARY(nyra_MtlToon::MtlToon, "A material that applies toon shading to another scene material")
