// The clear and frosted glass library.
#include "plugins/materials/brdfglass/glass_plugins.h"

NYRA_LISTED_PLUGIN(BRDFGlassDesc, nyra_BRDFGlass::BRDFGlass)
NYRA_LISTED_PLUGIN(BRDFGlassGlossyDesc, nyra_BRDFGlass::BRDFGlassGlossy)
NYRA_PLUGIN_LIST_LIBRARY("BRDFGlass", "Clear and frosted glass BRDFs for Nyra")
