// The NURBS geometry library: the surface type and the three types that carry its trims.
#include "plugins/geometry/nurbs/nurbs_plugins.h"

NYRA_LISTED_PLUGIN(GeomStaticNURBSDesc, NUtils::GeomStaticNURBS)
NYRA_LISTED_PLUGIN(NURBSCurvePluginDesc, NUtils::NURBSCurvePlugin)
NYRA_LISTED_PLUGIN(TrimsComplexPluginDesc, NUtils::TrimsComplexPlugin)
NYRA_LISTED_PLUGIN(NURBSTrimmingRegionPluginDesc, NUtils::NURBSTrimmingRegionPlugin)
NYRA_PLUGIN_LIST_LIBRARY("GeomStaticNURBS", "NURBS geometry for Nyra")
