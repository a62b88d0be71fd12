// The test-only mapped texture as a plug-in library.
#include "plugins/textures/base/test_mapped_texture.h"

NYRA_PLUGIN_LIBRARY(nyra_TestMappedTexture::UVWColorTexture<0>, "A test texture coloured by its uvw point")
