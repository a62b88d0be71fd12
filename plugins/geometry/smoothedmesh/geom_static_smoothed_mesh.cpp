// The library's descriptors; the classes are in smoothed_mesh.h.
#include "plugins/geometry/smoothedmesh/smoothed_mesh.h"

NYRA_PLUGIN_LIBRARY(nyra_GeomStaticSmoothedMesh::GeomStaticSmoothedMesh, "Static smoothed mesh plugin for Nyra")
