// The distributed-rendering transport: framed messages over TCP between a client's render and its
// slaves. A socket is read by one thread and written by any thread under its link's lock.
#include "core/distributed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "core/distributed_internal.h"
#include "core/distributed_task.h"
#include "core/records.h"
#include "core/renderer.h"
#include "sdk/records/render_blocks.h"
#include "sdk/region/region_data.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/system.h"

namespace NUtils {

namespace {

using asio::ip::tcp;

constexpr size_t kScenePiece = 1u << 20;
constexpr int kMaxBucketSide = 4096;
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// How long a client waits for a slave's next answer before it renders the slave's buckets itself,
// and a slave for a client's next frame, unless the environment says otherwise.
constexpr int kAnswerTimeoutSeconds = 20;
constexpr int kSlaveReadTimeoutSeconds = 120;
// How long a client keeps a slave whose frame has started waiting for the image's buckets: well
// within the slave's own default wait for the next frame.
constexpr int kHoldSeconds = kSlaveReadTimeoutSeconds / 2;

// A count from an environment variable (1 to most), else the default.
int countSetting(const char* name, int fallback, long most) {
  const char* value = std::getenv(name);
  if (value && *value) {
    char* end = nullptr;
    const long count = std::strtol(value, &end, 10);
    if (end && *end == '\0' && count > 0 && count <= most) return static_cast<int>(count);
  }
  return fallback;
}

// Seconds from an environment variable (1 to 86400), else the default.
int secondsSetting(const char* name, int fallback) { return countSetting(name, fallback, 86400); }

// The peers a slave serves at once unless the environment says otherwise: each has a thread and
// a frame buffer of its own.
constexpr int kMaxPeers = 16;
// The most of a frame's payload that is read into memory before more of its bytes have arrived.
constexpr size_t kReadStep = 1u << 20;

void put32(std::vector<char>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::vector<char>& out, uint64_t v) {
  for (int i = 0; i < 8; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Light-cache points in frames, as the cache file holds them.
constexpr size_t kPointBytes = LightCache::kPointBytes;
// The points of one cache frame.
constexpr size_t kPointsPerFrame = (1u << 20) / kPointBytes;
// The longest run of paths a slave traces at once.
constexpr int kMaxPathRun = 1 << 16;

// Reads little-endian values from a payload; every read past its end fails the reader.
class Reader {
public:
  explicit Reader(const std::vector<char>& payload) : m_data(payload) {}
  uint64_t u(int bytes) {
    if (m_at + static_cast<size_t>(bytes) > m_data.size()) {
      m_ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint64_t(static_cast<unsigned char>(m_data[m_at + i])) << (8 * i);
    m_at += static_cast<size_t>(bytes);
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(static_cast<uint32_t>(u(4))); }
  uint64_t u64() { return u(8); }
  std::string rest() {
    std::string s(m_data.begin() + static_cast<std::ptrdiff_t>(m_at), m_data.end());
    m_at = m_data.size();
    return s;
  }
  // True when every read succeeded and the whole payload was read.
  bool complete() const { return m_ok && m_at == m_data.size(); }
  bool ok() const { return m_ok; }
  // The bytes not read yet.
  const char* remaining(size_t& n) const {
    n = m_data.size() - m_at;
    return m_data.data() + m_at;
  }

private:
  const std::vector<char>& m_data;
  size_t m_at = 0;
  bool m_ok = true;
};

// One connection: frames of a 32-bit little-endian payload length, a type byte and the payload.
class Link {
public:
  explicit Link(tcp::socket socket) : m_socket(std::move(socket)) {
    // The reads and writes below block on the descriptor (an asynchronous connect leaves it
    // non-blocking).
    asio::error_code ec;
    m_socket->non_blocking(false, ec);
    m_socket->native_non_blocking(false, ec);
    // A frame's last piece goes out at once: a payload held back until the peer acknowledged its
    // header would wait for the peer's delayed acknowledgement, a bucket's round trip stretched by
    // tens of milliseconds.
    m_socket->set_option(tcp::no_delay(true), ec);
    m_in = m_out = m_socket->native_handle();
  }
  // Frames read from one descriptor and written to another, neither of them a socket.
  Link(int in, int out) : m_in(in), m_out(out) {}

  // One frame; with a read timeout the whole frame must arrive within it, so a peer that sends a
  // byte now and then cannot hold the link longer.
  bool read(uint8_t& type, std::vector<char>& payload, std::string& why) {
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeoutSeconds);
    unsigned char header[5];
    if (!receive(header, sizeof(header), why, true)) return false;
    const uint32_t n = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                       uint32_t(header[3]) << 24;
    if (n > dr::kMaxFrame) {
      why = "a frame of " + std::to_string(n) + " bytes is larger than allowed";
      return false;
    }
    type = header[4];
    // The payload grows as its bytes arrive: an announced length costs nothing until it is sent.
    payload.clear();
    for (size_t got = 0; got < n;) {
      const size_t step = std::min<size_t>(n - got, kReadStep);
      payload.resize(got + step);
      if (!receive(payload.data() + got, step, why, false)) return false;
      got += step;
    }
    return true;
  }

  bool write(uint8_t type, const void* data, size_t n) {
    if (n > dr::kMaxFrame) return false;
    const unsigned char header[5] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                     static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24),
                                     type};
    std::lock_guard<std::mutex> guard(m_writeLock);
    // The header waits in the socket for its payload, so that the two leave as one segment.
    return send(header, sizeof(header), n > 0 ? MSG_MORE : 0) && (n == 0 || send(data, n, 0));
  }
  bool write(uint8_t type, const std::vector<char>& payload) { return write(type, payload.data(), payload.size()); }
  bool write(uint8_t type, const std::string& text) { return write(type, text.data(), text.size()); }

  // Wakes a read blocked on this link; the link is unusable afterwards.
  void shutdown() { ::shutdown(m_in, SHUT_RDWR); }

  // A frame must arrive whole within the timeout, and a write the peer takes nothing of for that
  // long fails: a peer that stops reading cannot hold the writer either.
  void setTimeout(int seconds) {
    m_timeoutSeconds = seconds > 0 ? seconds : 0;
    if (!m_socket) return;
    const timeval limit{m_timeoutSeconds, 0};
    ::setsockopt(m_out, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  }
  int timeout() const { return m_timeoutSeconds; }

  // False once the peer has closed the connection or shut its sending side.
  bool peerOpen() {
    pollfd want{m_in, POLLRDHUP, 0};
    return ::poll(&want, 1, 0) <= 0 || !(want.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }

  std::string peerAddress() {
    if (!m_socket) return "a local peer";
    asio::error_code ec;
    const tcp::endpoint peer = m_socket->remote_endpoint(ec);
    return ec ? std::string("?") : peer.address().to_string();
  }

private:
  // Blocking reads and writes on the descriptor (the system calls may run on two threads at once;
  // the socket object is not touched by them).
  bool receive(void* buffer, size_t n, std::string& why, bool atFrameStart) {
    char* p = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < n) {
      if (m_timeoutSeconds > 0 && !waitReadable()) {
        why = "no answer in time";
        return false;
      }
      const ssize_t r = ::read(m_in, p + got, n - got);
      if (r > 0) {
        got += static_cast<size_t>(r);
      } else if (r == 0) {
        why = atFrameStart && got == 0 ? "the connection was closed" : "the connection ended inside a frame";
        return false;
      } else if (errno != EINTR) {
        why = errno == EAGAIN || errno == EWOULDBLOCK ? "no answer in time" : std::string("reading failed: ") +
                                                                                  std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  // Whether the descriptor has bytes (or its end) before the frame's deadline.
  bool waitReadable() {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd want{m_in, POLLIN, 0};
      const int r = ::poll(&want, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return true;  // the read reports the error
    }
  }

  bool send(const void* data, size_t n, int flags) {
    const char* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < n) {
      const ssize_t r =
          m_socket ? ::send(m_out, p + sent, n - sent, MSG_NOSIGNAL | flags) : ::write(m_out, p + sent, n - sent);
      if (r > 0) {
        sent += static_cast<size_t>(r);
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  }

  std::optional<tcp::socket> m_socket;
  int m_in = -1, m_out = -1;
  std::mutex m_writeLock;
  int m_timeoutSeconds = 0;
  std::chrono::steady_clock::time_point m_deadline;
};

std::string localName() {
  char name[64] = {};
  int size = sizeof(name);
  if (readComputerName(name, size) != 0 || !name[0]) return "slave";
  return name;
}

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

void report(ProgressCallback* progress, bool error, const std::string& text) {
  debugPrintf("%s\n", text.c_str());
  if (!progress) return;
  if (error) {
    progress->logError("%s", text.c_str());
  } else {
    progress->logInfo("%s", text.c_str());
  }
}

// The client side.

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

// The non-empty items of a comma-separated setting, without surrounding blanks.
std::vector<std::string> listSetting(const char* name, const char* fallback) {
  std::vector<std::string> items;
  const char* value = std::getenv(name);
  const std::string all = value ? value : fallback;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(start, end - start);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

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
      : m_state(state), m_frame(frameIndex), m_progress(progress), m_sharePaths(sharePaths) {}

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

  // Reads one answer; false (with the reason) for an error answer or a broken link.
  static bool answer(Link& link, uint8_t& type, std::vector<char>& payload, std::string& why) {
    if (!link.read(type, payload, why)) return false;
    if (type == dr::kError) {
      why = "the slave reported: " + std::string(payload.begin(), payload.end());
      return false;
    }
    return true;
  }

  // Whether the image's buckets or its task are open; false when the share finishes first or,
  // with a limit, when the limit passes first.
  bool waitOpen(std::optional<std::chrono::seconds> limit) {
    std::unique_lock<std::mutex> guard(m_gateLock);
    auto ready = [&] { return m_buckets != nullptr || m_task != nullptr || m_finished; };
    if (limit)
      m_gate.wait_for(guard, *limit, ready);
    else
      m_gate.wait(guard, ready);
    return m_buckets != nullptr || (m_task != nullptr && !m_finished);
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
    std::optional<tcp::socket> socket = connect(session.io, w.address, why);
    if (!socket) return false;
    session.link = std::make_unique<Link>(std::move(*socket));
    Link& link = *session.link;
    // A slave that stops answering holds up its buckets only this long; work() names it.
    link.setTimeout(secondsSetting("NYRA_DR_ANSWER_TIMEOUT", kAnswerTimeoutSeconds));

    std::vector<char> scene;
    if (!readSceneStream(m_state.client, scene, why)) return false;
    std::vector<char> begin;
    put64(begin, scene.size());
    if (!link.write(dr::kJobBegin, begin)) return (why = "sending failed", false);
    for (size_t at = 0; at < scene.size(); at += kScenePiece) {
      const size_t n = std::min(kScenePiece, scene.size() - at);
      if (!link.write(dr::kScenePiece, scene.data() + at, n)) return (why = "sending failed", false);
    }
    if (!link.write(dr::kSceneEnd, nullptr, 0)) return (why = "sending failed", false);

    uint8_t type = 0;
    std::vector<char> payload;
    if (!answer(link, type, payload, why)) return false;
    Reader ready(payload);
    session.threads = ready.i32();
    const std::string slaveName = ready.rest();
    if (type != dr::kReady || session.threads < 1)
      return (why = "the slave's answer to the scene was not understood", false);
    report(m_progress, false, "Distributed rendering: slave " + w.address.name() + " (" + slaveName + ") takes part");

    if (m_sharePaths && !link.write(dr::kPathShare, nullptr, 0)) return (why = "sending failed", false);
    std::vector<char> frame;
    put32(frame, uint32_t(m_frame));
    if (!link.write(dr::kFrame, frame)) return (why = "sending failed", false);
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
    bool open = waitOpen(std::chrono::seconds(kHoldSeconds));
    if (!open && !finished()) {
      // The image is long in coming: the job ends before the slave would give up waiting for its
      // buckets, and a new one starts when they are open.
      session->link->write(dr::kJobEnd, nullptr, 0);
      session = std::make_unique<Session>();
      open = waitOpen(std::nullopt);
      if (!open) return true;
      if (!prepare(w, *session, why)) return false;
      if (m_sharePaths && !servePaths(w, *session->link, inFlight, why)) return false;
    }
    Link& link = *session->link;
    if (!open) {
      link.write(dr::kJobEnd, nullptr, 0);  // the frame rendered no image
      return true;
    }
    SharedBuckets* buckets = m_buckets;
    if (!buckets) return serveTask(w, link, *m_task, why);

    uint8_t type = 0;
    std::vector<char> payload;
    for (;;) {
      RegionRecord rect;
      while (w.outstanding.size() < inFlight && !buckets->aborted() && buckets->takeBucket(rect)) {
        if (!link.write(dr::kBucket, rectPayload(rect))) {
          w.outstanding.push_back(rect);
          return (why = "sending failed", false);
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
    link.write(dr::kJobEnd, nullptr, 0);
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
        if (!ask(inFlight)) return (why = "sending failed", false);
        if (w.paths.empty()) {
          if (m_cache) {
            cache = m_cache;
            break;
          }
          if (m_finished) return true;
          if (m_buckets || m_task) return (why = "the image began without a light cache", false);
          m_gate.wait(guard, [&] {
            return m_pathsChanged != seen || m_cache || m_finished || m_buckets || m_task;
          });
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
        std::lock_guard<std::mutex> guard(m_gateLock);
        if (std::find(w.paths.begin(), w.paths.end(), std::make_pair(first, last)) == w.paths.end()) {
          if (!m_paths) continue;  // a run of a pass that an abort ended
          return (why = "samples came back for paths it was not given", false);
        }
        // The next run goes out before this one's samples are handed over.
        if (!ask(inFlight + 1)) return (why = "sending failed", false);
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
      if (!link.write(dr::kCache, cache->data() + at, n)) return (why = "sending failed", false);
    }
    if (!link.write(dr::kCache, nullptr, 0)) return (why = "sending failed", false);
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
        if (!link.write(dr::kWork, work)) return (why = "sending failed", false);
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
    link.write(dr::kJobEnd, nullptr, 0);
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
  SharedPaths* m_paths = nullptr;
  uint64_t m_pathsChanged = 0;
  size_t m_delivering = 0;  // runs of paths being handed to m_paths outside the gate's lock
  std::shared_ptr<const std::string> m_cache;
  size_t m_prepared = 0;
  std::atomic<int> m_serving{0};
  bool m_finished = false;
};

// The slave side.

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

  bool take(RegionRecord& rect) override {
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
      m_outReady.wait(guard, [&] { return m_outClosed || !m_out.empty(); });
      m_senderWaits = false;
      if (m_out.empty()) break;
      Answer next = std::move(m_out.front());
      m_out.pop_front();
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
  std::mutex m_outLock;
  std::condition_variable m_outReady, m_room, m_outIdle;
  std::deque<Answer> m_out;
  size_t m_outBytes = 0;
  bool m_outClosed = false, m_senderDone = false, m_senderWaits = false;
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

// How long a slave waits for a client's next frame before it ends the job.
int slaveReadTimeoutSeconds() { return secondsSetting("NYRA_DR_READ_TIMEOUT", kSlaveReadTimeoutSeconds); }

std::vector<asio::ip::address> allowedClients() {
  std::vector<asio::ip::address> out;
  for (const std::string& item : listSetting("NYRA_DR_ALLOWED_CLIENTS", "127.0.0.1,::1")) {
    asio::error_code ec;
    const asio::ip::address a = asio::ip::make_address(item, ec);
    if (!ec) out.push_back(a);
  }
  return out;
}

bool isAllowed(const asio::ip::address& peer, const std::vector<asio::ip::address>& allowed) {
  for (const asio::ip::address& a : allowed) {
    if (a == peer) return true;
    if (peer.is_v6() && peer.to_v6().is_v4_mapped() && a.is_v4() &&
        asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()) == a.to_v4())
      return true;
  }
  return false;
}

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
    std::vector<char> piece(kScenePiece);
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

// The jobs of a slave whose whole scene has arrived take the renderer in turn, in the order their
// scenes arrived: a job waits while the one before it is served.
class JobTurns {
public:
  // Waits for the job's turn; false (with the reason) when its peer hangs up or the slave stops
  // first: a client that gave up waiting leaves the line.
  bool take(Link& link, std::string& why) {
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

  // The served job has ended: the next in line takes the renderer.
  void done() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_busy = false;
    m_changed.notify_all();
  }

  void stop() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
    m_changed.notify_all();
  }

private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<uint64_t> m_line;
  uint64_t m_next = 0;
  bool m_busy = false, m_stopping = false;
};

// One job, from its scene to its end; every failure ends only this job. The job's frames up to
// its scene's end are read while other jobs are served (its scene kept in a file of its own);
// from then on it waits for its turn at the renderer, which `turns` hands out (none: at once).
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
        if (turns && !turns->take(link, why)) break;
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
        // Through the feed, so that it leaves before any block.
        feed.send(dr::kReady, std::vector<char>());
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

class Server {
public:
  Server(NyraPluginRenderer* renderer, NyraDistributedRenderer* slave, ProgressCallback* progress)
      : m_renderer(renderer), m_slave(slave), m_progress(progress), m_acceptor(m_io), m_name(localName()),
        m_allowed(allowedClients()), m_maxPeers(size_t(countSetting("NYRA_DR_MAX_PEERS", kMaxPeers, 1024))) {}

  bool listen(int port, std::string& why) {
    asio::error_code ec;
    const tcp::endpoint at(tcp::v4(), static_cast<unsigned short>(port));
    m_acceptor.open(at.protocol(), ec);
    if (!ec) m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) m_acceptor.bind(at, ec);
    if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      why = ec.message();
      return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
  }

  void stop() {
    m_turns.stop();
    {
      std::lock_guard<std::mutex> guard(m_linkLock);
      m_stopping.store(true);
      for (Link* link : m_links) link->shutdown();
    }
    ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    for (Connection& c : m_connections) c.thread.join();
    m_connections.clear();
    asio::error_code ec;
    m_acceptor.close(ec);
  }

private:
  // A peer's connection, served on a thread of its own: a peer that is idle or slow to send its
  // job holds up nobody else. At most m_maxPeers at once.
  struct Connection {
    std::thread thread;
    std::atomic<bool> ended{false};
  };

  void run() {
    while (!m_stopping.load()) {
      tcp::socket socket(m_io);
      asio::error_code ec;
      m_acceptor.accept(socket, ec);
      if (m_stopping.load()) break;
      if (ec) {
        if (ec == asio::error::invalid_argument || ec == asio::error::bad_descriptor) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      const tcp::endpoint peer = socket.remote_endpoint(ec);
      const std::string address = ec ? std::string("?") : peer.address().to_string();
      if (ec || !isAllowed(peer.address(), m_allowed)) {
        report(m_progress, true, "Distributed rendering: refused a connection from " + address + " (not an allowed client)");
        continue;
      }
      m_connections.remove_if([](Connection& c) {
        if (!c.ended.load()) return false;
        c.thread.join();
        return true;
      });
      // The socket closes as it goes.
      if (m_connections.size() >= m_maxPeers) {
        report(m_progress, true, "Distributed rendering: refused a connection from " + address + " (" +
                                     std::to_string(m_maxPeers) + " peers are served already)");
        continue;
      }
      Connection& c = m_connections.emplace_back();
      c.thread = std::thread([this, &c, socket = std::move(socket)]() mutable {
        serve(std::move(socket));
        c.ended.store(true);
      });
    }
  }

  void serve(tcp::socket socket) {
    Link link(std::move(socket));
    link.setTimeout(slaveReadTimeoutSeconds());  // a silent or stalled peer ends only its own job
    {
      std::lock_guard<std::mutex> guard(m_linkLock);
      if (m_stopping.load()) return;
      m_links.push_back(&link);
    }
    serveJob(link, m_renderer, m_slave, m_progress, m_name, &m_turns);
    std::lock_guard<std::mutex> guard(m_linkLock);
    m_links.erase(std::find(m_links.begin(), m_links.end(), &link));
  }

  NyraPluginRenderer* m_renderer;
  NyraDistributedRenderer* m_slave;
  ProgressCallback* m_progress;
  asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::string m_name;
  std::vector<asio::ip::address> m_allowed;
  size_t m_maxPeers;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  JobTurns m_turns;
  std::list<Connection> m_connections;  // the accepting thread's, then stop()'s
  std::mutex m_linkLock;
  std::vector<Link*> m_links;  // the connections' links, shut by stop()
};

std::mutex g_serverLock;
std::unique_ptr<Server> g_server;

}  // namespace

void serveSlaveJob(int in, int out, NyraPluginRenderer* renderer, NyraDistributedRenderer* slave,
                   ProgressCallback* progress) {
  Link link(in, out);
  serveJob(link, renderer, slave, progress, localName(), nullptr);
}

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

ErrorCode initServer(NyraPluginRenderer* renderer, NyraDistributedRenderer* slave, int port,
                     ProgressCallback* progress) {
  if (!renderer || !slave) return ErrorCode("initServer", 1, "No renderer or slave was given");
  if (port <= 0 || port > 65535) return ErrorCode("initServer", 2, "Invalid port %i", port);
  std::lock_guard<std::mutex> guard(g_serverLock);
  if (g_server) return ErrorCode("initServer", 3, "A distributed-rendering server is already running");
  auto server = std::make_unique<Server>(renderer, slave, progress);
  std::string why;
  if (!server->listen(port, why))
    return ErrorCode("initServer", 4, "Cannot listen on port %i: %s", port, why.c_str());
  g_server = std::move(server);
  if (progress) progress->logInfo("Distributed rendering: listening on port %i", port);
  return ErrorCode();
}

ErrorCode doneServer() {
  std::unique_ptr<Server> server;
  {
    std::lock_guard<std::mutex> guard(g_serverLock);
    server = std::move(g_server);
  }
  if (server) server->stop();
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
