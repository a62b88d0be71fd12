// The interfaces through which the core may bound the space a light reaches with planes
// (EXT_ACCEL_LIGHT), and the spot cone's answers to them.
#pragma once

#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/utils/table.h"

namespace NUtils {

constexpr InterfaceID EXT_ACCEL_LIGHT = 0x77CE800D;

// A plane n.p + d = 0 (n a unit vector); p is inside when n.p + d >= 0.
struct LightPlane {
  Vector n{0.0f, 0.0f, 1.0f};
  float d = 0.0f;
};

class AcceleratedLightInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_ACCEL_LIGHT; }
  const char* getInterfaceName() override { return "EXT_ACCEL_LIGHT"; }
  // Appends planes whose inside holds everything the light reaches (at most six). A caller in
  // another module gives the table room for them first, so that the storage is never grown (and
  // later freed) across the module boundary.
  virtual void getBoundingPlanes(Table<LightPlane>& planes) = 0;
  // +1: the light reaches only the plane's positive side; -1 only its negative side; 0 both.
  virtual int classifyPlane(const LightPlane& plane) = 0;
  // The distances from the light, along its rays, within which it meets the plane's positive side.
  virtual void getPlaneRange(float range[2], const LightPlane& plane) = 0;
  virtual void accelHook(void*) {}
  virtual int accelQuery(void*) { return 1; }
};

// A light that reaches a cone: the three plane operations over its apex, axis and full angle.
class AcceleratedSpotLightInterface : public AcceleratedLightInterface {
public:
  virtual void getSpotParams(Vector& position, Vector& direction, float& coneAngle) = 0;

  void getBoundingPlanes(Table<LightPlane>& planes) override;
  int classifyPlane(const LightPlane& plane) override;
  void getPlaneRange(float range[2], const LightPlane& plane) override;
};

}  // namespace NUtils
