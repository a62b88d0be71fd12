// The distributed-rendering server: a slave's port, where each allowed peer's connection is read
// on a thread of its own and its job served in turn.
#include <sys/socket.h>

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/distributed.h"
#include "core/distributed_job.h"
#include "core/distributed_link.h"
#include "sdk/utils/progress.h"

namespace NUtils {

using namespace dr;

namespace {

// The peers a slave serves at once unless the environment says otherwise: each has a thread and
// a frame buffer of its own.
constexpr int kMaxPeers = 16;
// How long a new connection has for its first frame unless the environment says otherwise: a
// client sends its job's start at once.
constexpr int kFirstFrameSeconds = 5;
// How long a peer's scene may take to arrive whole, when every place is taken, unless the
// environment says otherwise: a peer whose scene would take longer at the rate it comes gives way.
constexpr int kSceneSeconds = 600;

// "1 peer is served already", "N peers are served already".
std::string servedAlready(size_t peers) {
  return std::to_string(peers) + (peers == 1 ? " peer is" : " peers are") + " served already";
}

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

class Server {
public:
  Server(NyraPluginRenderer* renderer, NyraDistributedRenderer* slave, ProgressCallback* progress)
      : m_renderer(renderer), m_slave(slave), m_progress(progress), m_acceptor(m_io), m_name(localName()),
        m_allowed(allowedClients()),
        m_maxPeers(size_t(countSetting("NYRA_DR_MAX_PEERS", kMaxPeers, 1, 1024, progress))),
        m_readTimeout(secondsSetting("NYRA_DR_READ_TIMEOUT", kSlaveReadTimeoutSeconds, progress)),
        m_firstFrameTimeout(countSetting("NYRA_DR_FIRST_FRAME_TIMEOUT", kFirstFrameSeconds, 1, 3600, progress)),
        m_sceneTimeout(countSetting("NYRA_DR_SCENE_TIMEOUT", kSceneSeconds, 1, 86400, progress)) {}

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
      std::lock_guard<std::mutex> guard(m_lock);
      m_stopping.store(true);
      for (Connection& c : m_connections)
        if (c.link) c.link->shutdown();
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
  // job holds up nobody else. At most m_maxPeers hold a place at once; one that sends nothing
  // gives its place to a new connection.
  struct Connection {
    std::unique_ptr<Link> link;  // null once the job has ended
    std::thread thread;
  };

  void run() {
    while (!m_stopping.load()) {
      tcp::socket socket(m_io);
      tcp::endpoint peer;
      asio::error_code ec;
      // The address as accept() gives it: a peer that has reset since is still named.
      m_acceptor.accept(socket, peer, ec);
      if (m_stopping.load()) break;
      if (ec) {
        if (ec == asio::error::invalid_argument || ec == asio::error::bad_descriptor) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      const std::string address = peer.address().to_string();
      if (!isAllowed(peer.address(), m_allowed)) {
        refuse(socket, address, "not an allowed client");
        continue;
      }
      reapEnded();
      std::unique_lock<std::mutex> guard(m_lock);
      if (m_stopping.load()) break;
      if (!makeRoom()) {
        guard.unlock();
        refuse(socket, address, servedAlready(m_maxPeers));
        continue;
      }
      Connection& c = m_connections.emplace_back();
      c.link = std::make_unique<Link>(std::move(socket), address);
      // A silent or stalled peer ends only its own job.
      c.link->setTimeout(m_readTimeout, m_firstFrameTimeout);
      c.thread = std::thread([this, &c] {
        if (!m_stopping.load()) serveJob(*c.link, m_renderer, m_slave, m_progress, m_name, &m_turns);
        // The connection closes as its job ends; its place is free.
        std::lock_guard<std::mutex> ending(m_lock);
        c.link.reset();
      });
    }
  }

  // Tells the peer why, and closes the connection (a write the socket takes at once).
  void refuse(tcp::socket& socket, const std::string& address, const std::string& why) {
    report(m_progress, true, "Distributed rendering: refused a connection from " + address + " (" + why + ")");
    std::vector<char> frame;
    put32(frame, uint32_t(why.size()));
    frame.push_back(static_cast<char>(dr::kError));
    frame.insert(frame.end(), why.begin(), why.end());
    const int fd = socket.native_handle();
    if (::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) ::shutdown(fd, SHUT_WR);
    asio::error_code ec;
    socket.close(ec);
  }

  // The connections whose jobs have ended go; their threads are joined outside the lock.
  void reapEnded() {
    std::list<Connection> ended;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (auto it = m_connections.begin(); it != m_connections.end();) {
        auto next = std::next(it);
        if (!it->link) ended.splice(ended.end(), m_connections, it);
        it = next;
      }
    }
    for (Connection& c : ended) c.thread.join();
  }

  // Whether a new connection has a place, under the lock. The places of links that gave way are
  // free; when every place is taken, the oldest connection without a whole frame gives way, else
  // the one idle longest of those whose scene has not arrived, once it has sent no byte for the
  // first-frame timeout, else the oldest whose scene is late: not whole within the scene timeout
  // of its connection, or coming at a rate that would not make it so (judged once the link is as
  // old as the first-frame timeout).
  bool makeRoom() {
    size_t taken = 0;
    Link* silent = nullptr;
    Link* idle = nullptr;
    std::vector<Link*> sending;
    for (Connection& c : m_connections) {
      if (!c.link) continue;
      const Link::Place place = c.link->place();
      if (place == Link::Place::given) continue;
      taken++;
      if (place == Link::Place::awaiting && !silent) silent = c.link.get();
      if (place != Link::Place::sending) continue;
      sending.push_back(c.link.get());
      if (!idle || c.link->idleFor() > idle->idleFor()) idle = c.link.get();
    }
    if (taken < m_maxPeers) return true;
    const auto limit = std::chrono::seconds(m_firstFrameTimeout);
    if ((silent && silent->giveWay(limit)) || (idle && idle->giveWay(limit))) return true;
    const auto sceneLimit = std::chrono::seconds(m_sceneTimeout);
    return std::any_of(sending.begin(), sending.end(), [&](Link* l) { return l->giveWayLate(sceneLimit, limit); });
  }

  NyraPluginRenderer* m_renderer;
  NyraDistributedRenderer* m_slave;
  ProgressCallback* m_progress;
  asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::string m_name;
  std::vector<asio::ip::address> m_allowed;
  const size_t m_maxPeers;
  const int m_readTimeout, m_firstFrameTimeout, m_sceneTimeout;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  JobTurns m_turns;
  std::mutex m_lock;
  std::list<Connection> m_connections;  // guarded by m_lock; joined by the accepting thread, then stop()
};

std::mutex g_serverLock;
std::unique_ptr<Server> g_server;

}  // namespace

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

}  // namespace NUtils
