// A distributed-rendering slave's job: the frames one connection gives, read to the job's end, the
// scene set up and rendered, and the answers sent back in order.
#include "core/distributed_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/distributed.h"
#include "core/distributed_internal.h"
#include "core/distributed_link.h"
#include "core/distributed_task.h"
#include "core/records.h"
#include "core/renderer.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/system.h"

namespace NUtils {

namespace dr {

namespace {

// The buckets a client asks for, handed to the slave's render threads. What the job answers while
// the image renders (a rendered block, why a bucket or the image failed) goes out in order on a
// sending thread of the feed's own, so that a render thread goes on with its next bucket instead
// of waiting for the link. At most kMaxQueued bytes wait to be sent: a peer that reads nothing
// holds the render threads there.
class SlaveFeed : public BucketFeed {
public:
  explicit SlaveFeed(Link& link) : m_link(link), m_timeoutSeconds(link.timeout()) {}
  ~SlaveFeed() override { stopSending(); }

  void push(const RegionRecord& rect) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(rect);
    m_ready.notify_one();
  }
  void close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_ready.notify_all();
  }

  // Whether a render thread has asked for a bucket: the frame's prepasses are done.
  bool taking() const { return m_taking.load(); }

  bool take(RegionRecord& rect) override {
    if (!m_taking.exchange(true)) send(dr::kTaking, std::vector<char>());
    std::unique_lock<std::mutex> guard(m_lock);
    m_ready.wait(guard, [&] { return m_closed || !m_queue.empty(); });
    if (m_queue.empty()) return false;
    rect = m_queue.front();
    m_queue.pop_front();
    return true;
  }

  void rendered(const RegionRecord&, OutputRegion* region, bool complete) override {
    if (!complete || !region) return send(dr::kError, "a bucket could not be completed");
    const int size = region->getBuffer(nullptr, 0);
    std::vector<char> block(static_cast<size_t>(size > 0 ? size : 0));
    if (size <= 0 || !region->getBuffer(block.data(), size)) return send(dr::kError, "a bucket could not be packed");
    send(dr::kBlock, std::move(block));
  }

  // From the frame's start the sending thread says the slave is alive whenever it has sent nothing
  // for kAliveInterval: a client waiting for a block while the frame's prepasses run does not take
  // the slave for a silent one.
  void beat() {
    std::lock_guard<std::mutex> guard(m_outLock);
    m_beating = true;
    if (!m_sender.joinable() && !m_outClosed) m_sender = std::thread([this] { sendAnswers(); });
  }

  void send(uint8_t type, const std::string& text) { send(type, std::vector<char>(text.begin(), text.end())); }
  void send(uint8_t type, std::vector<char> payload) {
    std::unique_lock<std::mutex> guard(m_outLock);
    m_room.wait(guard, [&] { return m_outClosed || m_outBytes < kMaxQueued; });
    if (m_outClosed) return;
    m_outBytes += payload.size();
    m_out.push_back(Answer{type, std::move(payload)});
    if (!m_sender.joinable()) m_sender = std::thread([this] { sendAnswers(); });
    // Woken only when it waits, and after the lock is free: a render thread that wakes the sender
    // while holding the lock is easily preempted holding it on a loaded machine, and the other
    // render threads wait for it.
    const bool wake = m_senderWaits;
    guard.unlock();
    if (wake) m_outReady.notify_one();
  }

  // The job failed: what waits to be sent is dropped, the reason goes out next and nothing more is
  // taken (render threads waiting for room go on).
  void fail(const std::string& why) {
    std::lock_guard<std::mutex> guard(m_outLock);
    m_out.clear();
    m_outBytes = 0;
    m_out.push_back(Answer{dr::kError, std::vector<char>(why.begin(), why.end())});
    if (!m_sender.joinable()) m_sender = std::thread([this] { sendAnswers(); });
    m_outClosed = true;
    m_outReady.notify_all();
    m_room.notify_all();
  }

  // Once the render threads are done: the sending thread writes what it holds and ends. A peer
  // that does not take it within the link's timeout has the link shut, which ends the write.
  void stopSending() {
    std::unique_lock<std::mutex> guard(m_outLock);
    m_outClosed = true;
    m_outReady.notify_all();
    m_room.notify_all();
    if (!m_sender.joinable()) return;
    auto idle = [&] { return m_senderDone; };
    if (m_timeoutSeconds > 0 && !m_outIdle.wait_for(guard, std::chrono::seconds(m_timeoutSeconds), idle))
      m_link.shutdown();
    guard.unlock();
    m_sender.join();
  }

private:
  static constexpr size_t kMaxQueued = dr::kMaxFrame;

  struct Answer {
    uint8_t type;
    std::vector<char> payload;
  };

  void sendAnswers() {
    std::unique_lock<std::mutex> guard(m_outLock);
    for (;;) {
      m_senderWaits = true;
      auto due = [&] { return m_outClosed || !m_out.empty(); };
      const bool idle = m_beating ? !m_outReady.wait_for(guard, kAliveInterval, due) : (m_outReady.wait(guard, due), false);
      m_senderWaits = false;
      if (!idle && m_out.empty()) break;
      Answer next = idle ? Answer{dr::kAlive, {}} : std::move(m_out.front());
      if (!idle) m_out.pop_front();
      guard.unlock();
      // A payload too large for a frame is not sent (Link::write refuses it); the link stays.
      const bool sent = m_link.write(next.type, next.payload) || next.payload.size() > dr::kMaxFrame;
      guard.lock();
      m_outBytes -= std::min(m_outBytes, next.payload.size());
      m_room.notify_all();
      if (!sent) {
        // A broken link: the job's loop hears of it on its next read; nothing more goes out.
        m_out.clear();
        m_outBytes = 0;
        m_outClosed = true;
        break;
      }
    }
    m_senderDone = true;
    m_outIdle.notify_all();
  }

  Link& m_link;
  const int m_timeoutSeconds;
  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<RegionRecord> m_queue;
  bool m_closed = false;
  std::atomic<bool> m_taking{false};  // a render thread has asked for its first bucket
  std::mutex m_outLock;
  std::condition_variable m_outReady, m_room, m_outIdle;
  std::deque<Answer> m_out;
  size_t m_outBytes = 0;
  bool m_outClosed = false, m_senderDone = false, m_senderWaits = false, m_beating = false;
  std::thread m_sender;
};

// A slave's route of its render threads' work requests and results to the client: a request goes
// out through the feed's sending thread and waits for the client's answer, which the job's loop
// hands in; once the job ends every request is answered "stop".
class TaskRoute : public DistributedTaskRoute {
public:
  explicit TaskRoute(SlaveFeed& feed) : m_feed(feed) {}

  int getRenderData(uint64_t*, int sceneChangeIndex, int frameVersion, void** block, int* length) override {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_ended) return kTaskStop;
    m_used = true;
    const uint32_t request = m_next++;
    m_pending[request];
    guard.unlock();
    std::vector<char> out;
    put32(out, request);
    put32(out, static_cast<uint32_t>(sceneChangeIndex));
    put32(out, static_cast<uint32_t>(frameVersion));
    m_feed.send(dr::kWorkRequest, std::move(out));
    guard.lock();
    m_answered.wait(guard, [&] { return m_ended || m_pending[request].answered; });
    Pending answer = std::move(m_pending[request]);
    m_pending.erase(request);
    guard.unlock();
    if (!answer.answered) return kTaskStop;
    if (answer.result != kTaskWork) return answer.result;
    void* copy = std::malloc(answer.block.size());
    if (!copy) return kTaskWait;
    std::memcpy(copy, answer.block.data(), answer.block.size());
    *block = copy;
    *length = static_cast<int>(answer.block.size());
    return kTaskWork;
  }

  int setRenderData(int count, int passStamp, const void* data, size_t length) override {
    if (ended()) return kTaskStop;
    if (length > dr::kMaxFrame - 8) return kTaskNone;
    std::vector<char> out;
    put32(out, static_cast<uint32_t>(count));
    put32(out, static_cast<uint32_t>(passStamp));
    out.insert(out.end(), static_cast<const char*>(data), static_cast<const char*>(data) + length);
    m_feed.send(dr::kResults, std::move(out));
    return 0;
  }

  // The client's answer to a request: false when no request waits for it, or it is no answer a
  // task gives (work comes with a block, nothing else does).
  bool answer(uint32_t request, int result, std::vector<char> block) {
    if (result != kTaskWork && result != kTaskStop && result != kTaskWait && result != kTaskNone &&
        result != kTaskDisabled)
      return false;
    if ((result == kTaskWork) != !block.empty() || block.size() > 0x7FFFFFFF) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_pending.find(request);
    if (it == m_pending.end() || it->second.answered) return false;
    it->second = Pending{true, result, std::move(block)};
    m_answered.notify_all();
    return true;
  }

  void end() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ended = true;
    m_answered.notify_all();
  }

  // Whether the job's render threads have asked for work: its image was rendered progressively.
  bool used() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_used;
  }

private:
  struct Pending {
    bool answered = false;
    int result = kTaskStop;
    std::vector<char> block;
  };

  bool ended() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ended;
  }

  SlaveFeed& m_feed;
  std::mutex m_lock;
  std::condition_variable m_answered;
  std::map<uint32_t, Pending> m_pending;
  uint32_t m_next = 0;
  bool m_ended = false, m_used = false;
};

// A slave's share of its client's light-cache paths: the runs the client asks for go to the
// render threads, their samples out through the job's sending thread, and the client's cache to
// the frame's GI engine.
class SlavePaths : public PathFeed {
public:
  explicit SlavePaths(SlaveFeed& feed) : m_feed(feed) {}

  void push(int first, int last) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_runs.emplace_back(first, last);
    m_changed.notify_one();
  }
  // A piece of the cache; false when it does not read or comes after the cache's end.
  bool addPoints(const std::vector<char>& payload) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_cacheDone || payload.size() % kPointBytes != 0) return false;
    if (payload.empty()) {
      m_cacheDone = true;
      m_changed.notify_all();
      return true;
    }
    const char* p = payload.data();
    for (size_t i = 0; i < payload.size() / kPointBytes; i++) {
      const LightCache::Point pt = LightCache::takePoint(p);
      if (!LightCache::validPoint(pt)) return false;
      m_points.push_back(pt);
    }
    return true;
  }
  void close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_changed.notify_all();
  }

  bool takePaths(int& first, int& last) override {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [&] { return m_closed || m_cacheDone || !m_runs.empty(); });
    if (m_closed || m_runs.empty()) return false;
    std::tie(first, last) = m_runs.front();
    m_runs.pop_front();
    return true;
  }

  void traced(int first, int last, const std::vector<LightCache::Sample>& samples) override {
    std::string body;
    body.reserve(samples.size() * LightCache::kSampleBytes);
    for (const LightCache::Sample& s : samples) LightCache::putSample(body, s);
    std::vector<char> out;
    out.reserve(8 + body.size());
    put32(out, uint32_t(first));
    put32(out, uint32_t(last));
    out.insert(out.end(), body.begin(), body.end());
    m_feed.send(dr::kTraced, std::move(out));
  }

  bool takeCache(std::vector<LightCache::Point>& points) override {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [&] { return m_closed || m_cacheDone; });
    if (!m_cacheDone) return false;
    points = std::move(m_points);
    return true;
  }

private:
  SlaveFeed& m_feed;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::pair<int, int>> m_runs;
  std::vector<LightCache::Point> m_points;
  bool m_cacheDone = false, m_closed = false;
};

// A job's scene as its pieces arrive, written to an unnamed file of the temporary folder until
// the job's turn: what a slave holds of a waiting scene in memory is the frame it reads.
class SceneSpool {
public:
  SceneSpool() = default;
  SceneSpool(const SceneSpool&) = delete;
  SceneSpool& operator=(const SceneSpool&) = delete;
  ~SceneSpool() { close(); }

  // False with the reason when the file cannot be made or takes no more.
  bool append(const char* data, size_t n, std::string& why) {
    if (m_fd < 0 && !open(why)) return false;
    for (size_t done = 0; done < n;) {
      const ssize_t w = ::write(m_fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        why = std::string("the scene could not be kept: ") + (w < 0 ? std::strerror(errno) : "the disk is full");
        return false;
      }
      done += size_t(w);
    }
    return true;
  }

  // Writes what was kept into the stream, a piece at a time.
  bool copyTo(PStream& stream) {
    if (m_fd < 0) return true;
    std::vector<char> piece(kScenePieceBytes);
    for (off_t at = 0;;) {
      const ssize_t r = ::pread(m_fd, piece.data(), piece.size(), at);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) return true;
      int64_t written = 0;
      if (stream.write(piece.data(), r, written) != 0 || written != r) return false;
      at += r;
    }
  }

  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

private:
  bool open(std::string& why) {
    char folder[4096];
    getTempFolder(folder, int(sizeof(folder)));
    m_fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) {  // a file system without unnamed files: a named one, unlinked at once
      std::string path = std::string(folder) + "nyra-dr-scene-XXXXXX";
      m_fd = ::mkostemp(path.data(), O_CLOEXEC);
      if (m_fd >= 0) ::unlink(path.c_str());
    }
    if (m_fd < 0) why = std::string("the scene could not be kept in ") + folder + ": " + std::strerror(errno);
    return m_fd >= 0;
  }

  int m_fd = -1;
};

}  // namespace

bool JobTurns::take(Link& link, std::string& why) {
  std::unique_lock<std::mutex> guard(m_lock);
  const uint64_t ticket = m_next++;
  m_line.push_back(ticket);
  for (;;) {
    if (m_stopping) {
      why = "the slave stopped";
      break;
    }
    if (!m_busy && m_line.front() == ticket) {
      m_line.pop_front();
      m_busy = true;
      return true;
    }
    if (!link.peerOpen()) {
      why = "the connection was closed";
      break;
    }
    m_changed.wait_for(guard, std::chrono::milliseconds(100));
  }
  m_line.erase(std::find(m_line.begin(), m_line.end(), ticket));
  m_changed.notify_all();
  return false;
}

void serveJob(Link& link, NyraPluginRenderer* renderer, NyraDistributedRenderer* slave, ProgressCallback* progress,
              const std::string& name, JobTurns* turns) {
  const std::string peer = link.peerAddress();
  report(progress, false, "Distributed rendering: job from " + peer);
  SlaveFeed feed(link);
  TaskRoute route(feed);
  SlavePaths paths(feed);
  bool routed = false, pathsShared = false;
  PStream* stream = nullptr;
  uint64_t announced = 0, received = 0;
  SceneSpool scene;  // the pieces received, until the job's turn
  bool begun = false, receiving = false, writing = false, served = false, sequenceBegun = false, frameBegun = false;
  std::thread image;
  std::string why;
  int width = 0, height = 0;
  // A failure of the image's render, set by its thread before it tells the client.
  std::mutex imageLock;
  std::string imageWhy;
  std::atomic<bool> ending{false};

  // An exception of the scene's set-up or render ends the job like any other failure.
  try {
    for (;;) {
      uint8_t type = 0;
      std::vector<char> payload;
      if (!link.read(type, payload, why)) break;
      Reader in(payload);
      if (type == dr::kJobBegin) {
        announced = in.u64();
        if (!in.complete() || begun) {
          why = "an unexpected job start";
          break;
        }
        if (announced > dr::kMaxScene) {
          why = "the scene stream is larger than a slave takes";
          break;
        }
        begun = receiving = true;
        link.expectScene(announced);
      } else if (type == dr::kScenePiece) {
        if (!receiving || received + payload.size() > announced) {
          why = "scene bytes beyond the announced size";
          break;
        }
        received += payload.size();
        if (!payload.empty() && !scene.append(payload.data(), payload.size(), why)) break;
      } else if (type == dr::kSceneEnd) {
        if (!receiving || received != announced) {
          why = "the scene ended after " + std::to_string(received) + " of " + std::to_string(announced) + " bytes";
          break;
        }
        receiving = false;
        // A job whose scene has arrived keeps its place while it waits for its turn.
        if (!link.hold(why) || (turns && !turns->take(link, why))) break;
        served = true;
        stream = slave->newSceneStream(0);
        if (!stream) {
          why = "no scene stream could be made";
          break;
        }
        if (stream->open() != 0) {
          why = "the scene stream could not be opened";
          break;
        }
        writing = true;
        const bool whole = scene.copyTo(*stream);
        scene.close();
        if (!whole) {
          why = "the scene stream could not be written";
          break;
        }
        writing = false;  // the slave's setScene closes the stream
        if (!slave->setScene(stream)) {
          why = "the scene could not be set up";
          break;
        }
        NyraSequenceData* sequence = slave->getSequenceData(0, 0);
        // Ended even when its beginning fails part way.
        sequenceBegun = sequence != nullptr;
        // The sequence renders for a client: its engine's render threads ask the client for work.
        if (sequence) sequence->serverFlag = 1;
        if (!sequence || !renderer->beginSequence(sequence)) {
          why = "the render sequence could not begin";
          break;
        }
        NyraPluginRenderer::outputSize(sequence, width, height);
        if (!NyraPluginRenderer::imageSizeFits(sequence)) {
          why = "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels cannot be rendered";
          break;
        }
        std::vector<char> ready;
        put32(ready, uint32_t(std::max(1, renderer->renderThreadCount())));
        ready.insert(ready.end(), name.begin(), name.end());
        link.write(dr::kReady, ready);
      } else if (type == dr::kFrame) {
        int index = in.i32();
        if (!in.complete() || !sequenceBegun || frameBegun) {
          why = "an unexpected frame";
          break;
        }
        NyraFrameData* frame = slave->getFrameData(&index, 0);
        frameBegun = frame != nullptr;
        if (!frame || !renderer->beginFrame(frame)) {
          why = "the frame could not begin";
          break;
        }
        renderer->setBucketFeed(&feed);
        if (pathsShared) renderer->setPathFeed(&paths);
        renderer->setDistributedTaskRoute(&route);
        routed = true;
        // Through the feed and before the render threads start, so that it leaves before anything
        // they send (a first bucket's request, a block).
        feed.send(dr::kReady, std::vector<char>());
        image = std::thread([&feed, &route, &ending, &imageLock, &imageWhy, renderer] {
          std::string failed;
          try {
            NyraImageData record;
            if (!renderer->renderImage(&record)) failed = "the image could not be rendered";
          } catch (const std::exception& e) {
            failed = std::string("the image could not be rendered: ") + e.what();
          } catch (...) {
            failed = "the image could not be rendered: an unknown exception";
          }
          // A progressive image tells its client when its render threads have ended.
          if (failed.empty() && !ending.load() && route.used()) feed.send(dr::kReady, std::vector<char>());
          // An abort of the job also ends the render; only a failure of its own is told.
          if (failed.empty() || ending.load()) return;
          {
            std::lock_guard<std::mutex> guard(imageLock);
            imageWhy = failed;
          }
          feed.send(dr::kError, failed);
        });
        feed.beat();
      } else if (type == dr::kBucket) {
        RegionRecord r;
        r.x0 = in.i32();
        r.y0 = in.i32();
        r.x1 = in.i32();
        r.y1 = in.i32();
        // The sides in 64 bits: a peer's corners may be any 32-bit values.
        const int64_t w = int64_t(r.x1) - r.x0, h = int64_t(r.y1) - r.y0;
        if (!in.complete() || !frameBegun || r.x0 < 0 || r.y0 < 0 || r.x1 > width || r.y1 > height || w <= 0 ||
            h <= 0 || w > kMaxBucketSide || h > kMaxBucketSide) {
          why = "a bucket outside the image";
          break;
        }
        r.width = static_cast<int>(w);
        r.height = static_cast<int>(h);
        feed.push(r);
      } else if (type == dr::kWork) {
        const uint32_t request = static_cast<uint32_t>(in.u(4));
        const int result = in.i32();
        size_t n = 0;
        const char* block = in.remaining(n);
        if (!in.ok() || !route.answer(request, result, std::vector<char>(block, block + n))) {
          why = "an answer to no work request of this job";
          break;
        }
      } else if (type == dr::kPathShare) {
        if (!payload.empty() || !sequenceBegun || frameBegun) {
          why = "an unexpected light-cache share";
          break;
        }
        pathsShared = true;
      } else if (type == dr::kPaths) {
        const int first = in.i32(), last = in.i32();
        if (!in.complete() || !pathsShared || !frameBegun || first < 0 || last <= first || last - first > kMaxPathRun) {
          why = "an unexpected run of light-cache paths";
          break;
        }
        paths.push(first, last);
      } else if (type == dr::kCache) {
        if (!pathsShared || !frameBegun || !paths.addPoints(payload)) {
          why = "an unexpected light cache";
          break;
        }
      } else if (type == dr::kAlive) {
        if (!payload.empty()) {
          why = "an unexpected frame of type A";
          break;
        }
      } else if (type == dr::kJobEnd) {
        why.clear();
        break;
      } else {
        why = "an unknown frame type " + std::to_string(type);
        break;
      }
    }
  } catch (const std::exception& e) {
    why = std::string("the scene could not be built or rendered: ") + e.what();
  } catch (...) {
    why = "the scene could not be built or rendered: an unknown exception";
  }
  ending.store(true);
  {
    std::lock_guard<std::mutex> guard(imageLock);
    if (!imageWhy.empty()) why = imageWhy;
  }

  if (!why.empty()) {
    report(progress, true, "Distributed rendering: the job from " + peer + " ended: " + why);
    feed.fail(why);
    if (progress && frameBegun) progress->SetAbort(1);
  } else if (progress && frameBegun && !feed.taking()) {
    // The client wants nothing of a frame whose prepasses still run: the next job need not wait.
    progress->SetAbort(1);
  }
  feed.close();
  paths.close();
  route.end();
  if (image.joinable()) image.join();
  if (routed) renderer->setDistributedTaskRoute(nullptr);
  if (served) renderer->setBucketFeed(nullptr);
  if (pathsShared) renderer->setPathFeed(nullptr);
  // The job's end runs whatever failed: the scene's temporary files go with doneScene.
  auto endStep = [&](const char* step, auto&& call) {
    try {
      call();
    } catch (const std::exception& e) {
      report(progress, true, std::string("Distributed rendering: ") + step + " failed: " + e.what());
    } catch (...) {
      report(progress, true, std::string("Distributed rendering: ") + step + " failed");
    }
  };
  if (frameBegun) endStep("the frame's end", [&] { renderer->endFrame(); });
  if (sequenceBegun) endStep("the sequence's end", [&] { renderer->endSequence(); });
  if (stream) {
    if (writing) stream->close();
    endStep("the scene's clean-up", [&] { slave->doneScene(); });
    slave->deleteSceneStream(stream, 0, 0);
  }
  // The renderer is free for the next job while the answers left go out.
  if (served && turns) turns->done();
  feed.stopSending();
  if (why.empty()) report(progress, false, "Distributed rendering: the job from " + peer + " is done");
}

}  // namespace dr

void serveSlaveJob(int in, int out, NyraPluginRenderer* renderer, NyraDistributedRenderer* slave,
                   ProgressCallback* progress) {
  dr::Link link(in, out);
  dr::serveJob(link, renderer, slave, progress, dr::localName(), nullptr);
}

}  // namespace NUtils
