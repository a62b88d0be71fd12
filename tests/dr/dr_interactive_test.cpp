// An image the interactive engine renders progressively, shared over loopback: the client's engine
// hands its samples out to a slave's engine, whose results come back into the client's frame
// buffer; bad peers on either side end only their own job.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/distributed.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/renderer.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/dr/test_peers.h"
#include "tests/plugins/scene_render.h"

namespace {

using namespace NUtils;
using namespace std::chrono_literals;
using dr_testing::FakeClient;
using dr_testing::frame;
using dr_testing::kScene;
using dr_testing::word;

// The fixed port of the slaves; the test runs in a network of its own.
constexpr int kPort = 20211;
constexpr int kWidth = 32, kHeight = 24;
constexpr int kPasses = 16;

// Keeps every line and answers an abort the test raises.
struct Log : NUtils::testing::QuietProgressCallback {
  std::atomic<int> abort{0};
  std::mutex lock;
  std::vector<std::string> lines, errors;
  int CheckForAbort() override { return abort.load(); }
  int GetAbort() override { return abort.load(); }
  void SetAbort(int v) override { abort.store(v); }
  int DumpMsg(int, int level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    const std::string text = NUtils::testing::formatted(format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(text);
    if (level == kMessageError || level == kMessageErrorCode) errors.push_back(text);
    return 1;
  }
  bool has(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::string find(const std::string& part) {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return l;
    return {};
  }
  std::vector<std::string> takeErrors() {
    std::lock_guard<std::mutex> hold(lock);
    return std::exchange(errors, {});
  }
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

using plugin_testing::frameImage;
using plugin_testing::Image;

// Two glowing balls before a black background, in the core's test server.
void addBalls(plugin_testing::SceneRender& r) {
  r.sphere(-0.6, 0.2, -5.0, 1.2, 1)->glow.sampler.color = Color(1.0f, 0.5f, 0.25f);
  r.sphere(1.1, -0.4, -4.0, 0.7, 2);
}

Image imageOf(plugin_testing::SceneRender& r) { return frameImage(r, kWidth, kHeight); }

// An image of the engine's renderer over the balls (or none), its threads running the tracing
// kernel over the engine's ray server, until its sample limit of kPasses stops it.
struct EngineRender : plugin_testing::SceneRender {
  RTRenderer engine;
  RTRayserver server;
  Log log;

  EngineRender(int threads, bool balls) : SceneRender(kWidth, kHeight) {
    sequence.numThreads = threads;
    sequence.progress = &log;
    sequence.globalLightManager = &engine;
    sequence.giEngineKind = 2;
    engine.separateWindow = 0;
    engine.setSamplesPerPixel(1);
    // Every pixel in the sample mask: each adaptive pass takes every pixel, whichever results had
    // come back when the mask was rebuilt, so a render's samples do not depend on its timing.
    engine.setMaskThreshold(0.0f);
    engine.setMaxPaths(kPasses);
    engine.setAutoStop(1);
    if (balls) addBalls(*this);
    for (const auto& shape : SceneRender::server.shapes)
      server.addUnboundedPrimitive(shape.get(), static_cast<GeometryGenerator*>(shape.get()), shape->id);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    sequence.rayServer = &server;
  }
};

// The slave's side of a job: its scene is the balls, rendered by its own engine.
class BallsSlave : public NyraDistributedRenderer {
 public:
  PStream* newSceneStream(int client) override { return client ? nullptr : new PMemStream; }
  void deleteSceneStream(PStream* stream, int client, int) override {
    if (!client) delete stream;
  }
  int setScene(PStream*) override {
    render = std::make_unique<EngineRender>(3, true);
    return 1;
  }
  void doneScene() override {}
  NyraSequenceData* getSequenceData(int, int) override { return &render->sequence; }
  NyraFrameData* getFrameData(int* index, int) override {
    render->frame.reset();
    render->frame.currentFrame = *index;
    return &render->frame;
  }
  void* getImageData() override { return nullptr; }
  virtual ~BallsSlave() = default;

  std::unique_ptr<EngineRender> render;
};

// What an image of the balls is compared with, rendered on this machine alone: the bucket
// renderer's image, and the engine's after the same passes.
struct References {
  Image buckets, engine;
};
References localImages() {
  References out;
  plugin_testing::SceneRender buckets(kWidth, kHeight);
  addBalls(buckets);
  EXPECT_TRUE(buckets.render());
  out.buckets = imageOf(buckets);
  EngineRender local(2, true);
  EXPECT_TRUE(local.render());
  out.engine = imageOf(local);
  return out;
}

// The image matches the local renders: the engine's after the same passes holds the same samples,
// so its colours differ at most by the order of their sums (1e-5 of a colour; one sample of 16 more
// or less on an edge moves it by 1e-2 and more). Against the bucket renderer's image: inside a
// surface its colours up to rounding; on the balls' edges, where the two estimate the covered
// fraction differently, within a mean of 0.1 a channel (about 0.05 here; a ball shifted by a pixel,
// or a lost colour, gives 0.2 and more).
void expectMatches(const Image& image, const References& reference) {
  ASSERT_EQ(image.size(), size_t(kWidth * kHeight));
  ASSERT_EQ(reference.engine.size(), image.size());
  const std::vector<bool> inside = plugin_testing::uniformPixels(reference.buckets, kWidth, kHeight);
  const int insideCount = int(std::count(inside.begin(), inside.end(), true));
  const int edges = int(inside.size()) - insideCount;
  ASSERT_GT(insideCount, kWidth * kHeight / 2);
  ASSERT_GT(edges, 50);
  double largestInside = 0.0, sumEdges = 0.0, largestFromEngine = 0.0;
  for (size_t i = 0; i < image.size(); i++)
    for (int c = 0; c < 3; c++) {
      const double a = image[i][c], d = std::fabs(a - double(reference.buckets[i][c]));
      if (inside[i]) largestInside = std::max(largestInside, d);
      else sumEdges += d;
      const double e = reference.engine[i][c];
      largestFromEngine = std::max(largestFromEngine, std::fabs(a - e) / std::max({std::fabs(a), std::fabs(e), 1e-3}));
    }
  EXPECT_LE(largestFromEngine, 1e-5);
  EXPECT_LE(largestInside, 1e-5);
  EXPECT_LE(sumEdges / (3.0 * edges), 0.1);
  std::printf("largest relative difference from the local engine's %g; from the bucket image inside %g, mean on %d "
              "edge pixels %g\n",
              largestFromEngine, largestInside, edges, sumEdges / (3.0 * edges));
}

using Socket = asio::ip::tcp::socket;

// One frame from the peer; false at the link's end.
bool readFrame(Socket& socket, char& type, std::string& payload) {
  unsigned char head[5];
  asio::error_code ec;
  asio::read(socket, asio::buffer(head), ec);
  if (ec) return false;
  const uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
  type = static_cast<char>(head[4]);
  payload.assign(n, '\0');
  if (n) asio::read(socket, asio::buffer(payload), ec);
  return !ec;
}

// Reads frames until one of the type; false at the link's end.
bool readUntil(Socket& socket, char wanted, std::string& payload) {
  char type = 0;
  while (readFrame(socket, type, payload))
    if (type == wanted) return true;
  return false;
}

class InteractiveSharing : public dr_testing::LoopbackSlaveTest {
 protected:
  InteractiveSharing() : LoopbackSlaveTest(kPort) {}

  // Renders as the client; a render that has not ended within 20 s is cancelled.
  void renderClient(EngineRender& client) {
    client.sequence.distributedRenderer = &fakeClient;
    ASSERT_FALSE(initClient(&client.renderer, &fakeClient, kPort, &clientLog).error());
    std::atomic<bool> ended{false};
    std::thread render([&] {
      client.render();
      ended.store(true);
    });
    EXPECT_TRUE(waitFor([&] { return ended.load(); }, 20s)) << "the client's render did not end";
    client.log.abort.store(1);
    render.join();
    doneClient();
  }

  FakeClient fakeClient;
  Log clientLog, slaveLog;
};

TEST_F(InteractiveSharing, TheSlavesSamplesMakeTheClientsImageAsALocalRenderMakesIt) {
  const References reference = localImages();
  NyraPluginRenderer slaveRenderer;
  BallsSlave slave;
  ASSERT_FALSE(initServer(&slaveRenderer, &slave, kPort, &slaveLog).error());
  // The client's own ray server is empty: the balls in its frame buffer can only be the slave's.
  EngineRender client(2, false);
  // The client's sample limit stops the slave's render, and then the client's.
  renderClient(client);
  ASSERT_TRUE(slave.render);
  EXPECT_TRUE(slave.render->log.has("Running RTEngine"));
  EXPECT_TRUE(slave.render->log.has("Closing RTEngine"));
  EXPECT_EQ(slave.render->log.find("(cancelled)"), "");
  expectMatches(imageOf(client), reference);
  EXPECT_EQ(client.engine.getSamplesPerPixelReached(), uint32_t(kPasses));
  EXPECT_TRUE(client.log.has("Closing RTEngine"));
  EXPECT_EQ(client.log.find("(cancelled)"), "");
  const std::string given = client.log.find("was given");
  EXPECT_NE(given, "") << "the client did not report the slave's packets";
  EXPECT_EQ(given.find(" was given 0 packets"), std::string::npos) << given;
  EXPECT_TRUE(client.log.takeErrors().empty());
  EXPECT_TRUE(slaveLog.takeErrors().empty());
}

// A client of its own that starts a job and answers the slave's first work request as `answer`
// makes it: the job ends with the reason and the slave serves the next client's image.
TEST_F(InteractiveSharing, ABadWorkAnswerEndsOnlyItsJob) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& request)> answer;
  };
  const std::string block(200, '\1');
  const Case cases[] = {
      {"an answer to no request", [](const std::string&) { return frame('P', word(9999) + word(2)); }},
      {"an answer no task gives", [](const std::string& r) { return frame('P', r.substr(0, 4) + word(7)); }},
      {"work without a block", [](const std::string& r) { return frame('P', r.substr(0, 4) + word(0)); }},
      {"a wait with a block", [&](const std::string& r) { return frame('P', r.substr(0, 4) + word(2) + block); }},
      {"a cut answer", [](const std::string& r) { return frame('P', r.substr(0, 4) + "\2"); }},
      {"a frame of no kind", [](const std::string&) { return frame('Z', ""); }},
  };
  const References reference = localImages();
  NyraPluginRenderer slaveRenderer;
  BallsSlave slave;
  ASSERT_FALSE(initServer(&slaveRenderer, &slave, kPort, &slaveLog).error());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context io;
    Socket peer(io);
    peer.connect({asio::ip::make_address("127.0.0.1"), asio::ip::port_type(kPort)});
    std::string size(8, '\0');
    size[0] = static_cast<char>(kScene.size());
    asio::write(peer, asio::buffer(frame('J', size) + frame('S', kScene) + frame('E', "")));
    std::string payload;
    ASSERT_TRUE(readUntil(peer, 'R', payload));
    asio::write(peer, asio::buffer(frame('F', word(0))));
    ASSERT_TRUE(readUntil(peer, 'W', payload));
    ASSERT_EQ(payload.size(), 12u);
    asio::write(peer, asio::buffer(c.answer(payload)));
    // The slave tells why and closes the link.
    ASSERT_TRUE(readUntil(peer, 'X', payload));
    std::string rest;
    EXPECT_FALSE(readUntil(peer, 'X', rest));
    const std::vector<std::string> errors = slaveLog.takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(payload), std::string::npos) << errors[0];
    ASSERT_TRUE(waitFor([&] { return slave.render && slave.render->log.has("Closing RTEngine"); }, 10s));
  }
  EngineRender client(2, false);
  renderClient(client);
  expectMatches(imageOf(client), reference);
  EXPECT_TRUE(slaveLog.takeErrors().empty());
}

// A slave of its own that prepares for the image and then sends `bad` is dropped with the reason,
// and the client renders its image itself.
TEST_F(InteractiveSharing, AClientWhoseSlaveSendsNonsenseRendersTheImageItself) {
  struct Case {
    const char* what;
    std::string bad;
    const char* reason;
  };
  const Case cases[] = {
      {"a cut work request", frame('W', word(1) + word(0)), "a work request was not understood"},
      {"results of a negative count", frame('M', word(uint32_t(-1)) + word(0)), "a result message was not understood"},
      {"cut results", frame('M', word(1)), "a result message was not understood"},
      {"a region block", frame('D', std::string(64, '\0')), "neither a work request nor results"},
  };
  const References reference = localImages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context io;
    asio::ip::tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), asio::ip::port_type(kPort)});
    std::thread fakeSlave([&] {
      Socket peer(io);
      listener.accept(peer);
      std::string payload;
      if (!readUntil(peer, 'E', payload)) return;
      asio::write(peer, asio::buffer(frame('R', word(2) + "fake")));
      if (!readUntil(peer, 'F', payload)) return;
      asio::write(peer, asio::buffer(frame('R', "") + c.bad));
      char type = 0;
      while (readFrame(peer, type, payload)) {
      }
    });
    EngineRender client(2, true);
    renderClient(client);
    fakeSlave.join();
    expectMatches(imageOf(client), reference);
    const std::vector<std::string> errors = client.log.takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
  }
}

}  // namespace
