// Point-cloud levels of proxy voxels: the disks of a level sorted into an octree whose nodes come
// from block pools.
#pragma once

#include <cstdint>

#include "plugins/geometry/meshfile/meshfile.h"
#include "sdk/utils/sequence.h"
#include "sdk/utils/table.h"

namespace NUtils {

// A disk of a point-cloud level, used in place in the voxel's channel data.
struct PtCloudDisk {
  float normal[3];
  float center[3];
  float radius;
  uint32_t faceIndex;

  void getBBox(float box[6]) const {
    for (int k = 0; k < 3; ++k) {
      box[k] = center[k] - radius;
      box[3 + k] = center[k] + radius;
    }
  }
};
static_assert(sizeof(PtCloudDisk) == 32, "disks are stored as 32-byte records");

// An entry of a voxel's level table.
struct PtCloudLevel {
  float threshold;
  float box[6];
};
static_assert(sizeof(PtCloudLevel) == 28, "levels are stored as 28-byte records");

template <class T>
class Octree {
 public:
  struct Node {
    float box[6];
    int leaf;
  };
  struct InnerNode : Node {
    Node* children[8];
  };
  struct Leaf : Node {
    Table<T*> items{100};
  };

  // Past this many references per item the build stops dividing (items that overlap most of the
  // tree would otherwise be copied into every leaf).
  static constexpr int64_t kReferencesPerItem = 64;

  Octree() : m_innerPool(1000), m_leafPool(1000) {}
  virtual ~Octree() = default;
  Octree(const Octree&) = delete;
  Octree& operator=(const Octree&) = delete;

  void addItems(int count, T* items) {
    for (int i = 0; i < count; ++i) m_items.append(&items[i]);
  }

  void build(const float box[6], int depth) {
    float cube[6];
    float side = 0.0f;
    for (int k = 0; k < 3; ++k) {
      float extent = box[3 + k] - box[k];
      if (extent > side) side = extent;
    }
    for (int k = 0; k < 3; ++k) {
      float widen = (side - (box[3 + k] - box[k])) * 0.5f;
      cube[k] = box[k] - widen;
      cube[3 + k] = box[3 + k] + widen;
    }
    m_references = 0;
    m_referenceLimit = kReferencesPerItem * m_items.count() + 4096;
    m_root = node(cube, depth, m_items, false);
  }

  // Empties the items table and marks every pool block empty, keeping the blocks.
  void clear() {
    m_items.freeMem();
    m_root = nullptr;
    {
      SpinCriticalSectionLock lock(m_innerPool.criticalSection());
      m_innerPool.reuseBlocks();
    }
    SpinCriticalSectionLock lock(m_leafPool.criticalSection());
    m_leafPool.reuseBlocks();
  }

  uint64_t getMemUsage() {
    uint64_t bytes = 4 * uint64_t(m_items.capacity());
    {
      SpinCriticalSectionLock lock(m_innerPool.criticalSection());
      for (auto* b = m_innerPool.firstBlock(); b; b = b->next) bytes += 20 + 60 * uint64_t(b->capacity);
    }
    SpinCriticalSectionLock lock(m_leafPool.criticalSection());
    for (auto* b = m_leafPool.firstBlock(); b; b = b->next) bytes += 20 + 44 * uint64_t(b->capacity);
    return bytes;
  }

  Node* root() const { return m_root; }
  const Table<T*>& items() const { return m_items; }

 private:
  static bool overlaps(const float a[6], const float b[6]) {
    for (int k = 0; k < 3; ++k) {
      if (a[k] > b[3 + k] || b[k] > a[3 + k]) return false;
    }
    return true;
  }

  Node* node(const float box[6], int depth, const Table<T*>& given, bool filter) {
    Table<T*> filtered(100);
    const Table<T*>* list = &given;
    if (filter) {
      for (int i = given.count() - 1; i >= 0; --i) {
        float itemBox[6];
        given[i]->getBBox(itemBox);
        if (overlaps(itemBox, box)) filtered.append(given[i]);
      }
      if (filtered.count() == 0) return nullptr;
      list = &filtered;
    }
    if (list->count() > 4 && depth != 0 && m_references < m_referenceLimit) {
      InnerNode* inner;
      {
        SpinCriticalSectionLock lock(m_innerPool.criticalSection());
        inner = m_innerPool.append();
      }
      for (int k = 0; k < 6; ++k) inner->box[k] = box[k];
      inner->leaf = 0;
      const float q = (box[4] - box[1]) * 0.25f;
      const float c[3] = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
      for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
          for (int k = 0; k < 2; ++k) {
            const float o[3] = {c[0] + float(2 * i - 1) * q, c[1] + float(2 * j - 1) * q, c[2] + float(2 * k - 1) * q};
            const float child[6] = {o[0] - q, o[1] - q, o[2] - q, o[0] + q, o[1] + q, o[2] + q};
            inner->children[4 * i + 2 * j + k] = node(child, depth - 1, *list, true);
          }
        }
      }
      return inner;
    }
    Leaf* leaf;
    {
      SpinCriticalSectionLock lock(m_leafPool.criticalSection());
      leaf = m_leafPool.append();
    }
    for (int k = 0; k < 6; ++k) leaf->box[k] = box[k];
    leaf->leaf = 1;
    leaf->items = *list;
    m_references += list->count();
    return leaf;
  }

  Node* m_root = nullptr;
  Table<T*> m_items{100};
  SequencePool<InnerNode> m_innerPool;
  SequencePool<Leaf> m_leafPool;
  int64_t m_references = 0;
  int64_t m_referenceLimit = 0;
};

class pcDiskOctree : public Octree<PtCloudDisk> {
 public:
  ~pcDiskOctree() override = default;
};

// The point octree of a voxel in point mode.
struct PointOctreeHolder {
  int numDisks = 0;
  pcDiskOctree octree;
  int depth = 0;
};

// The subdivision depth of level k of l levels: 5 for the first level down to 1 for the last.
int pointLevelDepth(int level, int numLevels);

// Builds the octree of the voxel's selected level, replacing any earlier one, and answers the bytes
// it holds. A voxel without a selected level gets none (0 bytes); a level whose disks are missing
// gets an empty octree.
uint64_t buildPointOctree(MeshVoxel& voxel);

}  // namespace NUtils
