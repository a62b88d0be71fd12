// The XSI-style textures: the library as the manager loads it, the value noise, the channel wrap
// rule, the environment projections, the incidence, the scalar nodes, the colour nodes and
// conversions, and the multi volume, on filled shading contexts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/texxsi/value_noise.h"
#include "plugins/textures/texxsi/xsi_color.h"
#include "plugins/textures/texxsi/xsi_scalar.h"
#include "plugins/textures/texxsi/xsi_uvwgen.h"
#include "plugins/textures/texxsi/xsi_volume.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/list_params.h"
#include "tests/plugins/loaded_library.h"

namespace NyraTextureTest {
namespace {

using namespace nyra_TexXSI;

// The label is repeated on all four channels, so a failure names both the row and the channel that
// is off. The default tolerance of 1e-4 absorbs float rounding; rows that lose more precision pass
// their own.
void expectColor(const AColor& c, const AColor& e, const std::string& what, double tol = 1e-4) {
  EXPECT_NEAR(c.color.r, e.color.r, tol) << what;
  EXPECT_NEAR(c.color.g, e.color.g, tol) << what;
  EXPECT_NEAR(c.color.b, e.color.b, tol) << what;
  EXPECT_NEAR(c.alpha, e.alpha, tol) << what;
}

// Works from the built shared object and not from the linked classes: the descriptors are walked
// in the order the library returns them and held against the table below, position by position.
// Adding, removing or reordering a plug-in, or changing an id, a parameter name or a description
// text, has to be matched in that table.
TEST(TexXSILibrary, LoadsItsTypesWithTheirIdsKindsAndTables) {
  // The library directory comes from the environment. When the variable is unset the path becomes
  // plugins/nyra_TexXSI.so, relative to the working directory.
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  plugin_testing::LoadedLibrary lib((std::string(dir ? dir : "plugins") + "/nyra_TexXSI.so").c_str());
  // An assertion and not an expectation, because the lines after it dereference the loaded
  // library.
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "XSITex");
  EXPECT_STREQ(lib.get()->getDescription(), "Softimage XSI - specific shaders");
  // One parameter declaration. A null description requires the declaration to report that it has
  // none, which is a different state from an empty text.
  struct Row {
    const char* name;
    const char* description;  // null: none
  };
  // The expected library, in descriptor order. Of the inherited parameters just the number is
  // pinned, not their names, while the type's own rows are compared one by one. TexXSIFabric, for
  // example, has 29 inherited rows and 10 of its own, so its table must hold 39.
  const struct Type {
    const char* name;
    PluginID id;
    InterfaceID also;  // 0: EXT_NYRA_PLUGIN only
    int inherited;     // rows of the bases before the type's own
    std::vector<Row> rows;
  } types[] = {
      {"TexXSIMulti", 2008110452, EXT_TEXTURE_FLOAT, 0,
       {{"textures", "A list of float textures"}, {"ids_list", "A list of material IDs"}}},
      {"TexXSIIntensity", 2008041244, 0, 13, {{"xsi_color", "Color or Texture"}, {"factor", "multiply factor"}}},
      {"TexXSINormalMap", 2008121932, 0, 28,
       {{"xsi_color", "Color or Texture"}, {"tangents", "Vertex color map"},
        {"dir_tex", "Direction texture of type (r, 0, 0)"}, {"TangentsAreUnbiased", "Unbiased Tangents"}}},
      {"TexXSISnow", 2008102300, 0, 28,
       {{"snow_col", nullptr}, {"surface_col", nullptr}, {"threshold", nullptr}, {"depth_decay", nullptr},
        {"thickness", nullptr}, {"randomness", nullptr}, {"rand_freq", nullptr}}},
      {"TexXSIFalloff", 2008041801, 0, 0,
       {{"curve_falloff", "Curve falloff"}, {"facing_refl", "Facing reflectivity"},
        {"perp_refl", "Perpendicular reflectivity"}, {"white_color", "Refraction (front) color"},
        {"black_color", "Reflection (side) color"}}},
      {"TexXSIFlagstone", 2008053001, 0, 28, {{"color2", nullptr}, {"color1", nullptr}, {"mortar_width", nullptr}}},
      {"TexXSIColorMix", 2008072550, 0, 13,
       {{"xsi_color", "Color or Texture"}, {"xsi_scale", "Scale color parameter"},
        {"use_alpha", "Use alpha of the texture as return greyscale value"}, {"xsi_invert", "Invert"},
        {"fix_alpha_to_1", "Make result alpha 1"}}},
      {"TexXSIRipple", 2008060601, 0, 29,
       {{"color1", nullptr}, {"color2", nullptr}, {"Amplitude", nullptr}, {"Origin", nullptr}, {"Time", nullptr},
        {"Frequency", nullptr}, {"Decay", nullptr}, {"Group_Velocity", nullptr}, {"Phase_Velocity", nullptr},
        {"Spread_Start", nullptr}, {"Spread_Rate", nullptr}}},
      {"texXSIColor2Vector", 2009082112, 0, 28,
       {{"clr_txt", "Scalar2Vector will be calculated on the base of a color texture"},
        {"output_scale", "The intensity to output"}, {"method", "method: direct copy(0), normal map(1)"}}},
      {"texXSIColor2Alpha", 2009040833, 0, 28,
       {{"clr_txt", "Scalar2Alpha will be calculated on the base of a color texture"},
        {"intensity_txt", "The intensity to output"}}},
      {"TexXSIScalar2Color", 2008021428, 0, 28,
       {{"clr_txt", "Scalar2Color will be calculated on the base of a color or float texture"},
        {"float_txt", "Specifies the input scalar value (value between 0 and 1) to be copied to RGB channels"},
        {"alpha", "Specifies the input scalar value to be copied to the alpha channel of the output"}}},
      {"TexColor2Scalar", 2008090815, EXT_TEXTURE_FLOAT, 0,
       {{"clr_txt", "Color texture, which intensity will be used"}, {"mult", "intensity multiplier"},
        {"use_alpha", "add alpha in the average calculation"}}},
      {"TexBillboardParticle", 2008111056, 0, 28,
       {{"clr_txt", "Color texture, the particles'color"},
        {"NormalType", "Surface Normal Type: Billboard or Spherical"},
        {"Direction", "Face Direction: Camera, Incoming ray, Camera and Lights, Use Rotation"},
        {"TextureSpace", "Planar, Particle\u2019s Local Space, Cloud\u2019s Local Space, World Space"},
        {"Shape", "Shape: Square, Rectangular or Circular"},
        {"FollowVelocity", "Particle billboard rotates in the direction of the velocity. This is disabled if the billboard Face Direction is set to Use Rotation"},
        {"SelfShadow", "Shadows cast by the particles onto themselves are attenuated by this factor"},
        {"UseShading", "Applies a simple shading model to the particles. If not selected, only shadows are calculated, and the particles are still visible even if no lights are applied to the cloud."},
        {"AmbientType", "% of Base Color (particle type color), Use Ambient Color (the values of the Color sliders below), or None."},
        {"AmbienceClr", "Ambience colour"},
        {"AmbientClr", "Ambient colour"},
        {"AmbientPart", "Ambient % of base"},
        {"SpecularType", "Specular type (0 = none, 1 = colour, 2 = % of base "},
        {"SpecularClr", "Specular colour"},
        {"SpecularPart", "Specular % of base"},
        {"SpecularCoeff", "Specular coeff"},
        {"IrradianceType", "Irradiance type (0 = none, 1 = colour, 2 = % of base "},
        {"IrradianceClr", "Irradiance colour"},
        {"IrradiancePart", "Irradiance % of base"},
        {"RadianceType", "Radiance type (0 = none, 1 = colour, 2 = % of base "},
        {"RadianceClr", "Radiance colour"},
        {"RadiancePart", "Radiance % of base"},
        {"ColourBurn", "Amount of colour burn to apply"}}},
      {"TexXSIColorCorrection", 2008112750, 0, 13,
       {{"xsi_color", "Input texture"},
        {"gamma", "Used to compensate for non-linearity in displays. Often used as a general brightness control."},
        {"contrast",
         "Increases and decreases the contrast levels between light and dark colors. 0.5 = no change in contrast"},
        {"hue",
         "Controls a 360 degrees hue shift through the HLS color space spectrum without modifying the intensity or "
         "saturation of the color"},
        {"saturation",
         "Adjusts the saturation, or amount of <pigment> in a color. A value of 1 results in no white and all color; "
         "a value of 0 results in no color, just white light"},
        {"level", "Adjusts the level or luminance of a color. Similar to intensity or brightness"}}},
      {"TexParticleShape", 2008111407, 0, 28,
       {{"clr_txt", "Color texture, the particles'color"},
        {"Falloff", "Falloff Type - None(0), Linear(1), Square(2), Smooth(3), Cubic(4), Gaussian(5), User-defined(6)"},
        {"FalloffX", nullptr},
        {"FalloffY", nullptr},
        {"FalloffRGB", nullptr},
        {"FalloffAlpha", nullptr},
        {"FalloffRGBInvert", nullptr},
        {"FalloffAlphaInvert", nullptr},
        {"FalloffStart", nullptr},
        {"FalloffEnd", nullptr},
        {"Exponent", nullptr},
        {"GaussRate", nullptr},
        {"Shape", "Shape - None(0), Step(1), Sine(2), Star3), Beam(4), Symmetry(5), Noise(6), Turbulence(7), Fractal(8)"},
        {"ShapeX", nullptr},
        {"ShapeY", nullptr},
        {"ShapeRGB", nullptr},
        {"ShapeAlpha", nullptr},
        {"ShapeRGBInvert", nullptr},
        {"ShapeAlphaInvert", nullptr},
        {"StepWidth", nullptr},
        {"SineScale", nullptr},
        {"StarBranches", nullptr},
        {"BeamWidth", nullptr},
        {"SymmetryWidth", nullptr},
        {"NoiseTime", nullptr},
        {"NoiseScale", nullptr},
        {"TurbTime", nullptr},
        {"TurbScale", nullptr},
        {"TurbLoFreq", nullptr},
        {"TurbHiFreq", nullptr},
        {"FracTime", nullptr},
        {"FracScale", nullptr},
        {"FracWeight", nullptr},
        {"FracGranular", nullptr},
        {"FracOctave", nullptr}}},
      {"TexXSIFabric", 2008061601, 0, 29,
       {{"uthread_color", nullptr}, {"vthread_color", nullptr}, {"gap_color", nullptr}, {"uthread_width", nullptr},
        {"vthread_width", nullptr}, {"u_wave", nullptr}, {"v_wave", nullptr}, {"randomness", nullptr},
        {"width_variation", nullptr}, {"bright_variation", nullptr}}},
      {"TexXSIVein", 2008052701, 0, 29,
       {{"color1", nullptr}, {"color2", nullptr}, {"complexity", nullptr}, {"thickness", nullptr}, {"falloff", nullptr},
        {"sharpness", nullptr}, {"intensity", nullptr}, {"time", nullptr}}},
      {"TexDisplacacementRestrict", 2008052854, EXT_TEXTURE_FLOAT, 0,
       {{"input_tex", "Input Float Texture"},
        {"max_displacement",
         "Specifies the maximum displacement value.  If an input value is higher than the Max Displacement value, it "
         "will be clipped"}}},
      {"TexInterpLinear", 2008033150, EXT_TEXTURE_FLOAT, 0,
       {{"input", "scalar value to be remapped"}, {"oldrange_min", "start of the current range of values"},
        {"oldrange_max", "end of the current range of values"}, {"newrange_min", "start of the new range of values"},
        {"newrange_max", "end of the new range of values"}}},
      {"TexScalarMathBasic", 2008030757, EXT_TEXTURE_FLOAT, 0,
       {{"op", "Operation: Add(), Subtract(), Multiply(), Divide(), Minimum(), Maximum()"},
        {"input1", "The first scalar input"}, {"input2", "The second scalar input"},
        {"max_displacement",
         "Specifies the maximum displacement value.  If the displacement value is higher than the Max Displacement "
         "value, displacement will be clipped"}}},
      {"TexXSILayered", 2008040248, EXT_UVWGEN, 13,
       {{"textures", nullptr},
        {"mask_textures", nullptr},
        {"mask_modes", "Combination of following 0:NoMask, 1:InvertMask, 2:MaskConnectionPoint,\t\t\t\t\t\t\t\t\t\t  4:InputAlphaMask, "
                       "8:IntensityMask, 16:ThresholdMask"},
        {"blend_modes", "0:Over, 1:In, 2:Out, 3:Plus, 4:BoundedPlus, 5:Hide-Reveal(Multiply),\t\t\t\t\t\t\t\t\t\t  6:Hide-Reveal "
                        "Bonded, 7:Difference, 8:Darken, 9:Lighten, 10:Hard Light,\t\t\t\t\t\t\t\t\t\t  11:Soft Light, 12:Screen, "
                        "13:Overlay, 14:Blend"},
        {"alpha", nullptr},
        {"weights", "Weight list"},
        {"maskthresholds", "Layer threshold list"}}},
      {"TexXSIBitmap", 2008013019, EXT_UVWGEN, 29,
       {{"bitmap", nullptr},
        {"hue", "Controls a 360 degrees hue shift through HLS color space spectrum without modifying the intensity or "
                "saturation of the color."},
        {"saturation", "Adjusts the saturation or amount of \u201cpigment\u201d in a color."},
        {"gain", "Increases and decreases the contrast levels between light and dark colors. 0.5 = no change in "
                 "contrast."},
        {"brightness", "Controls the brightness of the image clip. A negative value darkens the image and a positive "
                       "value brightens it."},
        {"rgba_to_grayscl", "If true, converts the image to a gray scale (black and white) image."},
        {"flip_u", "Flip horizontal"},
        {"flip_v", "Flip vertical"},
        {"enable_effects", "Enable effects"},
        {"exposure", "HDR exposure"}}},
      {"TexXSIGradient", 2007102219, 0, 28,
       {{"color1", nullptr},     {"color2", nullptr},     {"color3", nullptr},     {"color4", nullptr},
        {"color5", nullptr},     {"color6", nullptr},     {"color7", nullptr},     {"color8", nullptr},
        {"pos_color1", nullptr}, {"pos_color2", nullptr}, {"pos_color3", nullptr}, {"pos_color4", nullptr},
        {"pos_color5", nullptr}, {"pos_color6", nullptr}, {"pos_color7", nullptr}, {"pos_color8", nullptr},
        {"gradient_type", "Gradient type: 0 (Vertical), 1(Horizontal), 2(Radial Wave), 3(RadialRainbow), "
                          "4(DiagonalDown), 5(DiagonalUp)"},
        {"invert_direction", "Inverts gradient directions if true"},
        {"clip", "If true, the gradient ends at the edge of the outermost color. Otherwise the outermost color bleeds "
                 "over the untextured portion of the object"},
        {"alpha_output", "If true, copies the gradient\u2019s alpha channel into the RGB channels, creating a "
                         "grayscale image."},
        {"alpha_factor", "Determines the factor by which the Alpha is multiplied when it is copied into the RGB "
                         "channels"},
        {"input", "Especially for XSI Gradient Mixer, when input type is scalar"}}},
      {"TexXSIWood", 2007121400, 0, 28,
       {{"filler_color_tex", nullptr}, {"vein_color_tex", nullptr}, {"vein_spread", nullptr}, {"grain_color_tex", nullptr},
        {"grain_bias", nullptr}, {"grain_size", nullptr}, {"grain_density", nullptr}, {"wobbly_struct", nullptr},
        {"age", nullptr}, {"layer_size", nullptr}, {"randomness", nullptr}, {"center_u", nullptr}, {"center_v", nullptr},
        {"ratio", nullptr}, {"complexity", nullptr}, {"u_amp", nullptr}, {"v_amp", nullptr}, {"frequency", nullptr},
        {"absolute", nullptr}}},
      {"volumeXSIMulti", 2009042405, EXT_VOLUMETRIC, 0,
       {{"volumes", "A list of volume plugins"}, {"ids_list", "A list of material IDs"}}},
      {"TexSurfIncidence", 2008020819, EXT_TEXTURE_FLOAT, 0,
       {{"inc_mode", "Incidence mode"}, {"bias", "Controls the contrast between dark and light areas of shading"},
        {"gain", "Controls the brightness of the effect"}, {"custom_vector", "custom vector"},
        {"invert", "Invert if enabled"}, {"range", "Range (0 - 0 to 90 degrees, 1 - 0 to 180 degrees)"}}},
      {"TexXSIRock", 2008010401, 0, 29,
       {{"color1_tex", nullptr}, {"color2_tex", nullptr}, {"grain_size", nullptr}, {"diffusion", nullptr},
        {"mix_ratio", nullptr}}},
      {"xsiUVWGenEnvironment", 2009061543, EXT_UVWGEN, 0,
       {{"uvw_matrix", "Transformation of the input directions"},
        {"uvw_transform", "Transformation of the resulting UVW coordinates"},
        {"mapping_type", "spherical(0), cylindrical(1), cubic strip(2), cubic cross sideways(3), cubic cross(4)"}}},
      {"TexColor8Mix", 2007112600, 0, 28,
       {{"base_color", "Defines the base (ambient) color to use while mixing"},
        {"color1", "Defines the compositing color. When using a texture, this parameter is used to define the image."},
        {"mode1", "Mix type: 0 (Mix), 1(RGB Intensity), 2(Hide/Reveal), 3(Add), 4(Add Compensate (Blend)), 5(Add Bound), "
                  "6(Lighter), 7(Darker), 8(Soft Light), 9(Hard Light), 10(Difference), 11(Hue Offset), 12(Screen)"},
        {"weight1", "Defines the mix layer\u2019s intensity in relation to the base color."},
        {"alpha1", "Multiply weight by Alpha"},
        {"inuse1", "Computes this color, weight, and mixing mode."},
        {"color2", nullptr},
        {"mode2", nullptr},
        {"weight2", nullptr},
        {"alpha2", nullptr},
        {"inuse2", nullptr},
        {"color3", nullptr},
        {"mode3", nullptr},
        {"weight3", nullptr},
        {"alpha3", nullptr},
        {"inuse3", nullptr},
        {"color4", nullptr},
        {"mode4", nullptr},
        {"weight4", nullptr},
        {"alpha4", nullptr},
        {"inuse4", nullptr},
        {"color5", nullptr},
        {"mode5", nullptr},
        {"weight5", nullptr},
        {"alpha5", nullptr},
        {"inuse5", nullptr},
        {"color6", nullptr},
        {"mode6", nullptr},
        {"weight6", nullptr},
        {"alpha6", nullptr},
        {"inuse6", nullptr},
        {"color7", nullptr},
        {"mode7", nullptr},
        {"weight7", nullptr},
        {"alpha7", nullptr},
        {"inuse7", nullptr}}},
      {"TexXSICell", 2008010300, 0, 28, {{"cells_color_tex", nullptr}, {"background_color_tex", nullptr}}},
      {"xsiUVWGenChannel", 2009041481, EXT_UVWGEN, 14,
       {{"uvw_channel", nullptr},
        {"uvwgen",
         "Optional UVWGen from which the initial uvw coordinates will be taken, instead of the surface point"},
        {"u_alternate", "alternate image in u direction"}, {"v_alternate", "alternate image in v direction"}}},
  };
  const std::vector<PluginDesc*> descs = lib.descriptors();
  // Stops the test on a different number of descriptors, since the loop indexes types with the
  // descriptor's position and would otherwise run past its end.
  ASSERT_EQ(descs.size(), std::size(types));
  for (size_t i = 0; i < descs.size(); ++i) {
    const Type& t = types[i];
    SCOPED_TRACE(t.name);
    EXPECT_STREQ(descs[i]->getName(), t.name);
    EXPECT_EQ(descs[i]->getPluginID(), t.id);
    EXPECT_TRUE(descs[i]->supportsInterface(EXT_NYRA_PLUGIN));
    // Checks refusals as well as support: each of the three ids must be answered exactly when it
    // equals `also`. With `also` at 0 all three must be refused, and a type that took up a second
    // of these interfaces would fail here.
    for (InterfaceID id : {EXT_TEXTURE_FLOAT, EXT_UVWGEN, EXT_VOLUMETRIC})
      EXPECT_EQ(descs[i]->supportsInterface(id), id == t.also) << id;
    // The parameter table is reached through NyraPluginDesc. A static_cast makes no check at run
    // time, so each descriptor of the library has to be of that class.
    NyraParameterListDesc* table = static_cast<NyraPluginDesc*>(descs[i])->paramListDesc;
    // Guards the indexed reads below. A parameter added to a shared base shows up here as a wrong
    // total for the types that inherit it: TexXSIRock expects 29 + 5 = 34.
    ASSERT_EQ(table->getParamCount(), t.inherited + int(t.rows.size()));
    for (size_t k = 0; k < t.rows.size(); ++k) {
      // The type's own rows follow the inherited ones, so row k sits at inherited + k: the second
      // row of TexXSICell is read at 28 + 1 = 29.
      const NyraParamDecl& d = table->getParamDecl(t.inherited + int(k));
      EXPECT_EQ(d.name, t.rows[k].name);
      EXPECT_EQ(d.hasDescription, t.rows[k].description != nullptr) << d.name;
      if (t.rows[k].description) {
        EXPECT_EQ(d.description, t.rows[k].description);
      }
    }
  }
}

// Pins the noise in three stages: the table's contents, the way a lattice cell maps to table
// entries, and the behaviour between and beyond the lattice points. Rendered patterns depend on
// these numbers, so a change of the table or of the index strides changes pictures, not just this
// test.
TEST(ValueNoise, TableLatticeAndSpline) {
  // Compared for exact equality, so the table must hold these very float values; a regenerated
  // table that rounds differently in the last digit fails.
  const float first[8] = {0.04163f, 0.454492f, 0.834817f, 0.335986f, 0.565489f, 0.001767f, 0.18759f, 0.990434f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kValueNoiseTable[i], first[i]);
  // Two entries from the far end catch a table that is shifted or cut short. 65535 is also the
  // largest index that the 0xFFFF mask used further down can produce.
  EXPECT_EQ(kValueNoiseTable[65532], 0.063873f);
  EXPECT_EQ(kValueNoiseTable[65535], 0.320393f);
  // Summed in double, because adding tens of thousands of floats in single precision would let
  // rounding creep into the mean that is checked below.
  double sum = 0.0;
  for (float v : kValueNoiseTable) {
    // The range is half open: 0 may occur, 1 may not. The checks at the end of this test demand
    // the same range of the interpolated noise.
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
    sum += v;
  }
  EXPECT_NEAR(sum / kValueNoiseSize, 0.5, 0.01);
  // At half-integer points the spline weighs the eight lattice values of the cell equally; one
  // unit along x moves the base index by 1341.
  auto cellMean = [](int x, int y, int z) {
    // An independent copy of the index rule. Adding 40000 makes negative coordinates positive
    // before the conversion to unsigned: -3 becomes 39997. Cell (0, 0, 0) gets 40000 * (1341 + 719
    // + 2031) = 163640000, whose low 16 bits are 62144.
    const uint32_t b = uint32_t(x + 40000) * 1341u + uint32_t(y + 40000) * 719u + uint32_t(z + 40000) * 2031u;
    double m = 0.0;
    // Visits the cell's eight corners. The mask is applied after the corner's offset is added, so
    // a cell near the end of the table continues at its start: from 62144 the far corner is 62144
    // + 4091 = 66235, which wraps to entry 699.
    for (uint32_t j = 0; j < 2; ++j)
      for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t l = 0; l < 2; ++l) m += kValueNoiseTable[(b + 1341u * j + 719u * k + 2031u * l) & 0xFFFFu];
    return m / 8.0;
  };
  // The -3 samples the noise at -2.5, which belongs to cell -3. The cell is therefore found by
  // rounding down; cutting off the fraction would pick -2 and fail.
  for (int x : {0, 1, 7, -3})
    EXPECT_NEAR(valueNoise(float(x) + 0.5f, 0.5f, 0.5f), cellMean(x, 0, 0), 1e-6) << x;
  // Mixes signs and gives each axis its own cell, so swapped strides would be noticed: 2.5, -4.5
  // and 9.5 lie in cells 2, -5 and 9.
  EXPECT_NEAR(valueNoise(2.5f, -4.5f, 9.5f), cellMean(2, -5, 9), 1e-6);
  // Continuous across the lattice steps, in every axis, and within [0, 1).
  for (float c : {0.5f, 3.5f, -2.5f}) {
    // The two samples are 2e-4 apart, so the tolerance of 2e-3 admits a slope of up to 10 per unit
    // of the coordinate but no larger jump. The other two coordinates stay fixed, which tests one
    // axis at a time.
    EXPECT_NEAR(valueNoise(c - 1e-4f, 0.3f, 0.7f), valueNoise(c + 1e-4f, 0.3f, 0.7f), 2e-3f);
    EXPECT_NEAR(valueNoise(0.3f, c - 1e-4f, 0.7f), valueNoise(0.3f, c + 1e-4f, 0.7f), 2e-3f);
    EXPECT_NEAR(valueNoise(0.3f, 0.7f, c - 1e-4f), valueNoise(0.3f, 0.7f, c + 1e-4f), 2e-3f);
  }
  // Far outside the lattice and NaN stay defined.
  for (float c : {-1e6f, 1e12f, NAN}) {
    // Converting NaN or 1e12 to a 32-bit integer is undefined in C++, so the function has to bound
    // its coordinate before it computes an index. A NaN result would fail too, because comparisons
    // with NaN are false.
    const float v = valueNoise(c, 0.0f, 0.0f);
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
}

// Runs one coordinate at a time through the wrap rule. The two modes use different tiles: in mode
// 0 a tile is centred on 0 and spans -0.5 to 0.5, in mode 1 it spans 0 to 1, and that explains why
// the same input has different expected values.
TEST(XSIChannel, TheWrapRuleInBothModesWithAlternateCropAndCoverage) {
  struct Case {
    const char* what;
    // The mode 0 rows fit a * coverage + (coverage - 1) / 2: 0.1 at coverage 2 gives 0.2 + 0.5 =
    // 0.7, outside the tile and so invalid, and 0.2 at coverage 0.5 gives 0.1 - 0.25 = -0.15. The
    // mode 1 rows fit a plain product whose fraction is kept: 0.7 * 2 = 1.4 gives 0.4.
    float a, coverage;
    // These are ints because wrap has more than two settings: 1 repeats the tile, while 2 leaves
    // 1.25 as it is in mode 1. With crop set, a coordinate outside the first tile is invalid even
    // though wrap is 1.
    int crop, wrap, mode;
    // Alternation differs between the modes. Mode 0 negates the even tiles, so 0.25 becomes -0.25
    // and 1.25 stays at 0.25. Mode 1 at coverage 1 mirrors the wrapped value as 1 - u, so 1.25
    // becomes 0.75; at coverage 2 just the even sub-tile is mirrored, 0.2 becoming 0.4 and then
    // 0.6.
    bool alternate;
    // Compared for invalid rows as well, so the coordinate returned on a miss is part of the rule:
    // 0.75 cropped in mode 0 still comes back wrapped to -0.25, while 1.25 cropped in mode 1 comes
    // back unchanged.
    float expected;
    bool valid;
  } cases[] = {
      {"mode 0, whole, wrapped", 1.25f, 1, 0, 1, 0, false, 0.25f, true},
      {"mode 0, whole, odd tile not flipped", 1.25f, 1, 0, 1, 0, true, 0.25f, true},
      {"mode 0, whole, even tile flipped", 0.25f, 1, 0, 1, 0, true, -0.25f, true},
      {"mode 0, no wrap keeps a", 1.25f, 1, 0, 0, 0, false, 1.25f, true},
      {"mode 0, cropped outside", 0.75f, 1, 1, 1, 0, false, -0.25f, false},
      {"mode 0, coverage 2", 0.1f, 2, 0, 0, 0, false, 0.7f, false},
      {"mode 0, coverage 0.5", 0.2f, 0.5f, 0, 0, 0, false, -0.15f, true},
      {"mode 1, whole, wrapped", 1.25f, 1, 0, 1, 1, false, 0.25f, true},
      {"mode 1, whole, every u mirrored", 1.25f, 1, 0, 1, 1, true, 0.75f, true},
      {"mode 1, mirror tile has no effect", 1.25f, 1, 0, 2, 1, false, 1.25f, true},
      {"mode 1, cropped outside keeps a", 1.25f, 1, 1, 1, 1, false, 1.25f, false},
      {"mode 1, coverage 2", 0.7f, 2, 0, 0, 1, false, 0.4f, true},
      {"mode 1, coverage 2, odd sub-tile", 0.7f, 2, 0, 0, 1, true, 0.4f, true},
      {"mode 1, coverage 2, even sub-tile", 0.2f, 2, 0, 0, 1, true, 0.6f, true},
  };
  for (const Case& c : cases) {
    // Starts at true for each row, so the rows that expect a miss pass only if the function itself
    // clears the flag.
    bool valid = true;
    EXPECT_NEAR(xsiWrap(c.a, c.coverage, c.crop, c.wrap, c.mode, c.alternate, valid), c.expected, 1e-6f) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
  }
}

// A shade data that answers the surface's material id and a mapped surface of fixed uvw.
struct SurfaceStandIn : PluginBase, SurfaceInfoInterface, MappedSurface {
  // Set by the tests between evaluations, to move the same surface from one material to another.
  int id = -1;
  Vector uvw{0.0f, 0.0f, 0.0f};
  // Records the mapping channel of the latest request. -1 stands for no request yet, which keeps
  // it apart from a request for channel 0.
  int channelAsked = -1;
  // Both extra interfaces convert to PluginInterface, so the static_cast states which base the
  // returned pointer goes through. Ids other than these two fall through to PluginBase.
  PluginInterface* newInterface(InterfaceID i) override {
    if (i == EXT_SURFACE_INFO) return static_cast<SurfaceInfoInterface*>(this);
    if (i == EXT_MAPPED_SURFACE) return static_cast<MappedSurface*>(this);
    return PluginBase::newInterface(i);
  }
  PluginBase* getPlugin() override { return this; }
  int getFaceMtlID(const NyraContext&) override { return id; }
  int getFaceFlags(int) override { return 0; }
  // The coordinate travels as the offset of an identity transform, so whoever asks for the mapping
  // reads uvw straight from the translation part.
  void getUVWTransform(Transform& t, const NyraContext&, int channel) override {
    channelAsked = channel;
    t = Transform(Matrix(1), uvw);
  }
};

// Feeds one generator from three sources in turn: the mapped surface, nothing at all, and another
// generator. The parameters are set first and take effect at frameBegin, which is why it is called
// again after each change of the uvwgen parameter.
TEST(XSIChannel, TakesTheMappingChannelOrAnotherGeneratorAndAlternatesTiles) {
  RecordRenderer renderer;
  SurfaceStandIn surface;
  // u lies in the first tile and v in the second, so the two axes show mirroring and plain
  // wrapping apart from each other.
  surface.uvw = Vector(0.25f, 1.25f, 0.0f);
  NyraContext rc;
  rc.isData.shadeData = &surface;
  rc.point = rc.refPoint = TracePoint(0.0, 0.0, 0.0);
  Made<xsiUVWGenChannel> g;
  g.setInt("uvw_channel", 3);
  g.setInt("wrap_mode", 1);
  g.setInt("wrap_u", 1);
  g.setInt("wrap_v", 1);
  g.setInt("u_alternate", 1);
  g->renderBegin(&renderer);
  g->frameBegin(&renderer);
  // Starts at false, so the generator has to report the hit itself.
  bool valid = false;
  const Vector uvw = g->getUVW(rc, valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(surface.channelAsked, 3);
  // u_alternate is set for u alone: 0.25 is already inside the tile and is mirrored to 1 - 0.25 =
  // 0.75, while v goes from 1.25 to 0.25 without mirroring.
  EXPECT_NEAR(uvw.x, 0.75f, 1e-6f);  // mirrored
  EXPECT_NEAR(uvw.y, 0.25f, 1e-6f);  // wrapped only
  // Without a mapped surface or generator: the identity map with zero offset.
  NyraContext bare;
  // The mirror image of 0 is 1 - 0 = 1, and it stays 1: mirroring comes after wrapping, so the
  // result is not folded back to 0.
  EXPECT_NEAR(g->getUVW(bare, valid).x, 1.0f, 1e-6f);  // u 0, mirrored
  // Another generator replaces the surface.
  Made<WorldGenerator> world;
  world->renderBegin(&renderer);
  world->frameBegin(&renderer);
  g.setPlugin("uvwgen", world.plugin.get());
  // The new generator is picked up here; renderBegin does not have to be repeated for it.
  g->frameBegin(&renderer);
  rc.point = rc.refPoint = TracePoint(0.5, 0.125, 0.0);
  const Vector fromWorld = g->getUVW(rc, valid);
  // The world position (0.5, 0.125) now supplies u and v. 0.5 is its own mirror image, so it reads
  // the same although alternation in u is still on.
  EXPECT_NEAR(fromWorld.x, 0.5f, 1e-6f);
  EXPECT_NEAR(fromWorld.y, 0.125f, 1e-6f);
  EXPECT_EQ(surface.channelAsked, 3);
  // A plug-in without EXT_UVWGEN counts as absent.
  ConstFloatTex notAGenerator(1.0f);
  g.setPlugin("uvwgen", &notAGenerator);
  g->frameBegin(&renderer);
  // The preceding frame left the world generator in this pointer, so frameBegin has to overwrite
  // it with null and not merely skip a plug-in that lacks the interface.
  EXPECT_EQ(g->source, nullptr);
  g->renderEnd(&renderer);
  world->renderEnd(&renderer);
}

// Calls project with bare directions, so no camera or shading context takes part. The mapping type
// is turned into a projection by frameBegin, and each generator therefore goes through it before
// its first use.
TEST(XSIEnvironment, TheFiveProjectionsAndTheUnknownType) {
  struct Case {
    int type;
    Vector d;
    // The cylinder has no answer straight up, because (0, 1, 0) has no horizontal part to take an
    // angle from. The sphere does accept that direction and places it at v 1.
    bool valid;
    // Compared for misses as well, so a failed projection must return zeros. The layouts put face
    // centres at cell centres: the strip's face 1 has u (1 + 0.5) / 6 = 0.25; type 3 puts face 0
    // in the first of four columns, at 0.125; type 4 puts face 5 in the second of four rows, at
    // 1.5 / 4 = 0.375.
    float u, v;
  } cases[] = {
      {1, Vector(1.0f, 0.0f, 0.0f), true, 0.0f, 0.5f},
      {1, Vector(0.0f, 0.0f, -1.0f), true, 0.25f, 0.5f},
      {1, Vector(0.0f, 1.0f, 0.0f), false, 0.0f, 0.0f},
      {0, Vector(0.0f, 1.0f, 0.0f), true, 0.0f, 1.0f},
      {0, Vector(0.0f, 0.0f, 1.0f), true, 0.0f, 0.5f},
      {0, Vector(1.0f, 0.0f, 0.0f), true, 0.75f, 0.5f},
      {2, Vector(1.0f, 0.0f, 0.0f), true, (1.0f + 1.0f - 0.5f) / 6.0f, 0.5f},    // face 1, its centre
      {2, Vector(0.0f, 0.0f, -1.0f), true, (3.0f + 1.0f - 0.5f) / 6.0f, 0.5f},   // face 3
      {3, Vector(-1.0f, 0.0f, 0.0f), true, 0.125f, 0.5f},                        // face 0
      {4, Vector(0.0f, -1.0f, 0.0f), true, 0.5f, 0.375f},                        // face 5
      {5, Vector(1.0f, 0.0f, 0.0f), false, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // The rows have no label of their own, so the type and the direction identify a failing one.
    SCOPED_TRACE(std::to_string(c.type) + " (" + std::to_string(c.d.x) + ", " + std::to_string(c.d.y) + ", " +
                 std::to_string(c.d.z) + ")");
    Made<xsiUVWGenEnvironment> g;
    g.setInt("mapping_type", c.type);
    g->frameBegin(nullptr);
    // Starts as the opposite of the expected answer, so project has to write the flag on a hit and
    // on a miss alike.
    bool valid = !c.valid;
    const Vector uvw = g->project(c.d, valid);
    EXPECT_EQ(valid, c.valid);
    EXPECT_NEAR(uvw.x, c.u, 1e-5f);
    EXPECT_NEAR(uvw.y, c.v, 1e-5f);
  }
  // The strip puts face k into u [k/6, (k+1)/6].
  const Vector dirs[6] = {Vector(-1, 0.2, 0.1), Vector(1, 0.2, 0.1), Vector(0.1, 0.2, 1),
                          Vector(0.1, 0.2, -1), Vector(0.1, 1, 0.2), Vector(0.1, -1, 0.2)};
  Made<xsiUVWGenEnvironment> strip;
  strip.setInt("mapping_type", 2);
  strip->frameBegin(nullptr);
  // The position in dirs is the face number: -x, +x, +z, -z, +y, -y. The directions are tilted off
  // the axes, so the face must follow from the largest component: (0.1, 0.2, -1) is face 3, with u
  // between 0.5 and 0.667. The margin of 1e-6 is for rounding at the face borders.
  for (int k = 0; k < 6; ++k) {
    bool valid = false;
    const float u = strip->project(dirs[k], valid).x;
    EXPECT_TRUE(valid) << k;
    EXPECT_GE(u, float(k) / 6.0f - 1e-6f) << k;
    EXPECT_LE(u, float(k + 1) / 6.0f + 1e-6f) << k;
  }
  // An unknown type: one line, every projection invalid.
  RecordRenderer renderer;
  Made<xsiUVWGenEnvironment> unknown;
  unknown.setInt("mapping_type", 9);
  unknown->frameBegin(&renderer);
  // The exact count shows that the message is not repeated, and the assertion keeps the access to
  // element 0 within bounds.
  ASSERT_EQ(renderer.progress.warnings.size(), 1u);
  EXPECT_EQ(renderer.progress.warnings[0], "[xsiUVWGenEnvironment] Unknown mapping type");
  // Starts at true, so the generator without a projection must clear the flag and not just leave
  // it untouched.
  bool valid = true;
  unknown->project(Vector(1.0f, 0.0f, 0.0f), valid);
  EXPECT_FALSE(valid);
  Made<xsiUVWGenEnvironment> five;
  five.setInt("mapping_type", 5);
  RecordRenderer quiet;
  five->frameBegin(&quiet);
  // Type 5 projects nothing, as its row in the table above shows, yet unlike type 9 it is accepted
  // without a message of any kind.
  EXPECT_TRUE(quiet.progress.lines.empty());
}

// Follows one normal through the chosen cosine, the range step, bias and gain, and inversion. A
// bias and gain of 0.5 leave the value alone, so most rows show the cosine itself.
TEST(XSIIncidence, ModesBiasGainRangeAndInvert) {
  NyraContext rc;
  // A unit vector, since 0.36 + 0.64 = 1. Its components differ, so the axis modes can be told
  // apart, and with the ray along -z the facing cosine is 0.8.
  rc.normal = Vector(0.6f, 0.0f, 0.8f);
  rc.dir = Vector(0.0f, 0.0f, -1.0f);
  struct Case {
    const char* what;
    int mode;
    // A bias of b divides the value c by (1 / b - 2) * (1 - c) + 1. At 0.5 the factor is 0 and
    // nothing changes; at 0.25 it is 2, so 0.8 becomes 0.8 / (2 * 0.2 + 1) = 0.571.
    float bias, gain;
    // Of length 2 in modes 7 to 9, to show that it is normalised: the product with the normal is
    // 0.6 and not 1.2. The rows that leave it empty use modes that do not depend on it.
    Vector custom;
    // Range 0 clamps a negative cosine to 0. Range 1 maps -1 to 1 onto 0 to 1 as (c + 1) / 2, so
    // 0.6 becomes 0.8 and -0.6 becomes 0.2. Inversion is 1 - c, turning 0.8 into 0.2.
    int invert, range;
    float expected;
  } cases[] = {
      {"N.x", 0, 0.5f, 0.5f, {}, 0, 0, 0.6f},
      {"-N.x clamped", 1, 0.5f, 0.5f, {}, 0, 0, 0.0f},
      {"-N.x with range", 1, 0.5f, 0.5f, {}, 0, 1, 0.2f},
      {"N.z", 4, 0.5f, 0.5f, {}, 0, 0, 0.8f},
      {"facing cosine", 6, 0.5f, 0.5f, {}, 0, 0, 0.8f},
      {"facing cosine inverted", 6, 0.5f, 0.5f, {}, 1, 0, 0.2f},
      {"N.K normalised", 7, 0.5f, 0.5f, Vector(2.0f, 0.0f, 0.0f), 0, 1, 0.8f},
      {"-(K.N) mode 8", 8, 0.5f, 0.5f, Vector(2.0f, 0.0f, 0.0f), 0, 1, 0.2f},
      {"-(K.N) mode 9", 9, 0.5f, 0.5f, Vector(2.0f, 0.0f, 0.0f), 0, 1, 0.2f},
      {"K.D mode 11", 11, 0.5f, 0.5f, Vector(0.0f, 0.0f, 1.0f), 0, 1, 0.0f},
      {"unknown mode as -N.x", 40, 0.5f, 0.5f, {}, 0, 1, 0.2f},
      {"bias 0.25 darkens", 4, 0.25f, 0.5f, {}, 0, 0, 0.8f / (2.0f * 0.2f + 1.0f)},
  };
  for (const Case& c : cases) {
    // A new texture for each row, so that the function chosen for one mode cannot carry over into
    // the next.
    Made<TexSurfIncidence> t;
    t.setInt("inc_mode", c.mode);
    t.setFloat("bias", c.bias);
    t.setFloat("gain", c.gain);
    t.set(new DefVectorParam("custom_vector", c.custom));
    t.setInt("invert", c.invert);
    t.setInt("range", c.range);
    // Chooses the function for inc_mode; until then the texture answers 0, as the check after the
    // loop shows.
    t->frameBegin(nullptr);
    EXPECT_NEAR(t->getTexFloat(rc), c.expected, 1e-5f) << c.what;
  }
  // Before any frame begin there is no function: 0.
  Made<TexSurfIncidence> fresh;
  EXPECT_EQ(fresh->getTexFloat(rc), 0.0f);
}

// Sweeps the extreme settings over values that include the zero of the bias denominator. With bias
// 100 the factor 1 / 100 - 2 is -1.99, and -1.99 * (1 - c) + 1 vanishes at c = 0.4975; with bias 0
// the quotient 1 / b itself cannot be formed.
TEST(XSIIncidence, StepsWhoseDenominatorVanishesLeaveTheValueFinite) {
  // The defaults of 100: the bias denominator is 0 at c = 1 - 1 / 1.99; bias and gain 0 divide by zero.
  NyraContext rc;
  rc.dir = Vector(0.0f, 0.0f, -1.0f);
  for (float bias : {100.0f, 0.0f})
    for (float gain : {100.0f, 0.0f}) {
      Made<TexSurfIncidence> t;
      // Mode 4 reads the normal's z, so the z of the inner loop is the very value that enters the
      // bias step.
      t.setInt("inc_mode", 4);
      t.setFloat("bias", bias);
      t.setFloat("gain", gain);
      t->frameBegin(nullptr);
      for (float z : {1.0f, 0.0f, 1.0f - 1.0f / 1.99f, 0.5f, -1.0f}) {
        // Completes z to a unit normal. The lower limit of 0 keeps a tiny negative rounding error
        // out of the square root, which would yield NaN.
        rc.normal = Vector(std::sqrt(std::max(0.0f, 1.0f - z * z)), 0.0f, z);
        const float v = t->getTexFloat(rc);
        // Tested apart from the range so that a failure says whether the value was non-finite or
        // just out of bounds.
        EXPECT_TRUE(std::isfinite(v)) << bias << " " << gain << " " << z;
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
      }
    }
}

// Checks the float nodes on constant inputs, so each expected value can be worked out by hand. The
// cases of interest are inputs left open, divisions by nearly nothing and limits.
TEST(XSIScalarNodes, MathRemapRestrictAndIntensity) {
  NyraContext rc;
  // The tiny value is not zero but is treated like one as a divisor: 0.7 / 0.0000005 would be
  // 1400000, and the node answers 0.
  ConstFloatTex a(0.7f), tiny(0.0000005f), three(-3.0f), two(2.0f);
  struct Case {
    const char* what;
    int op;
    // A null pointer leaves that input unconnected, where it counts as 0 in a sum: 0.7 + 0 is then
    // clipped to 0.5.
    ConstFloatTex *x, *y;
    // The limit cuts from above alone, so -3 passes under a limit of 0.5. The value -1 turns it
    // off; taken as a real limit it would cut 2 * 2 = 4 down to -1.
    float maxDisplacement, expected;
  } cases[] = {
      {"add", 0, &a, &two, -1.0f, 2.7f},        {"subtract", 1, &a, &two, -1.0f, -1.3f},
      {"multiply", 2, &a, &two, -1.0f, 1.4f},   {"divide", 3, &a, &two, -1.0f, 0.35f},
      {"divide by almost 0", 3, &a, &tiny, -1.0f, 0.0f},
      {"minimum", 4, &a, &two, -1.0f, 0.7f},    {"maximum", 5, &a, &two, -1.0f, 2.0f},
      {"clipped", 0, &a, nullptr, 0.5f, 0.5f},  {"not clipped below", 0, &three, nullptr, 0.5f, -3.0f},
      {"no clipping at -1", 2, &two, &two, -1.0f, 4.0f},
      {"unknown op keeps none", 9, &a, &two, -1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // A new node for each row matters for the unknown op: with no earlier frame there is no
    // operation to keep, and the answer is 0.
    Made<TexScalarMathBasic> t;
    t.setInt("op", c.op);
    if (c.x) t.setPlugin("input1", c.x);
    if (c.y) t.setPlugin("input2", c.y);
    t.setFloat("max_displacement", c.maxDisplacement);
    t->frameBegin(nullptr);
    EXPECT_NEAR(t->getTexFloat(rc), c.expected, 1e-6f) << c.what;
  }
  // An unknown op keeps the operation of the frame before.
  Made<TexScalarMathBasic> keep;
  keep.setInt("op", 2);
  keep.setPlugin("input1", &a);
  keep.setPlugin("input2", &two);
  keep->frameBegin(nullptr);
  keep.setInt("op", 17);
  keep->frameBegin(nullptr);
  // Op 17 matches no operation, so the multiplication chosen in the first frame stays in force:
  // 0.7 * 2 = 1.4.
  EXPECT_NEAR(keep->getTexFloat(rc), 1.4f, 1e-6f);
  float lo = 0, hi = 0;
  // Both inputs are constant, so their ranges are single points and the two bounds meet at 0.7 * 2
  // = 1.4.
  keep->getTexFloatBounds(lo, hi);
  EXPECT_NEAR(lo, 1.4f, 1e-6f);
  EXPECT_NEAR(hi, 1.4f, 1e-6f);

  Made<TexInterpLinear> remap;
  EXPECT_NEAR(remap->getTexFloat(rc), 0.5f, 1e-6f);  // nothing connected
  ConstFloatTex equal(0.3f);
  remap.setPlugin("oldrange_min", &equal);
  remap.setPlugin("oldrange_max", &equal);
  remap->frameBegin(nullptr);
  // The old range runs from 0.3 to 0.3, so remapping would divide by its width of 0. The node
  // answers 0 in place of an infinity or NaN.
  EXPECT_EQ(remap->getTexFloat(rc), 0.0f);

  Made<TexDisplacacementRestrict> restrict;
  restrict.setPlugin("input_tex", &a);
  restrict.setFloat("max_displacement", 0.5f);
  restrict->frameBegin(nullptr);
  // 0.7 is over the limit, so the limit itself is returned and can be compared exactly. The upper
  // bound is cut in the same way, which keeps it in step with the values.
  EXPECT_EQ(restrict->getTexFloat(rc), 0.5f);
  restrict->getTexFloatBounds(lo, hi);
  EXPECT_EQ(hi, 0.5f);

  ConstTex red(AColor(1.0f, 0.0f, 0.0f, 1.0f));
  Made<TexColor2Scalar> intensity;
  EXPECT_EQ(intensity->getTexFloat(rc), 0.0f);
  intensity.setPlugin("clr_txt", &red);
  intensity->frameBegin(nullptr);
  // The intensity is the plain mean of the channels, (1 + 0 + 0) / 3. With use_alpha the alpha
  // joins the mean and the divisor grows to four: (1 + 0 + 0 + 1) / 4 = 0.5.
  EXPECT_NEAR(intensity->getTexFloat(rc), 1.0f / 3.0f, 1e-6f);
  intensity.setInt("use_alpha", 1);
  intensity->frameBegin(nullptr);
  EXPECT_NEAR(intensity->getTexFloat(rc), 0.5f, 1e-6f);
}

// Shows how the list of ids is fitted to the list of textures and how the match is made per
// shading point. Each row is evaluated twice, on a surface with a material id and on a context
// without one, whose id counts as -1.
TEST(XSIScalarNodes, MultiChoosesByTheSurfacesMaterialID) {
  // Both values are exact in binary, so the results can be compared for equality.
  ConstFloatTex first(0.25f), second(0.75f);
  SurfaceStandIn surface;
  NyraContext rc;
  rc.isData.shadeData = &surface;
  NyraContext noSurface;
  struct Case {
    const char* what;
    // A list shorter than the textures is filled up with -1 and a longer one is cut. {4} becomes
    // {4, -1}: id 9 matches nothing, and a point without a surface takes the second texture, 0.75.
    // An empty list becomes all -1, which switches the node off.
    std::vector<int> ids;
    int surfaceID;
    float expected, withoutSurface;
  } cases[] = {
      {"the second id", {3, 7}, 7, 0.75f, 0.0f},
      {"no match", {3, 7}, 5, 0.0f, 0.0f},
      {"all -1 disables", {-1}, -1, 0.0f, 0.0f},
      {"-1 matches points without surface information", {-1, 4}, 4, 0.75f, 0.25f},
      {"fewer ids than textures: -1 for the rest, the first of them", {4}, 9, 0.0f, 0.75f},
      {"more ids than textures are ignored", {1, 2, 3}, 3, 0.0f, 0.0f},
      {"an empty list disables", {}, 1, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    Made<TexXSIMulti> t;
    auto* textures = new DefPluginListParam("textures");
    textures->addPlugin(&first);
    textures->addPlugin(&second);
    t.set(textures);
    auto* ids = new DefIntListParam("ids_list");
    // The list needs its length before the elements are written by index.
    ids->setCount(int(c.ids.size()));
    for (size_t i = 0; i < c.ids.size(); ++i) (*ids)[int(i)] = c.ids[i];
    t.set(ids);
    t->frameBegin(nullptr);
    // Set after frameBegin: the ids are gathered once per frame, but the surface is asked at each
    // evaluation.
    surface.id = c.surfaceID;
    EXPECT_EQ(t->getTexFloat(rc), c.expected) << c.what;
    EXPECT_EQ(t->getTexFloat(noSurface), c.withoutSurface) << c.what;
    float lo = 0, hi = 0;
    t->getTexFloatBounds(lo, hi);
    // The bounds span both textures and not just the chosen one, because the choice differs from
    // point to point.
    EXPECT_EQ(lo, 0.25f);
    EXPECT_EQ(hi, 0.75f);
    // Ends the frame and with it the use of the gathered lists; the next evaluation must answer 0
    // even for an id that matched a moment ago.
    t->frameEnd(nullptr);
    EXPECT_EQ(t->getTexFloat(rc), 0.0f) << c.what;  // disabled between frames
  }
}

// Changes one setting per row and keeps the others neutral, which is 1 for gamma, 0.5 for contrast
// and 0 for hue, saturation and level. The alpha passes through unchanged in each row.
TEST(XSIColorNodes, CorrectionThroughHLS) {
  struct Case {
    const char* what;
    AColor in;
    // Gamma raises to 1 / gamma, so 0.25 at gamma 2 becomes 0.5, and a negative channel is taken
    // by its size. Hue is in degrees. Saturation 1 turns mid grey into a full colour whose blue of
    // 0.0167 is 1 / 60, a hue one degree to the blue side of red.
    float gamma, contrast, hue, saturation, level;
    AColor expected;
    // Contrast 1 and the saturation of a grey land close to their expected values and not on them,
    // so those rows allow 1e-3.
    double tol;
  } cases[] = {
      {"defaults change nothing", AColor(0.4f, 0.2f, 0.2f, 0.7f), 1, 0.5f, 0, 0, 0, AColor(0.4f, 0.2f, 0.2f, 0.7f), 1e-5},
      {"gamma 2", AColor(0.25f, 0.25f, 0.25f, 1.0f), 2, 0.5f, 0, 0, 0, AColor(0.5f, 0.5f, 0.5f, 1.0f), 1e-5},
      {"gamma 2 on a negative channel", AColor(-0.25f, 0.0f, 0.0f, 1.0f), 2, 0.5f, 0, 0, 0, AColor(0.5f, 0.0f, 0.0f, 1.0f), 1e-5},
      {"contrast 1 is a step", AColor(0.4f, 0.6f, 0.5f, 1.0f), 1, 1.0f, 0, 0, 0, AColor(0.0f, 1.0f, 0.5f, 1.0f), 1e-3},
      {"hue 120 turns red green", AColor(1.0f, 0.0f, 0.0f, 1.0f), 1, 0.5f, 120, 0, 0, AColor(0.0f, 1.0f, 0.0f, 1.0f), 1e-5},
      {"saturation 1 on grey", AColor(0.5f, 0.5f, 0.5f, 1.0f), 1, 0.5f, 0, 1, 0, AColor(1.0f, 0.0f, 0.0167f, 1.0f), 1e-3},
      {"level 1 is white", AColor(0.1f, 0.3f, 0.2f, 0.5f), 1, 0.5f, 0, 0, 1, AColor(1.0f, 1.0f, 1.0f, 0.5f), 1e-5},
  };
  for (const Case& c : cases)
    expectColor(xsiColorCorrect(c.in, c.gamma, c.contrast, c.hue, c.saturation, c.level), c.expected, c.what, c.tol);
  NyraContext rc;
  Made<TexXSIColorCorrection> t;
  bool valid = true;
  // The node is evaluated before any input is connected and must give opaque black, not
  // transparent black.
  expectColor(t->evalColor(rc, valid), AColor(0.0f, 0.0f, 0.0f, 1.0f), "no input");
  AColor lo, hi;
  t->evalColorBounds(lo, hi);
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "bounds without input");
}

TEST(XSIColorNodes, MixIntensityAndFalloff) {
  NyraContext rc;
  bool valid = true;
  ConstTex input(AColor(0.2f, 0.3f, 0.4f, 0.8f));
  Made<TexXSIColorMix> mix;
  expectColor(mix->evalColor(rc, valid), AColor(0.0f, 0.0f, 0.0f, 1.0f), "mix without input");
  mix.setPlugin("xsi_color", &input);
  mix.setInt("xsi_invert", 1);
  mix.setInt("use_alpha", 1);
  mix->frameBegin(nullptr);
  // The grey comes from the input's alpha of 0.8 as it was before inversion, while the alpha
  // channel itself is inverted to 1 - 0.8 = 0.2. The input's colour channels play no part.
  expectColor(mix->evalColor(rc, valid), AColor(0.8f, 0.8f, 0.8f, 0.2f), "invert and alpha");
  mix.setFloat("xsi_scale", 2.0f);
  mix.setInt("fix_alpha_to_1", 1);
  mix->frameBegin(nullptr);
  // Inversion and use_alpha are still set from the frame before. The scale gives 0.8 * 2 = 1.6, so
  // the result is not limited to 1, and the alpha is fixed after inversion.
  expectColor(mix->evalColor(rc, valid), AColor(1.6f, 1.6f, 1.6f, 1.0f), "scaled, alpha fixed");

  ConstTex green(AColor(0.0f, 1.0f, 0.0f, 0.4f));
  Made<TexXSIIntensity> intensity;
  intensity.setPlugin("xsi_color", &green);
  intensity->frameBegin(nullptr);
  // The grey is a weighted intensity in which pure green counts 0.587, unlike the plain mean taken
  // by TexColor2Scalar. The alpha of 0.4 is kept.
  expectColor(intensity->evalColor(rc, valid), AColor(0.587f, 0.587f, 0.587f, 0.4f), "intensity of green");

  Made<TexXSIFalloff> falloff;
  falloff->frameBegin(nullptr);
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  rc.dir = Vector(0.0f, 0.0f, -1.0f);
  // The ray runs straight against the normal, which selects the front colour. Turned at right
  // angles to the normal below, it selects the side colour, and there the alpha drops to 0 along
  // with the channels.
  expectColor(falloff->getTexColor(rc), AColor(1.0f, 1.0f, 1.0f, 1.0f), "head-on");
  rc.dir = Vector(1.0f, 0.0f, 0.0f);
  expectColor(falloff->getTexColor(rc), AColor(0.0f, 0.0f, 0.0f, 0.0f), "grazing");
  AColor lo, hi;
  falloff->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 1.0f), "falloff lower bound");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "falloff upper bound");
}

// Calls evalUVW directly, so no generator is needed. The inputs are constant, and the position
// given by uvw does not affect the results.
TEST(XSIConversions, ScalarToColourColourToAlphaAndToVector) {
  NyraContext rc;
  const Vector uvw(0.0f, 0.0f, 0.0f);
  ConstTex colour(AColor(0.5f, 0.5f, 1.0f, 1.0f)), reddish(AColor(1.0f, 0.0f, 0.0f, 0.25f));
  ConstFloatTex f(0.6f), two(2.0f);
  Made<TexXSIScalar2Color> s2c;
  s2c.setFloat("alpha", 0.3f);
  s2c->frameBegin(nullptr);
  expectColor(s2c->evalUVW(rc, uvw), AColor(0.0f, 0.0f, 0.0f, 0.3f), "nothing connected");
  s2c.setPlugin("float_txt", &f);
  s2c->frameBegin(nullptr);
  expectColor(s2c->evalUVW(rc, uvw), AColor(0.6f, 0.6f, 0.6f, 0.3f), "the float");
  s2c.setPlugin("clr_txt", &colour);
  s2c->frameBegin(nullptr);
  // A connected colour replaces the float, but the output's alpha still comes from the alpha
  // parameter: 0.3, not the colour's own 1.
  expectColor(s2c->evalUVW(rc, uvw), AColor(0.5f, 0.5f, 1.0f, 0.3f), "the colour wins");

  Made<texXSIColor2Alpha> c2a;
  c2a.setPlugin("clr_txt", &reddish);
  c2a->frameBegin(nullptr);
  // Just the alpha of the input counts: its red of 1 leaves no trace, and 0.25 fills all four
  // channels.
  expectColor(c2a->evalUVW(rc, uvw), AColor(0.25f, 0.25f, 0.25f, 0.25f), "alpha as grey");

  Made<texXSIColor2Vector> c2v;
  c2v.setPlugin("clr_txt", &colour);
  c2v.setInt("method", 1);
  c2v->frameBegin(nullptr);
  // Method 1 decodes each channel as 2 * c - 1, so (0.5, 0.5, 1) becomes (0, 0, 1).
  expectColor(c2v->evalUVW(rc, uvw), AColor(0.0f, 0.0f, 1.0f, 1.0f), "the straight-up normal");
  c2v.setPlugin("output_scale", &two);
  c2v->frameBegin(nullptr);
  // The scale is applied after the decoding: 2 * (2 * 1 - 1) = 2. Scaling the colour first would
  // give 2 * 2 - 1 = 3.
  expectColor(c2v->evalUVW(rc, uvw), AColor(0.0f, 0.0f, 2.0f, 2.0f), "alpha doubled too");
}

// A volume that marks the samples it takes.
struct MarkVolume : PluginBase, VolumetricInterface {
  // The parameters share the members' names. In the initialiser list the outer name is the member
  // and the one in brackets is the parameter.
  explicit MarkVolume(float mark, float ior, float density) : mark(mark), ior(ior), density(density) {}
  PluginInterface* newInterface(InterfaceID i) override {
    return i == EXT_VOLUMETRIC ? static_cast<VolumetricInterface*>(this) : PluginBase::newInterface(i);
  }
  PluginBase* getPlugin() override { return this; }
  // Writes the colour alone and leaves transparency and alpha as they were, so the mark tells
  // which volume was asked.
  void sampleVolume(NyraContext& rc) override { rc.result.color = Color(mark, mark, mark); }
  float getIOR(const NyraContext&) override { return ior; }
  float getMaxDensity(const NyraContext&) override { return density; }
  float mark, ior, density;
};

// The same id rules as for the float textures, applied to volumes, with one difference in the
// outcome: when nothing is chosen the result has to be written out as an empty volume. The
// refraction index and density do not depend on the id at all.
TEST(XSIMultiVolume, TheFirstMatchingIdSamplesElseTheVolumeIsEmpty) {
  // The two volumes differ in each answer: the indices average to 1.4 and the larger density is 3,
  // so neither figure could come from taking the first volume.
  MarkVolume a(1.0f, 1.2f, 0.5f), b(2.0f, 1.6f, 3.0f);
  SurfaceStandIn surface;
  struct Case {
    const char* what;
    // Equal ids go to the earlier volume. {5} is filled up to {5, -1}, so a surface that answers
    // -1 takes the second volume, whereas {-1, -1} has no real id and yields the empty one.
    std::vector<int> ids;
    int surfaceID;
    float mark;  // 0: the empty volume
  } cases[] = {
      {"the first of two equal ids", {5, 5}, 5, 1.0f},
      {"the second id", {5, 6}, 6, 2.0f},
      {"no match", {5, 6}, 7, 0.0f},
      {"an empty list", {}, 5, 0.0f},
      {"all -1", {-1, -1}, -1, 0.0f},
      {"a short list gives -1, chosen without a material id", {5}, -1, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Made<volumeXSIMulti> v;
    auto* volumes = new DefPluginListParam("volumes");
    volumes->addPlugin(&a);
    volumes->addPlugin(&b);
    v.set(volumes);
    auto* ids = new DefIntListParam("ids_list");
    ids->setCount(int(c.ids.size()));
    for (size_t i = 0; i < c.ids.size(); ++i) (*ids)[int(i)] = c.ids[i];
    v.set(ids);
    v->frameBegin(nullptr);
    NyraContext rc;
    surface.id = c.surfaceID;
    rc.isData.shadeData = &surface;
    // Stale values on purpose: a sampler that returned without writing would leave 9 and 0.5
    // behind and fail the checks below.
    rc.result.color = Color(9.0f, 9.0f, 9.0f);
    rc.result.transparency = Color(0.5f, 0.5f, 0.5f);
    v->sampleVolume(rc);
    EXPECT_EQ(rc.result.color.r, c.mark);
    // An empty volume must let everything through: besides black it writes full transparency, zero
    // alpha and full alpha transparency.
    if (c.mark == 0.0f) {
      EXPECT_EQ(rc.result.transparency.g, 1.0f);
      EXPECT_EQ(rc.result.alpha.b, 0.0f);
      EXPECT_EQ(rc.result.alphaTransparency.r, 1.0f);
    }
    // The average of both volumes, (1.2 + 1.6) / 2, also in the rows where no volume is chosen.
    // The density is the larger of 0.5 and 3, so it holds for whichever volume is sampled.
    EXPECT_NEAR(v->getIOR(rc), 1.4f, 1e-6f);
    EXPECT_EQ(v->getMaxDensity(rc), 3.0f);
  }
  Made<volumeXSIMulti> none;
  none->frameBegin(nullptr);
  NyraContext rc;
  // Without volumes there is nothing to average, and a plain mean would divide by 0. The index
  // must be 1, which does not bend rays, and the density 0.
  EXPECT_EQ(none->getIOR(rc), 1.0f);
  EXPECT_EQ(none->getMaxDensity(rc), 0.0f);
}

}  // namespace
}  // namespace NyraTextureTest
