// The car-paint BRDF library.
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfcarpaint/carpaint_plugin.h"

NYRA_PLUGIN_LIBRARY(nyra_BRDFCarPaint::BRDFCarPaint, "Car paint BRDF plugin for Nyra")
