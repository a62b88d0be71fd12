// The distributed-rendering link: framed messages over one connection, the little-endian values
// of their payloads and the environment settings both sides read.
#pragma once

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/distributed.h"
#include "core/shading/gi.h"

namespace NUtils {

class ProgressCallback;

namespace dr {

using asio::ip::tcp;

// A scene travels in pieces of this many bytes; a bucket's side is at most kMaxBucketSide pixels.
constexpr size_t kScenePieceBytes = 1u << 20;
constexpr int kMaxBucketSide = 4096;
// How long a client waits for a slave's next answer before it renders the slave's buckets itself,
// and a slave for a client's next frame, unless the environment says otherwise.
constexpr int kAnswerTimeoutSeconds = 20;
constexpr int kSlaveReadTimeoutSeconds = 120;
// A side with nothing to send while its peer waits for it (a slave computing its prepasses, a
// client preparing the image's buckets) says it is alive this often: well within the shortest
// wait either side allows for the next frame.
constexpr auto kAliveInterval = std::chrono::milliseconds(250);

// A whole number from an environment variable, within least..most: the fallback when it is unset
// or empty. A value outside the range is said in one line (`progress`'s warning and the debug
// trace) and the bound it passes used; one that is no whole number likewise, with the fallback.
int countSetting(const char* name, int fallback, long least, long most, ProgressCallback* progress);
// Seconds from an environment variable (1 to 86400), read as countSetting does.
int secondsSetting(const char* name, int fallback, ProgressCallback* progress);
// The non-empty items of a comma-separated setting, without surrounding blanks.
std::vector<std::string> listSetting(const char* name, const char* fallback);

inline void put32(std::vector<char>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put64(std::vector<char>& out, uint64_t v) {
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
  // `peer` names the other end in the log (by default the socket's peer address).
  explicit Link(tcp::socket socket, std::string peer = {});
  // Frames read from one descriptor and written to another, neither of them a socket.
  Link(int in, int out) : m_in(in), m_out(out), m_peer("a local peer") {}

  // One frame; with a read timeout the whole frame must arrive within it, so a peer that sends a
  // byte now and then cannot hold the link longer.
  bool read(uint8_t& type, std::vector<char>& payload, std::string& why);
  // A frame the peer has sent already, read without waiting for one; false when none is there.
  bool readSent(uint8_t& type, std::vector<char>& payload);

  bool write(uint8_t type, const void* data, size_t n);
  bool write(uint8_t type, const std::vector<char>& payload) { return write(type, payload.data(), payload.size()); }
  bool write(uint8_t type, const std::string& text) { return write(type, text.data(), text.size()); }

  // Wakes a read blocked on this link; the link is unusable afterwards.
  void shutdown();

  // A frame must arrive whole within the timeout, and a write the peer takes nothing of for that
  // long fails: a peer that stops reading cannot hold the writer either. With firstFrameSeconds
  // the link's first frame must arrive whole within that many seconds instead.
  void setTimeout(int seconds, int firstFrameSeconds = 0);
  int timeout() const { return m_timeoutSeconds; }

  // A slave's place for its peer. Until the peer's job holds it (hold()), a link whose peer has
  // sent no whole frame, or no byte for `idle`, may be taken away (giveWay()): its read then
  // fails with the reason, as does hold() then.
  bool hold(std::string& why);
  bool giveWay(std::chrono::steady_clock::duration idle);
  // The job's scene size, from its start on. A link whose scene, at the rate its bytes have come
  // since the link was made, would not be whole within `limit` of that, is late once it has had
  // `measured` to show its rate (or `limit`, if shorter); a late link may be taken away as well.
  void expectScene(uint64_t bytes) { m_sceneBytes.store(bytes); }
  bool sceneLate(std::chrono::steady_clock::duration limit, std::chrono::steady_clock::duration measured) const;
  bool giveWayLate(std::chrono::steady_clock::duration limit, std::chrono::steady_clock::duration measured);
  // Where the link stands: no whole frame yet, frames arriving, held by its job, given way.
  enum class Place { awaiting, sending, held, given };
  Place place() const;
  // How long ago the last byte arrived (before any: the link's making).
  std::chrono::steady_clock::duration idleFor() const;

  // False once the peer has closed the connection or shut its sending side.
  bool peerOpen();

  const std::string& peerAddress() const { return m_peer; }

private:
  enum Stage { kAwaiting, kSending, kHeld, kGaveWaySilent, kGaveWayIdle, kGaveWayLate };

  // One frame by the deadline set.
  bool readFrame(uint8_t& type, std::vector<char>& payload, std::string& why);
  // Blocking reads and writes on the descriptor (the system calls may run on two threads at once;
  // the socket object is not touched by them).
  bool receive(void* buffer, size_t n, std::string& why, bool atFrameStart);
  // Whether the descriptor has bytes (or its end) before the frame's deadline.
  bool waitReadable();
  bool send(const void* data, size_t n, int flags);
  // A failed read's reason when the link gave way meanwhile.
  bool gaveWay(std::string& why) const;

  std::optional<tcp::socket> m_socket;
  int m_in = -1, m_out = -1;
  std::string m_peer;
  std::mutex m_writeLock;
  int m_timeoutSeconds = 0, m_firstFrameSeconds = 0;
  // Whether the frame being read has a deadline, and whether it is the first frame's.
  bool m_timed = false, m_firstDeadline = false;
  std::chrono::steady_clock::time_point m_deadline;
  std::atomic<int> m_stage{kAwaiting};
  // When the last byte arrived (steady clock ticks), and the idle seconds a link given way had.
  std::atomic<std::chrono::steady_clock::rep> m_lastByte{std::chrono::steady_clock::now().time_since_epoch().count()};
  std::atomic<int> m_idleSeconds{0};
  // When the link was made, the bytes read since and the scene size announced (0: none yet), and
  // the seconds a late link given way had for its scene.
  const std::chrono::steady_clock::time_point m_made = std::chrono::steady_clock::now();
  std::atomic<uint64_t> m_received{0}, m_sceneBytes{0};
  std::atomic<int> m_lateSeconds{0};
};

// This machine's name as a slave gives it to its clients.
std::string localName();

// A line of the log: into the debug trace and, with a progress callback, its error or info log.
void report(ProgressCallback* progress, bool error, const std::string& text);

}  // namespace dr

}  // namespace NUtils
