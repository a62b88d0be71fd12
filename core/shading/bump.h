// Bump offsets from textures.
#pragma once

#include "core/nyra_api.h"
#include "sdk/math/vector.h"

namespace NUtils {

class NyraContext;
class TextureInterface;
class TextureFloatInterface;

// The offset of the shading normal that a bump texture gives at rc: the texture's gradient with its
// part along the normal removed, scaled by mult (0 means 1). Zero without a texture.
NYRA_API Vector getAutoBump(const NyraContext& rc, TextureInterface* tex, float mult);
NYRA_API Vector getAutoBump(const NyraContext& rc, TextureFloatInterface* tex, float mult);

}  // namespace NUtils
