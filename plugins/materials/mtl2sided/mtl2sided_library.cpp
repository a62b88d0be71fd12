// The library of the one type Mtl2Sided.
#include "plugins/materials/mtl2sided/mtl2sided.h"

NYRA_PLUGIN_LIBRARY(nyra_Mtl2Sided::Mtl2Sided, "Material with individual front and back sides")
