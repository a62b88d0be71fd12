// A task that hands out work and takes back results through the core: an engine registers one
// with its core renderer, the render threads of this machine (and, through the core, those of
// render servers) ask the core for work, and the results they send are given back to the task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/interfaces/nyra_api.h"

namespace NUtils {

class NyraCore;

// Answers of getRenderData and produceRenderData: a block of work (the caller frees it with
// free()), stop, nothing now (ask again later). Answers of the core for a handle that names no
// task, and of a task's consumeRenderData while it is disabled.
enum DistributedTaskAnswer : int {
  kTaskWork = 0,
  kTaskStop = 1,
  kTaskWait = 2,
  kTaskNone = 3,
  kTaskDisabled = 4,
};

// The nine operations the core calls; an engine implements every one.
class NYRA_API DRTask {
 public:
  virtual void reserved0(void* unused) = 0;
  virtual void reserved1(void* unused) = 0;
  // The core renderer the task now works for; answers the first word of what the task keeps of it.
  virtual int queryHost(NyraCore* host) = 0;
  virtual void disable(void* unused) = 0;
  virtual void enable(void* unused) = 0;
  // The core lets go of the task (its render ends or it is unregistered).
  virtual void release(void* unused) = 0;
  // The next work for the requester: the block and its length go to the out arguments with
  // kTaskWork.
  virtual int produceRenderData(uint64_t* requester, int sceneChangePosition, int reserved, int frameVersion,
                                void** block, int* length) = 0;
  // count result entries of a message of *length bytes from the pass `passStamp`; answer[0] and
  // answer[1] come zeroed from the sender.
  virtual int consumeRenderData(uint32_t* answer, int count, int reserved, int passStamp, const void* data,
                                const size_t* length) = 0;
  virtual void reserved8(void* unused) = 0;

 protected:
  ~DRTask() = default;
};

// Where a render server's core sends the work requests and results of its null task's handle:
// to the client that serves the job (the distributed-rendering transport installs one while a
// job's image renders). The answers are those of the client's task.
class NYRA_API DistributedTaskRoute {
 public:
  virtual int getRenderData(uint64_t* requester, int sceneChangeIndex, int frameVersion, void** block,
                            int* length) = 0;
  virtual int setRenderData(int count, int passStamp, const void* data, size_t length) = 0;

 protected:
  ~DistributedTaskRoute() = default;
};

}  // namespace NUtils
