// The point octree of a voxel's selected point-cloud level.
#include "plugins/geometry/meshfile/pointcloud.h"

namespace NUtils {

int pointLevelDepth(int level, int numLevels) {
  if (numLevels <= 1) return 1;
  // The division truncates, so neighbouring levels can share a depth: with 7 levels, levels 2 and
  // 3 both get 3, as 16 / 6 and 12 / 6 are both 2.
  return 4 * (numLevels - 1 - level) / (numLevels - 1) + 1;
}

uint64_t buildPointOctree(MeshVoxel& voxel) {
  // Done before the checks below, so a voxel that no longer has a usable level ends with a null
  // pointer and not a stale tree.
  if (voxel.pointOctree) {
    voxel.pointOctree->octree.clear();
    delete voxel.pointOctree;
    voxel.pointOctree = nullptr;
  }
  MeshChannel* levels = voxel.findChannel(MESH_CHANNEL_POINT_LEVELS);
  const int k = voxel.selectedLevel;
  if (!voxel.pointMode || !levels || !levels->data || k < 0 || k >= levels->numElements) return 0;
  auto* holder = new PointOctreeHolder;
  holder->octree.clear();
  const PtCloudLevel& level = static_cast<const PtCloudLevel*>(levels->data)[k];
  MeshChannel* disks = voxel.findChannel(MESH_CHANNEL_POINT_LEVEL_BASE + k);
  if (disks && disks->data && disks->numElements > 0) {
    holder->numDisks = disks->numElements;
    // The octree keeps pointers into the channel's data, which must stay in place while the octree
    // is used.
    holder->octree.addItems(disks->numElements, static_cast<PtCloudDisk*>(disks->data));
  }
  holder->depth = pointLevelDepth(k, levels->numElements);
  holder->octree.build(level.box, holder->depth);
  voxel.pointOctree = holder;
  return holder->octree.getMemUsage();
}

}  // namespace NUtils
