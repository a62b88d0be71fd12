// The library's descriptor list. Every descriptor of the library is built here, in one file, so
// that they are built in the order of the lines below and destroyed in the reverse order;
// enumDescs hands them out newest first. The order of the groups: the Max-style lights, the
// colour-correction types, the gradient ramp, the layered texture, the main group, then the
// library descriptor, then the composite texture last.
#include "plugins/framework/plugin_library.h"
#include "plugins/textures/texmax/uvwgen_objbbox.h"

// The main group.
NYRA_LISTED_PLUGIN(UVWGenObjectBBoxDesc, nyra_TexMax::UVWGenObjectBBox)

NYRA_PLUGIN_LIST_LIBRARY("MaxTex", "3dsMax-specific shaders")
