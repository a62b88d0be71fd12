// The vertex-colour textures of nyra_TexMaya: per-corner colours given as lists and interpolated
// over the hit triangle (with the share of the triangle that has no colour as a float output), that
// share filled from a default texture, a mapping channel of the hit mesh read as a colour, and a
// named colour set of the hit geometry.
#pragma once

#include "plugins/textures/texmaya/utility_nodes.h"
#include "sdk/math/reflists.h"

namespace nyra_TexMaya {

class TexMeshVertexColor : public NyraTexture, public TextureFloatInterface {
 public:
  static constexpr const char* typeName = "TexMeshVertexColor";
  static constexpr PluginID pluginID = 2009022301;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexMeshVertexColor>& p) {
    p.addParamColor("colors", nullptr, Color(0.0f, 0.0f, 0.0f), 0);
    p.addParamFloat("alphas", nullptr, 1.0f, 0);
    p.addParamInt("faces", nullptr, 0, 0);
  }
  explicit TexMeshVertexColor(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return NyraTexture::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  // The three lists at the frame's time.
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  // The corner colours and alphas weighted by the hit's barycentric weights.
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
  // The weight of the hit triangle's corners that have no colour.
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The colour-list entry of corner k of a face, or -1 where the corner has none in `faces`.
  int cornerEntry(int face, int k) const;

  ColorRefList colors;
  FloatRefList alphas;
  IntRefList faces;
};

class TexMeshVertexColorWithDefault : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexMeshVertexColorWithDefault";
  static constexpr PluginID pluginID = 2009061101;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexMeshVertexColorWithDefault>& p) {
    p.addParamTexture("vertex_color", &TexMeshVertexColorWithDefault::vertex_color, -1);
    p.addParamTexture("default_color", &TexMeshVertexColorWithDefault::default_color, -1);
  }
  explicit TexMeshVertexColorWithDefault(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  // The float part (the uncovered share) of the plug-in behind `vertex_color`.
  void frameBegin(NyraRenderer* renderer) override;
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* vertex_color = nullptr;
  TextureInterface* default_color = nullptr;
  TextureFloatInterface* uncovered = nullptr;
};

class TexMeshVertexColorChannel : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexMeshVertexColorChannel";
  static constexpr PluginID pluginID = 2009052202;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexMeshVertexColorChannel>& p) {
    p.addParamInt("channelIndex", &TexMeshVertexColorChannel::channelIndex, 0, -1);
    p.addParamTexture("default_color", &TexMeshVertexColorChannel::default_color, -1);
  }
  explicit TexMeshVertexColorChannel(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  int channelIndex = 0;
  TextureInterface* default_color = nullptr;
};

class TexVertexColorDirect : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexVertexColorDirect";
  static constexpr PluginID pluginID = 2010041702;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexVertexColorDirect>& p) {
    p.addParamString("color_set_name", &TexVertexColorDirect::color_set_name, "", -1);
    p.addParamTexture("default_color", &TexVertexColorDirect::default_color, AColor(0.0f, 0.0f, 0.0f, 1.0f), -1);
  }
  explicit TexVertexColorDirect(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  // `default_color` counts as connected, and `color_set_name` names a set, only when the scene set
  // them.
  void frameBegin(NyraRenderer* renderer) override;
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  CharString color_set_name;
  TextureInterface* default_color = nullptr;
  // An unset name asks for the unnamed set (null).
  bool nameSet = false;
};

}  // namespace nyra_TexMaya
