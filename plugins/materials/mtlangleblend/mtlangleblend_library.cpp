// The library of the one type MtlAngleBlend.
#include "plugins/materials/mtlangleblend/mtlangleblend.h"

NYRA_PLUGIN_LIBRARY(nyra_MtlAngleBlend::MtlAngleBlend, "A material that blends between two other materials based on angles")
