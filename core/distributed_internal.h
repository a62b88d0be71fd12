// The core's side of distributed rendering inside the renderer: how a render hands buckets to the
// slaves of its client, and how a slave's render takes its buckets from the network.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/shading/gi.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/region/output_region.h"

namespace NUtils {

class NyraCore;
class NyraSequenceData;
class ProgressCallback;
class OutputRegion;

// The buckets of one image render, shared between its local workers and the slaves.
class SharedBuckets {
public:
  virtual ~SharedBuckets() = default;
  // The next bucket nobody has taken; false when none is left or the render is aborted.
  virtual bool takeBucket(RegionRecord& rect) = 0;
  // A slave's region block for a bucket it was given: into the render's region-done callback.
  // False when the block does not fit this render's regions (the bucket then renders locally).
  virtual bool deliverBlock(const RegionRecord& rect, const char* block, int size, int slot) = 0;
  virtual bool aborted() = 0;
};

// One pass of a client's light-cache paths, in runs the slaves may take: a slave traces the run
// and its samples go where the client's own would, so that the cache is the one a local build
// makes. Called with the share's lock held.
class SharedPaths {
public:
  virtual ~SharedPaths() = default;
  // The next run of paths nobody has taken; false when none is left in the pass.
  virtual bool takePaths(int& first, int& last) = 0;
  // A slave's samples of a run it took (the frame layout of core/README.md); false when they do
  // not read.
  virtual bool deliverPaths(int first, int last, const char* samples, size_t size) = 0;
  // A run a slave took and will not trace: traced here.
  virtual void returnPaths(int first, int last) = 0;
};

// The slaves of one image: one worker thread per slave from the frame's start. Each sends its
// slave the scene and the frame at once, so that the slave builds the scene and prepares the
// frame while the client does; its buckets follow when the image's buckets are open.
class ClientShare {
public:
  virtual ~ClientShare() = default;
  // The image's buckets are ready: the slaves take from them.
  virtual void open(SharedBuckets& buckets) = 0;
  // The image is rendered progressively by the task that core serves (NyraCore::servedTaskHandle):
  // the slaves' render threads ask it for work and their results go to it. Returns once every
  // slave is prepared or has failed.
  virtual void openTask(NyraCore& core) = 0;
  // The slaves that serve the opened task now.
  virtual int serving() const = 0;
  // The light cache's pass whose paths the slaves take now (null: none, from when it returns no
  // slave touches the pass); then the cache made, which every slave renders with.
  virtual void openPaths(SharedPaths* pass) = 0;
  virtual void shareCache(const LightCache& cache) = 0;
  // Waits for every slave worker and answers the buckets given out but not returned. The slaves
  // of a share never opened end their jobs.
  virtual std::vector<RegionRecord> finish() = 0;
  // The rays the slaves that finished the frame's image report their frames traced (after finish).
  virtual uint64_t raysTraced() const = 0;
};

// Starts sharing a frame's image when the sequence's distributed renderer is the running client
// and slaves are listed; null otherwise. Slots of delivered blocks start at firstSlot. With
// sharePaths the frame's light-cache paths are shared too (openPaths, shareCache).
std::unique_ptr<ClientShare> startClientShare(NyraSequenceData* sequence, int frameIndex, int firstSlot,
                                              ProgressCallback* progress, bool sharePaths = false);

// A slave's light-cache paths of one frame: the runs its client asks for, then the client's cache.
class PathFeed {
public:
  virtual ~PathFeed() = default;
  // The next run of paths asked for; false once the client's cache has come or the job ends.
  virtual bool takePaths(int& first, int& last) = 0;
  // A run's samples, for the client.
  virtual void traced(int first, int last, const std::vector<LightCache::Sample>& samples) = 0;
  // The client's cache; false when the job ended before it came.
  virtual bool takeCache(std::vector<LightCache::Point>& points) = 0;
};

// A slave's source of buckets for one image: take blocks until the job ends.
class BucketFeed {
public:
  virtual ~BucketFeed() = default;
  // The next bucket asked for; false when the job ends.
  virtual bool take(RegionRecord& rect) = 0;
  // A bucket has been rendered into the region (complete is false when an abort cut it short).
  virtual void rendered(const RegionRecord& rect, OutputRegion* region, bool complete) = 0;
};

// One slave job as a connection gives it: frames read from `in` to the job's end, answers written
// to `out` (neither descriptor is closed). What the slave's server runs for each client; exported
// for the transport's tests.
class NyraPluginRenderer;
class NyraDistributedRenderer;
NYRA_API void serveSlaveJob(int in, int out, NyraPluginRenderer* renderer, NyraDistributedRenderer* slave,
                            ProgressCallback* progress);

}  // namespace NUtils
