// Render threads loading and releasing shared voxels of one file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/test_support.h"

namespace NUtils {
namespace {

// Each figure is the byte count a call reports through its memory pointer. The test takes a
// nonzero figure to mean the voxel was really read or freed, and zero to mean other holders shared
// it.
TEST(MeshFileThreads, EightThreadsReadEachBlockOncePerLoad) {
  char pattern[] = "/tmp/nrmesh_threads_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/t.nrmesh";
  constexpr int kVoxels = 12;
  testing::MemoryMesh mesh;
  // Voxel i gets 20 + i faces and starts at x = 100 * i, so a mixed-up voxel shows. Voxel 3 has 23
  // faces, starts at x = 300, and its last face begins with index 22.
  for (int i = 0; i < kVoxels; ++i) mesh.add(testing::triangleStrip(20 + i, float(100 * i)), testing::makeBox(0, 0, 0, 1, 1, 1), 1);
  ASSERT_EQ(mesh.writeToFile(path.c_str()), 1);
  std::vector<uint64_t> figures(kVoxels);
  DefMeshFile file;
  ASSERT_EQ(file.open(path.c_str()), 1);
  for (int i = 0; i < kVoxels; ++i) {
    MeshVoxel* v = file.getVoxel(i, &figures[size_t(i)]);
    file.releaseVoxel(v, nullptr);
  }

  std::atomic<int> reads{0}, frees{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Seeding with the thread number fixes each thread's choices; the interleaving still varies.
      std::mt19937 random{uint32_t(t)};
      std::vector<std::pair<int, MeshVoxel*>> held;
      for (int step = 0; step < 3000; ++step) {
        // An empty hand forces a load, so the other branch has something to pick and never takes a
        // remainder by zero.
        if (held.size() < 3 && (held.empty() || random() % 2)) {
          const int i = int(random() % kVoxels);
          uint64_t figure = 0;
          MeshVoxel* v = file.getVoxel(i, &figure);
          if (figure) {
            reads++;
            if (figure != figures[size_t(i)]) wrong++;
          }
          held.emplace_back(i, v);
        } else {
          const size_t k = random() % held.size();
          auto [i, v] = held[k];
          // The voxel stays whole while this thread holds it.
          if (v->getNumFaces() != 20 + i || v->getVertices()[0].x != float(100 * i) ||
              v->getFaces()[3 * (19 + i)] != uint32_t(19 + i))
            wrong++;
          uint64_t figure = 0;
          file.releaseVoxel(v, &figure);
          if (figure) {
            frees++;
            if (figure != figures[size_t(i)]) wrong++;
          }
          held.erase(held.begin() + long(k));
        }
      }
      // Without these last releases the reads could not equal the frees.
      for (auto [i, v] : held) {
        uint64_t figure = 0;
        file.releaseVoxel(v, &figure);
        if (figure) frees++;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Twelve reads would mean one load per voxel; more show that voxels left memory and came back.
  EXPECT_GT(reads.load(), kVoxels);
  EXPECT_EQ(reads.load(), frees.load());
  // Every voxel is out of memory again: the next load reads it.
  for (int i = 0; i < kVoxels; ++i) {
    uint64_t figure = 0;
    file.releaseVoxel(file.getVoxel(i, &figure), nullptr);
    EXPECT_EQ(figure, figures[size_t(i)]);
  }
  file.close();
  unlink(path.c_str());
  rmdir(pattern);
}

}  // namespace
}  // namespace NUtils
