/*
 * Keeps a mutex-guarded map from integer keys to shared paint targets, so a plain number can stand
 * for an object.
 */
#include "core/paint_targets.h"

#include <map>
#include <mutex>

namespace NUtils {

namespace {

std::mutex g_targetsLock;
std::map<uintptr_t, std::shared_ptr<PaintTarget>>& targets() {
  static std::map<uintptr_t, std::shared_ptr<PaintTarget>> map;
  return map;
}
uintptr_t g_nextKey = 1;

}  // namespace

uintptr_t registerPaintTarget(std::shared_ptr<PaintTarget> target) {
  if (!target) return 0;
  std::lock_guard<std::mutex> lock(g_targetsLock);
  // Counting starts at 1, which leaves 0 free to mean no target.
  const uintptr_t key = g_nextKey++;
  targets()[key] = std::move(target);
  return key;
}

bool unregisterPaintTarget(uintptr_t key) {
  std::lock_guard<std::mutex> lock(g_targetsLock);
  return targets().erase(key) > 0;
}

std::shared_ptr<PaintTarget> findPaintTarget(uintptr_t key) {
  std::lock_guard<std::mutex> lock(g_targetsLock);
  auto it = targets().find(key);
  // The caller becomes a co-owner, so a concurrent unregister cannot destroy the target mid-paint.
  return it == targets().end() ? nullptr : it->second;
}

}  // namespace NUtils
