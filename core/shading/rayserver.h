// The ray-server interface through which the core traces every ray (raytrees/rayserver_interface.h),
// and the seam between a hit and the geometry that shades it.
#pragma once

#include <cstdint>

#include "raytrees/rayserver_interface.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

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

// The owner of every primitive the core traces: it turns a hit of the ray server into the
// intersection record. The geometry plug-ins derive their generators from it.
// Some lanes of a packet of rays as the geometry owner of their hits fills them: a lane's ray with
// the hit the tracer found (as setIntersectionData is given it) and the lane's filled record.
class PacketHits {
 public:
  virtual ~PacketHits() = default;
  // The lane's ray and hit; data gets the primitive, distance, point, face and weights.
  virtual void getLaneHit(int lane, RayQuery& ray, IntersectionData& data) = 0;
  // Takes the filled record of the lane: its point and normals, and the record itself for the
  // lane's shading context.
  virtual void setLaneRecord(int lane, const IntersectionData& data) = 0;
};

class GeometryGenerator {
 public:
  virtual ~GeometryGenerator() = default;
  // The ray's hit is the one the server reported; point and distance are already set.
  virtual void setIntersectionData(const RayQuery& ray, IntersectionData& data) = 0;
  // Fills the hits of the count lanes listed (lane numbers) of a packet; each, by default,
  // through setIntersectionData.
  virtual void setIntersectionDataPacket(PacketHits& packet, const uint8_t* lanes, int count) {
    for (int i = 0; i < count; ++i) {
      RayQuery ray;
      IntersectionData data;
      packet.getLaneHit(lanes[i], ray, data);
      setIntersectionData(ray, data);
      packet.setLaneRecord(lanes[i], data);
    }
  }
};

}  // namespace NUtils
