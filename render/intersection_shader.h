// The integration's intersection shader: after the core's shading, the object-exclusion entry of
// the hit decides whether the hit is excluded.
#pragma once

#include "core/records.h"

class KelvanIntersectionShader : public NUtils::NyraIntersectionShader {
public:
  ~KelvanIntersectionShader() override = default;
  void shade(NUtils::NyraContext& rc) override;
};

// The one intersection shader that every sequence data gets.
KelvanIntersectionShader* kelvanIntersectionShader();
