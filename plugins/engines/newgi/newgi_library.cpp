// The library nyra_NewGI: the NewGI settings type, whose renderer renders the frames.
#include "plugins/engines/newgi/newgi_engine.h"

NYRA_LISTED_PLUGIN(NewGIDesc, nyra_NewGI::NewGIEngine)
NYRA_PLUGIN_LIST_LIBRARY("Settings", "Settings for Nyra")
