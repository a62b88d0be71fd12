// The checks the texture tests share: colours within a tolerance, and a texture library as the
// plug-in manager loads it: its name, description and one type with its id and interfaces, and its
// parameter table (for mapped textures the optional mapped parameters it declares, then its own
// after the mapped ones).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/textures/base/mapped_texture.h"
#include "sdk/interfaces/textures.h"
#include "tests/plugins/loaded_library.h"

namespace NyraTextureTest {

using namespace NUtils;

inline void expectColor(const AColor& c, const AColor& e, const std::string& what, double tol = 1e-5) {
  EXPECT_NEAR(c.color.r, e.color.r, tol) << what;
  EXPECT_NEAR(c.color.g, e.color.g, tol) << what;
  EXPECT_NEAR(c.color.b, e.color.b, tol) << what;
  EXPECT_NEAR(c.alpha, e.alpha, tol) << what;
}

struct ParamSpec {
  const char* name;
  int type;
  // The default of a float, int, bool or colour (its green) parameter; for a texture 1 when it
  // declares a default (an unset one then binds a constant), 0 when it is null while unset.
  double value = 0.0;
};

struct TextureLibrarySpec {
  const char* file;
  const char* name;
  const char* description;
  PluginID id;
  // The mapped flags, or -1 for a texture whose table is its own parameters alone.
  int mappedFlags;
  std::vector<ParamSpec> own;
};

inline std::string texturePluginPath(const char* file) {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return std::string(dir ? dir : "plugins") + "/" + file;
}

inline void expectTextureLibrary(const TextureLibrarySpec& l) {
  SCOPED_TRACE(l.name);
  plugin_testing::LoadedLibrary lib(texturePluginPath(l.file).c_str());
  ASSERT_NE(lib.get(), nullptr) << l.file;
  EXPECT_STREQ(lib.get()->getName(), l.name);
  EXPECT_STREQ(lib.get()->getDescription(), l.description);
  const auto descs = lib.descriptors();
  ASSERT_EQ(descs.size(), size_t(1));
  NyraPluginDesc* desc = static_cast<NyraPluginDesc*>(descs[0]);
  EXPECT_STREQ(desc->getName(), l.name);
  EXPECT_EQ(desc->getPluginID(), l.id);
  EXPECT_TRUE(desc->supportsInterface(EXT_TEXTURE));
  EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_FALSE(desc->supportsInterface(EXT_TEXTURE_FLOAT));
  NyraParameterListDesc* params = desc->paramListDesc;
  auto index = [&](const char* name) {
    for (int i = 0; i < params->getParamCount(); ++i)
      if (params->getParamDecl(i).name == name) return i;
    return -1;
  };
  const int first = params->getParamCount() - int(l.own.size());
  if (l.mappedFlags >= 0) {
    EXPECT_EQ(index("tile") >= 0, (l.mappedFlags & mappedTextureTile) != 0);
    EXPECT_EQ(index("use_3d_mapping") >= 0, (l.mappedFlags & mappedTexture3DMapping) != 0);
    EXPECT_EQ(index("wrap") >= 0, (l.mappedFlags & mappedTextureWrap) != 0);
    ASSERT_GT(first, 0);
    ASSERT_EQ(params->getParamDecl(first - 1).name, "un_noise_phase");
  } else {
    ASSERT_EQ(first, 0);
  }
  for (size_t i = 0; i < l.own.size(); ++i) {
    const NyraParamDecl& d = params->getParamDecl(first + int(i));
    const ParamSpec& p = l.own[i];
    EXPECT_EQ(d.name, p.name);
    EXPECT_EQ(d.type, p.type) << p.name;
    EXPECT_EQ(d.count, -1) << p.name;
    switch (d.type) {
      case paramtype_float:
        EXPECT_FLOAT_EQ(d.floatValue, float(p.value)) << p.name;
        break;
      case paramtype_int:
      case paramtype_bool:
        EXPECT_EQ(d.intValue, int(p.value)) << p.name;
        break;
      case paramtype_color:
        EXPECT_EQ(d.colorValue.color.g, float(p.value)) << p.name;
        break;
      case paramtype_texture:
      case paramtype_texture_float:
        EXPECT_EQ(d.hasDefault, p.value != 0.0) << p.name;
        break;
      default:
        break;
    }
  }
  plugin_testing::Instance instance(lib, l.name);
  ASSERT_NE(instance.plugin, nullptr);
  auto* texture = instance.as<TextureInterface>(EXT_TEXTURE);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getPlugin(), static_cast<PluginBase*>(instance.plugin));
}

}  // namespace NyraTextureTest
