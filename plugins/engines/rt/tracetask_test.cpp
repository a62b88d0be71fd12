#include "plugins/engines/rt/tracetask.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/rt_test_util.h"

namespace NUtils {
namespace {

// Records the packets the trace task hands on.
struct ShadingRecorder : PacketShadingStage {
  int processItems(int, PacketShaderTaskParam*, int) override { return 0; }
  std::vector<RayPacket*> packets() {
    std::vector<RayPacket*> out;
    for (PacketShaderTaskParam& item : topLevel().items) out.push_back(item.packet.get());
    return out;
  }
};

// A floor z = 0 of two faces (ids 7 and 8) over [-10, 10]^2, rays straight down onto it from z = 1
// (lane i at x = i - 5 + 0.25, y = 0.5; every third ray misses by starting beyond the floor), and
// one render thread's trace task over it.
class TraceTaskTest : public ::testing::Test {
 protected:
  TraceTaskTest() : bins(pool, queue), source(queue, bins, image, 0), task(tasks, server, 0, shading, queue, source) {
    const float a[3] = {-10, -10, 0}, b[3] = {10, -10, 0}, c[3] = {10, 10, 0}, d[3] = {-10, 10, 0};
    server.addStaticTriangle(nullptr, 7, a, b, c);
    server.addStaticTriangle(nullptr, 8, a, c, d);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    image.ackEvents.push_back(std::make_unique<Event>());
  }

  // Requests and commits n rays in bin 0.
  void spawn(int n, int first = 0) {
    for (int i = first; i < first + n; i++) {
      RTRay& r = bins.newRay(0);
      r.origin = TracePoint(i % 3 == 2 ? 40.0 : i - 5 + 0.25, 0.5, 1.0);
      r.dir = Vector(0.0f, 0.0f, -1.0f);
      r.tmin = 0.0;
      r.tmax = 100.0;
      bins.commit();
    }
  }

  int traceStep() {
    task.pushLevel();
    const int r = task.runLevel(1);
    task.popLevel();
    return r;
  }

  static std::vector<int> hitsOf(const RayPacket& p) {
    std::vector<int> h;
    for (uint32_t i = 0; i < p.count; i++) h.push_back(p.hits.hit[i] ? p.hits.hitFaceId[i] : -1);
    return h;
  }

  RTRayserver server;
  RTImageBuffer image;
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins;
  RayPacketSource source;
  ShadingRecorder shading;
  TaskList tasks;
  PacketRaysTraceTask task;
};

TEST_F(TraceTaskTest, NothingWaitingTracesNothing) {
  EXPECT_TRUE(task.isLevelDone());
  EXPECT_EQ(traceStep(), 0);
  EXPECT_EQ(server.getRaysTracedCount(), 0u);
  EXPECT_TRUE(shading.packets().empty());
}

TEST_F(TraceTaskTest, PartlyFilledBinsAreFlushedAndTraced) {
  spawn(5);
  EXPECT_FALSE(task.isLevelDone());
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(traceStep(), 0);
  const std::vector<RayPacket*> traced = shading.packets();
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0]->count, 5u);
  const std::vector<int> hits = hitsOf(*traced[0]);
  EXPECT_EQ(hits[2], -1) << "the ray beyond the floor";
  EXPECT_NE(hits[0], -1);
  EXPECT_EQ(traced[0]->hits.hitDistance[0], 1.0);
  EXPECT_EQ(server.getRaysTracedCount(), 5u);
  EXPECT_TRUE(task.isLevelDone());
}

TEST_F(TraceTaskTest, ARestartDropsTheQueuedPacketsUntraced) {
  spawn(70);
  ASSERT_EQ(queue.size(), 1u);
  image.pauseEvent.set();
  traceStep();
  EXPECT_TRUE(image.ackEvents[0]->wait(0));
  EXPECT_EQ(server.getRaysTracedCount(), 6u) << "only the bin's rays, flushed after the restart";
  ASSERT_EQ(shading.packets().size(), 1u);
  EXPECT_EQ(shading.packets()[0]->count, 6u);
}

TEST_F(TraceTaskTest, TheBatchFormTracesEveryWaitingPacketAsTheSingleFormDoes) {
  // Three packets: two full bins and a partly filled one.
  spawn(64 * 2 + 9);
  traceStep();
  std::vector<std::vector<int>> single;
  for (RayPacket* p : shading.packets()) single.push_back(hitsOf(*p));
  ASSERT_EQ(single.size(), 3u);
  shading.topLevel().items.setCount(0);

  rt_test::ClaimingHook hook;
  server.setGpuHook(&hook);
  spawn(64 * 2 + 9);
  traceStep();
  const std::vector<RayPacket*> traced = shading.packets();
  ASSERT_EQ(traced.size(), 3u);
  EXPECT_EQ(traced[0]->count, 64u) << "queue order";
  EXPECT_EQ(traced[2]->count, 9u);
  for (size_t k = 0; k < 3; k++) EXPECT_EQ(hitsOf(*traced[k]), single[k]) << k;
  EXPECT_EQ(task.batch.count(), 0);
  EXPECT_EQ(hook.calls, 0) << "no staging arrays: the processor traced the batch";

  // A thread the module does not trace takes the single form.
  hook.threads = 0;
  spawn(3);
  traceStep();
  EXPECT_EQ(shading.packets().size(), 4u);
}

}  // namespace
}  // namespace NUtils
