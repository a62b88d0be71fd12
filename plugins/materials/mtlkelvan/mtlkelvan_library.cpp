// The library of the one type MtlKelvan.
#include "plugins/materials/mtlkelvan/mtlkelvan.h"

NYRA_PLUGIN_LIBRARY(nyra_MtlKelvan::MtlKelvan,
                    "Complex Nyra Material that supports many common material features ( bump, alpha contribution, "
                    "brdfs, environment settings, etc...)")
