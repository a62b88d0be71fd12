/*
 * Gives each of the five switch texture types, from colour to integer, its own descriptor and
 * exports them together as one plugin library.
 */
#include "plugins/textures/switch/tex_switch.h"

NYRA_LISTED_PLUGIN(TexSwitchDesc, nyra_TexSwitch::TexSwitch)
NYRA_LISTED_PLUGIN(TexSwitchFloatDesc, nyra_TexSwitch::TexSwitchFloat)
NYRA_LISTED_PLUGIN(TexSwitchMatrixDesc, nyra_TexSwitch::TexSwitchMatrix)
NYRA_LISTED_PLUGIN(TexSwitchTransformDesc, nyra_TexSwitch::TexSwitchTransform)
NYRA_LISTED_PLUGIN(TexSwitchIntDesc, nyra_TexSwitch::TexSwitchInt)
NYRA_PLUGIN_LIST_LIBRARY("SwitchTextures",
                         "Textures that switch their output between different values based on the object being shaded")
