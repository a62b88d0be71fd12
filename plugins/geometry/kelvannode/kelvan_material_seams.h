// What the integration node asks of the integration's layered material: its displacement
// description, through the interface id the material answers.
#pragma once

#include "plugins/materials/brdfbases/material_interfaces.h"

namespace nyra_KelvanNode {

using NUtils::EXT_KAV_DISPLACEMENT_PROVIDER;
using NUtils::KavDisplacementProviderInterface;
using NUtils::KavDisplacementSettings;

}  // namespace nyra_KelvanNode
