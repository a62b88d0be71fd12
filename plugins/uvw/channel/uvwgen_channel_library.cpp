/*
 * Registers the channel generator as the library's plugin type.
 */
#include "plugins/uvw/channel/uvwgen_channel.h"

NYRA_PLUGIN_LIBRARY(nyra_uvwgenchannel::UVWGenChannel, "Channel-based UVWGen plugin for Nyra")
