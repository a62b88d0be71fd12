/*
 * Sends forward tracing past the immediate parent straight to GlassBRDFBase, and gives zero
 * samples wherever the glass must not be sampled.
 */
#include "plugins/materials/brdfrefraction/refraction_sampler.h"

namespace NUtils {

void MyGlossyGlassBRDF::traceForward(NyraContext& rc, int doDiffuse) { GlassBRDFBase::traceForward(rc, doDiffuse); }

int MyGlossyGlassBRDF::getNumSamples(const NyraContext& rc, int) {
  // A negative exponent stops sampling only while dispersion is off.
  if (totalInternalReflection || (exponent < 0.0f && !dispersionOn) || (rc.rayFlags & rayFlagCaustics) ||
      rc.passKind == 3)
    return 0;
  return samplesAt(rc);
}

}  // namespace NUtils
