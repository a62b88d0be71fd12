// The library's descriptors, built in this order: TexBlend, then TexBlendBumpNormal (enumDescs
// hands them out newest first).
#include "plugins/textures/blend/texblend.h"

NYRA_LISTED_PLUGIN(TexBlendDesc, nyra_TexBlend::TexBlend)
NYRA_LISTED_PLUGIN(TexBlendBumpNormalDesc, nyra_TexBlend::TexBlendBumpNormal)
NYRA_PLUGIN_LIST_LIBRARY("TexBlend", "TexBlend and TexBlendBumpNormal textures.")
