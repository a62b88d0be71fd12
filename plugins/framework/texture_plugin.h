// The bases of colour-texture and uvw-generator plug-ins: a renderer plug-in with its EXT_TEXTURE,
// respectively EXT_UVWGEN part (one interface id).
#pragma once

#include <utility>

#include "core/shading/interfaces.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/textures.h"

namespace NUtils {

// A renderer plug-in answering EXT_TEXTURE.
class NyraTexture : public NyraPlugin, public TextureInterface {
 public:
  explicit NyraTexture(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
};

// A renderer plug-in answering EXT_TEXTURE_FLOAT.
class NyraTextureFloat : public NyraPlugin, public TextureFloatInterface {
 public:
  explicit NyraTextureFloat(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
};

// A renderer plug-in answering EXT_TEXTURE_INT.
class NyraTextureInt : public NyraPlugin, public TextureIntInterface {
 public:
  explicit NyraTextureInt(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE_INT) return static_cast<TextureIntInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
};

// A texture plug-in (Base: NyraTexture, NyraTextureFloat or a texture base over them, built with
// Base's arguments) that also writes shader source for the
// interactive engine: EXT_RTTEX is answered before the ids of Base.
template <class Base>
class WithRTTex : public Base, public RTTexInterface {
 public:
  template <class... Args>
  explicit WithRTTex(Args&&... args) : Base(std::forward<Args>(args)...) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
    return Base::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
};

// A renderer plug-in answering EXT_UVWGEN.
class NyraUVWGen : public NyraPlugin, public UVWGenInterface {
 public:
  explicit NyraUVWGen(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_UVWGEN) return static_cast<UVWGenInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
};

}  // namespace NUtils
