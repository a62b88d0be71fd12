// nyra_TexMaya as the plug-in manager loads it: the library's name and description, and each
// type's name, id, kind, parameter table and enumeration place.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugins/textures/base/texture_checks.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;

struct Param {
  const char* name;
  int type;
  int count = -1;
  const char* description = nullptr;
  bool hasDefault = false;
};

struct TypeRow {
  const char* name;
  PluginID id;
  InterfaceID kind;  // EXT_NYRA_PLUGIN for a type of no kind of its own
  InterfaceID answers;
  std::vector<Param> params;
};

const std::vector<TypeRow>& typeRows() {
  static const std::vector<TypeRow> rows = {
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

TEST(TexMayaLibrary, TypesTablesAndOrder) {
  plugin_testing::LoadedLibrary lib(NyraTextureTest::texturePluginPath("nyra_TexMaya.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "MayaTex");
  EXPECT_STREQ(lib.get()->getDescription(), "Maya-specific shaders");
  const auto descs = lib.descriptors();
  std::map<std::string, size_t> place;
  for (size_t i = 0; i < descs.size(); ++i) place[static_cast<NyraPluginDesc*>(descs[i])->getName()] = i;
  const auto& rows = typeRows();
  size_t last = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const TypeRow& row = rows[r];
    SCOPED_TRACE(row.name);
    ASSERT_EQ(place.count(row.name), size_t(1));
    // Built in the rows' order, so enumerated in the reverse.
    if (r > 0) {
      EXPECT_LT(place[row.name], last);
    }
    last = place[row.name];
    auto* d = static_cast<NyraPluginDesc*>(descs[place[row.name]]);
    EXPECT_EQ(d->getPluginID(), row.id);
    EXPECT_TRUE(d->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_TRUE(d->supportsInterface(row.kind));
    for (InterfaceID other : {EXT_TEXTURE, EXT_TEXTURE_FLOAT, EXT_MATERIAL})
      if (other != row.kind) {
        EXPECT_FALSE(d->supportsInterface(other)) << std::hex << other;
      }
    NyraParameterListDesc* params = d->paramListDesc;
    ASSERT_EQ(params->getParamCount(), int(row.params.size()));
    for (size_t k = 0; k < row.params.size(); ++k) {
      const NyraParamDecl& decl = params->getParamDecl(int(k));
      const Param& p = row.params[k];
      EXPECT_EQ(decl.name, p.name);
      EXPECT_EQ(decl.type, p.type) << p.name;
      EXPECT_EQ(decl.count, p.count) << p.name;
      EXPECT_EQ(decl.hasDescription, p.description != nullptr) << p.name;
      if (p.description) {
        EXPECT_EQ(decl.description, p.description);
      }
      if (decl.type == paramtype_texture || decl.type == paramtype_texture_float ||
          decl.type == paramtype_texture_transform) {
        EXPECT_EQ(decl.hasDefault, p.hasDefault) << p.name;
      }
    }
    plugin_testing::Instance instance(lib, row.name);
    ASSERT_NE(instance.plugin, nullptr);
    if (row.answers) {
      PluginInterface* main = instance.as<PluginInterface>(row.answers);
      ASSERT_NE(main, nullptr);
      EXPECT_EQ(main->getPlugin(), static_cast<PluginBase*>(instance.plugin));
    }
  }
}

}  // namespace
