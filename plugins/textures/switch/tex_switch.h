// The switch textures: a value per scene node, chosen by the node of the object being shaded.
// Each instance pairs `nodes` with its values by position; at frame begin it turns the pairs into
// a table sorted by the nodes' keys (what a node's getGeometry answers), and at each shading point
// it looks up the key of the hit's shade data (getNodeKey), falling back to the frame's default.
// The table lives from a frame's begin to its end.
#pragma once

#include <algorithm>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "sdk/interfaces/textures.h"

namespace nyra_TexSwitch {
using namespace NUtils;

// The key of a node: what its geometry generator answers for a context of no shading point.
// False for a null node or one that is no geometry generator.
bool nodeKey(PluginBase* node, int& key);
// The key of the hit's node: its shade data's getNodeKey. False without shade data or when it
// does not answer the default shade data.
bool hitKey(const NyraContext& rc, int& key);

// The keys of a frame's nodes paired with their values, sorted by key.
template <class Value>
class SwitchTable {
 public:
  struct Entry {
    int key;
    Value value;
  };

  // Pairs node i with value(i) for i below the shorter of the two lists; a node left out does not
  // shift the pairing of the next ones.
  template <class ValueAt>
  void build(const NyraPluginList& nodes, int valueCount, ValueAt value, Value defaultValue) {
    fallback = defaultValue;
    entries.clear();
    const int n = std::min(nodes.count(), valueCount);
    for (int i = 0; i < n; ++i) {
      int key;
      if (nodeKey(nodes[i], key)) entries.push_back(Entry{key, value(i)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }
  // Empties the table; its default is kept.
  void clear() {
    entries.clear();
    entries.shrink_to_fit();
  }
  // The value of the hit's node, or the default when the hit has no node key or its node is not
  // listed.
  Value select(const NyraContext& rc) const {
    int key;
    if (entries.empty() || !hitKey(rc, key)) return fallback;
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& e, int k) { return e.key < k; });
    return it != entries.end() && it->key == key ? it->value : fallback;
  }
  const std::vector<Entry>& getEntries() const { return entries; }

 private:
  std::vector<Entry> entries;
  Value fallback{};
};

// What the four texture types share: `nodes`, `textures` (inputs answering the interface of id)
// and `default_texture`, and the frame's table of them.
template <class Interface, InterfaceID id>
struct TextureInputs {
  template <class T>
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("nodes", &T::nodes, EXT_NYRA_PLUGIN, 0);
    p.addParamPlugin("textures", &T::textures, id, 0);
  }
  void rebuild() {
    table.build(
        nodes, textures.count(),
        [this](int i) {
          PluginBase* p = textures[i];
          return p ? static_cast<Interface*>(p->newInterface(id)) : nullptr;
        },
        default_texture);
  }
  NyraPluginList nodes;
  NyraPluginList textures;
  Interface* default_texture = nullptr;
  SwitchTable<Interface*> table;
};

// The hooks every type shares: the table is built after the core's frame begin and freed at
// frame end.
template <class Base, class Self>
class SwitchPlugin : public Base {
 public:
  using Base::Base;
  void frameBegin(NyraRenderer* renderer) override {
    Base::frameBegin(renderer);
    static_cast<Self*>(this)->rebuild(renderer);
  }
  void frameEnd(NyraRenderer* renderer) override {
    Base::frameEnd(renderer);
    static_cast<Self*>(this)->table.clear();
  }
};

class TexSwitch : public SwitchPlugin<NyraTexture, TexSwitch>, public TextureInputs<TextureInterface, EXT_TEXTURE> {
 public:
  static constexpr const char* typeName = "TexSwitch";
  static constexpr PluginID pluginID = 2009100801;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexSwitch>& p);
  explicit TexSwitch(NyraPluginDesc* desc) : SwitchPlugin(desc) { bindParameters(this); }
  void rebuild(NyraRenderer*) { TextureInputs::rebuild(); }
  // The selected input's colour; opaque black when the selection is no texture.
  AColor getTexColor(const NyraContext& rc) override;
  // The union of the listed inputs' bounds (not the default's); (0, 0, 0, 0) for an empty table.
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;
};

class TexSwitchFloat : public SwitchPlugin<NyraTextureFloat, TexSwitchFloat>,
                       public TextureInputs<TextureFloatInterface, EXT_TEXTURE_FLOAT> {
 public:
  static constexpr const char* typeName = "TexSwitchFloat";
  static constexpr PluginID pluginID = 2009100802;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;
  static void parameters(ParamTable<TexSwitchFloat>& p);
  explicit TexSwitchFloat(NyraPluginDesc* desc) : SwitchPlugin(desc) { bindParameters(this); }
  void rebuild(NyraRenderer*) { TextureInputs::rebuild(); }
  // The selected input's value; 0 when the selection is no texture.
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext& rc) override;
};

class TexSwitchMatrix : public SwitchPlugin<NyraPlugin, TexSwitchMatrix>,
                        public TextureMatrixInterface,
                        public TextureInputs<TextureMatrixInterface, EXT_TEXTURE_MATRIX> {
 public:
  static constexpr const char* typeName = "TexSwitchMatrix";
  static constexpr PluginID pluginID = 2010100105;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_MATRIX;
  static void parameters(ParamTable<TexSwitchMatrix>& p);
  explicit TexSwitchMatrix(NyraPluginDesc* desc) : SwitchPlugin(desc) { bindParameters(this); }
  PluginInterface* newInterface(InterfaceID i) override {
    return i == EXT_TEXTURE_MATRIX ? static_cast<TextureMatrixInterface*>(this) : NyraPlugin::newInterface(i);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  using NyraPlugin::getInterfaceID;
  using NyraPlugin::getInterfaceName;
  void rebuild(NyraRenderer*) { TextureInputs::rebuild(); }
  // The selected input's matrix; the identity when the selection is no texture.
  Matrix getTexMatrix(const NyraContext& rc) override;
};

class TexSwitchTransform : public SwitchPlugin<NyraPlugin, TexSwitchTransform>,
                           public TextureTransformInterface,
                           public TextureInputs<TextureTransformInterface, EXT_TEXTURE_TRANSFORM> {
 public:
  static constexpr const char* typeName = "TexSwitchTransform";
  static constexpr PluginID pluginID = 2010100106;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_TRANSFORM;
  static void parameters(ParamTable<TexSwitchTransform>& p);
  explicit TexSwitchTransform(NyraPluginDesc* desc) : SwitchPlugin(desc) { bindParameters(this); }
  PluginInterface* newInterface(InterfaceID i) override {
    return i == EXT_TEXTURE_TRANSFORM ? static_cast<TextureTransformInterface*>(this) : NyraPlugin::newInterface(i);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  using NyraPlugin::getInterfaceID;
  using NyraPlugin::getInterfaceName;
  void rebuild(NyraRenderer*) { TextureInputs::rebuild(); }
  // The selected input's transform; the identity when the selection is no texture.
  Transform getTexTransform(const NyraContext& rc) override;
};

class TexSwitchInt : public SwitchPlugin<NyraTextureInt, TexSwitchInt> {
 public:
  static constexpr const char* typeName = "TexSwitchInt";
  static constexpr PluginID pluginID = 2009100803;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_INT;
  static void parameters(ParamTable<TexSwitchInt>& p);
  explicit TexSwitchInt(NyraPluginDesc* desc) : SwitchPlugin(desc) { bindParameters(this); }
  // The table of `nodes` and `values` (read at the frame's time).
  void rebuild(NyraRenderer* renderer);
  int getTexInt(const NyraContext& rc) override { return table.select(rc); }

  NyraPluginList nodes;
  int defaultValue = 0;
  SwitchTable<int> table;
};

}  // namespace nyra_TexSwitch
