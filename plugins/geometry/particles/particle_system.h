// GeomParticleSystem: a geometry source that renders lists of particles as camera-facing disks,
// streaks along their velocities, or copies of a triangle mesh. The plug-in settles its render type
// at each frame begin, lends its "mesh" plug-in's mesh information to the mesh-instancing
// instances and reads the particle lists, shading channels and shape settings at a time for its
// instances and primitives.
#pragma once

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "sdk/math/reflists.h"

namespace nyra_GeomParticleInstance {

using namespace NUtils;

// Render types. Points, multipoints, streaks and multistreaks are primitives of their own; spheres
// and sprites are copies of the mesh.
enum RenderType {
  kMultipoints = 3,
  kMultistreak = 4,
  kPoints = 6,
  kSpheres = 7,
  kSprites = 8,
  kStreak = 9,
};
constexpr bool isPrimitiveType(int type) { return type == 3 || type == 4 || type == 6 || type == 9; }
constexpr bool isStreakType(int type) { return type == kMultistreak || type == kStreak; }
constexpr bool isMultiType(int type) { return type == kMultipoints || type == kMultistreak; }

// The flag bits of getParticleData.
enum ParticleDataFlags {
  kPositions = 1,
  kVelocities = 2,
  kRadii = 4,
  kIds = 8,
};

// Element 0 of every list is not a particle: particles are the elements 1 to count - 1.
struct ParticleData {
  VectorRefList positions;
  VectorRefList velocities;
  FloatRefList radii;
  IntRefList ids;
};

// The sixteen shading channels: colour lists acceleration_pp, colors, emission_pp and
// user_color_pp_1 ... 5, float lists age_pp, lifespan_pp, opacity_pp and user_float_pp_1 ... 5.
struct ParticleChannels {
  static constexpr int kColorLists = 8;
  static constexpr int kFloatLists = 8;
  ColorRefList colors[kColorLists];
  FloatRefList floats[kFloatLists];
};

struct ParticleRenderParams {
  float spriteWidth = 1.0f;
  float spriteHeight = 1.0f;
  float spriteTwist = 0.0f;
  float multiRadius = 1.0f;
  float pointSize = 1.0f;
  float lineWidth = 1.0f;
  float tailLength = 1.0f;
};

class GeomParticleSystem : public NyraStaticGeomSource, public MeshInfoInterface {
 public:
  static constexpr const char* typeName = "GeomParticleSystem";
  static constexpr PluginID pluginID = 2007111901;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomParticleSystem>& p);

  explicit GeomParticleSystem(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  // Caches the parameters, looks the mesh's mesh information up and corrects render_type and
  // multi_count (an unsupported type is one warning and spheres; spheres and sprites without mesh
  // information are points; multi_count is 1 unless the type is a multi type, and at least 1).
  void frameBegin(NyraRenderer* renderer) override;

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override;
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  // The mesh's mesh information (null without one).
  MeshInfo* getMeshInfo(double time) override { return meshInfo ? meshInfo->getMeshInfo(time) : nullptr; }
  void releaseMeshInfo(MeshInfo* m) override {
    if (meshInfo) meshInfo->releaseMeshInfo(m);
  }

  // Fills the lists whose flag bit is set; the others are left as they are.
  void getParticleData(ParticleData& data, double time, int flags);
  void getPositions(VectorRefList& list, double time);
  void getVelocities(VectorRefList& list, double time);
  void getRadii(FloatRefList& list, double time);
  void getIds(IntRefList& list, double time);
  void getParticleChannels(ParticleChannels& channels, double time);
  // The shape settings at the time; a setting the scene left unset has its declared default.
  void getRenderParams(double time, ParticleRenderParams& out);
  // The half-width axis, the half-height axis and the normal of a camera-facing sprite at the time
  // fraction x of the frame's motion interval.
  Vector* getSpriteAxes(Vector out[3], double x);

  NyraRenderer* renderer = nullptr;
  PluginBase* mesh = nullptr;
  MeshInfoInterface* meshInfo = nullptr;
  int primary_visibility = 1;
  int render_type = kSpheres;
  int multi_count = 1;

 private:
  NyraPluginParameter* param(const char* name) { return getParameter(name); }
};

}  // namespace nyra_GeomParticleInstance
