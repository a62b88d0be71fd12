// The distributed-rendering transport in one process: a client renderer shares an image with a
// slave renderer over loopback, and a slave survives bad peers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/distributed.h"
#include "core/distributed_internal.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "sdk/records/render_blocks.h"
#include "sdk/region/image_channels.h"
#include "sdk/region/region_data.h"
#include "sdk/region/region_done.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/system.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/dr/test_peers.h"
#include "tests/shading/test_rayserver.h"

namespace {

using namespace NUtils;
using NyraShadingTest::TestRayServer;
using NyraShadingTest::TestShape;

// A port of this process alone (suites of other checkouts may run beside this one): a socket
// holds it bound, without listening, for the life of the process, so that no other socket is given
// it, while the slave, like the reservation allowing reuse, listens on it beside.
int reservedPort() {
  static asio::io_context io;
  static asio::ip::tcp::socket reservation(io);
  reservation.open(asio::ip::tcp::v4());
  reservation.set_option(asio::socket_base::reuse_address(true));
  reservation.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return reservation.local_endpoint().port();
}
const int kPort = reservedPort();
constexpr int kLocalThreads = 2;

struct Glow : BRDFSampler, BSDFSampler {
  Color getDiffuseColor(Color&) override { return Color(0, 0, 0); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
  Color getSelfIllumination(const NyraContext& rc) override {
    return Color(0.25f, 0.5f + 0.1f * static_cast<float>(rc.normal.x), 0.75f);
  }
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
};
struct GlowBSDF : BSDFInterface {
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return &sampler; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Glow sampler;
};

// A renderer whose scene is one glowing sphere in front of the camera.
class SphereRenderer : public NyraPluginRenderer {
public:
  SphereRenderer() {
    init(nullptr);
    auto ball = std::make_unique<TestShape>();
    ball->kind = TestShape::sphere;
    ball->c[2] = -6;
    ball->radius = 2;
    ball->bsdf = &glow;
    server.add(std::move(ball));
  }
  void renderBegin() override {
    NyraPluginRenderer::renderBegin();
    setShadingRayServer(this, &server);
  }

private:
  TestRayServer server;
  GlowBSDF glow;
};

class HostRegion : public NRRegionData {
public:
  int setBuffer(const void* block, int size) override {
    if (size >= 36) host.assign(static_cast<const char*>(block) + 4, strnlen(static_cast<const char*>(block) + 4, 32));
    return NRRegionData::setBuffer(block, size);
  }
  std::string host;
};

// Collects the image's colour and which slot delivered each bucket. Local buckets are slowed
// down so that the slave surely gets some.
class Collect : public RegionDoneCallback {
public:
  Collect() : pixels(640 * 480, Color(-1, -1, -1)) {}
  OutputRegion* newOutputRegion(int) override {
    auto* r = new HostRegion;
    r->addChannel(&color);
    r->addChannel(&alpha);
    return r;
  }
  void deleteOutputRegion(OutputRegion* region, int) override { delete static_cast<HostRegion*>(region); }
  void regionBegin(OutputRegion* region, int) override { static_cast<HostRegion*>(region)->allocateBuffers(); }
  void regionDone(OutputRegion* region, int slot) override {
    auto* r = static_cast<HostRegion*>(region);
    RegionRecord rect;
    r->getRegion(rect);
    {
      std::lock_guard<std::mutex> guard(lock);
      for (int y = rect.y0; y < rect.y1; y++)
        for (int x = rect.x0; x < rect.x1; x++)
          pixels[x + y * 640] = *static_cast<Color*>(r->element(0, (x - rect.x0) + (y - rect.y0) * rect.width));
      bySlot[slot]++;
      if (slot >= kLocalThreads) {
        hosts.push_back(r->host);
        remoteDelivered++;
      }
    }
    // Local buckets wait until the slave has delivered one, so that the slave surely takes part
    // however loaded the machine is: no longer once the client has given the slave up, and at most
    // five minutes for the whole image.
    if (slot < kLocalThreads && slowLocal) {
      while (remoteDelivered.load() == 0 && !(slaveGivenUp && slaveGivenUp()) &&
             std::chrono::steady_clock::now() < slowUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  int remoteBuckets() {
    int n = 0;
    for (auto& [slot, count] : bySlot)
      if (slot >= kLocalThreads) n += count;
    return n;
  }

  ImageChannel color{ImageChannel::kColor};
  ImageChannel alpha{ImageChannel::kAlpha};
  std::mutex lock;
  std::vector<Color> pixels;
  std::map<int, int> bySlot;
  std::vector<std::string> hosts;
  bool slowLocal = true;
  std::function<bool()> slaveGivenUp;
  const std::chrono::steady_clock::time_point slowUntil = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  std::atomic<int> remoteDelivered{0};
};

using dr_testing::FakeClient;
using dr_testing::kScene;

class FakeSlave : public NyraDistributedRenderer {
public:
  PStream* newSceneStream(int client) override {
    if (client) return nullptr;
    return new PMemStream;
  }
  void deleteSceneStream(PStream* stream, int client, int) override {
    if (!client) delete stream;
    deleted++;
  }
  int setScene(PStream* stream) override {
    std::string got;
    stream->close();
    stream->open();
    char buffer[256];
    int64_t n = 0;
    do {
      n = 0;
      stream->read(buffer, sizeof(buffer), n);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    } while (n == static_cast<int64_t>(sizeof(buffer)));
    stream->close();
    std::lock_guard<std::mutex> guard(lock);
    scenes.push_back(got);
    return got == kScene ? 1 : 0;
  }
  void doneScene() override { done++; }
  NyraSequenceData* getSequenceData(int, int) override {
    sequence = NyraSequenceData();
    sequence.numThreads = 3;
    sequence.bucketSize = 32;
    return &sequence;
  }
  NyraFrameData* getFrameData(int* index, int) override {
    frame.reset();
    frame.currentFrame = *index;
    return &frame;
  }
  void* getImageData() override { return &word; }
  virtual ~FakeSlave() = default;

  std::mutex lock;
  std::vector<std::string> scenes;
  std::atomic<int> done{0}, deleted{0};
  NyraSequenceData sequence;
  NyraFrameData frame;
  int word = 0;
};

// The error, warning and info lines a side logs.
class Recorder : public NUtils::testing::QuietProgressCallback {
public:
  int DumpMsg(int, int level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    const std::string text = NUtils::testing::formatted(format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(lock);
    if (level == kMessageError) errors.push_back(text);
    if (level == kMessageWarning) warnings.push_back(text);
    if (level == kMessageInfo) infos.push_back(text);
    return 1;
  }
  std::vector<std::string> take() { return take(errors); }
  bool anyError() {
    std::lock_guard<std::mutex> guard(lock);
    return !errors.empty();
  }
  std::vector<std::string> take(std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(lines, {});
  }
  // How many info lines hold `text`.
  size_t infosWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    return size_t(std::count_if(infos.begin(), infos.end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  std::mutex lock;
  std::vector<std::string> errors, warnings, infos;
};

// Renders one image with the client's renderer; answers what the sink collected.
void renderClient(NyraPluginRenderer& renderer, NyraDistributedRenderer* client, Collect& sink,
                  ProgressCallback* progress) {
  NyraSequenceData sequence;
  sequence.numThreads = kLocalThreads;
  sequence.bucketSize = 32;
  sequence.regionDoneCallback = &sink;
  sequence.distributedRenderer = client;
  sequence.progress = progress;
  NyraFrameData frame;
  frame.reset();
  ASSERT_EQ(renderer.beginSequence(&sequence), 1);
  ASSERT_EQ(renderer.beginFrame(&frame), 1);
  NyraImageData image;
  EXPECT_EQ(renderer.renderImage(&image), 1);
  renderer.endFrame();
  renderer.endSequence();
}

std::vector<Color> referenceImage() {
  SphereRenderer renderer;
  Collect sink;
  sink.slowLocal = false;
  renderClient(renderer, nullptr, sink, nullptr);
  return sink.pixels;
}

asio::ip::tcp::endpoint slaveEndpoint() {
  return {asio::ip::make_address("127.0.0.1"), static_cast<asio::ip::port_type>(kPort)};
}

// Sends raw bytes to the slave and waits until it closes the connection.
void sendRaw(const std::string& bytes, bool waitForClose = true) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(slaveEndpoint());
  asio::write(socket, asio::buffer(bytes));
  if (!waitForClose) return;
  ::shutdown(socket.native_handle(), SHUT_WR);
  char sink[256];
  asio::error_code ec;
  while (!ec) socket.read_some(asio::buffer(sink), ec);
}

using dr_testing::frame;

// A job's scene as a client sends it: its size, its bytes and its end.
std::string wholeScene(const std::string& scene) {
  std::string size(8, '\0');
  size[0] = static_cast<char>(scene.size());
  return frame('J', size) + frame('S', scene) + frame('E', "");
}

// A whole job as a client sends it without waiting for answers: the scene, frame 0 and every
// 32 x 32 bucket of the 640 x 480 image; `buckets` counts them.
std::string jobWithEveryBucket(int& buckets) {
  std::string job = wholeScene(kScene) + frame('F', std::string(4, '\0'));
  buckets = 0;
  for (int y = 0; y < 480; y += 32)
    for (int x = 0; x < 640; x += 32, buckets++) {
      std::string corners;
      for (int v : {x, y, x + 32, y + 32}) corners += dr_testing::word(static_cast<uint32_t>(v));
      job += frame('B', corners);
    }
  return job;
}

class DistributedRendering : public dr_testing::LoopbackSlaveTest {
protected:
  DistributedRendering() : LoopbackSlaveTest(kPort) {}
  void TearDown() override {
    LoopbackSlaveTest::TearDown();
    for (const char* name : {"NYRA_DR_READ_TIMEOUT", "NYRA_DR_ANSWER_TIMEOUT", "NYRA_DR_FIRST_FRAME_TIMEOUT",
                             "NYRA_DR_MAX_PEERS", "NYRA_DR_SCENE_TIMEOUT"})
      unsetenv(name);
  }
  void startSlave() {
    ErrorCode e = initServer(&slaveRenderer, &slave, kPort, &slaveLog);
    ASSERT_FALSE(e.error());
  }
  // A full job whose image must match the local reference, with some buckets from the slave.
  void expectSharedRender(const std::vector<Color>& reference) {
    Collect sink;
    sink.slaveGivenUp = [this] { return clientLog.anyError(); };
    ASSERT_FALSE(initClient(&clientRenderer, &client, kPort, &clientLog).error());
    renderClient(clientRenderer, &client, sink, &clientLog);
    doneClient();
    EXPECT_EQ(sink.pixels, reference);
    EXPECT_GT(sink.remoteBuckets(), 0);
    char name[64] = {};
    int size = sizeof(name);
    readComputerName(name, size);
    for (const std::string& h : sink.hosts) EXPECT_EQ(h, std::string(name).substr(0, 31));
    const std::vector<std::string> errors = clientLog.take();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }

  // A client's render that the slave takes no part in: its image is complete all the same and the
  // client logs one error, which holds `reason`.
  void expectRenderedAlone(const std::vector<Color>& reference, const std::string& reason) {
    Collect sink;
    sink.slowLocal = false;
    ASSERT_FALSE(initClient(&clientRenderer, &client, kPort, &clientLog).error());
    renderClient(clientRenderer, &client, sink, &clientLog);
    doneClient();
    EXPECT_EQ(sink.pixels, reference);
    EXPECT_EQ(sink.remoteBuckets(), 0);
    const std::vector<std::string> errors = clientLog.take();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(reason), std::string::npos) << errors[0];
  }

  // The slave's errors once there are n of them (at most a minute later).
  std::vector<std::string> slaveErrors(size_t n) {
    std::vector<std::string> errors;
    for (int i = 0; i < 6000 && errors.size() < n; i++) {
      for (std::string& e : slaveLog.take()) errors.push_back(std::move(e));
      if (errors.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return errors;
  }

  // A peer stuck as `stick` leaves it (on a socket of its own, open), with a read timeout and a
  // first-frame timeout of 1 s: a client's render is shared with the slave all the same.
  void expectSharedRenderBeside(const std::function<void(asio::ip::tcp::socket&)>& stick) {
    setenv("NYRA_DR_READ_TIMEOUT", "1", 1);
    setenv("NYRA_DR_FIRST_FRAME_TIMEOUT", "1", 1);
    const std::vector<Color> reference = referenceImage();
    startSlave();
    stuckPeer.open(asio::ip::tcp::v4());
    stick(stuckPeer);
    expectSharedRender(reference);
  }

  // Open until the fixture goes: its job ends by the timeout, not by the peer closing it.
  asio::io_context stuckIo;
  asio::ip::tcp::socket stuckPeer{stuckIo};

  // ... and the stuck peer's job ends with the one error logged, `logged`; with `told` the peer
  // reads it as the job's last answer.
  void expectOnlyTheStuckJobEnds(const std::function<void(asio::ip::tcp::socket&)>& stick, const std::string& logged,
                                 bool told = true) {
    expectSharedRenderBeside(stick);
    const std::vector<std::string> errors = slaveErrors(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ended: " + logged), std::string::npos) << errors[0];
    EXPECT_TRUE(slaveLog.take().empty());
    if (told) {
      EXPECT_EQ(lastAnswer(stuckPeer), frame('X', logged));
    }
  }

  // What a peer reads up to the slave's end of the connection: its last frame.
  static std::string lastAnswer(asio::ip::tcp::socket& peer) {
    std::string in;
    char piece[4096];
    asio::error_code ec;
    for (;;) {
      const size_t n = peer.read_some(asio::buffer(piece), ec);
      if (ec) break;
      in.append(piece, n);
    }
    for (size_t at = 0; at + 5 <= in.size();) {
      const size_t length = size_t(uint8_t(in[at])) | size_t(uint8_t(in[at + 1])) << 8 |
                            size_t(uint8_t(in[at + 2])) << 16 | size_t(uint8_t(in[at + 3])) << 24;
      if (at + 5 + length >= in.size()) return in.substr(at);
      at += 5 + length;
    }
    return in;
  }

  // The slave's jobs from n peers have begun.
  void waitForJobs(size_t n) {
    for (int i = 0; i < 6000 && slaveLog.infosWith("job from 127.0.0.1") < n; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(slaveLog.infosWith("job from 127.0.0.1"), n);
  }

  SphereRenderer clientRenderer, slaveRenderer;
  FakeClient client;
  FakeSlave slave;
  Recorder clientLog, slaveLog;
};

TEST_F(DistributedRendering, ASlaveRendersPartOfTheImageAndTheClientsImageIsComplete) {
  const std::vector<Color> reference = referenceImage();
  startSlave();
  expectSharedRender(reference);
  // The slave cleans up after the client's last frame.
  for (int i = 0; i < 500 && slave.deleted.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slave.scenes, std::vector<std::string>{kScene});
  EXPECT_EQ(slave.done.load(), 1);
  EXPECT_EQ(slave.deleted.load(), 1);
  EXPECT_EQ(client.streams, 1);
}

TEST_F(DistributedRendering, BadPeersEndTheirJobAndTheSlaveServesTheNext) {
  const std::vector<Color> reference = referenceImage();
  startSlave();
  std::string size(8, '\0');
  size[0] = static_cast<char>(kScene.size());
  const std::string job = frame('J', size);
  const std::string shortBy = "ended after 3 of " + std::to_string(kScene.size()) + " bytes";
  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"oversized frame", std::string("\xF0\xFF\xFF\xFF", 4) + "S", "larger than allowed"},
      {"truncated frame", std::string("\x64\0\0\0", 4) + "S" + "0123456789", "inside a frame"},
      {"bucket before any scene", frame('B', std::string(16, '\0')), "a bucket outside the image"},
      {"unknown frame", frame('Z', ""), "unknown frame type"},
      {"scene longer than announced", job + frame('S', std::string(40, 'x')), "beyond the announced size"},
      {"scene shorter than announced", job + frame('S', "abc") + frame('E', ""), shortBy.c_str()},
      {"closed mid-job", job + frame('S', kScene.substr(0, 10)), "the connection was closed"},
      {"a scene the slave cannot set up",
       job + frame('S', std::string(kScene.size(), 'y')) + frame('E', ""), "could not be set up"},
      // Corners whose difference passes the 32-bit range.
      {"bucket corners far apart",
       job + frame('S', kScene) + frame('E', "") + frame('F', std::string(4, '\0')) +
           frame('B', std::string("\0\0\0\x53\0\0\0\0\x5b\xe6\x8e\x92\x10\0\0\0", 16)),
       "a bucket outside the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sendRaw(c.bytes);
    const std::vector<std::string> errors = slaveLog.take();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.logged), std::string::npos) << errors[0];
  }
  // Only the jobs whose whole scene arrived opened a scene stream, and each was cleaned up.
  EXPECT_EQ(slave.done.load(), 2);
  EXPECT_EQ(slave.deleted.load(), 2);
  expectSharedRender(reference);
}

// A peer that sends the first `bytes` of a job's scene and then nothing, its link kept open.
std::function<void(asio::ip::tcp::socket&)> stalledAfter(size_t bytes) {
  return [bytes](asio::ip::tcp::socket& peer) {
    peer.connect(slaveEndpoint());
    asio::write(peer, asio::buffer(wholeScene(kScene).substr(0, bytes)));
  };
}

// A peer that sends nothing, or stops inside its first frame, has the first frame's deadline; one
// that stops inside its scene (its job's start, 13 bytes, whole), the read timeout.
TEST_F(DistributedRendering, ASilentPeerEndsOnlyItsOwnJobAfterTheFirstFrameDeadline) {
  expectOnlyTheStuckJobEnds(stalledAfter(0), "no first frame within 1 s");
}

TEST_F(DistributedRendering, APeerStalledInItsFirstFrameEndsOnlyItsOwnJobAfterTheFirstFrameDeadline) {
  expectOnlyTheStuckJobEnds(stalledAfter(7), "no first frame within 1 s");
}

TEST_F(DistributedRendering, APeerStalledInItsSceneEndsOnlyItsOwnJobAfterTheReadTimeout) {
  expectOnlyTheStuckJobEnds(stalledAfter(20), "no answer in time");
}

// A peer that asks for every bucket and reads none of the blocks (they fill its small window)
// holds the slave no longer than the read timeout.
TEST_F(DistributedRendering, APeerThatReadsNothingEndsOnlyItsOwnJobAfterTheReadTimeout) {
  expectOnlyTheStuckJobEnds(
      [](asio::ip::tcp::socket& deaf) {
        deaf.set_option(asio::socket_base::receive_buffer_size(4096));
        deaf.connect(slaveEndpoint());
        int buckets = 0;
        asio::write(deaf, asio::buffer(jobWithEveryBucket(buckets)));
      },
      "no answer in time", false);
}

// A peer that asks for more blocks than the slave holds for it and ends its job without reading
// any: the slave's writes give up after the timeout, so the job ends and the next client, which
// waits as long as that takes, is served.
TEST_F(DistributedRendering, APeerThatEndsItsJobUnreadHoldsTheSlaveNoLonger) {
  setenv("NYRA_DR_ANSWER_TIMEOUT", "600", 1);
  expectSharedRenderBeside([](asio::ip::tcp::socket& deaf) {
    deaf.set_option(asio::socket_base::receive_buffer_size(4096));
    deaf.connect(slaveEndpoint());
    std::string job = wholeScene(kScene) + frame('F', std::string(4, '\0'));
    std::string image;
    for (int v : {0, 0, 640, 480}) image += dr_testing::word(static_cast<uint32_t>(v));
    for (int i = 0; i < 14; i++) job += frame('B', image);  // blocks of 7.4 MB
    asio::write(deaf, asio::buffer(job + frame('Q', "")));
  });
}

// Jobs whose whole scene has arrived wait while another is served, and are served after it; one
// whose peer hangs up meanwhile leaves the line without its scene being set.
TEST_F(DistributedRendering, WaitingJobsAreServedInTurnAndAPeerThatHangsUpLeavesTheLine) {
  setenv("NYRA_DR_READ_TIMEOUT", "600", 1);
  const std::vector<Color> reference = referenceImage();
  startSlave();
  asio::io_context io;
  asio::ip::tcp::socket first(io), second(io), third(io);
  first.connect(slaveEndpoint());
  asio::write(first, asio::buffer(wholeScene(kScene) + frame('F', std::string(4, '\0'))));
  auto received = [&] {
    std::lock_guard<std::mutex> guard(slave.lock);
    return slave.scenes.size();
  };
  for (int i = 0; i < 6000 && received() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(received(), 1u);
  second.connect(slaveEndpoint());
  asio::write(second, asio::buffer(wholeScene("<scene>second</scene>")));
  sendRaw(wholeScene("<scene>gave up</scene>"), false);
  third.connect(slaveEndpoint());
  asio::write(third, asio::buffer(wholeScene("<scene>third</scene>")));
  std::vector<std::string> errors = slaveErrors(1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("ended: the connection was closed"), std::string::npos) << errors[0];

  asio::write(first, asio::buffer(frame('Q', "")));
  // The two that waited are refused by the slave (their scenes are no scene it sets up).
  errors = slaveErrors(2);
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& e : errors) EXPECT_NE(e.find("could not be set up"), std::string::npos) << e;
  expectSharedRender(reference);
  std::vector<std::string> scenes;
  {
    std::lock_guard<std::mutex> guard(slave.lock);
    scenes = slave.scenes;
  }
  ASSERT_EQ(scenes.size(), 4u);
  std::sort(scenes.begin() + 1, scenes.begin() + 3);
  EXPECT_EQ(scenes, (std::vector<std::string>{kScene, "<scene>second</scene>", "<scene>third</scene>", kScene}));
}

// The slave builds the scene while the client's frame gets ready; a frame that renders no image
// ends the slave's job cleanly.
TEST_F(DistributedRendering, TheSceneLeavesAtTheFrameStartAndAFrameWithoutAnImageEndsTheJob) {
  const std::vector<Color> reference = referenceImage();
  startSlave();
  ASSERT_FALSE(initClient(&clientRenderer, &client, kPort, &clientLog).error());
  Collect sink;
  NyraSequenceData sequence;
  sequence.numThreads = kLocalThreads;
  sequence.regionDoneCallback = &sink;
  sequence.distributedRenderer = &client;
  sequence.progress = &clientLog;
  NyraFrameData frame;
  frame.reset();
  ASSERT_EQ(clientRenderer.beginSequence(&sequence), 1);
  ASSERT_EQ(clientRenderer.beginFrame(&frame), 1);
  auto received = [&] {
    std::lock_guard<std::mutex> guard(slave.lock);
    return slave.scenes.size();
  };
  for (int i = 0; i < 2000 && received() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(received(), 1u);
  clientRenderer.endFrame();
  clientRenderer.endSequence();
  doneClient();
  for (int i = 0; i < 500 && slave.deleted.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slave.done.load(), 1);
  EXPECT_EQ(slave.deleted.load(), 1);
  EXPECT_TRUE(slaveLog.take().empty());
  EXPECT_TRUE(clientLog.take().empty());
  expectSharedRender(reference);
}

TEST_F(DistributedRendering, AClientWhoseSceneIsRefusedRendersEverythingItself) {
  const std::vector<Color> reference = referenceImage();
  startSlave();
  client.scene = "<scene>something else</scene>";
  expectRenderedAlone(reference, "the slave reported: the scene could not be set up");
}

TEST_F(DistributedRendering, OnlyAllowedClientsAreServed) {
  const std::vector<Color> reference = referenceImage();
  setenv("NYRA_DR_ALLOWED_CLIENTS", "10.1.2.3", 1);
  startSlave();
  // The client is told why.
  expectRenderedAlone(reference,
                      "slave 127.0.0.1:" + std::to_string(kPort) + ": the slave reported: not an allowed client");
  EXPECT_TRUE(slave.scenes.empty());
  const std::vector<std::string> errors = slaveLog.take();
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("refused a connection from 127.0.0.1 (not an allowed client)"), std::string::npos)
      << errors[0];
}

// As many silent peers as the slave serves at once take every place: the oldest gives its place
// to the client, which is served, and is told why its job ended. The first-frame deadline is far,
// so that the peers are still there.
TEST_F(DistributedRendering, SilentPeersGiveWayToAClient) {
  setenv("NYRA_DR_FIRST_FRAME_TIMEOUT", "600", 1);
  const std::vector<Color> reference = referenceImage();
  startSlave();
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> silent;
  for (int i = 0; i < 16; i++) {
    silent.emplace_back(io).connect(slaveEndpoint());
    waitForJobs(size_t(i) + 1);  // in this order
  }
  expectSharedRender(reference);
  const std::vector<std::string> errors = slaveErrors(1);
  ASSERT_EQ(errors.size(), 1u);
  const std::string why = "it gave way to a new connection before its first frame";
  EXPECT_NE(errors[0].find("the job from 127.0.0.1 ended: " + why), std::string::npos) << errors[0];
  EXPECT_EQ(lastAnswer(silent[0]), frame('X', why));
  EXPECT_TRUE(slaveLog.take().empty());
}

// A peer whose scene is unfinished and that has sent nothing for the first-frame timeout gives its
// place too; one whose scene has arrived keeps it, however long it waits, and a client that finds
// no place is told why.
TEST_F(DistributedRendering, APeerIdleInItsSceneGivesWayAndAJobWhoseSceneArrivedKeepsItsPlace) {
  setenv("NYRA_DR_FIRST_FRAME_TIMEOUT", "1", 1);
  setenv("NYRA_DR_READ_TIMEOUT", "600", 1);
  setenv("NYRA_DR_MAX_PEERS", "1", 1);
  const std::vector<Color> reference = referenceImage();
  startSlave();
  asio::io_context io;
  asio::ip::tcp::socket idle(io), served(io);
  stalledAfter(20)(idle);
  waitForJobs(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // idle beyond the first-frame timeout
  expectSharedRender(reference);
  std::vector<std::string> errors = slaveErrors(1);
  ASSERT_EQ(errors.size(), 1u);
  const std::string why = "it gave way to a new connection after 1 s without a byte";
  EXPECT_NE(errors[0].find("ended: " + why), std::string::npos) << errors[0];
  EXPECT_EQ(lastAnswer(idle), frame('X', why));

  // A job served, waiting for its buckets, on a slave of its own.
  doneServer();
  slaveLog.take();
  startSlave();
  served.connect(slaveEndpoint());
  asio::write(served, asio::buffer(wholeScene(kScene) + frame('F', std::string(4, '\0'))));
  auto received = [&] {
    std::lock_guard<std::mutex> guard(slave.lock);
    return slave.scenes.size();
  };
  for (int i = 0; i < 6000 && received() < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(received(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // idle beyond the first-frame timeout
  expectRenderedAlone(reference, ": the slave reported: 1 peer is served already");
  errors = slaveLog.take();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("refused a connection from 127.0.0.1 (1 peer is served already)"), std::string::npos)
      << errors[0];
}

// Peers that reset their connection at once, maybe before the slave has taken it: each job's end
// names the peer's address.
TEST_F(DistributedRendering, APeerThatResetsAtOnceIsNamedByItsAddress) {
  startSlave();
  asio::io_context io;
  for (int i = 0; i < 20; i++) {
    asio::ip::tcp::socket peer(io);
    peer.connect(slaveEndpoint());
    peer.set_option(asio::socket_base::linger(true, 0));
    peer.close();
  }
  const std::vector<std::string> errors = slaveErrors(20);
  ASSERT_EQ(errors.size(), 20u);
  for (const std::string& e : errors) EXPECT_NE(e.find("the job from 127.0.0.1 ended: "), std::string::npos) << e;
}

// A setting outside its range, or no whole number, is said in one line and its bound (or its
// default) is used.
TEST_F(DistributedRendering, OutOfRangeSettingsAreSaidInOneLine) {
  struct Case {
    const char* name;
    const char* value;
    const char* said;
  } cases[] = {
      {"NYRA_DR_MAX_PEERS", "0", "is below 1: 1 is used"},
      {"NYRA_DR_MAX_PEERS", "-1", "is below 1: 1 is used"},
      {"NYRA_DR_MAX_PEERS", "abc", "is not a whole number: 16 is used"},
      {"NYRA_DR_MAX_PEERS", "1099511627776", "is above 1024: 1024 is used"},
      {"NYRA_DR_READ_TIMEOUT", "0", "is below 1: 1 is used"},
      {"NYRA_DR_READ_TIMEOUT", "99999999999999999999999", "is above 86400: 86400 is used"},
      {"NYRA_DR_FIRST_FRAME_TIMEOUT", "5s", "is not a whole number: 5 is used"},
      {"NYRA_DR_FIRST_FRAME_TIMEOUT", "3601", "is above 3600: 3600 is used"},
      {"NYRA_DR_SCENE_TIMEOUT", "0", "is below 1: 1 is used"},
      {"NYRA_DR_SCENE_TIMEOUT", "10m", "is not a whole number: 600 is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    setenv(c.name, c.value, 1);
    startSlave();
    EXPECT_EQ(slaveLog.take(slaveLog.warnings),
              std::vector<std::string>{std::string("Distributed rendering: ") + c.name + "=" + c.value + " " + c.said});
    doneServer();
    unsetenv(c.name);
  }
  // The client's own, once for the image it shares.
  setenv("NYRA_DR_ANSWER_TIMEOUT", "86401", 1);
  const std::vector<Color> reference = referenceImage();
  startSlave();
  expectSharedRender(reference);
  EXPECT_EQ(clientLog.take(clientLog.warnings),
            std::vector<std::string>{"Distributed rendering: NYRA_DR_ANSWER_TIMEOUT=86401 is above 86400: 86400 is used"});
}

// A slave's render threads do not wait for the link: they render every bucket asked for while the
// client reads nothing, and the blocks follow once it reads.
TEST_F(DistributedRendering, ASlaveRendersOnWhileItsClientReadsNothing) {
  Collect rendered;
  rendered.slowLocal = false;
  struct SinkSlave : FakeSlave {
    NyraSequenceData* getSequenceData(int a, int b) override {
      FakeSlave::getSequenceData(a, b);
      sequence.regionDoneCallback = sink;
      return &sequence;
    }
    RegionDoneCallback* sink = nullptr;
  } slave;
  slave.sink = &rendered;
  int toSlave[2], fromSlave[2];
  ASSERT_EQ(pipe(toSlave), 0);
  ASSERT_EQ(pipe(fromSlave), 0);
  // The answers' pipe holds less than one block.
  fcntl(fromSlave[1], F_SETPIPE_SZ, 4096);

  int buckets = 0;
  const std::string job = jobWithEveryBucket(buckets);
  ASSERT_EQ(write(toSlave[1], job.data(), job.size()), static_cast<ssize_t>(job.size()));
  std::thread serving([&] { serveSlaveJob(toSlave[0], fromSlave[1], &slaveRenderer, &slave, &slaveLog); });

  auto done = [&] {
    std::lock_guard<std::mutex> guard(rendered.lock);
    int n = 0;
    for (auto& [slot, count] : rendered.bySlot) n += count;
    return n;
  };
  for (int i = 0; i < 3000 && done() < buckets; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(done(), buckets);

  // Now the client reads: two ready answers, then a block for every bucket.
  std::map<char, int> answers;
  std::string in;
  char piece[65536];
  while (answers['D'] < buckets && answers['X'] == 0) {
    const ssize_t n = read(fromSlave[0], piece, sizeof(piece));
    ASSERT_GT(n, 0);
    in.append(piece, static_cast<size_t>(n));
    while (in.size() >= 5) {
      const uint32_t length = uint32_t(uint8_t(in[0])) | uint32_t(uint8_t(in[1])) << 8 | uint32_t(uint8_t(in[2])) << 16 |
                              uint32_t(uint8_t(in[3])) << 24;
      if (in.size() < 5 + size_t(length)) break;
      answers[in[4]]++;
      in.erase(0, 5 + size_t(length));
    }
  }
  EXPECT_EQ(answers['R'], 2);
  EXPECT_EQ(answers['D'], buckets);
  EXPECT_EQ(answers['X'], 0);
  const std::string end = frame('Q', "");
  ASSERT_EQ(write(toSlave[1], end.data(), end.size()), static_cast<ssize_t>(end.size()));
  serving.join();
  EXPECT_TRUE(slaveLog.take().empty());
  EXPECT_EQ(slave.done.load(), 1);
  for (int fd : {toSlave[0], toSlave[1], fromSlave[0], fromSlave[1]}) close(fd);
}

TEST_F(DistributedRendering, StartAndStopAreChecked) {
  EXPECT_TRUE(initClient(nullptr, &client, kPort, nullptr).error());
  EXPECT_TRUE(initServer(&slaveRenderer, &slave, 0, nullptr).error());
  startSlave();
  // The port is taken by the running server.
  EXPECT_TRUE(initServer(&slaveRenderer, &slave, kPort, nullptr).error());
  ASSERT_FALSE(initClient(&clientRenderer, &client, kPort, nullptr).error());
  EXPECT_TRUE(initClient(&clientRenderer, &client, kPort, nullptr).error());
  EXPECT_FALSE(doneClient().error());
  EXPECT_FALSE(doneServer().error());
  EXPECT_FALSE(doneServer().error());
}

}  // namespace
