/*
 * Refreshes the bound unit parameters and copies them into the sequence's units record.
 */
#include "plugins/settings/library/settings_units.h"

#include "core/records.h"
#include "sdk/utils/progress.h"

namespace nyra_Settings {

void SettingsUnitsInfo::writeSettings(NyraSequenceData* sequence) {
  // Runs before the sequence check, so the members are refreshed even when there is no sequence to
  // write to.
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  auto* units = static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO));
  if (!units) {
    if (sequence->progress)
      sequence->progress->logInfo("%s", "[SettingsUnitsInfo] Cannot get EXT_SDATA_UNITSINFO interface.\n");
    return;
  }
  units->metersScale = meters_scale;
  units->photometricScale = photometric_scale;
  units->upDirection = scene_upDir;
}

}  // namespace nyra_Settings
