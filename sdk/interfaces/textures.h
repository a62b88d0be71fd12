// The texture interfaces that texture plug-ins answer and that texture-valued parameters bind.
#pragma once

#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraContext;

constexpr InterfaceID EXT_TEXTURE = 0x77780002;
constexpr InterfaceID EXT_TEXTURE_FLOAT = 0x7782F8E5;
constexpr InterfaceID EXT_TEXTURE_VECTOR = 0x7782F8E6;
constexpr InterfaceID EXT_TEXTURE_MATRIX = 0x7782F8E7;
constexpr InterfaceID EXT_TEXTURE_TRANSFORM = 0x7782F8E9;
constexpr InterfaceID EXT_TEXTURE_INT = 0x7782F8EA;

class TextureInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE; }
  const char* getInterfaceName() override { return "EXT_TEXTURE"; }
  virtual AColor getTexColor(const NyraContext& rc) = 0;
  virtual void getTexColorBounds(AColor& low, AColor& high) = 0;
  virtual Vector getColorBumpGradient(const NyraContext&) { return Vector(0.0f, 0.0f, 0.0f); }
};

class TextureFloatInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_FLOAT; }
  const char* getInterfaceName() override { return "EXT_TEXTURE_FLOAT"; }
  virtual float getTexFloat(const NyraContext& rc) = 0;
  virtual void getTexFloatBounds(float& low, float& high) = 0;
  virtual Vector getFloatBumpGradient(const NyraContext&) { return Vector(0.0f, 0.0f, 0.0f); }
};

class TextureIntInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_INT; }
  const char* getInterfaceName() override { return "EXT_TEXTURE_INT"; }
  virtual int getTexInt(const NyraContext& rc) = 0;
};

class TextureVectorInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_VECTOR; }
  const char* getInterfaceName() override { return "EXT_TEXTURE_VECTOR"; }
  virtual Vector getTexVector(const NyraContext& rc) = 0;
  virtual void getTexVectorBounds(Vector& low, Vector& high) = 0;
  virtual Vector getVectorBumpGradient(const NyraContext&) { return Vector(0.0f, 0.0f, 0.0f); }
};

// A caller's question about the mapping channel behind a uvw generator: the generator calls it
// with the caller's request and values and its own channel.
class MapChannelQuery {
public:
  virtual ~MapChannelQuery() = default;
  virtual int query(int request, int channel, int value, float weight) = 0;
};

// A UVW generator; it shares its interface id with EXT_TEXTURE.
constexpr InterfaceID EXT_UVWGEN = 0x77780002;

// Each operation clears valid where the generator has no coordinates at the shading point.
class UVWGenInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_UVWGEN; }
  const char* getInterfaceName() override { return "EXT_UVWGEN"; }
  // The uvw point.
  virtual Vector getUVW(const NyraContext& rc, bool& valid) = 0;
  // The uvw footprint: the extent in u, v and w of the ray's position differentials.
  virtual Vector getUVWDerivs(const NyraContext& rc, bool& valid) = 0;
  // The whole map: the uvw derivatives (matrix) and the uvw point (offset).
  virtual Transform getUVWTransform(const NyraContext& rc, bool& valid) = 0;
  // The answer of the query for the generator's mapping channel; 0 for generators of no channel.
  virtual int queryMapChannel(int /*request*/, MapChannelQuery* /*query*/, int /*value*/, float /*weight*/) { return 0; }
};

class TextureMatrixInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_MATRIX; }
  const char* getInterfaceName() override { return "EXT_TEXTURE_MATRIX"; }
  virtual Matrix getTexMatrix(const NyraContext& rc) = 0;
};

class TextureTransformInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_TRANSFORM; }
  const char* getInterfaceName() override { return "EXT_TEXTURE_TRANSFORM"; }
  virtual Transform getTexTransform(const NyraContext& rc) = 0;
};

}  // namespace NUtils
