// Test helper: waits for a forked child to end, for a bounded time, so that a child stuck on what
// its parent's threads held cannot hang the test.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace NUtils::testing {

// Polls the child for up to ms milliseconds and answers what waitpid answered: the child once it
// has ended (its status in status), -1 on an error, 0 when it had not ended by then; such a child
// is killed and reaped.
inline pid_t reapChild(pid_t child, int& status, int ms) {
  pid_t done = 0;
  for (int i = 0; i < ms && done == 0; ++i) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (done == 0) {
    int killed = 0;
    kill(child, SIGKILL);
    waitpid(child, &killed, 0);
  }
  return done;
}

}  // namespace NUtils::testing
