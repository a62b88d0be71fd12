// The descriptor list of nyra_TexXSI, one line per type in the order the descriptors are built;
// the library hands them out in the reverse order.
#include "plugins/textures/texxsi/xsi_color.h"
#include "plugins/textures/texxsi/xsi_mix.h"
#include "plugins/textures/texxsi/xsi_procedural.h"
#include "plugins/textures/texxsi/xsi_scalar.h"
#include "plugins/textures/texxsi/xsi_uvwgen.h"
#include "plugins/textures/texxsi/xsi_volume.h"

// The position of a line matters: xsiUVWGenChannel, built first, is handed out last, while
// TexXSIMulti, built last, comes out first. Inserting or moving a line therefore shifts the place
// of other types in that sequence. Each entry pairs a descriptor name, here the class name
// followed by Desc, with the qualified class, whose header has to be included above. The spelling
// must match the class exactly, as in TexDisplacacementRestrict, so a class can only be renamed
// together with its entry. The library macro with the name and description closes the list, and
// new types go before it.
NYRA_LISTED_PLUGIN(xsiUVWGenChannelDesc, nyra_TexXSI::xsiUVWGenChannel)
NYRA_LISTED_PLUGIN(texCellDesc, nyra_TexXSI::texCell)
NYRA_LISTED_PLUGIN(TexColor8MixDesc, nyra_TexXSI::TexColor8Mix)
NYRA_LISTED_PLUGIN(xsiUVWGenEnvironmentDesc, nyra_TexXSI::xsiUVWGenEnvironment)
NYRA_LISTED_PLUGIN(texRockDesc, nyra_TexXSI::texRock)
NYRA_LISTED_PLUGIN(TexSurfIncidenceDesc, nyra_TexXSI::TexSurfIncidence)
NYRA_LISTED_PLUGIN(volumeXSIMultiDesc, nyra_TexXSI::volumeXSIMulti)
NYRA_LISTED_PLUGIN(texWoodDesc, nyra_TexXSI::texWood)
NYRA_LISTED_PLUGIN(TexXSIGradientDesc, nyra_TexXSI::TexXSIGradient)
NYRA_LISTED_PLUGIN(TexXSIBitmapDesc, nyra_TexXSI::TexXSIBitmap)
NYRA_LISTED_PLUGIN(TexXSILayeredDesc, nyra_TexXSI::TexXSILayered)
NYRA_LISTED_PLUGIN(TexScalarMathBasicDesc, nyra_TexXSI::TexScalarMathBasic)
NYRA_LISTED_PLUGIN(TexInterpLinearDesc, nyra_TexXSI::TexInterpLinear)
NYRA_LISTED_PLUGIN(TexDisplacacementRestrictDesc, nyra_TexXSI::TexDisplacacementRestrict)
NYRA_LISTED_PLUGIN(texVeinDesc, nyra_TexXSI::texVein)
NYRA_LISTED_PLUGIN(texFabricDesc, nyra_TexXSI::texFabric)
NYRA_LISTED_PLUGIN(TexParticleShapeDesc, nyra_TexXSI::TexParticleShape)
NYRA_LISTED_PLUGIN(TexXSIColorCorrectionDesc, nyra_TexXSI::TexXSIColorCorrection)
NYRA_LISTED_PLUGIN(TexBillboardParticleDesc, nyra_TexXSI::TexBillboardParticle)
NYRA_LISTED_PLUGIN(TexColor2ScalarDesc, nyra_TexXSI::TexColor2Scalar)
NYRA_LISTED_PLUGIN(TexXSIScalar2ColorDesc, nyra_TexXSI::TexXSIScalar2Color)
NYRA_LISTED_PLUGIN(texXSIColor2AlphaDesc, nyra_TexXSI::texXSIColor2Alpha)
NYRA_LISTED_PLUGIN(texXSIColor2VectorDesc, nyra_TexXSI::texXSIColor2Vector)
NYRA_LISTED_PLUGIN(texRippleDesc, nyra_TexXSI::texRipple)
NYRA_LISTED_PLUGIN(TexXSIColorMixDesc, nyra_TexXSI::TexXSIColorMix)
NYRA_LISTED_PLUGIN(texFlagstoneDesc, nyra_TexXSI::texFlagstone)
NYRA_LISTED_PLUGIN(TexXSIFalloffDesc, nyra_TexXSI::TexXSIFalloff)
NYRA_LISTED_PLUGIN(texSnowDesc, nyra_TexXSI::texSnow)
NYRA_LISTED_PLUGIN(TexXSINormalMapDesc, nyra_TexXSI::TexXSINormalMap)
NYRA_LISTED_PLUGIN(TexXSIIntensityDesc, nyra_TexXSI::TexXSIIntensity)
NYRA_LISTED_PLUGIN(TexXSIMultiDesc, nyra_TexXSI::TexXSIMulti)
NYRA_PLUGIN_LIST_LIBRARY("XSITex", "Softimage XSI - specific shaders")
