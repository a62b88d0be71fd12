// The process's paint targets: where a host lets the renderer paint finished pixels straight into
// one of its windows. Linux has no device contexts; a host registers a target and hands its key
// to the renderer in their place. One registry per process, shared by every module.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/interfaces/nyra_api.h"

namespace NUtils {

class PaintTarget {
 public:
  virtual ~PaintTarget() = default;
  // Copies a rectangle of device colours (r + 256 g + 65536 b, 8 bits each; rows `stride` pixels
  // apart) to (x, y) of the target; false when it could not.
  virtual bool paint(int x, int y, int width, int height, const uint32_t* pixels, int stride) = 0;
  // Makes what was painted visible; false when it could not.
  virtual bool flush() { return true; }
};

// The key under which a target can be found (never 0); the registry shares the target. 0 for null.
NYRA_API uintptr_t registerPaintTarget(std::shared_ptr<PaintTarget> target);
// True when a target was registered under the key.
NYRA_API bool unregisterPaintTarget(uintptr_t key);
// The target of a key, null for a key without one.
NYRA_API std::shared_ptr<PaintTarget> findPaintTarget(uintptr_t key);

}  // namespace NUtils
