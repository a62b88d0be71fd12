// The guard of a material against invalid result colours: a component that is not finite or is
// negative becomes 0, and the first such colour of a frame is reported once, at level 19998.
#pragma once

#include <atomic>
#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "sdk/math/color.h"
#include "sdk/utils/progress.h"

namespace NUtils {

class InvalidColorGuard {
 public:
  // A new frame reports again, through the progress callback of the renderer's sequence.
  void frameBegin(NyraRenderer* renderer) {
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    log = sequence ? sequence->progress : nullptr;
    warned.store(false);
  }
  // Mends c, reporting it for the material of that name when it is the frame's first.
  void check(Color& c, const char* material) {
    if (!(invalid(c.r) || invalid(c.g) || invalid(c.b))) return;
    if (!warned.exchange(true) && log)
      log->DumpMsg(0, 19998, "Material \"%s\" produced overbright or invalid color (rgb=%f %f %f).\n",
                   material ? material : "", double(c.r), double(c.g), double(c.b));
    if (invalid(c.r)) c.r = 0.0f;
    if (invalid(c.g)) c.g = 0.0f;
    if (invalid(c.b)) c.b = 0.0f;
  }

 private:
  static bool invalid(float v) { return !std::isfinite(v) || v < 0.0f; }
  ProgressCallback* log = nullptr;
  std::atomic<bool> warned{false};
};

}  // namespace NUtils
