// The distributed-rendering client: a render's image shared with the slaves of its client, one
// worker thread and connection per slave.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/distributed.h"
#include "core/distributed_internal.h"
#include "core/distributed_link.h"
#include "core/distributed_task.h"
#include "core/records.h"
#include "core/renderer.h"
#include "sdk/region/region_data.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/stream.h"

namespace NUtils {

using namespace dr;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(5);

std::vector<char> rectPayload(const RegionRecord& r) {
  std::vector<char> out;
  put32(out, uint32_t(r.x0));
  put32(out, uint32_t(r.y0));
  put32(out, uint32_t(r.x1));
  put32(out, uint32_t(r.y1));
  return out;
}

// The rectangle a region block describes (its header); false for a block too short to hold one.
bool blockRect(const std::vector<char>& block, RegionRecord& r) {
  if (block.size() < static_cast<size_t>(NRRegionData::kBlockHeaderSize)) return false;
  auto at = [&](size_t o) {
    uint32_t v;
    std::memcpy(&v, block.data() + o, 4);
    return static_cast<int>(v);
  };
  r.x0 = at(36);
  r.y0 = at(40);
  r.x1 = at(44);
  r.y1 = at(48);
  const int64_t w = int64_t(r.x1) - r.x0, h = int64_t(r.y1) - r.y0;
  if (w <= 0 || h <= 0 || w > kMaxBucketSide || h > kMaxBucketSide) return false;
  r.width = static_cast<int>(w);
  r.height = static_cast<int>(h);
  return true;
}

struct ClientState {
  NyraPluginRenderer* renderer = nullptr;
  NyraDistributedRenderer* client = nullptr;
  int port = 0;
  ProgressCallback* progress = nullptr;
};

std::mutex g_clientLock;
std::optional<ClientState> g_client;

struct SlaveAddress {
  std::string host;
  int port;
  // How the client's log names the slave: two slaves on one host read apart.
  std::string name() const { return host + ":" + std::to_string(port); }
};

std::vector<SlaveAddress> listedSlaves(int defaultPort) {
  std::vector<SlaveAddress> out;
  for (const std::string& item : listSetting("NYRA_DR_SLAVES", "")) {
    SlaveAddress a{item, defaultPort};
    const size_t colon = item.rfind(':');
    if (colon != std::string::npos && item.find(':') == colon) {
      a.host = item.substr(0, colon);
      a.port = std::atoi(item.c_str() + colon + 1);
    }
    if (a.port > 0 && a.port < 65536) out.push_back(a);
  }
  return out;
}

// Reads the whole scene stream the client hands out for a slave.
bool readSceneStream(NyraDistributedRenderer* client, std::vector<char>& scene, std::string& why) {
  PStream* stream = client->newSceneStream(1);
  if (!stream) {
    why = "the client gave no scene stream";
    return false;
  }
  bool ok = stream->open() == 0;
  if (!ok) why = "the scene stream could not be opened";
  while (ok && !stream->eof()) {
    char piece[65536];
    int64_t got = 0;
    if (stream->read(piece, sizeof(piece), got) != 0 && got <= 0) break;
    if (got <= 0) break;
    if (scene.size() + static_cast<uint64_t>(got) > dr::kMaxScene) {
      why = "the scene stream is larger than a slave takes";
      ok = false;
      break;
    }
    scene.insert(scene.end(), piece, piece + got);
  }
  stream->close();
  client->deleteSceneStream(stream, 1, 0);
  return ok;
}

class ClientShareImpl : public ClientShare {
public:
  ClientShareImpl(const ClientState& state, int frameIndex, ProgressCallback* progress, bool sharePaths)
      : m_state(state), m_frame(frameIndex), m_progress(progress), m_sharePaths(sharePaths),
        m_answerTimeout(secondsSetting("NYRA_DR_ANSWER_TIMEOUT", kAnswerTimeoutSeconds, progress)) {}

  void start(const std::vector<SlaveAddress>& slaves, int firstSlot) {
    m_workers.reserve(slaves.size());
    for (size_t i = 0; i < slaves.size(); i++) {
      auto w = std::make_unique<Worker>();
      w->address = slaves[i];
      w->slot = firstSlot + static_cast<int>(i);
      Worker* raw = w.get();
      m_workers.push_back(std::move(w));
      raw->thread = std::thread([this, raw] { work(*raw); });
    }
  }

  void open(SharedBuckets& buckets) override {
    std::lock_guard<std::mutex> guard(m_gateLock);
    m_buckets = &buckets;
    m_gate.notify_all();
  }

  void openTask(NyraCore& core) override {
    std::unique_lock<std::mutex> guard(m_gateLock);
    m_task = &core;
    m_gate.notify_all();
    m_gate.wait(guard, [&] { return m_prepared >= m_workers.size(); });
  }

  int serving() const override { return m_serving.load(); }

  void openPaths(SharedPaths* pass) override {
    std::unique_lock<std::mutex> guard(m_gateLock);
    m_gate.wait(guard, [&] { return m_delivering == 0; });
    // Runs still out belong to a pass that ends (an abort): nobody brings them back.
    if (!pass)
      for (auto& w : m_workers) w->paths.clear();
    m_paths = pass;
    m_pathsChanged++;
    m_gate.notify_all();
  }

  void shareCache(const LightCache& cache) override {
    auto points = std::make_shared<std::string>();
    points->reserve(cache.size() * kPointBytes);
    for (const LightCache::Point& pt : cache.getPoints()) LightCache::putPoint(*points, pt);
    std::lock_guard<std::mutex> guard(m_gateLock);
    m_cache = std::move(points);
    m_gate.notify_all();
  }

  std::vector<RegionRecord> finish() override {
    {
      std::lock_guard<std::mutex> guard(m_gateLock);
      m_finished = true;
      m_gate.notify_all();
    }
    std::vector<RegionRecord> left;
    for (auto& w : m_workers) {
      if (w->thread.joinable()) w->thread.join();
      left.insert(left.end(), w->outstanding.begin(), w->outstanding.end());
    }
    m_workers.clear();
    return left;
  }

  uint64_t raysTraced() const override { return m_rays.load(); }

  ~ClientShareImpl() override { finish(); }

private:
  struct Worker {
    SlaveAddress address;
    int slot = 0;
    std::thread thread;
    std::vector<RegionRecord> outstanding;
    int rendered = 0;  // buckets the slave delivered, or packets it was given
    bool interactive = false;
    bool prepared = false, serving = false;  // guarded by the gate's lock
    std::vector<std::pair<int, int>> paths;  // light-cache runs given out, guarded by the gate's lock
  };

  // A slave prepared for the frame: its connection and render threads.
  struct Session {
    asio::io_context io;
    std::unique_ptr<Link> link;
    int threads = 0;
  };

  std::optional<tcp::socket> connect(asio::io_context& io, const SlaveAddress& a, std::string& why) {
    asio::error_code ec;
    tcp::resolver resolver(io);
    auto endpoints = resolver.resolve(a.host, std::to_string(a.port), ec);
    if (ec) {
      why = "the name could not be resolved";
      return std::nullopt;
    }
    tcp::socket socket(io);
    asio::error_code result = asio::error::would_block;
    asio::async_connect(socket, endpoints, [&](const asio::error_code& e, const tcp::endpoint&) { result = e; });
    io.run_for(kConnectTimeout);
    if (result == asio::error::would_block) {
      socket.close();
      io.restart();
      io.run();
      why = "the connection timed out";
      return std::nullopt;
    }
    if (result) {
      why = "the connection failed: " + result.message();
      return std::nullopt;
    }
    return socket;
  }

  // A write to the slave failed: the reason it sent before it closed the connection (a refusal, a
  // job that failed), else that the sending failed. False.
  static bool sendingFailed(Link& link, std::string& why) {
    uint8_t type = 0;
    std::vector<char> payload;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until && link.readSent(type, payload))
      if (type == dr::kError) return (why = "the slave reported: " + std::string(payload.begin(), payload.end()), false);
    why = "sending failed";
    return false;
  }

  // Reads one answer; false (with the reason) for an error answer or a broken link. A slave that
  // says it is alive (its prepasses run) is waited for: only a silent one is dropped.
  static bool answer(Link& link, uint8_t& type, std::vector<char>& payload, std::string& why) {
    do {
      if (!link.read(type, payload, why)) return false;
    } while (type == dr::kAlive && payload.empty());
    if (type == dr::kError) {
      why = "the slave reported: " + std::string(payload.begin(), payload.end());
      return false;
    }
    return true;
  }

  // Waits under the gate's lock until `ready` holds, telling the slave meanwhile that the client
  // is alive, so that its wait for the next frame goes on however long the client prepares; false
  // (with the reason) when that cannot be sent.
  template <class Ready>
  bool waitAlive(std::unique_lock<std::mutex>& guard, Link& link, Ready ready, std::string& why) {
    while (!m_gate.wait_for(guard, kAliveInterval, ready))
      if (!link.write(dr::kAlive, nullptr, 0)) {
        guard.unlock();
        sendingFailed(link, why);
        guard.lock();
        return false;
      }
    return true;
  }

  // The job ends (the image is done): the slave's render threads stop and it tells the rays its
  // frame traced, which count with this frame's. A slave that does not tell them within the answer
  // timeout, or fails, leaves them out.
  void endJob(Link& link) {
    if (!link.write(dr::kJobEnd, nullptr, 0)) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(m_answerTimeout, 1));
    uint8_t type = 0;
    std::vector<char> payload;
    std::string why;
    while (std::chrono::steady_clock::now() < until && link.read(type, payload, why)) {
      // What the slave sent before it heard of the end (its last requests and results, its beats)
      // is passed over.
      if (type == dr::kError) return;
      if (type != dr::kRaysTraced) continue;
      Reader in(payload);
      const uint64_t rays = in.u64();
      if (in.complete()) m_rays += rays;
      return;
    }
  }

  // Waits until the image's buckets or its task are open (open: whether they are; false when the
  // share finishes first); false when the slave could not be told the client is alive.
  bool waitOpen(Link& link, bool& open, std::string& why) {
    std::unique_lock<std::mutex> guard(m_gateLock);
    auto ready = [&] { return m_buckets != nullptr || m_task != nullptr || m_finished; };
    if (!waitAlive(guard, link, ready, why)) return false;
    open = m_buckets != nullptr || (m_task != nullptr && !m_finished);
    return true;
  }

  bool finished() {
    std::lock_guard<std::mutex> guard(m_gateLock);
    return m_finished;
  }

  void work(Worker& w) {
    const std::string name = w.address.name();
    std::string why;
    const bool served = serve(w, why);
    if (w.serving) m_serving--;
    notePrepared(w);  // a worker that ends before its slave is prepared
    {
      // Runs of paths the slave did not bring back are traced locally.
      std::lock_guard<std::mutex> guard(m_gateLock);
      for (const auto& [first, last] : w.paths)
        if (m_paths) m_paths->returnPaths(first, last);
      w.paths.clear();
    }
    if (!served) report(m_progress, true, "Distributed rendering: slave " + name + ": " + why);
    report(m_progress, false,
           "Distributed rendering: slave " + name +
               (w.interactive ? " was given " + std::to_string(w.rendered) + " packets"
                              : " rendered " + std::to_string(w.rendered) + " buckets"));
  }

  // The worker's slave is prepared (serving: ready for the image) or has failed; counted once.
  void notePrepared(Worker& w, bool serving = false) {
    std::lock_guard<std::mutex> guard(m_gateLock);
    if (w.prepared) return;
    w.prepared = true;
    if (serving) {
      w.serving = true;
      m_serving++;
    }
    m_prepared++;
    m_gate.notify_all();
  }

  // Connects, sends the scene and the frame; the slave then builds the scene and starts the frame.
  bool prepare(Worker& w, Session& session, std::string& why) {
    // The scene is at hand before the connection: the job's start follows it at once, well within
    // the slave's wait for a first frame.
    std::vector<char> scene;
    if (!readSceneStream(m_state.client, scene, why)) return false;
    std::optional<tcp::socket> socket = connect(session.io, w.address, why);
    if (!socket) return false;
    session.link = std::make_unique<Link>(std::move(*socket));
    Link& link = *session.link;
    // A slave that stops answering holds up its buckets only this long; work() names it.
    link.setTimeout(m_answerTimeout);

    std::vector<char> begin;
    put64(begin, scene.size());
    if (!link.write(dr::kJobBegin, begin)) return sendingFailed(link, why);
    for (size_t at = 0; at < scene.size(); at += kScenePieceBytes) {
      const size_t n = std::min(kScenePieceBytes, scene.size() - at);
      if (!link.write(dr::kScenePiece, scene.data() + at, n)) return sendingFailed(link, why);
    }
    if (!link.write(dr::kSceneEnd, nullptr, 0)) return sendingFailed(link, why);

    uint8_t type = 0;
    std::vector<char> payload;
    if (!answer(link, type, payload, why)) return false;
    Reader ready(payload);
    session.threads = ready.i32();
    const std::string slaveName = ready.rest();
    if (type != dr::kReady || session.threads < 1)
      return (why = "the slave's answer to the scene was not understood", false);
    report(m_progress, false, "Distributed rendering: slave " + w.address.name() + " (" + slaveName + ") takes part");

    if (m_sharePaths && !link.write(dr::kPathShare, nullptr, 0)) return sendingFailed(link, why);
    std::vector<char> frame;
    put32(frame, uint32_t(m_frame));
    if (!link.write(dr::kFrame, frame)) return sendingFailed(link, why);
    if (!answer(link, type, payload, why)) return false;
    if (type != dr::kReady) return (why = "the slave's answer to the frame was not understood", false);
    return true;
  }

  bool serve(Worker& w, std::string& why) {
    auto session = std::make_unique<Session>();
    if (!prepare(w, *session, why)) return false;
    notePrepared(w, true);
    // Twice as many buckets (or runs of paths) in flight as the slave has render threads: a
    // thread that finishes one finds the next waiting instead of idling for a round trip.
    const size_t inFlight = static_cast<size_t>(std::min(session->threads, 256)) * 2;
    if (m_sharePaths && !servePaths(w, *session->link, inFlight, why)) return false;
    // However long the image is in coming, the slave keeps its job (and the prepasses it made).
    bool open = false;
    if (!waitOpen(*session->link, open, why)) return false;
    Link& link = *session->link;
    if (!open) {
      link.write(dr::kJobEnd, nullptr, 0);  // the frame rendered no image
      return true;
    }
    SharedBuckets* buckets = m_buckets;
    if (!buckets) return serveTask(w, link, *m_task, why);

    uint8_t type = 0;
    std::vector<char> payload;
    // A bucket given to a slave still computing its prepasses would wait for them: the slave
    // takes buckets once it says its render threads do, and none when the image is done first.
    for (;;) {
      if (!link.read(type, payload, why)) return false;
      if (type == dr::kError)
        return (why = "the slave reported: " + std::string(payload.begin(), payload.end()), false);
      if (type == dr::kTaking && payload.empty()) break;
      if (type != dr::kAlive || !payload.empty()) return (why = "the slave's answer to the image was not understood", false);
      if (finished()) {
        endJob(link);
        return true;
      }
    }
    for (;;) {
      RegionRecord rect;
      while (w.outstanding.size() < inFlight && !buckets->aborted() && buckets->takeBucket(rect)) {
        if (!link.write(dr::kBucket, rectPayload(rect))) {
          w.outstanding.push_back(rect);
          return sendingFailed(link, why);
        }
        w.outstanding.push_back(rect);
      }
      if (w.outstanding.empty()) break;
      if (!answer(link, type, payload, why)) return false;
      RegionRecord got;
      if (type != dr::kBlock || !blockRect(payload, got)) return (why = "an answer was not a region block", false);
      auto it = std::find_if(w.outstanding.begin(), w.outstanding.end(), [&](const RegionRecord& r) {
        return r.x0 == got.x0 && r.y0 == got.y0 && r.x1 == got.x1 && r.y1 == got.y1;
      });
      if (it == w.outstanding.end()) return (why = "a block came back for a bucket it was not given", false);
      if (payload.size() > 0x7FFFFFFF ||
          !buckets->deliverBlock(*it, payload.data(), static_cast<int>(payload.size()), w.slot))
        return (why = "a block did not fit the image's regions", false);
      w.outstanding.erase(it);
      w.rendered++;
    }
    endJob(link);
    return true;
  }

  // The slave traces runs of the light cache's passes while they are open, then gets the cache.
  // A frame that ends before its cache is made leaves the slave waiting for it until its job ends.
  bool servePaths(Worker& w, Link& link, size_t inFlight, std::string& why) {
    uint64_t seen = 0;
    uint8_t type = 0;
    std::vector<char> payload;
    std::shared_ptr<const std::string> cache;
    // Under the gate's lock: runs of the open pass asked for until `limit` are out.
    auto ask = [&](size_t limit) {
      int first = 0, last = 0;
      while (m_paths && w.paths.size() < limit && m_paths->takePaths(first, last)) {
        w.paths.emplace_back(first, last);
        std::vector<char> run;
        put32(run, uint32_t(first));
        put32(run, uint32_t(last));
        if (!link.write(dr::kPaths, run)) return false;
      }
      return true;
    };
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(m_gateLock);
        if (!ask(inFlight)) {
          guard.unlock();
          return sendingFailed(link, why);
        }
        if (w.paths.empty()) {
          if (m_cache) {
            cache = m_cache;
            break;
          }
          if (m_finished) return true;
          if (m_buckets || m_task) return (why = "the image began without a light cache", false);
          if (!waitAlive(guard, link, [&] { return m_pathsChanged != seen || m_cache || m_finished || m_buckets || m_task; },
                         why))
            return false;
          seen = m_pathsChanged;
          continue;
        }
      }
      if (!answer(link, type, payload, why)) return false;
      Reader in(payload);
      const int first = in.i32(), last = in.i32();
      size_t size = 0;
      const char* samples = in.remaining(size);
      if (type != dr::kTraced || !in.ok()) return (why = "an answer was not the samples of a run of paths", false);
      SharedPaths* pass = nullptr;
      {
        std::unique_lock<std::mutex> guard(m_gateLock);
        if (std::find(w.paths.begin(), w.paths.end(), std::make_pair(first, last)) == w.paths.end()) {
          if (!m_paths) continue;  // a run of a pass that an abort ended
          return (why = "samples came back for paths it was not given", false);
        }
        // The next run goes out before this one's samples are handed over.
        if (!ask(inFlight + 1)) {
          guard.unlock();
          return sendingFailed(link, why);
        }
        pass = m_paths;
        m_delivering++;
      }
      // Outside the gate: the other slaves' runs go out and come back meanwhile. The pass stays
      // open until the delivery is done (openPaths waits for it); a run that does not read stays
      // the slave's, so that work() gives it back.
      const bool read = pass->deliverPaths(first, last, samples, size);
      std::lock_guard<std::mutex> guard(m_gateLock);
      if (--m_delivering == 0) m_gate.notify_all();
      if (!read) return (why = "the samples of a run of paths did not read", false);
      w.paths.erase(std::find(w.paths.begin(), w.paths.end(), std::make_pair(first, last)));
    }
    for (size_t at = 0; at < cache->size(); at += kPointsPerFrame * kPointBytes) {
      const size_t n = std::min(kPointsPerFrame * kPointBytes, cache->size() - at);
      if (!link.write(dr::kCache, cache->data() + at, n)) return sendingFailed(link, why);
    }
    if (!link.write(dr::kCache, nullptr, 0)) return sendingFailed(link, why);
    return true;
  }

  // Answers the slave's work requests from the task the core serves and hands it the slave's
  // results, until the image's render ends.
  bool serveTask(Worker& w, Link& link, NyraCore& core, std::string& why) {
    w.interactive = true;
    // Not 0: a distributed task hands a requester of 0 no samples.
    const uint64_t requester = uint64_t(w.slot) + 1;
    uint8_t type = 0;
    std::vector<char> payload;
    while (!finished()) {
      if (!answer(link, type, payload, why)) return false;
      if (finished()) break;
      Reader in(payload);
      if (type == dr::kWorkRequest) {
        const uint32_t request = static_cast<uint32_t>(in.u(4));
        const int sceneChangeIndex = in.i32();
        const int frameVersion = in.i32();
        if (!in.complete()) return (why = "a work request was not understood", false);
        uint64_t who = requester;
        void* block = nullptr;
        int length = 0;
        const int result =
            core.getRenderData(&who, core.servedTaskHandle(), sceneChangeIndex, 0, frameVersion, &block, &length, 0);
        std::vector<char> work;
        put32(work, request);
        put32(work, static_cast<uint32_t>(result));
        if (result == kTaskWork && block && length > 0)
          work.insert(work.end(), static_cast<const char*>(block), static_cast<const char*>(block) + length);
        std::free(block);
        if (!link.write(dr::kWork, work)) return sendingFailed(link, why);
        if (result == kTaskWork) w.rendered++;
      } else if (type == dr::kReady && payload.empty()) {
        break;  // the slave's image has ended: its render threads ask for nothing more
      } else if (type == dr::kResults) {
        const int count = in.i32();
        const int passStamp = in.i32();
        size_t length = 0;
        const char* message = in.remaining(length);
        if (!in.ok() || count < 0) return (why = "a result message was not understood", false);
        uint32_t words[2] = {0, 0};
        core.setRenderData(words, core.servedTaskHandle(), count, 0, passStamp, message, length);
      } else {
        return (why = "an answer was neither a work request nor results", false);
      }
    }
    endJob(link);
    return true;
  }

  ClientState m_state;
  int m_frame;
  ProgressCallback* m_progress;
  std::vector<std::unique_ptr<Worker>> m_workers;
  std::mutex m_gateLock;
  std::condition_variable m_gate;
  SharedBuckets* m_buckets = nullptr;
  NyraCore* m_task = nullptr;
  const bool m_sharePaths;
  const int m_answerTimeout;
  SharedPaths* m_paths = nullptr;
  uint64_t m_pathsChanged = 0;
  size_t m_delivering = 0;  // runs of paths being handed to m_paths outside the gate's lock
  std::shared_ptr<const std::string> m_cache;
  size_t m_prepared = 0;
  std::atomic<int> m_serving{0};
  std::atomic<uint64_t> m_rays{0};
  bool m_finished = false;
};

}  // namespace

ErrorCode initClient(NyraPluginRenderer* renderer, NyraDistributedRenderer* client, int port,
                     ProgressCallback* progress) {
  if (!renderer || !client) return ErrorCode("initClient", 1, "No renderer or client was given");
  if (port <= 0 || port > 65535) return ErrorCode("initClient", 2, "Invalid port %i", port);
  std::lock_guard<std::mutex> guard(g_clientLock);
  if (g_client) return ErrorCode("initClient", 3, "A distributed-rendering client is already running");
  g_client = ClientState{renderer, client, port, progress};
  return ErrorCode();
}

ErrorCode doneClient() {
  std::lock_guard<std::mutex> guard(g_clientLock);
  g_client.reset();
  return ErrorCode();
}

std::unique_ptr<ClientShare> startClientShare(NyraSequenceData* sequence, int frameIndex, int firstSlot,
                                              ProgressCallback* progress, bool sharePaths) {
  if (!sequence || !sequence->distributedRenderer) return nullptr;
  ClientState state;
  {
    std::lock_guard<std::mutex> guard(g_clientLock);
    if (!g_client || g_client->client != sequence->distributedRenderer) return nullptr;
    state = *g_client;
  }
  const std::vector<SlaveAddress> slaves = listedSlaves(state.port);
  if (slaves.empty()) return nullptr;
  auto share = std::make_unique<ClientShareImpl>(state, frameIndex, progress ? progress : state.progress, sharePaths);
  share->start(slaves, firstSlot);
  return share;
}

}  // namespace NUtils
