// A library whose getLibDesc has no library descriptor to give.
#include "sdk/plugman/plugin_base.h"

extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc() { return nullptr; }
