// The record of a surface hit that the geometry fills in and a shading context keeps.
#pragma once

#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class RayTreePrimitive;
class MaterialInterface;
class BSDFInterface;
class NyraVolume;

// What the core knows of a surface hit once the geometry has filled it in.
struct IntersectionData {
  RayTreePrimitive* primitive = nullptr;
  double distance = 1e18;
  TracePoint point{0.0, 0.0, 0.0};
  Vector normal{0.0f, 0.0f, 1.0f};
  Vector gnormal{0.0f, 0.0f, 1.0f};
  // Bit 0: there is a hit. Bit 2 (4): the hit is a hair of a fur.
  int flags = 0;
  int faceIndex = 0;
  float weights[3] = {0, 0, 0};
  // On particles: the number of the particle hit (its list position less one), which the
  // per-particle data look up; and where the hit lies on its primitive (HitRecord::param).
  int particleIndex = 0;
  float hitParameter = 0.0f;
  // How the hit is shaded: the material and the BSDF interface of the surface (either may be null),
  // the volume behind the surface and the object that stands for the hit instance.
  MaterialInterface* material = nullptr;
  BSDFInterface* bsdf = nullptr;
  NyraVolume* volume = nullptr;
  PluginBase* shadeInstance = nullptr;
  int objectId = 0;
  // The hit's shade data (the object asked for the surface's interfaces), its shading part and
  // the render id of the hit.
  PluginBase* shadeData = nullptr;
  PluginBase* shadeDataInterface = nullptr;
  int hitId = 0;
  // The stamp the context takes with this hit (the ray's hitStamp); 0: a new one.
  int hitStamp = 0;
  // The hit triangle in world space at the ray's time, as its producer writes it: vertex 0 and the
  // two edges from it, or (moving copied meshes) the three vertices.
  Vector triangle[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};

  // As RayQuery's: every member has its default above, and hits clear the record often.
  IntersectionData() noexcept {}
};

}  // namespace NUtils
