// The Python form of the BRDF sampler that native code passes to an evalLight override: a handle
// that refers to the sampler for the duration of that call.
#pragma once

#include "core/renderer.h"

namespace pynyra {

struct BRDFSamplerRef {
  NUtils::BRDFSampler* sampler = nullptr;
};

}  // namespace pynyra
