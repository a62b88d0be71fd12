/*
 * Refreshes the members from the parameter list, then copies the five limits into the sequence's
 * ray-caster block; without a sequence the refresh still happens.
 */
#include "plugins/settings/library/settings_raycaster.h"

#include "core/records.h"

namespace nyra_Settings {

void SettingsRaycaster::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  NyraParams::Raycaster& r = sequence->raycaster;
  r.maxLevels = maxLevels;
  r.minLeafSize = minLeafSize;
  r.faceLevelCoef = faceLevelCoef;
  r.dynMemLimit = static_cast<unsigned>(dynMemLimit);
  r.optLevel = optLevel;
}

}  // namespace nyra_Settings
