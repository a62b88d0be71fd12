// The library's descriptors, built in this order: TexClamp, then TexCondition (enumDescs hands
// them out newest first).
#include "plugins/textures/clamp/tex_clamp.h"

NYRA_LISTED_PLUGIN(TexClampDesc, nyra_TexClamp::TexClamp)
NYRA_LISTED_PLUGIN(TexConditionDesc, nyra_TexClamp::TexCondition)
NYRA_PLUGIN_LIST_LIBRARY("TexClamp", "Clamp and comparison texture for Nyra")
