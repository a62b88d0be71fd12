// The library's descriptors; the classes are in geom_hair.h and geom_maya_hair.h.
#include "plugins/geometry/hair/geom_hair.h"
#include "plugins/geometry/hair/geom_maya_hair.h"

NYRA_LISTED_PLUGIN(GeomHairDesc, nyra_GeomHair::GeomHairPlugin)
NYRA_LISTED_PLUGIN(GeomMayaHairDesc, nyra_GeomHair::GeomMayaHairPlugin)
NYRA_PLUGIN_LIST_LIBRARY("HairPlugins", "NyraFur and Maya hair standalone plug-ins.")
