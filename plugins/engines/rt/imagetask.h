// The camera-packet task of a render thread: a render-data packet (its bundle) decoded into camera
// samples, cut into packets of up to 64 camera rays (at most 8 a call, so the deeper levels trace
// and shade them before more are made) or handed whole to a GPU module's sample sink, and once
// every packet is shaded condensed into one colour a pixel and sent as one sample list a slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/subsamples.h"
#include "plugins/engines/rt/tasks.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

// The GPU module's sample interface, which its plug-in answers beside its hook: a render thread
// that feeds a GPU device hands it the camera samples of its bundles, and the module writes each
// sample's colour.
constexpr InterfaceID EXT_GPUHELM_SAMPLES = 2009111302;
class RTGpuSampleSink : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_GPUHELM_SAMPLES; }
  const char* getInterfaceName() override { return "EXT_GPUHELM_SAMPLES"; }
  // The module's active query (what the ray server's gpuHookActive asks its hook): while it is
  // true the module traces packets instead of taking samples.
  virtual bool isActive() = 0;
  // Takes samples[0 .. k) of the bundle for the device, k at most count; answers k.
  virtual uint32_t submitSamples(const RenderDataPacket& bundle, ImageSample* samples, uint32_t count,
                                 int device) = 0;
};

// Bits 0-6 the slot, bit 7 set for a tile slot (below 64).
inline uint8_t sampleListSlotCode(uint32_t slot) { return uint8_t((slot & 127u) | (slot < 64 ? 128u : 0u)); }

// Where the sample lists of a render thread go (the engine's render data merges them).
class RTSampleListReceiver {
 public:
  virtual ~RTSampleListReceiver() = default;
  // One slot's list of `entries` pixels from the bundle made for `generation`, `length` bytes.
  virtual void receiveSampleList(uint32_t job, uint32_t entries, uint32_t generation, const uint8_t* list,
                                 size_t length) = 0;
};

struct PacketImageTaskParams {
  // Samples produced divided by the bundle's samples per pixel.
  uint64_t generatedPixels = 0;
  // Per bundle slot, the samples the bundle does not deliver.
  std::map<uint32_t, uint32_t> droppedBySlot;
  // The bundle; the render thread owns it and frees it after the run.
  const RenderDataPacket* bundle = nullptr;
};

class PacketImageTask : public SimpleTask<PacketImageTaskParams> {
 public:
  // Registers itself with the task list.
  PacketImageTask(TaskList& tasks, RTImageBuffer& image, RayPacketQueue& queue, RayPacketPool& pool, NyraCore* core,
                  int threadIndex, RTSampleListReceiver* receiver, uint32_t job);

  // This thread feeds GPU device `device` through the module's sample sink.
  void setGpuSink(RTGpuSampleSink* sink, int device) {
    gpuSink = sink;
    gpuDevice = device;
  }
  void addBundle(const RenderDataPacket* bundle);
  // Why the last bundle was refused or ended early (null: it was not): a packet that asks for too
  // many samples or does not decode, or a GPU sink that took no samples. Such a bundle sends no lists.
  const char* error() const { return lastError; }

  RayPacketQueue* queue;
  RTImageBuffer* imageBuffer;
  NyraCore* core;
  RayPacketPool* pool;
  int32_t threadIndex;
  RTSampleListReceiver* receiver;
  uint32_t jobId;
  RTGpuSampleSink* gpuSink = nullptr;
  int32_t gpuDevice = -1;
  // The samples of the bundle and their image positions; grown only.
  std::vector<ImageSample> samples;
  std::vector<double> sampleX, sampleY;
  uint64_t sampleCapacity = 0;
  uint64_t nextSample = 0;
  uint64_t pendingSamples = 0;
  uint32_t lastGeneration = 0;

 protected:
  int processItems(int firstCall, PacketImageTaskParams* items, int count) override;

 private:
  bool generate(PacketImageTaskParams& item);
  // Emits packets (or feeds the sink) at most `steps` times while samples are pending.
  void emit(const PacketImageTaskParams& item, int steps);
  void finish(const PacketImageTaskParams& item);
  // Sends the list of the pixels from `start` on that share the first one's slot.
  uint64_t sendRun(const PacketImageTaskParams& item, uint64_t start, uint64_t remaining, uint32_t& slot);
  // Writes the head of `list` (the slot's dropped count and code) and hands it to the receiver.
  void sendList(const PacketImageTaskParams& item, uint32_t slot, uint8_t* list, uint32_t entries);
  void sendEmpty(const PacketImageTaskParams& item, uint32_t slot);

  const char* lastError = nullptr;
  bool failed = false;
  std::vector<uint8_t> list;
  std::vector<float> alphas;
  // The lens jitters when the image has no slice for this thread.
  alignas(16) float jitterX[kPacketLanes] = {};
  alignas(16) float jitterY[kPacketLanes] = {};
};

}  // namespace NUtils
