// A shading context of a render thread's own, for work the thread does beside the ray it traces:
// geometry that expands while a ray reaches it and samples textures on its surface (displacement)
// sets this context up as if a ray had hit there, leaving the thread's traced context alone.
#pragma once

#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_api.h"

namespace NUtils {

class NyraRenderer;

// Made on the stack where it is needed, one per use (so uses nest): it belongs to the renderer's
// core and carries the services of the renderer's context of the thread (none outside a render or
// for a thread the renderer has no context of, whose index then becomes 0).
class NYRA_API ThreadShadingContext {
 public:
  ThreadShadingContext(NyraRenderer* renderer, int thread);
  ThreadShadingContext(const ThreadShadingContext&) = delete;
  ThreadShadingContext& operator=(const ThreadShadingContext&) = delete;

  NyraContext& context() { return rc_; }

 private:
  NyraContext rc_;
};

}  // namespace NUtils
