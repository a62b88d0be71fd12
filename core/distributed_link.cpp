// The distributed-rendering link. A socket is read by one thread and written by any thread under
// its link's lock.
#include "core/distributed_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/system.h"

namespace NUtils::dr {

namespace {

// The most of a frame's payload that is read into memory before more of its bytes have arrived.
constexpr size_t kReadStep = 1u << 20;

}  // namespace

// Unset or empty gives the fallback without a warning; the fallback itself is not checked against
// the bounds. Text that is no number also gives the fallback, while a number out of range is
// pulled to the nearer bound, both with a warning. With bounds 1 and 86400, "0" becomes 1, "90000"
// becomes 86400 and "30s" becomes the fallback.
int countSetting(const char* name, int fallback, long least, long most, ProgressCallback* progress) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would reject
  // a good number.
  errno = 0;
  const long count = std::strtol(value, &end, 10);
  const bool number = end != value && *end == '\0';
  // Beyond long's range strtol answers its bound, on the value's side.
  if (number && errno != ERANGE && count >= least && count <= most) return static_cast<int>(count);
  // A number that gets here is outside the bounds, so one that is not below the least must be
  // above the most.
  const long used = !number ? fallback : count < least ? least : most;
  const std::string line = std::string("Distributed rendering: ") + name + "=" + value +
                           (!number          ? " is not a whole number"
                            : count < least ? " is below " + std::to_string(least)
                                            : " is above " + std::to_string(most)) +
                           ": " + std::to_string(used) + " is used";
  debugPrintf("%s\n", line.c_str());
  if (progress) progress->logWarning("%s", line.c_str());
  return static_cast<int>(used);
}

int secondsSetting(const char* name, int fallback, ProgressCallback* progress) {
  return countSetting(name, fallback, 1, 86400, progress);
}

// An unset variable gives the fallback's items, but one set to an empty string gives an empty
// list. Blanks around items and empty items are dropped: " a, ,b" gives "a" and "b".
std::vector<std::string> listSetting(const char* name, const char* fallback) {
  std::vector<std::string> items;
  const char* value = std::getenv(name);
  const std::string all = value ? value : fallback;
  size_t start = 0;
  // The end of the text counts as a separator: the last item sets start to size + 1, which ends
  // the loop.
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

Link::Link(tcp::socket socket, std::string peer) : m_socket(std::move(socket)), m_peer(std::move(peer)) {
  // The reads and writes below block on the descriptor (an asynchronous connect leaves it
  // non-blocking).
  asio::error_code ec;
  // This order matters: asio refuses to make the native descriptor blocking while its own
  // non-blocking mode is on. Errors in ec are passed over, so a socket that has already failed
  // does not throw here.
  m_socket->non_blocking(false, ec);
  m_socket->native_non_blocking(false, ec);
  // A frame's last piece goes out at once: a payload held back until the peer acknowledged its
  // header would wait for the peer's delayed acknowledgement, a bucket's round trip stretched by
  // tens of milliseconds.
  m_socket->set_option(tcp::no_delay(true), ec);
  m_in = m_out = m_socket->native_handle();
  if (m_peer.empty()) {
    const tcp::endpoint at = m_socket->remote_endpoint(ec);
    m_peer = ec ? std::string("an unknown address") : at.address().to_string();
  }
}

// The deadline is set once for the whole frame, so a peer that trickles bytes does not extend it.
// Until the first frame has arrived its own limit, if set, replaces the general one; with neither
// set the read waits without end.
bool Link::read(uint8_t& type, std::vector<char>& payload, std::string& why) {
  m_firstDeadline = m_firstFrameSeconds > 0 && m_stage.load() == kAwaiting;
  m_timed = m_firstDeadline || m_timeoutSeconds > 0;
  m_deadline = std::chrono::steady_clock::now() +
               std::chrono::seconds(m_firstDeadline ? m_firstFrameSeconds : m_timeoutSeconds);
  return readFrame(type, payload, why);
}

// Takes a frame only if the descriptor is readable at this moment. An ended connection also polls
// as readable; readFrame then fails and its reason is dropped.
bool Link::readSent(uint8_t& type, std::vector<char>& payload) {
  pollfd want{m_in, POLLIN, 0};
  if (::poll(&want, 1, 0) <= 0 || !(want.revents & POLLIN)) return false;
  // What was sent is there or on its way: a second at the most.
  m_firstDeadline = false;
  m_timed = true;
  m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::string why;
  return readFrame(type, payload, why);
}

// A frame is a four-byte length, lowest byte first, then a type byte and the payload: 2, 1, 0, 0,
// 7 announces 258 bytes of type 7. When a read fails, gaveWay replaces the reason, because giving
// way shuts the reading side and would otherwise look like a closed connection.
bool Link::readFrame(uint8_t& type, std::vector<char>& payload, std::string& why) {
  unsigned char header[5];
  if (!receive(header, sizeof(header), why, true)) {
    gaveWay(why);
    return false;
  }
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
    if (!receive(payload.data() + got, step, why, false)) {
      gaveWay(why);
      return false;
    }
    got += step;
  }
  // The first frame: from now on the peer sends; a link that gave way meanwhile stays given.
  int awaiting = kAwaiting;
  // Only the first frame makes this change; on later ones the exchange fails and the stage stays
  // as it is.
  m_stage.compare_exchange_strong(awaiting, kSending);
  return !gaveWay(why);
}

// The lock spans header and payload, so frames from several threads do not mix. After a failed
// send part of the frame may already be out, so it cannot simply be written again.
bool Link::write(uint8_t type, const void* data, size_t n) {
  if (n > dr::kMaxFrame) return false;
  const unsigned char header[5] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                   static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24),
                                   type};
  std::lock_guard<std::mutex> guard(m_writeLock);
  // The header waits in the socket for its payload, so that the two leave as one segment.
  return send(header, sizeof(header), n > 0 ? MSG_MORE : 0) && (n == 0 || send(data, n, 0));
}

// Ends both directions but leaves the descriptor open, so a read blocked in another thread returns
// and the number cannot pass to another connection meanwhile.
void Link::shutdown() { ::shutdown(m_in, SHUT_RDWR); }

// Zero or less means no limit, which is also what a zero timeval means to the socket. Reads keep
// their limit through the deadline in read(), writes through the socket option.
void Link::setTimeout(int seconds, int firstFrameSeconds) {
  m_timeoutSeconds = seconds > 0 ? seconds : 0;
  m_firstFrameSeconds = firstFrameSeconds > 0 ? firstFrameSeconds : 0;
  if (!m_socket) return;
  const timeval limit{m_timeoutSeconds, 0};
  ::setsockopt(m_out, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// Looks without waiting and consumes nothing, so unread bytes stay for the reader. A poll that
// fails or reports nothing counts as open.
bool Link::peerOpen() {
  pollfd want{m_in, POLLRDHUP, 0};
  return ::poll(&want, 1, 0) <= 0 || !(want.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Once held, a link can no longer give way, since giveWay and giveWayLate change only earlier
// stages. Holding it again also returns true; false means it gave way first, with the reason in
// why.
bool Link::hold(std::string& why) {
  int stage = m_stage.load();
  while (stage == kAwaiting || stage == kSending)
    if (m_stage.compare_exchange_weak(stage, kHeld)) return true;
  return !gaveWay(why);
}

// A link still awaiting its first frame gives way whatever its idle time; a sending one only after
// idle without a byte. If the stage changes in between, the exchange fails and the connection is
// left alone.
bool Link::giveWay(std::chrono::steady_clock::duration idle) {
  int stage = m_stage.load();
  if (stage == kAwaiting) {
    if (!m_stage.compare_exchange_strong(stage, kGaveWaySilent)) return false;
  } else if (stage == kSending && idleFor() >= idle) {
    // Stored before the stage changes, so that a reader that sees the new stage also finds the
    // seconds for its message.
    m_idleSeconds.store(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(idle).count()));
    if (!m_stage.compare_exchange_strong(stage, kGaveWayIdle)) return false;
  } else {
    return false;
  }
  // The reading side only: the job's end still tells the peer why.
  ::shutdown(m_in, SHUT_RD);
  return true;
}

// Judges by the average rate since the link was made. With a limit of 600 s and a scene of 1000
// MB, 40 MB after 30 s is late (40 * 600 < 1000 * 30, it would take 750 s), while 100 MB is not. A
// scene size of zero is never late.
bool Link::sceneLate(std::chrono::steady_clock::duration limit,
                     std::chrono::steady_clock::duration measured) const {
  const uint64_t scene = m_sceneBytes.load();
  if (m_stage.load() != kSending || scene == 0) return false;
  const auto age = std::chrono::steady_clock::now() - m_made;
  // Too young for its rate to be judged; a measuring time longer than the limit does not put off
  // the limit.
  if (age < std::min(limit, measured)) return false;
  if (age >= limit) return true;
  // Whole by age * scene / received at this rate: late when that is beyond the limit.
  const double received = double(m_received.load());
  // Multiplying instead of dividing by the rate also covers a link that has received nothing.
  return received * std::chrono::duration<double>(limit).count() <
         double(scene) * std::chrono::duration<double>(age).count();
}

bool Link::giveWayLate(std::chrono::steady_clock::duration limit, std::chrono::steady_clock::duration measured) {
  int stage = kSending;
  if (!sceneLate(limit, measured)) return false;
  m_lateSeconds.store(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  if (!m_stage.compare_exchange_strong(stage, kGaveWayLate)) return false;
  ::shutdown(m_in, SHUT_RD);
  return true;
}

Link::Place Link::place() const {
  switch (m_stage.load()) {
    case kAwaiting:
      return Place::awaiting;
    case kSending:
      return Place::sending;
    case kHeld:
      return Place::held;
    default:
      return Place::given;
  }
}

// The last byte's time is kept as a bare tick count of the steady clock, as receive stores it, and
// is turned back into a time point here.
std::chrono::steady_clock::duration Link::idleFor() const {
  using clock = std::chrono::steady_clock;
  return clock::now() - clock::time_point(clock::duration(m_lastByte.load()));
}

// Leaves why untouched when the link has not given way, so readFrame keeps the reason that receive
// wrote.
bool Link::gaveWay(std::string& why) const {
  const int stage = m_stage.load();
  if (stage == kGaveWaySilent) {
    why = "it gave way to a new connection before its first frame";
  } else if (stage == kGaveWayIdle) {
    why = "it gave way to a new connection after " + std::to_string(m_idleSeconds.load()) + " s without a byte";
  } else if (stage == kGaveWayLate) {
    why = "it gave way to a new connection: its scene would not have arrived within " +
          std::to_string(m_lateSeconds.load()) + " s";
  } else {
    return false;
  }
  return true;
}

// Returns true only with all n bytes, since one read may bring fewer. An end of the stream before
// a frame's first byte is a plain close; anywhere later it cut a frame short.
bool Link::receive(void* buffer, size_t n, std::string& why, bool atFrameStart) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < n) {
    if (m_timed && !waitReadable()) {
      why = m_firstDeadline ? "no first frame within " + std::to_string(m_firstFrameSeconds) + " s" : "no answer in time";
      return false;
    }
    const ssize_t r = ::read(m_in, p + got, n - got);
    if (r > 0) {
      got += static_cast<size_t>(r);
      m_received.fetch_add(static_cast<uint64_t>(r));
      m_lastByte.store(std::chrono::steady_clock::now().time_since_epoch().count());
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

bool Link::waitReadable() {
  for (;;) {
    // Rounded down to milliseconds, so less than one left counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd want{m_in, POLLIN, 0};
    // Waits at most a minute at a time, which keeps the value within an int; the loop then works
    // out the rest anew.
    const int r = ::poll(&want, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the read reports the error
  }
}

// Goes on after a partial send. MSG_NOSIGNAL turns a vanished peer into an error instead of a
// SIGPIPE that would end the process; an expired send timeout also returns false.
bool Link::send(const void* data, size_t n, int flags) {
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

std::string localName() {
  char name[64] = {};
  int size = sizeof(name);
  if (readComputerName(name, size) != 0 || !name[0]) return "slave";
  return name;
}

// The text goes through "%s", so a percent sign in it is not read as a format.
void report(ProgressCallback* progress, bool error, const std::string& text) {
  debugPrintf("%s\n", text.c_str());
  if (!progress) return;
  if (error) {
    progress->logError("%s", text.c_str());
  } else {
    progress->logInfo("%s", text.c_str());
  }
}

}  // namespace NUtils::dr
