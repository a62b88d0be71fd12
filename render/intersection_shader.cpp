/*
 * Lets the core shade a hit first, then looks up the exclusion entry of the hit's parent context
 * through the sequence data and applies it when it excludes the hit object.
 */
#include "render/intersection_shader.h"

#include "render/sequence_data.h"

void KelvanIntersectionShader::shade(NUtils::NyraContext& rc) {
  NUtils::NyraIntersectionShader::shade(rc);
  // Exclusion lists are kept per parent context: a hit without one (a camera ray's) has none.
  if (!rc.hitObject || !rc.parent) return;
  NUtils::NyraSequenceData* sequence = rc.core ? rc.core->getSequenceData() : nullptr;
  if (!sequence) return;
  PluginInterface* found = sequence->newInterface(EXT_OBJECT_EXCLUSION_HOST);
  if (!found) return;
  auto* host = static_cast<ObjectExclusionHostInterface*>(found);
  void* value = nullptr;
  if (!host->findEntry(*rc.parent, value) || !value) return;
  auto* entry = static_cast<NUtils::ObjectExclusionInterface*>(value);
  if (entry->isExcluded(rc, rc.hitObject)) entry->applyExclusion(rc, rc.hitObject);
}

// Built on the first call and kept until the program ends; callers share it and must not delete
// it.
KelvanIntersectionShader* kelvanIntersectionShader() {
  static KelvanIntersectionShader shader;
  return &shader;
}
