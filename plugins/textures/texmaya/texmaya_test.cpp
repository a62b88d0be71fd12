// nyra_TexMaya as the plug-in manager loads it: the library's name and description, and each
// type's name, id, kind, parameter table and enumeration place.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/texmaya/fluids.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using nyra_TexMaya::EXT_MAYA_FLUID_TEXTURE;

// What one entry of a type's parameter table must look like. The member defaults fit the plainest
// declaration, so a row spells out no more than what differs: {"mode", paramtype_int} also demands
// a count of -1 and no description.
struct Param {
  // Null for the texture twin of the value in the row before; the test then expects that row's
  // name with "_tex" added. The first row of a type therefore needs a real name.
  const char* name;
  int type;
  // Compared exactly with the declared count. List parameters such as "faces" expect 0,
  // "temperature" expects 1, and the other rows keep -1.
  int count = -1;
  // Null is a demand too, not a wildcard: the declaration must then report that it has no
  // description.
  const char* description = nullptr;
  // Checked for colour, float and transform textures and ignored for other types, so setting it on
  // an integer or object row has no effect.
  bool hasDefault = false;
};

// Everything expected of one plug-in type. The position of a row within typeRows matters as much
// as its contents, because the test derives the enumeration order from it.
struct TypeRow {
  // The registered name, used both to find the descriptor and to create the instance. It can
  // differ from the class name, as "MayaGamma" does for Gamma.
  const char* name;
  // Compared as an exact number, so a changed id fails here even when the type otherwise behaves
  // the same.
  PluginID id;
  // Works in both directions: the descriptor must support this interface and must deny whichever
  // of EXT_TEXTURE, EXT_TEXTURE_FLOAT and EXT_MATERIAL differ from it. With EXT_NYRA_PLUGIN all
  // three must be denied.
  InterfaceID kind;  // EXT_NYRA_PLUGIN for a type of no kind of its own
  // The interface requested from a created instance, as opposed to the descriptor. The two may
  // differ: TexLuminance is described as EXT_TEXTURE, yet its instance is asked for
  // EXT_TEXTURE_FLOAT. Zero leaves the request out.
  InterfaceID answers;
  // In declaration order, since they are compared by index and not looked up by name.
  std::vector<Param> params;
  // Leading parameters the row does not list: the common (and mapped) texture parameters, checked
  // with their bases.
  int skip = 0;
};

// The twelve placement values and their float textures, in table order.
std::vector<Param> placementParams() {
  // The values with texture twins come in two groups because five plain switches sit between them
  // in the table. The whole list has 33 entries: 3 leading, 5 pairs, 5 switches, 7 pairs and
  // nsamples.
  const char* first[] = {"coverage_u", "coverage_v", "translate_frame_u", "translate_frame_v", "rotate_frame"};
  const char* second[] = {"repeat_u", "repeat_v", "offset_u", "offset_v", "rotate_uv", "noise_u", "noise_v"};
  std::vector<Param> p = {
      {"uvw_channel", paramtype_int},
      {"uvw_channel_tex", paramtype_texture_int, -1,
       "Used when more than one mesh has UV linking specified for this 2d placement. If present will override "
       "uvw_channel."},
      {"uvwgen", paramtype_object, -1,
       "Optional UVWGen from which the initial uvw coordinates will be taken, instead of the surface point"}};
  // Appends a value and its nameless texture twin, which must stay adjacent for the name to be
  // derived: pair("coverage_u") expects "coverage_u" followed by "coverage_u_tex", the latter with
  // a default.
  auto pair = [&](const char* name) {
    p.push_back({name, paramtype_float});
    p.push_back({nullptr, paramtype_texture_float, -1, nullptr, true});
  };
  for (const char* n : first) pair(n);
  // These switches have no texture twin, so they are pushed singly; running them through pair
  // would shift all the entries after them.
  for (const char* n : {"mirror_u", "mirror_v", "wrap_u", "wrap_v", "stagger"}) p.push_back({n, paramtype_bool});
  for (const char* n : second) pair(n);
  // Last in the table, after the noise pairs; moving it would misalign the comparison by index.
  p.push_back({"nsamples", paramtype_int, -1,
               "The number of parameter samples to take for motion blur. 0 means the global value. 1 means motion "
               "blur should be disabled for this plugin."});
  return p;
}

// Number of inherited parameters ahead of a texture's own. TexStencil skips them, so its "image"
// is expected at index 13 and its total is 13 + 11 = 24. A parameter added to the common set has
// to be counted here.
constexpr int kCommonTextureParams = 13;
// Comes to 29. MayaProjectionTex skips that many, which puts its single listed parameter,
// "base_texture", at index 29 of a table of 30.
constexpr int kMappedTextureParams = kCommonTextureParams + 16;

// Builds the expectations on the first call and returns the same vector afterwards, so the
// reference stays valid for the whole test.
const std::vector<TypeRow>& typeRows() {
  // Shared wording for the grid rows. The rows keep just the pointer, which is sound in a static
  // vector because string literals outlive the function. As an example of the formula, a 4 x 3 x 2
  // grid puts voxel (1, 2, 1) at 4*3*1 + 4*2 + 1 = 21.
  const char* gridText =
      "The float grid data, an index into this is computed as follows : idx = size_x*size_y*zidx + size_x*yidx + xidx";
  const char* colorGridText =
      "The color grid data, an index into this is computed as follows : idx = size_x*size_y*zidx + size_x*yidx + xidx";
  // Same sequence as the registration lines in texmaya_library.cpp. A row placed out of sequence
  // fails the order check even if its contents are right.
  static const std::vector<TypeRow> rows = {
      {"TexMayaFluid", 2010042501, EXT_MAYA_FLUID_TEXTURE, EXT_MAYA_FLUID_TEXTURE,
       {{"size_x", paramtype_int, -1, "The number of voxels in the x dimension."},
        {"size_y", paramtype_int, -1, "The number of voxels in the y dimension."},
        {"size_z", paramtype_int, -1, "The number of voxels in the z dimension."},
        {"values", paramtype_float, 0, gridText},
        {"color_values", paramtype_color, 0, colorGridText},
        {"interpolation_type", paramtype_int, -1,
         "0 : linear(8 samples, faster, but voxel borders may be visible),1 : quadratic(27 samples, slower, but "
         "voxel borders are much less likely to be visible"}}},
      {"TexMayaFluidProcedural", 2010042502, EXT_MAYA_FLUID_TEXTURE, EXT_MAYA_FLUID_TEXTURE,
       {{"type", paramtype_int, -1,
         "0 : constant(1.0); 1 : X gradient; 2 : Y gradient; 3 : Z gradient; 4 : center gradient; 5 : -X gradient; "
         "6 : -Y gradient; 7 : -Z gradient; 8 : sphere; 9 : cube; 10 : cone; 11 : double cone;"},
        {"edge_fade_out", paramtype_float, -1,
         "Since the cube drop-off shape is computed a little differently, we need this here for this particular "
         "case."}}},
      {"TexMayaFluidTransformed", 2010042503, EXT_TEXTURE_FLOAT, EXT_TEXTURE_FLOAT,
       {{"object_to_world", paramtype_transform, -1, "The transformation from object(texture) space to world space."},
        {"fluid_tex", paramtype_object, -1, "The base texture. Should support the EXT_MAYA_FLUID_TEXTURE interface."},
        {"fluid_value_scale", paramtype_float, -1, "Multiplier for the value taken from fluid_tex."},
        {"noise_tex_on", paramtype_bool, -1, "Is the built-in noise enabled ?"},
        {"noise_tex", paramtype_texture, -1, "The fluid's built-in noise."},
        {"noise_gain", paramtype_texture_float, -1,
         "Tells how much of the noise should be blended with the grid/gradient values.", true},
        {"noise_size_x", paramtype_float, -1, "The X size of the fluid container."},
        {"noise_size_y", paramtype_float, -1, "The Y size of the fluid container."},
        {"noise_size_z", paramtype_float, -1, "The Z size of the fluid container."}}},
      {"TexMayaFluidCombined", 2010052401, EXT_MAYA_FLUID_TEXTURE, EXT_MAYA_FLUID_TEXTURE,
       {{"tex1", paramtype_object, -1, "The first texture. Should support the EXT_MAYA_FLUID_TEXTURE interface."},
        {"tex2", paramtype_object, -1, "The second texture. Should support the EXT_MAYA_FLUID_TEXTURE interface."}}},
      {"TexNyraFurSampler", 2010031001, EXT_NYRA_PLUGIN, 0,
       {{"distance_along_strand", paramtype_output_texture_float, -1,
         "Distance along the hair strand where the intersection occurred, in the [0,1] range."}}},
      {"TexMayaHairColor", 2010021102, EXT_TEXTURE, EXT_TEXTURE, {}},
      {"TexMayaHairIncandescence", 2010021103, EXT_TEXTURE, EXT_TEXTURE, {}},
      {"TexMayaHairTransparency", 2010021104, EXT_TEXTURE, EXT_TEXTURE, {}},
      {"UVWGenMayaPlace2dTexture", 2008041904, EXT_TEXTURE, EXT_UVWGEN, placementParams()},
      {"MayaProjectionTex", 2008052101, EXT_TEXTURE, EXT_TEXTURE, {{"base_texture", paramtype_texture}},
       kMappedTextureParams},
      {"TexStencil", 2009110901, EXT_TEXTURE, EXT_TEXTURE,
       {{"image", paramtype_texture, -1, "The texture that is used as a stencil"},
        {"mask", paramtype_texture_float, -1, "Represents the Stencil\u2019s transparency"},
        {"key_masking", paramtype_bool, -1,
         "If true, selects the areas in the texture similar to or equal to the Color Key and masks them out"},
        {"positive_key", paramtype_bool, -1,
         "If true, inverts the Chroma Key mask(only the colors specified in the Color Key and HSV Range are "
         "displayed)"},
        {"color_key", paramtype_texture, -1, "The color to be masked in the texture"},
        {"hue_range", paramtype_texture_float, -1, "The range of hues centered on the Color Key color which are also masked"},
        {"sat_range", paramtype_texture_float, -1,
         "The range of saturations centered on the Color Key color which are also masked"},
        {"val_range", paramtype_texture_float, -1,
         "The range of values centered on the Color Key color which are also masked"},
        {"default_color", paramtype_texture, -1, "Represents the texture that is underneath"},
        {"edge_blend", paramtype_float, -1, "Controls the sharpness of the texture edges."},
        {"uvwgen", paramtype_object, -1, "UVWGen from which the uvw coordinates will be taken"}},
       kCommonTextureParams},
      {"TexMeshVertexColor", 2009022301, EXT_TEXTURE, EXT_TEXTURE,
       {{"colors", paramtype_color, 0}, {"alphas", paramtype_float, 0}, {"faces", paramtype_int, 0}}},
      {"TexMeshVertexColorChannel", 2009052202, EXT_TEXTURE, EXT_TEXTURE,
       {{"channelIndex", paramtype_int}, {"default_color", paramtype_texture}}},
      {"TexMeshVertexColorWithDefault", 2009061101, EXT_TEXTURE, EXT_TEXTURE,
       {{"vertex_color", paramtype_texture}, {"default_color", paramtype_texture}}},
      {"TexVertexColorDirect", 2010041702, EXT_TEXTURE, EXT_TEXTURE,
       {{"color_set_name", paramtype_string}, {"default_color", paramtype_texture, -1, nullptr, true}}},
      {"MayaMtlMatte", 2006113001, EXT_NYRA_PLUGIN, EXT_MATERIAL,
       {{"mode", paramtype_int, -1,
         "The matte mode (0 - black hole; 1 - solid matte; 2 - opacity gain; 3 - solid alpha)"},
        {"base_mtl", paramtype_object, -1, "Base material"},
        {"matte_opacity", paramtype_texture_float, -1, "Matte opacity (0 is transparent; 1 is opaque or normal)"},
        {"alpha_transparency", paramtype_texture_float, -1, "Alpha transparency (used only in mode 3)"}}},
      {"MtlStreakFade", 2010052001, EXT_MATERIAL, EXT_MATERIAL,
       {{"base_mtl", paramtype_object, -1, "Base material"},
        {"fade", paramtype_float, -1, "1.0f - no fade, < 1.0f - fade"}}},
      {"TexTemperatureToColor", 2010101101, EXT_TEXTURE, EXT_TEXTURE,
       {{"input", paramtype_texture}, {"temperature", paramtype_float, 1}, {"color", paramtype_output_texture}}},
      {"TexMayaConversion", 2010041401, EXT_TEXTURE, EXT_TEXTURE_FLOAT,
       {{"input", paramtype_texture_float},
        {"conversion_factor", paramtype_float},
        {"output", paramtype_output_texture_float}}},
      {"TexColorAndAlpha", 2009101501, EXT_TEXTURE, EXT_TEXTURE,
       {{"color_input", paramtype_texture}, {"alpha_input", paramtype_texture_float}}},
      {"TexLuminance", 2009052801, EXT_TEXTURE, EXT_TEXTURE_FLOAT,
       {{"input", paramtype_texture}, {"luminance", paramtype_output_texture_float}}},
      {"TexMayaContrast", 2009022001, EXT_TEXTURE, EXT_TEXTURE,
       {{"value", paramtype_texture, -1, nullptr, true},
        {"contrast", paramtype_texture, -1, nullptr, true},
        {"bias", paramtype_texture, -1, nullptr, true}}},
      {"TexUVWGenToTexture", 2009021202, EXT_TEXTURE, EXT_TEXTURE, {{"input", paramtype_object}}},
      {"TexCondition2", 2009021201, EXT_TEXTURE, EXT_TEXTURE,
       {{"operation", paramtype_int, -1,
         "0 : Equal; 1 : Not equal; 2 : Greater than; 3 : Greater or equal; 4 : Less than; 5 : Less or equal"},
        {"first_term", paramtype_texture_float, -1, nullptr, true},
        {"second_term", paramtype_texture_float, -1, nullptr, true},
        {"color_if_true", paramtype_texture, -1, nullptr, true},
        {"color_if_false", paramtype_texture, -1, nullptr, true}}},
      {"TransformToTex", 2010021011, EXT_TEXTURE, EXT_TEXTURE_TRANSFORM,
       {{"input", paramtype_texture_transform, -1, nullptr, true}}},
      {"FloatToTex", 2009021002, EXT_TEXTURE, EXT_TEXTURE_FLOAT, {{"input", paramtype_texture_float, -1, nullptr, true}}},
      {"TexPlusMinusAverage", 2009021001, EXT_TEXTURE, 0,
       {{"operation", paramtype_int, -1, "0 - No operation; 1 - Sum; 2 - Subtract from first; 3 - Average"},
        {"input1D", paramtype_object, 0},
        {"input2D", paramtype_object, 0},
        {"input3D", paramtype_object, 0},
        {"output1D", paramtype_output_texture_float},
        {"output2D", paramtype_output_texture},
        {"output3D", paramtype_output_texture}}},
      {"TexDistanceBetween", 2008082801, EXT_TEXTURE, EXT_TEXTURE_FLOAT,
       {{"point1", paramtype_texture},
        {"point2", paramtype_texture},
        {"transform1", paramtype_texture_transform},
        {"transform2", paramtype_texture_transform},
        {"distance", paramtype_output_texture_float}}},
      {"TexVectorToColor", 2008082703, EXT_TEXTURE, EXT_TEXTURE,
       {{"input", paramtype_texture_vector}, {"color", paramtype_output_texture}}},
      {"TexVectorProduct", 2008082702, EXT_TEXTURE, EXT_TEXTURE,
       {{"operation", paramtype_int, -1,
         "Operation (0 - No operation, 1 - Dot Product, 2 - Cross Product, 3 - Vector Matrix Product, 4 - Point Matrix "
         "Product)"},
        {"input1", paramtype_texture},
        {"input2", paramtype_texture},
        {"transform", paramtype_texture_transform},
        {"normalize", paramtype_bool, -1,
         "When this is true the output vector will be normalized (in case of dot product, the input vectors are "
         "normalized before the operation)"},
        {"color", paramtype_output_texture}}},
      {"TexSetRange", 2008082701, EXT_TEXTURE, EXT_TEXTURE,
       {{"value", paramtype_texture},
        {"oldMin", paramtype_texture},
        {"oldMax", paramtype_texture},
        {"newMin", paramtype_texture},
        {"newMax", paramtype_texture},
        {"color", paramtype_output_texture}}},
      {"TexHSVToRGB", 2008061302, EXT_TEXTURE, EXT_TEXTURE,
       {{"inHsv", paramtype_texture}, {"color", paramtype_output_texture}}},
      {"TexRGBToHSV", 2008061301, EXT_TEXTURE, EXT_TEXTURE,
       {{"inRgb", paramtype_texture}, {"color", paramtype_output_texture}}},
      {"MayaGamma", 2006072903, EXT_NYRA_PLUGIN, 0,
       {{"input", paramtype_texture, -1, "The input color"},
        {"gamma", paramtype_texture, -1, "Gamma values"},
        {"color", paramtype_output_texture, -1, "The resulting color"}}},
      {"MayaMultiplyDivide", 2006072902, EXT_NYRA_PLUGIN, EXT_TEXTURE,
       {{"color1", paramtype_texture, -1, "First color"},
        {"color2", paramtype_texture, -1, "Second color"},
        {"operation", paramtype_int, -1, "Operation (1 - multiply, 2 - divide, 3 - power)"},
        {"color", paramtype_output_texture, -1, "The resulting color"}}},
  };
  return rows;
}

// Loads the built library, indexes its descriptors by name and then takes the rows one by one:
// place, id, interfaces, parameter table, and finally a live instance. An ASSERT that fails inside
// the loop ends the whole test, so the rows after it go unchecked; an EXPECT lets the walk go on.
TEST(TexMayaLibrary, TypesTablesAndOrder) {
  // Declared first and so destroyed last: the instances made inside the loop are gone before this
  // object is.
  plugin_testing::LoadedLibrary lib(NyraTextureTest::texturePluginPath("nyra_TexMaya.so").c_str());
  // Has to stop the test, because the next lines call through the pointer.
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "MayaTex");
  EXPECT_STREQ(lib.get()->getDescription(), "Maya-specific shaders");
  const auto descs = lib.descriptors();
  // Enumeration index by registered name. Two descriptors sharing a name would collapse into one
  // entry holding the later index.
  std::map<std::string, size_t> place;
  for (size_t i = 0; i < descs.size(); ++i) place[static_cast<NyraPluginDesc*>(descs[i])->getName()] = i;
  const auto& rows = typeRows();
  // Catches a registered type that has no row, which the loop over rows could not notice. It does
  // not stop the test, so a missing type is still named by the loop below.
  EXPECT_EQ(descs.size(), rows.size());
  // Index of the previous row's type. The starting 0 is never compared, since the order check
  // begins with the second row.
  size_t last = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const TypeRow& row = rows[r];
    // Adds the type's name to any failure reported in this pass; many of the checks below would
    // otherwise not tell which row they belong to.
    SCOPED_TRACE(row.name);
    // Must precede the lookups below: operator[] on a map inserts a missing name with index 0,
    // which would silently select the wrong descriptor.
    ASSERT_EQ(place.count(row.name), size_t(1));
    // Built in the rows' order, so enumerated in the reverse.
    if (r > 0) {
      // Comparing neighbours is enough to prove the full order. With 35 types the indices run 34,
      // 33, 32 and so on down to 0.
      EXPECT_LT(place[row.name], last);
    }
    last = place[row.name];
    auto* d = static_cast<NyraPluginDesc*>(descs[place[row.name]]);
    EXPECT_EQ(d->getPluginID(), row.id);
    // Holds for every type, whatever its kind, in addition to the row's own interface.
    EXPECT_TRUE(d->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_TRUE(d->supportsInterface(row.kind));
    // Makes sure a descriptor does not claim a second kind. For TexLuminance, EXT_TEXTURE_FLOAT
    // must be denied here although its instance answers to it further down. The interface id is
    // printed in hex on failure.
    for (InterfaceID other : {EXT_TEXTURE, EXT_TEXTURE_FLOAT, EXT_MATERIAL})
      if (other != row.kind) {
        EXPECT_FALSE(d->supportsInterface(other)) << std::hex << other;
      }
    NyraParameterListDesc* params = d->paramListDesc;
    // Stops the test on a mismatch, because the loop below indexes the table by the row's length
    // and could otherwise run past its end.
    ASSERT_EQ(params->getParamCount(), row.skip + int(row.params.size()));
    // Starts afresh for each type, so a derived name cannot leak from one table into the next.
    std::string lastName;
    for (size_t k = 0; k < row.params.size(); ++k) {
      // Index k counts the row's own parameters; skip moves past the inherited ones, so k = 0 of
      // TexStencil reads entry 13.
      const NyraParamDecl& decl = params->getParamDecl(row.skip + int(k));
      const Param& p = row.params[k];
      // A nameless row is the float texture of the value before it.
      const std::string name = p.name ? p.name : lastName + "_tex";
      // Stores the derived name too. Two nameless rows in succession would therefore expect
      // "x_tex" and then "x_tex_tex", which is why a nameless row directly follows its value.
      lastName = name;
      EXPECT_EQ(decl.name, name);
      EXPECT_EQ(decl.type, p.type) << name;
      EXPECT_EQ(decl.count, p.count) << name;
      // Compares presence both ways: an undocumented parameter that gains a description fails just
      // as a lost one does.
      EXPECT_EQ(decl.hasDescription, p.description != nullptr) << name;
      // The text is compared only when the row has one; the flag above has already settled the
      // other case.
      if (p.description) {
        EXPECT_EQ(decl.description, p.description);
      }
      // Integer and vector textures are left out, so the default of "uvw_channel_tex", for
      // instance, is not examined.
      if (decl.type == paramtype_texture || decl.type == paramtype_texture_float ||
          decl.type == paramtype_texture_transform) {
        EXPECT_EQ(decl.hasDefault, p.hasDefault) << name;
      }
    }
    // Creates the plug-in by its registered name, which shows that the descriptor can build its
    // type and not merely describe it.
    plugin_testing::Instance instance(lib, row.name);
    ASSERT_NE(instance.plugin, nullptr);
    // Zero for TexNyraFurSampler, TexPlusMinusAverage and MayaGamma, whose rows list output
    // texture parameters instead of naming a main interface.
    if (row.answers) {
      PluginInterface* main = instance.as<PluginInterface>(row.answers);
      ASSERT_NE(main, nullptr);
      // The interface must lead back to the plug-in that handed it out. The cast brings the
      // instance to PluginBase, so that both sides are compared as the same base pointer.
      EXPECT_EQ(main->getPlugin(), static_cast<PluginBase*>(instance.plugin));
    }
  }
}

}  // namespace
