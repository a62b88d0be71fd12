// The subsurface BRDF library: BRDFSSS2 and BRDFSSS2Complex.
#include "plugins/materials/brdfbases/glossy_reflective.h"
#include "plugins/materials/brdfsss2/sss2_plugins.h"

NYRA_LISTED_PLUGIN(BRDFSSS2Desc, nyra_BRDFSSS2::BRDFSSS2)
NYRA_LISTED_PLUGIN(BRDFSSS2ComplexDesc, nyra_BRDFSSS2::BRDFSSS2Complex)
NYRA_PLUGIN_LIST_LIBRARY("BRDFSSS Plug-ins", "BRDFSSS2 and BRDFSSS2Complex plug-ins.")
