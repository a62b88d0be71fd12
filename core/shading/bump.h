// Bump offsets from textures.
#pragma once

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/vector.h"

namespace NUtils {

class NyraContext;
class TextureInterface;
class TextureFloatInterface;

// The bump vector b of a texture used as a height map at rc, for a normal leaned as N + N x b: the
// texture's gradient with its part along the normal removed (t), turned to t x N, so that the
// normal leans along t; scaled by mult (0 means 1). Zero without a texture.
NYRA_API Vector getAutoBump(const NyraContext& rc, TextureInterface* tex, float mult);
NYRA_API Vector getAutoBump(const NyraContext& rc, TextureFloatInterface* tex, float mult);

// The bump vector b that, applied as a + a x b, turns the vector a towards c: (c x a) / (c . a),
// in double, perpendicular to a, so that a + a x b is (|a|^2 / (c . a)) c. The same for -a. Zero
// when c is within 1e-6 (relative to both lengths) of perpendicular to a, or when either is zero.
NYRA_API Vector getBumpVector(const Vector& a, const Vector& c);

}  // namespace NUtils
