// Per-thread caches of values keyed by the shading context's cache slot (its ray level) and stamp:
// one table per render thread, written only by its own thread, so no lock is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/table.h"

namespace NUtils {

// Entry has a uint32_t `key` (0: empty) and the cached value.
template <class Entry>
class ThreadResultCaches {
 public:
  static constexpr int kGrowthStep = 30;

  // One empty table per render thread of the renderer; the old tables are freed first.
  void create(NyraRenderer* renderer) {
    free();
    const int n = getRenderThreadCount(renderer);
    tables.reserve(size_t(n));
    for (int i = 0; i < n; ++i) tables.push_back(std::make_unique<Table<Entry>>(kGrowthStep));
  }
  void free() { tables.clear(); }
  bool empty() const { return tables.empty(); }
  int threadCount() const { return int(tables.size()); }
  // Every entry empty; the tables keep their size.
  void clearKeys() {
    for (auto& t : tables)
      for (Entry& e : *t) e.key = 0;
  }

  // The entry of the context's slot when it holds the context's stamp; null otherwise.
  const Entry* find(const NyraContext& rc) const {
    const Table<Entry>* t = table(rc);
    if (!t || rc.rayLevel >= t->count()) return nullptr;
    const Entry& e = (*t)[rc.rayLevel];
    return e.key != 0 && e.key == stamp(rc) ? &e : nullptr;
  }
  // The entry of the context's slot, keyed with its stamp (the table grows to the slot with empty
  // entries); null without a table for the context's thread.
  Entry* store(const NyraContext& rc) {
    Table<Entry>* t = table(rc);
    if (!t) return nullptr;
    if (rc.rayLevel >= t->count()) {
      const int old = t->count();
      t->setCount(rc.rayLevel + 1);
      for (int i = old; i < t->count(); ++i) (*t)[i].key = 0;
    }
    Entry& e = (*t)[rc.rayLevel];
    e.key = stamp(rc);
    return &e;
  }

  static uint32_t stamp(const NyraContext& rc) { return uint32_t(rc.hitStamp); }
  // The table of a render thread, or null.
  const Table<Entry>* threadTable(int thread) const {
    return thread >= 0 && thread < int(tables.size()) ? tables[size_t(thread)].get() : nullptr;
  }

 private:
  Table<Entry>* table(const NyraContext& rc) const {
    if (rc.threadIndex < 0 || rc.threadIndex >= int(tables.size()) || rc.rayLevel < 0) return nullptr;
    return tables[size_t(rc.threadIndex)].get();
  }
  std::vector<std::unique_ptr<Table<Entry>>> tables;
};

}  // namespace NUtils
