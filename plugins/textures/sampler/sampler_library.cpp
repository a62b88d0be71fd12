/*
 * Registers the library's five plug-in types under their descriptor names and gives the library
 * its name and description; enumeration answers them in reverse of this listing.
 */
#include "plugins/textures/sampler/color_ops.h"
#include "plugins/textures/sampler/float_vector_ops.h"
#include "plugins/textures/sampler/tex_sampler.h"

NYRA_LISTED_PLUGIN(TexSamplerDesc, nyra_TexSampler::TexSampler)
NYRA_LISTED_PLUGIN(TexVectorOpDesc, nyra_TexSampler::TexVectorOp)
NYRA_LISTED_PLUGIN(TexFloatOpDesc, nyra_TexSampler::TexFloatOp)
NYRA_LISTED_PLUGIN(TexAColorOpDesc, nyra_TexSampler::TexAColorOp)
NYRA_LISTED_PLUGIN(Float3ToAColorDesc, nyra_TexSampler::Float3ToAColor)
NYRA_PLUGIN_LIST_LIBRARY("SamplerInfo", "Sampler info texture and vector/color operations for Nyra")
