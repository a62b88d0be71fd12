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
