// The library's descriptor list. Every descriptor of the library is built here, in one file, so
// that they are built in the order of the lines below and destroyed in the reverse order;
// enumDescs hands them out newest first. The order of the groups: the Max-style lights, the
// colour-correction types, the gradient ramp, the layered texture, the main group, then the
// library descriptor, then the composite texture last.
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/max/max_lights.h"
#include "plugins/textures/texmax/bezier_curve.h"
#include "plugins/textures/texmax/color_correct.h"
#include "plugins/textures/texmax/combine_textures.h"
#include "plugins/textures/texmax/convert_textures.h"
#include "plugins/textures/texmax/falloff.h"
#include "plugins/textures/texmax/grad_ramp.h"
#include "plugins/textures/texmax/gradient.h"
#include "plugins/textures/texmax/layered.h"
#include "plugins/textures/texmax/marble_swirl.h"
#include "plugins/textures/texmax/mask_mix.h"
#include "plugins/textures/texmax/mtl_obj_bbox.h"
#include "plugins/textures/texmax/noise_max.h"
#include "plugins/textures/texmax/output_textures.h"
#include "plugins/textures/texmax/spot_textures.h"
#include "plugins/textures/texmax/tex_comp.h"
#include "plugins/textures/texmax/tiles.h"
#include "plugins/textures/texmax/uvwgen_objbbox.h"

// The Max-style lights.
NYRA_LISTED_PLUGIN(OmniLightMaxDesc, nyra_MaxLights::OmniLightMax)
NYRA_LISTED_PLUGIN(SpotLightMaxDesc, nyra_MaxLights::SpotLightMax)
NYRA_LISTED_PLUGIN(DirectLightMaxDesc, nyra_MaxLights::DirectLightMax)
NYRA_LISTED_PLUGIN(LightAmbientMaxDesc, nyra_MaxLights::LightAmbientMax)

// The colour-correction types.
NYRA_LISTED_PLUGIN(ColorCorrectionDesc, nyra_TexMax::ColorCorrection)
NYRA_LISTED_PLUGIN(ColorTextureToMonoDesc, nyra_TexMax::ColorTextureToMono)
NYRA_LISTED_PLUGIN(ColorCorrectDesc, nyra_TexMax::ColorCorrect)

NYRA_LISTED_PLUGIN(TexGradRampDesc, nyra_TexMax::TexGradRamp)
NYRA_LISTED_PLUGIN(TexLayeredMaxDesc, nyra_TexMax::TexLayeredMax)

// The main group.
NYRA_LISTED_PLUGIN(TexSplatDesc, nyra_TexMax::TexSplat)
NYRA_LISTED_PLUGIN(TexStuccoDesc, nyra_TexMax::TexStucco)
NYRA_LISTED_PLUGIN(TexSmokeDesc, nyra_TexMax::TexSmoke)
NYRA_LISTED_PLUGIN(TexSpeckleDesc, nyra_TexMax::TexSpeckle)
NYRA_LISTED_PLUGIN(TexTilesDesc, nyra_TexMax::TexTiles)
NYRA_LISTED_PLUGIN(TexSwirlDesc, nyra_TexMax::TexSwirl)
NYRA_LISTED_PLUGIN(TexMarbleMaxDesc, nyra_TexMax::TexMarbleMax)
NYRA_LISTED_PLUGIN(TexMixMaxDesc, nyra_TexMax::TexMixMax)
NYRA_LISTED_PLUGIN(TexMaskMaxDesc, nyra_TexMax::TexMaskMax)
NYRA_LISTED_PLUGIN(TexNoiseDesc, nyra_TexMax::TexNoise)
NYRA_LISTED_PLUGIN(TexFalloffDesc, nyra_TexMax::TexFalloff)
NYRA_LISTED_PLUGIN(TexGradientDesc, nyra_TexMax::TexGradient)
NYRA_LISTED_PLUGIN(MtlObjBBoxDesc, nyra_TexMax::MtlObjBBox)
NYRA_LISTED_PLUGIN(UVWGenObjectBBoxDesc, nyra_TexMax::UVWGenObjectBBox)
NYRA_LISTED_PLUGIN(TexOutputDesc, nyra_TexMax::TexOutput)
NYRA_LISTED_PLUGIN(TexNormalMapDesc, nyra_TexMax::TexNormalMap)
NYRA_LISTED_PLUGIN(TexBezierCurveDesc, nyra_TexMax::TexBezierCurve)
NYRA_LISTED_PLUGIN(TexCombineFloatDesc, nyra_TexMax::TexCombineFloat)
NYRA_LISTED_PLUGIN(TexCombineColorDesc, nyra_TexMax::TexCombineColor)
NYRA_LISTED_PLUGIN(TexCombineColorLightMtlDesc, nyra_TexMax::TexCombineColorLightMtl)
NYRA_LISTED_PLUGIN(TexRGBTintDesc, nyra_TexMax::TexRGBTint)
NYRA_LISTED_PLUGIN(TexRGBMultiplyDesc, nyra_TexMax::TexRGBMultiply)
NYRA_LISTED_PLUGIN(TexFloatToColorDesc, nyra_TexMax::TexFloatToColor)
NYRA_LISTED_PLUGIN(TexColorToFloatDesc, nyra_TexMax::TexColorToFloat)

NYRA_PLUGIN_LIST_LIBRARY("MaxTex", "3dsMax-specific shaders")

NYRA_LISTED_PLUGIN(TexCompMaxDesc, nyra_TexMax::TexCompMax)
