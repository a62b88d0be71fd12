// The library's descriptors, one line per type in the order they are built; enumDescs hands them
// out newest first. The types of the library's other groups take their places in this order.
#include "plugins/textures/texmaya/fluids.h"
#include "plugins/textures/texmaya/hair_textures.h"
#include "plugins/textures/texmaya/materials.h"
#include "plugins/textures/texmaya/place2d.h"
#include "plugins/textures/texmaya/stencil.h"
#include "plugins/textures/texmaya/utility_nodes.h"
#include "plugins/textures/texmaya/value_nodes.h"
#include "plugins/textures/texmaya/vertex_colors.h"

// Registers the library's 35 plug-in types and then closes the list with the library's own name
// and description. Position is part of the contract: TexMayaFluid, first here, is enumerated last
// at index 34, and MultiplyDivide, last here, comes out at index 0. The TexMayaLibrary test keeps
// a row per type in this same order and compares neighbours, so a type added, removed or moved
// here needs the same change in typeRows. The class name need not be the registered one: Gamma is
// found as "MayaGamma" and MultiplyDivide as "MayaMultiplyDivide". The closing strings are
// compared literally as well.
NYRA_LISTED_PLUGIN(TexMayaFluidDesc, nyra_TexMaya::TexMayaFluid)
NYRA_LISTED_PLUGIN(TexMayaFluidProceduralDesc, nyra_TexMaya::TexMayaFluidProcedural)
NYRA_LISTED_PLUGIN(TexMayaFluidTransformedDesc, nyra_TexMaya::TexMayaFluidTransformed)
NYRA_LISTED_PLUGIN(TexMayaFluidCombinedDesc, nyra_TexMaya::TexMayaFluidCombined)
NYRA_LISTED_PLUGIN(TexNyraFurSamplerDesc, nyra_TexMaya::TexNyraFurSampler)
NYRA_LISTED_PLUGIN(TexMayaHairColorDesc, nyra_TexMaya::TexMayaHairColor)
NYRA_LISTED_PLUGIN(TexMayaHairIncandescenceDesc, nyra_TexMaya::TexMayaHairIncandescence)
NYRA_LISTED_PLUGIN(TexMayaHairTransparencyDesc, nyra_TexMaya::TexMayaHairTransparency)
NYRA_LISTED_PLUGIN(UVWGenMayaPlace2dTextureDesc, nyra_TexMaya::UVWGenMayaPlace2dTexture)
NYRA_LISTED_PLUGIN(MayaProjectionTexDesc, nyra_TexMaya::MayaProjectionTex)
NYRA_LISTED_PLUGIN(TexStencilDesc, nyra_TexMaya::TexStencil)
NYRA_LISTED_PLUGIN(TexMeshVertexColorDesc, nyra_TexMaya::TexMeshVertexColor)
NYRA_LISTED_PLUGIN(TexMeshVertexColorChannelDesc, nyra_TexMaya::TexMeshVertexColorChannel)
NYRA_LISTED_PLUGIN(TexMeshVertexColorWithDefaultDesc, nyra_TexMaya::TexMeshVertexColorWithDefault)
NYRA_LISTED_PLUGIN(TexVertexColorDirectDesc, nyra_TexMaya::TexVertexColorDirect)
NYRA_LISTED_PLUGIN(MayaMtlMatteDesc, nyra_TexMaya::MayaMtlMatte)
NYRA_LISTED_PLUGIN(MtlStreakFadeDesc, nyra_TexMaya::MtlStreakFade)
NYRA_LISTED_PLUGIN(TexTemperatureToColorDesc, nyra_TexMaya::TexTemperatureToColor)
NYRA_LISTED_PLUGIN(TexMayaConversionDesc, nyra_TexMaya::TexMayaConversion)
NYRA_LISTED_PLUGIN(TexColorAndAlphaDesc, nyra_TexMaya::TexColorAndAlpha)
NYRA_LISTED_PLUGIN(TexLuminanceDesc, nyra_TexMaya::TexLuminance)
NYRA_LISTED_PLUGIN(TexMayaContrastDesc, nyra_TexMaya::TexMayaContrast)
NYRA_LISTED_PLUGIN(TexUVWGenToTextureDesc, nyra_TexMaya::TexUVWGenToTexture)
NYRA_LISTED_PLUGIN(TexCondition2Desc, nyra_TexMaya::TexCondition2)
NYRA_LISTED_PLUGIN(TransformToTexDesc, nyra_TexMaya::TransformToTex)
NYRA_LISTED_PLUGIN(FloatToTexDesc, nyra_TexMaya::FloatToTex)
NYRA_LISTED_PLUGIN(TexPlusMinusAverageDesc, nyra_TexMaya::TexPlusMinusAverage)
NYRA_LISTED_PLUGIN(TexDistanceBetweenDesc, nyra_TexMaya::TexDistanceBetween)
NYRA_LISTED_PLUGIN(TexVectorToColorDesc, nyra_TexMaya::TexVectorToColor)
NYRA_LISTED_PLUGIN(TexVectorProductDesc, nyra_TexMaya::TexVectorProduct)
NYRA_LISTED_PLUGIN(TexSetRangeDesc, nyra_TexMaya::TexSetRange)
NYRA_LISTED_PLUGIN(TexHSVToRGBDesc, nyra_TexMaya::TexHSVToRGB)
NYRA_LISTED_PLUGIN(TexRGBToHSVDesc, nyra_TexMaya::TexRGBToHSV)
NYRA_LISTED_PLUGIN(GammaDesc, nyra_TexMaya::Gamma)
NYRA_LISTED_PLUGIN(MultiplyDivideDesc, nyra_TexMaya::MultiplyDivide)
NYRA_PLUGIN_LIST_LIBRARY("MayaTex", "Maya-specific shaders")
