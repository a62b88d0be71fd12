/*
 * Declares the particle plug-in's scene parameters, corrects the cached ones at each frame begin,
 * creates the instances and reads particle data for them at a requested time. frameBegin has to
 * run before newInstance, because the instance class is chosen from the render_type it has
 * settled. The list, channel and shape readers look their parameters up by name at each call, so
 * animated values follow the time they are given. getSpriteAxes joins the shape settings with the
 * camera of the renderer that frameBegin stored.
 */
#include "plugins/geometry/particles/particle_system.h"

#include <cmath>

#include "core/camera.h"
#include "plugins/framework/list_reader.h"
#include "plugins/geometry/particles/particle_instances.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/progress.h"

namespace nyra_GeomParticleInstance {

// Entries with a member pointer are cached in that member, while those with nullptr are read by
// name at a time through param(). The number before the help text is 0 for a list and -1 for a
// single value. The order of the calls is the order of the parameter table, which the library test
// checks row by row.
void GeomParticleSystem::parameters(ParamTable<GeomParticleSystem>& p) {
  using S = GeomParticleSystem;
  const Vector zero(0.0f, 0.0f, 0.0f);
  const Color black(0.0f, 0.0f, 0.0f);
  p.addParamPlugin("mesh", &S::mesh, EXT_STATIC_GEOM_SOURCE, -1,
                   "The triangle mesh that will be instanced.This is used only for some of the particle render types.",
                   "");
  p.addParamInt("render_type", &S::render_type, 7, -1,
                "3 - multipoints; 4 - multistreak; 6 - points; 7 - Spheres; 8 - Sprites; 9 - Streak.Everything else "
                "gives a warning and renders as spheres.",
                "");
  p.addParamVector("positions", nullptr, zero, 0, "The positions of the particles.", "");
  p.addParamVector("velocities", nullptr, zero, 0,
                   "The velocities of the particles. This is in world units per frame.", "");
  p.addParamInt("ids", nullptr, 0, 0,
                "The particle ids. Some particles may disappear so we need these when storing moving triangles in "
                "MovingParticleGeomGen.",
                "");
  p.addParamFloat("radii", nullptr, 1.0f, 0, "The particle radii when the particles are spheres.", "");
  p.addParamColor("acceleration_pp", nullptr, black, 0, "Per-particle acceleration.", "");
  p.addParamColor("colors", nullptr, Color(1.0f, 1.0f, 1.0f), 0, "Per-particle diffuse color.", "");
  p.addParamColor("emission_pp", nullptr, black, 0, "Per-particle emission color.", "");
  p.addParamColor("user_color_pp_1", nullptr, black, 0, "Corresponds to Maya's userVector1PP.", "");
  p.addParamColor("user_color_pp_2", nullptr, black, 0, "Corresponds to Maya's userVector2PP.", "");
  p.addParamColor("user_color_pp_3", nullptr, black, 0, "Corresponds to Maya's userVector3PP.", "");
  p.addParamColor("user_color_pp_4", nullptr, black, 0, "Corresponds to Maya's userVector4PP.", "");
  p.addParamColor("user_color_pp_5", nullptr, black, 0, "Corresponds to Maya's userVector5PP.", "");
  p.addParamFloat("age_pp", nullptr, 0.0f, 0, "Per-particle age.", "");
  p.addParamFloat("lifespan_pp", nullptr, 0.0f, 0, "Per-particle lifespan.", "");
  p.addParamFloat("opacity_pp", nullptr, 0.0f, 0, "Per-particle opacity.", "");
  p.addParamFloat("user_float_pp_1", nullptr, 0.0f, 0, "Corresponds to Maya's userScalar1PP.", "");
  p.addParamFloat("user_float_pp_2", nullptr, 0.0f, 0, "Corresponds to Maya's userScalar2PP.", "");
  p.addParamFloat("user_float_pp_3", nullptr, 0.0f, 0, "Corresponds to Maya's userScalar3PP.", "");
  p.addParamFloat("user_float_pp_4", nullptr, 0.0f, 0, "Corresponds to Maya's userScalar4PP.", "");
  p.addParamFloat("user_float_pp_5", nullptr, 0.0f, 0, "Corresponds to Maya's userScalar5PP.", "");
  p.addParamFloat("sprite_size_x", nullptr, 1.0f, -1, "The width of sprite particles in world units.", "");
  p.addParamFloat("sprite_size_y", nullptr, 1.0f, -1, "The height of sprite particles in world units.", "");
  p.addParamFloat("sprite_twist", nullptr, 0.0f, -1, "The twist of sprite particles in degrees.", "");
  p.addParamFloat("point_size", nullptr, 1.0f, -1, "The size of point and multipoint particles, in pixels.", "");
  p.addParamInt("multi_count", &S::multi_count, 1, -1,
                "The number of particles generated for each input particle, when the render type is multipoints "
                "or multistreaks.",
                "");
  p.addParamFloat("multi_radius", nullptr, 0.0f, -1,
                  "The maximum distance between the original and a generated particle when the render type is "
                  "multipoints or multistreaks.",
                  "");
  p.addParamFloat("line_width", nullptr, 1.0f, -1, "The width of streak particles, in pixels", "");
  p.addParamFloat("tail_length", nullptr, 1.0f, -1,
                  "The length of streak particles, in world units, the actual length depends on the particle "
                  "velocity as well.",
                  "");
  p.addParamBool("primary_visibility", &S::primary_visibility, true, -1,
                 "If off, shading an intersection with this mesh will not generate a gbuffer.", "");
}

// Answers the mesh information interface with the plug-in itself, whether or not a mesh is set;
// getMeshInfo then forwards to the mesh or returns null. The cast matters because the class has
// two bases, and the caller needs the address of the MeshInfoInterface part.
PluginInterface* GeomParticleSystem::newInterface(InterfaceID id) {
  if (id == EXT_MESH_INFO) return static_cast<MeshInfoInterface*>(this);
  return NyraStaticGeomSource::newInterface(id);
}

void GeomParticleSystem::frameBegin(NyraRenderer* renderer_) {
  // Comes first, since it refreshes the cached members from the scene; the corrections below then
  // apply to this frame's values and overwrite the members, not the scene's parameters.
  NyraPluginInterface::frameBegin(renderer_);
  renderer = renderer_;
  // Looked up again in each frame, so a mesh that was exchanged or removed since the last one does
  // not leave an old pointer behind.
  meshInfo = mesh ? static_cast<MeshInfoInterface*>(mesh->newInterface(EXT_MESH_INFO)) : nullptr;
  const int t = render_type;
  if (t != 3 && t != 4 && t != 6 && t != 7 && t != 8 && t != 9) {
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    // The type is corrected even when there is no renderer, sequence or progress object to take
    // the warning.
    if (sequence && sequence->progress) {
      const char* name = getName();
      sequence->progress->logWarning("Particle system %s render type is not supported. Using spheres instead.\n",
                                     name ? name : "");
    }
    render_type = kSpheres;
  }
  // Runs after the fallback to spheres so that both corrections can apply: type -1 without a mesh
  // first becomes 7 with a warning, then 6 here without a second one.
  if (!meshInfo && (render_type == kSpheres || render_type == kSprites)) render_type = kPoints;
  // After these two lines multi_count is at least 1, and above 1 only for the multi types. Type 4
  // with count 0 gets 1, type 3 with count 5 keeps 5, and type 6 with count 4 gets 1.
  if (multi_count <= 0) multi_count = 1;
  if (!isMultiType(render_type)) multi_count = 1;
}

NyraStaticGeometry* GeomParticleSystem::newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                                    VolumetricInterface* volume, NyraPluginList* lights,
                                                    const TraceTransform& base, int objectID,
                                                    const char* userAttributes, int primaryVisibility) {
  // An instance is visible to primary rays only if both the caller's flag and the plug-in's own
  // parameter say so; either one can switch it off.
  const int visible = primaryVisibility && primary_visibility ? 1 : 0;
  // Relies on the type settled by frameBegin: spheres and sprites without mesh information are
  // points by then and take this branch. The returned object is the caller's until it comes back
  // through deleteInstance.
  if (isPrimitiveType(render_type))
    return new ParticleDynamicInstance(this, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                       visible);
  return new ParticleInstance(this, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes, visible);
}

void GeomParticleSystem::getPositions(VectorRefList& list, double time) {
  readSharedList(list, param("positions"), time);
}
void GeomParticleSystem::getVelocities(VectorRefList& list, double time) {
  readSharedList(list, param("velocities"), time);
}
void GeomParticleSystem::getRadii(FloatRefList& list, double time) {
  readSharedList(list, param("radii"), time);
}
void GeomParticleSystem::getIds(IntRefList& list, double time) {
  readSharedList(list, param("ids"), time);
}

// Each bit is tested on its own, so flags 10 (2 + 8) reads velocities and ids and does not touch
// positions or radii.
void GeomParticleSystem::getParticleData(ParticleData& data, double time, int flags) {
  if (flags & kPositions) getPositions(data.positions, time);
  if (flags & kVelocities) getVelocities(data.velocities, time);
  if (flags & kRadii) getRadii(data.radii, time);
  if (flags & kIds) getIds(data.ids, time);
}

void GeomParticleSystem::getParticleChannels(ParticleChannels& channels, double time) {
  // The place of a name here is its index in ParticleChannels, so "colors" is colors[1] and
  // "user_float_pp_1" is floats[3]. Reordering either table gives the users of the channels
  // another list under the same index.
  static const char* const colorNames[ParticleChannels::kColorLists] = {
      "acceleration_pp", "colors",          "emission_pp",     "user_color_pp_1",
      "user_color_pp_2", "user_color_pp_3", "user_color_pp_4", "user_color_pp_5"};
  static const char* const floatNames[ParticleChannels::kFloatLists] = {
      "age_pp",          "lifespan_pp",     "opacity_pp",      "user_float_pp_1",
      "user_float_pp_2", "user_float_pp_3", "user_float_pp_4", "user_float_pp_5"};
  for (int i = 0; i < ParticleChannels::kColorLists; ++i)
    readSharedList(channels.colors[i], param(colorNames[i]), time);
  for (int i = 0; i < ParticleChannels::kFloatLists; ++i)
    readSharedList(channels.floats[i], param(floatNames[i]), time);
}

void GeomParticleSystem::getRenderParams(double time, ParticleRenderParams& out) {
  // A name the scene left unset reads as its declared default (multi_radius 0); the record's own
  // values are for a list without the name.
  struct Setting {
    const char* name;
    float ParticleRenderParams::*field;
    // Has to match the default given in parameters(), as it replaces the value when param() finds
    // nothing.
    float declared;
  };
  static const Setting settings[] = {
      {"sprite_size_x", &ParticleRenderParams::spriteWidth, 1.0f},
      {"sprite_size_y", &ParticleRenderParams::spriteHeight, 1.0f},
      {"sprite_twist", &ParticleRenderParams::spriteTwist, 0.0f},
      {"multi_radius", &ParticleRenderParams::multiRadius, 0.0f},
      {"point_size", &ParticleRenderParams::pointSize, 1.0f},
      {"line_width", &ParticleRenderParams::lineWidth, 1.0f},
      {"tail_length", &ParticleRenderParams::tailLength, 1.0f},
  };
  out = ParticleRenderParams();
  for (const Setting& s : settings) {
    NyraPluginParameter* p = param(s.name);
    out.*s.field = p ? p->getFloat(0, time) : s.declared;
  }
}

Vector* GeomParticleSystem::getSpriteAxes(Vector out[3], double x) {
  // Without a renderer, as before the first frameBegin, a reset local frame is used and the
  // sequence passed on is null.
  NyraFrameData ownFrame;
  ownFrame.reset();
  const NyraFrameData& frame = renderer ? renderer->getFrameData() : ownFrame;
  const NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  ParticleRenderParams params;
  // Maps the fraction to a time: with a frame from 0.25 to 0.75, x = 0.5 reads the settings at
  // 0.5.
  getRenderParams(frame.frameStart + (frame.frameEnd - frame.frameStart) * x, params);
  Vector axes[3];
  cameraAxesAt(sequence, frame, x, axes);
  // The twist turns the camera's x and y axes about the sprite normal by the negated angle. For 90
  // degrees the cosine is about 0 and the sine -1, so X becomes the camera's y axis and Y its
  // negated x axis.
  const float theta = (0.0f - params.spriteTwist) / 180.0f * 3.1415927f;
  const float c = std::cos(theta), s = std::sin(theta);
  const Vector X = axes[0] * c - axes[1] * s;
  const Vector Y = axes[0] * s + axes[1] * c;
  // Halved because the axes run from the sprite's centre to its edges: a width of 2 gives an axis
  // of length 1. The normal below keeps its length.
  out[0] = X * (params.spriteWidth / 2.0f);
  out[1] = Y * (params.spriteHeight / 2.0f);
  out[2] = axes[2];
  return out;
}

}  // namespace nyra_GeomParticleInstance
