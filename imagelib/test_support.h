// Helpers shared by the image library's tests: the test files (test_files.h), a sink that records
// what a reader stores and a tile cache that records the calls it gets.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sdk/math/color.h"
#include "imagelib/imgbuffer.h"
#include "imagelib/test_files.h"
#include "imagelib/tiled.h"
#include "sdk/utils/input_file.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace imgtest {

// A sink that records what a reader stores and fails the test on any write outside the image.
class RecordingSink : public ImgBuffer {
 public:
  void setSize(int width, int height) override;
  int allocate() override;
  void freeData() override;
  void setPixelPacked(int x, int y, uint32_t packed) override;
  void setPixel(int x, int y, const NUtils::AColor& c) override;

  NUtils::AColor at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  int width = 0, height = 0;
  bool allocated = false;
  int packedWrites = 0, floatWrites = 0, outside = 0;
  std::vector<NUtils::AColor> pixels;
};

// While it lives, the readers on this thread see the render they read for as aborted.
class AbortedRender {
 public:
  AbortedRender() : scope_(&progress_) {}

 private:
  struct Aborted : NUtils::testing::QuietProgressCallback {
    int GetAbort() override { return 1; }
  } progress_;
  NUtils::ReadAbortScope scope_;
};

// A tile cache that makes every requested tile resident at once and records the calls.
class RecordingTileCache : public NUtils::TileCacheInterface {
 public:
  void registerTile(int t, NUtils::Resource* tile, void* context) override;
  void unregisterTile(int t, NUtils::Resource* tile) override;
  void requestTile(int t, NUtils::Resource* tile) override;
  void makeResident(int t, NUtils::Resource* tile, int flags) override;
  void releaseTile(int t, NUtils::Resource* tile) override;
  int isResident(NUtils::Resource* tile) override;
  void beginRead(int t) override;
  void endRead(int t) override;
  void beginChange(int t, int a, int b) override;
  void endChange(int t) override;

  // Drops every resident tile (the cache's eviction).
  void evictAll();

  std::vector<std::string> calls;
  int loads = 0;
  size_t registered() const { return contexts_.size(); }

 private:
  void log(const char* name, int t);
  std::mutex lock_;
  std::vector<std::pair<NUtils::Resource*, void*>> contexts_;
  std::set<NUtils::Resource*> resident_;
};

class FixedThreadIndex : public NUtils::ThreadIndexSource {
 public:
  explicit FixedThreadIndex(int index) : index_(index) {}
  int getThreadIndex() override { return index_; }

 private:
  int index_;
};

}  // namespace imgtest
