// The library nyra_TexChecker: its one type.
#include "plugins/textures/checker/tex_checker.h"

NYRA_PLUGIN_LIBRARY(nyra_TexChecker::TexChecker, "Checker-board Texture plugin for Nyra")
