// A distributed-rendering slave's jobs: what one connection's job does from its scene to its end,
// and the turns in which jobs take the renderer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace NUtils {

class NyraPluginRenderer;
class NyraDistributedRenderer;
class ProgressCallback;

namespace dr {

class Link;

// The jobs of a slave whose whole scene has arrived take the renderer in turn, in the order their
// scenes arrived: a job waits while the one before it is served.
class JobTurns {
public:
  // Waits for the job's turn; false (with the reason) when its peer hangs up or the slave stops
  // first: a client that gave up waiting leaves the line.
  bool take(Link& link, std::string& why);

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
              const std::string& name, JobTurns* turns);

}  // namespace dr

}  // namespace NUtils
