// The library's descriptors; the classes are in displaced_mesh.h.
#include "plugins/geometry/displacedmesh/displaced_mesh.h"

NYRA_PLUGIN_LIBRARY(nyra_GeomStaticDisplacedMesh::GeomDisplacedMesh, "Displaced mesh plugin for Nyra")
