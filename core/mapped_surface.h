// What the hit surface tells the plug-ins that shade it: the interface part that names no plug-in,
// the shade-data object with its default shade data (the node, ids and user attributes) and its
// mapped-surface interface (EXT_MAPPED_SURFACE), through which uvw generators find a hit's texture
// coordinates, and the shade instance's object space (ObjectShadeInstance), base space
// (DefaultNyraShadeInstance), reference mesh (ReferencedSurface), on particles the hit particle's
// attributes (NyraPerParticleDataInterface), on hair the strand data (NyraFurSamplingInterface,
// NyraMayaHairDataInterface) and on meshes with colour sets their colours (VertexColorSetInterface).
#pragma once

#include "sdk/math/color.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraContext;

constexpr InterfaceID EXT_MAPPED_SURFACE = 0x77780010;
constexpr InterfaceID EXT_DEFAULT_SHADE_INSTANCE = 0xFFFF0001;
constexpr InterfaceID EXT_DEFAULT_SHADE_DATA = 0xFFFF0002;
constexpr InterfaceID EXT_OBJECT_SHADE_INSTANCE = 0x77915061;
constexpr InterfaceID EXT_REFERENCED_SURFACE = 0x77A1300C;
constexpr InterfaceID EXT_NYRA_PER_PARTICLE_DATA = 2008062401;
constexpr InterfaceID EXT_NYRA_FUR_SAMPLING = 0x77CEA39B;
constexpr InterfaceID EXT_MAYA_HAIR_DATA = 0x77CE7CED;
constexpr InterfaceID EXT_VERTEX_COLOR_SETS = 0x77CECD65;

// An interface part of an object: it names no plug-in.
class ShadePart : public PluginInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
};

class NyraShadeData : public PluginBase {};

class NyraPluginList;

constexpr InterfaceID EXT_LIGHT_LIST = 0x7792B1E4;

// The lights that light a hit: a shade data that answers it gives the core's lighting call
// (NyraContext::evalLight) its list of light plug-ins in place of the scene's lights. A null list
// means the scene's lights; an empty list no lights; entries that are null or answer no
// "EXT_LIGHT" are passed over.
class LightListInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_LIGHT_LIST; }
  const char* getInterfaceName() override { return "EXT_LIGHT_LIST"; }
  virtual NyraPluginList* getLightList() = 0;
};

// What a hit's shade data tells about the node and object that was hit. The answers of a shade data
// that does not override them: node key 0, material and object id 0, G-buffer flag 1, the surface
// key the node key, no user attributes.
class DefaultNyraShadeData : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_DEFAULT_SHADE_DATA; }
  const char* getInterfaceName() override { return nullptr; }
  // The word that identifies the hit node's instance: what the node's getGeometry answered at
  // frame begin.
  virtual int getNodeKey(const NyraContext*) { return 0; }
  virtual int getMtlID(const NyraContext&) { return 0; }
  // 0: shading this hit makes no G-buffer data, and the hit carries no ids.
  virtual int getGBufferFlag(const NyraContext*) { return 1; }
  virtual int getObjectID(const NyraContext*) { return 0; }
  virtual int getSurfaceKey(const NyraContext* rc) { return getNodeKey(rc); }
  // The text of a user attribute of the hit instance, or null (absent or empty).
  virtual const char* getUserAttribute(const char*) { return nullptr; }
};

class MappedSurface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_MAPPED_SURFACE; }
  const char* getInterfaceName() override { return "EXT_MAPPED_SURFACE"; }
  // The uvw derivatives (matrix) and the uvw point (offset) of a channel at the hit.
  virtual void getUVWTransform(Transform& result, const NyraContext& rc, int channel) = 0;
  virtual void getUVW(Vector& result, const NyraContext& rc, int channel) {
    Transform t;
    getUVWTransform(t, rc, channel);
    result = t.offs;
  }
  virtual float getLastVertexWeight(const NyraContext&, int) { return 0.0f; }
};

// World and object space at the ray's time.
class ObjectShadeInstance : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_OBJECT_SHADE_INSTANCE; }
  virtual void getObjectPoint(Vector& result, const NyraContext& rc) = 0;
  virtual void worldToObjectVector(Vector& result, const NyraContext& rc, const Vector& v) = 0;
  virtual void worldToObjectPoint(Vector& result, const NyraContext& rc, const Vector& p) = 0;
  virtual void objectToWorldVector(Vector& result, const NyraContext& rc, const Vector& v) = 0;
  virtual void objectToWorldPoint(Vector& result, const NyraContext& rc, const Vector& p) = 0;
  virtual void getVelocity(Vector& result, const NyraContext& rc) = 0;
  virtual void getTracePoint(TracePoint& result, const NyraContext& rc) = 0;
};

// The hit in the node's base space (flag 0) or in the world space of the first sample (flag 1).
class DefaultNyraShadeInstance : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_DEFAULT_SHADE_INSTANCE; }
  virtual void getBasePoint(Vector& result, const NyraContext& rc, int flag) = 0;
  virtual void getBaseDirection(Vector& result, const NyraContext& rc, int flag) = 0;
  virtual void getBaseNormal(Vector& result, const NyraContext& rc, int flag) = 0;
  virtual void getBaseGeomNormal(Vector& result, const NyraContext& rc, int flag) = 0;
};

class ReferencedSurface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_REFERENCED_SURFACE; }
  const char* getInterfaceName() override { return "EXT_REFERENCED_SURFACE"; }
  virtual void getReferencePoint(Vector& result, const NyraContext& rc) = 0;
};

// The attributes of the particle a ray hit, answered by a particle system's shade instance:
// the diffuse colour (colour attribute 1), a colour attribute (three floats) and a float
// attribute by number.
class NyraPerParticleDataInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_NYRA_PER_PARTICLE_DATA; }
  const char* getInterfaceName() override { return "EXT_NYRA_PER_PARTICLE_DATA"; }
  virtual void getParticleColor(Color& result, const NyraContext& rc) = 0;
  virtual void getColorAttribute(Color& result, const NyraContext& rc, int attribute) = 0;
  virtual float getFloatAttribute(const NyraContext& rc, int attribute) = 0;
};

// The hit's position along a fur strand: 0 at the root, 1 at the tip.
class NyraFurSamplingInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_NYRA_FUR_SAMPLING; }
  const char* getInterfaceName() override { return "EXT_NYRA_FUR_SAMPLING"; }
  virtual float getDistanceAlongStrand(const NyraContext& rc) = 0;
};

// What an explicit hair strand carries at the hit, interpolated along it.
struct HairShadingRecord {
  Color color{0.0f, 0.0f, 0.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  Vector tangent{0.0f, 0.0f, 0.0f};
};

class NyraMayaHairDataInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_MAYA_HAIR_DATA; }
  const char* getInterfaceName() override { return "EXT_MAYA_HAIR_DATA"; }
  virtual Color getHairColor(const NyraContext& rc) = 0;
  virtual Color getHairIncandescence(const NyraContext& rc) = 0;
  virtual Color getHairTransparency(const NyraContext& rc) = 0;
  virtual void getHairShadingData(const NyraContext& rc, HairShadingRecord& result) = 0;
};

// The colour sets of the hit geometry: the colour of the named set (null: unnamed) at the hit and
// the weight of the hit's corners that have no colour in it; weight is left alone where every
// corner has one.
class VertexColorSetInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_VERTEX_COLOR_SETS; }
  const char* getInterfaceName() override { return "EXT_VERTEX_COLOR_SETS"; }
  virtual AColor getColorSetColor(const char* name, const NyraContext& rc, float& weight) = 0;
};

}  // namespace NUtils
