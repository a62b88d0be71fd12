// The point octree of point-cloud levels.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/geometry/meshfile/pointcloud.h"
#include "plugins/geometry/meshfile/test_support.h"

namespace NUtils {
namespace {

using Tree = Octree<PtCloudDisk>;

PtCloudDisk disk(float x, float y, float z, float r) { return {{0, 0, 1}, {x, y, z}, r, 0}; }

struct Counts {
  int inner = 0, leaves = 0, references = 0, maxDepth = 0;
};
void walk(const Tree::Node* n, int depth, Counts& c) {
  if (!n) return;
  if (depth > c.maxDepth) c.maxDepth = depth;
  if (n->leaf) {
    c.leaves++;
    c.references += static_cast<const Tree::Leaf*>(n)->items.count();
    return;
  }
  c.inner++;
  for (const Tree::Node* child : static_cast<const Tree::InnerNode*>(n)->children) walk(child, depth + 1, c);
}

const float unitCube[6] = {0, 0, 0, 1, 1, 1};

TEST(PointOctree, DividesWhereMoreThanFourDisksMeet) {
  {
    // Five disks in the upper-x, lower-y, upper-z octant at depth 1.
    std::vector<PtCloudDisk> d;
    for (int i = 0; i < 5; ++i) d.push_back(disk(0.6f + 0.05f * float(i), 0.2f, 0.7f, 0.01f));
    pcDiskOctree t;
    t.addItems(5, d.data());
    t.build(unitCube, 1);
    ASSERT_EQ(t.root()->leaf, 0);
    auto* root = static_cast<const Tree::InnerNode*>(t.root());
    for (int i = 0; i < 8; ++i) {
      if (i != 4 * 1 + 2 * 0 + 1) {
        EXPECT_EQ(root->children[i], nullptr) << i;
        continue;
      }
      ASSERT_NE(root->children[i], nullptr);
      ASSERT_EQ(root->children[i]->leaf, 1);
      const auto* leaf = static_cast<const Tree::Leaf*>(root->children[i]);
      EXPECT_EQ(leaf->items.count(), 5);
      EXPECT_FLOAT_EQ(leaf->box[0], 0.5f);
      EXPECT_FLOAT_EQ(leaf->box[4], 0.5f);
      EXPECT_FLOAT_EQ(leaf->box[5], 1.0f);
    }
    // Both pools hold a whole block of 1000 nodes.
    EXPECT_EQ(t.getMemUsage(), 4u * 100 + (20 + 60 * 1000) + (20 + 44 * 1000));
  }
  {
    // Four disks stay in one leaf however deep the tree may go.
    std::vector<PtCloudDisk> d(4, disk(0.1f, 0.1f, 0.1f, 0.01f));
    pcDiskOctree t;
    t.addItems(4, d.data());
    t.build(unitCube, 5);
    ASSERT_EQ(t.root()->leaf, 1);
    EXPECT_EQ(static_cast<const Tree::Leaf*>(t.root())->items.count(), 4);
    EXPECT_EQ(t.getMemUsage(), 4u * 100 + (20 + 44 * 1000));
  }
  {
    // A disk touching the plane x = 0.5 is in the leaves on both sides; an empty level is one leaf.
    std::vector<PtCloudDisk> d;
    for (int i = 0; i < 5; ++i) d.push_back(disk(0.25f, 0.25f, 0.1f + 0.05f * float(i), 0.01f));
    d.push_back(disk(0.4f, 0.25f, 0.25f, 0.1f));
    pcDiskOctree t;
    t.addItems(6, d.data());
    t.build(unitCube, 1);
    auto* root = static_cast<const Tree::InnerNode*>(t.root());
    ASSERT_NE(root->children[0], nullptr);
    ASSERT_NE(root->children[4], nullptr);
    EXPECT_EQ(static_cast<const Tree::Leaf*>(root->children[0])->items.count(), 6);
    EXPECT_EQ(static_cast<const Tree::Leaf*>(root->children[4])->items.count(), 1);
    EXPECT_EQ(static_cast<const Tree::Leaf*>(root->children[4])->items[0], &d[5]);
    t.clear();
    EXPECT_EQ(t.items().count(), 0);
    t.build(unitCube, 3);
    ASSERT_EQ(t.root()->leaf, 1);
    EXPECT_EQ(static_cast<const Tree::Leaf*>(t.root())->items.count(), 0);
  }
}

TEST(PointOctree, BoxBecomesACubeAroundItsCentre) {
  std::vector<PtCloudDisk> d(6, disk(1, 0.5f, 0.5f, 0.1f));
  pcDiskOctree t;
  t.addItems(6, d.data());
  const float box[6] = {0, 0, 0.25f, 2, 1, 0.75f};
  t.build(box, 0);
  const float want[6] = {0, -0.5f, -0.5f, 2, 1.5f, 1.5f};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(t.root()->box[k], want[k]) << k;
  EXPECT_EQ(t.root()->leaf, 1);  // depth 0 never divides
}

TEST(PointOctree, DisksCoveringEverythingDoNotMultiplyWithoutBound) {
  std::vector<PtCloudDisk> d(200, disk(0.5f, 0.5f, 0.5f, 10.0f));
  pcDiskOctree t;
  t.addItems(200, d.data());
  t.build(unitCube, 5);
  Counts c;
  walk(t.root(), 0, c);
  EXPECT_GT(c.inner, 0);
  // Past the budget the open nodes still end in leaves: at most seven siblings per level.
  EXPECT_LE(c.references, Tree::kReferencesPerItem * 200 + 4096 + 7 * 5 * 200);
}

TEST(PointOctree, LevelsBuildWithTheirDepth) {
  EXPECT_EQ(pointLevelDepth(0, 1), 1);
  struct Case {
    int level, levels, depth;
  };
  for (const Case& c : {Case{0, 3, 5}, Case{1, 3, 3}, Case{2, 3, 1}, Case{0, 2, 5}, Case{1, 2, 1}, Case{2, 5, 3}})
    EXPECT_EQ(pointLevelDepth(c.level, c.levels), c.depth) << c.level << " of " << c.levels;

  // A voxel of three levels, each of 10 disks at one point (they divide until the depth runs out),
  // with each level selected in turn.
  std::vector<float> levels;
  for (int k = 0; k < 3; ++k) levels.insert(levels.end(), {float(k), 0, 0, 0, 8, 1, 1});
  std::vector<PtCloudDisk> disks;
  for (int i = 0; i < 10; ++i) disks.push_back(disk(0.3f, 0.2f, 0.3f, 0.01f));
  for (int k = 0; k < 3; ++k) {
    MeshVoxel v;
    testing::fillVoxel(v, {{MESH_CHANNEL_POINT_LEVELS, 0, 28, testing::bytesOf(levels)},
                           {MESH_CHANNEL_POINT_LEVEL_BASE + k, 0, 32, testing::bytesOf(disks)}});
    v.sorted = true;
    v.pointMode = true;
    v.numLevels = 3;
    v.selectedLevel = k;
    const uint64_t first = buildPointOctree(v);
    ASSERT_NE(v.pointOctree, nullptr);
    EXPECT_EQ(v.pointOctree->depth, 5 - 2 * k);
    EXPECT_EQ(v.pointOctree->numDisks, 10);
    EXPECT_EQ(first, v.pointOctree->octree.getMemUsage());
    Counts c;
    walk(v.pointOctree->octree.root(), 0, c);
    EXPECT_EQ(c.maxDepth, 5 - 2 * k);
    EXPECT_FLOAT_EQ(v.pointOctree->octree.root()->box[1], -3.5f);  // the level box made a cube
    // A second build replaces the first; the voxel's memory counts the octree.
    buildPointOctree(v);
    EXPECT_EQ(v.getMemUsage(), 60 + (20 + 84) + (20 + 320) + v.pointOctree->octree.getMemUsage());
  }
  // The selected level's disks missing: an empty octree. No level selected: none.
  MeshVoxel v;
  testing::fillVoxel(v, {{MESH_CHANNEL_POINT_LEVELS, 0, 28, testing::bytesOf(levels)}});
  v.pointMode = true;
  v.selectedLevel = 1;
  buildPointOctree(v);
  ASSERT_NE(v.pointOctree, nullptr);
  EXPECT_EQ(v.pointOctree->numDisks, 0);
  EXPECT_EQ(v.pointOctree->octree.root()->leaf, 1);
  v.pointMode = false;
  v.selectedLevel = -1;
  EXPECT_EQ(buildPointOctree(v), 0u);
  EXPECT_EQ(v.pointOctree, nullptr);
}

}  // namespace
}  // namespace NUtils
