// Distributed rendering: the interface through which the core reaches the integration's client
// and slave objects, and the TCP transport that carries one job from a client to its slaves.
//
// A client process calls initClient once; every image its renderer renders while a sequence names
// that client as its distributed renderer is shared with the slaves listed in $NYRA_DR_SLAVES
// ("host[:port],..."; the port of initClient when none is given). A slave process calls
// initServer once and serves one job at a time on its port until doneServer: the jobs whose
// scene has arrived whole, in turn. See core/README.md for the frames of a job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/utils/errorcode.h"

namespace NUtils {

class PStream;
class ProgressCallback;
class NyraPluginRenderer;
class NyraSequenceData;
class NyraFrameData;

// What the core asks of the integration, on the client side (client != 0) and on the slave side
// (client == 0). The integration's classes add their own virtual destructor.
class NyraDistributedRenderer {
public:
  // A stream over the job's scene: on the client the core reads it and sends it, on the slave the
  // core writes the received bytes into it. Null when there is none.
  virtual PStream* newSceneStream(int client) = 0;
  virtual void deleteSceneStream(PStream* stream, int client, int unused) = 0;
  // The slave's scene arrived in the stream: the render is set up from it. Answers 1 when the
  // scene is ready to render, 0 when it could not be set up (the job then ends).
  virtual int setScene(PStream* stream) = 0;
  virtual void doneScene() = 0;
  virtual NyraSequenceData* getSequenceData(int unused1, int unused2) = 0;
  // The frame record for the frame index *frame.
  virtual NyraFrameData* getFrameData(int* frame, int unused) = 0;
  virtual void* getImageData() = 0;
  virtual int queryValue(int* value, int) {
    if (!value) return 4;
    *value = 1;
    return 1;
  }
  virtual int queryFrameIndex(int* value, int) { return value ? 1 : 4; }
  virtual void notify() {}

protected:
  ~NyraDistributedRenderer() = default;
};

// The client side: records the renderer's client for the renders to come. An error when a client
// is already running or an argument is null.
NYRA_API ErrorCode initClient(NyraPluginRenderer* renderer, NyraDistributedRenderer* client, int port,
                              ProgressCallback* progress);
// The slave side: listens on the port (all interfaces) and reads each peer on a thread of its own,
// at most $NYRA_DR_MAX_PEERS peers at once (default 16): a new connection takes the place of a peer
// that has sent no frame or, before its scene arrived, nothing for $NYRA_DR_FIRST_FRAME_TIMEOUT
// seconds (default 5), else it is refused with a logged line and told why. Only peers whose address
// $NYRA_DR_ALLOWED_CLIENTS lists (comma-separated; default the loopback addresses) are served. An
// error when the port cannot be opened or a server runs.
NYRA_API ErrorCode initServer(NyraPluginRenderer* renderer, NyraDistributedRenderer* slave, int port,
                              ProgressCallback* progress);
// Ends the client; a render still sharing buckets finishes them locally.
NYRA_API ErrorCode doneClient();
// Stops listening, ends the running and the waiting jobs and waits for their threads.
NYRA_API ErrorCode doneServer();

namespace dr {

// The largest frame either side accepts, and the largest scene stream a slave takes.
constexpr uint32_t kMaxFrame = 64u << 20;
constexpr uint64_t kMaxScene = 1ull << 31;

// Frame types.
enum : uint8_t {
  kJobBegin = 'J',   // client: u64 scene size
  kScenePiece = 'S', // client: scene bytes
  kSceneEnd = 'E',   // client: nothing
  kReady = 'R',      // slave: i32 render threads, then the slave's name
  kFrame = 'F',      // client: i32 frame index
  kBucket = 'B',     // client: i32 x0, y0, x1, y1
  kBlock = 'D',      // slave: the region block of a bucket
  kJobEnd = 'Q',     // client: nothing
  kError = 'X',      // slave: the reason, as text
  // An image an engine renders progressively: the slave's render threads ask the client's task
  // for work and send it their results.
  kWorkRequest = 'W',  // slave: u32 request, i32 scene-change index, i32 frame version
  kWork = 'P',         // client: u32 request, i32 answer, then the answer's block
  kResults = 'M',      // slave: i32 entry count, i32 pass stamp, then the result message
  // The frame's light-cache paths shared: the client says so before the frame, asks for runs of
  // paths, the slave answers each with its samples, and the client sends its finished cache.
  kPathShare = 'L',  // client: nothing
  kPaths = 'C',      // client: i32 first path, i32 end
  kTraced = 'T',     // slave: i32 first path, i32 end, then the samples
  kCache = 'K',      // client: cache points (a piece of them; none: the cache's end)
  // Either side, nothing: the peer is alive and busy (a slave computing its frame's prepasses,
  // a client preparing the image), so the other side's wait for the next frame goes on.
  kAlive = 'A',
  // Slave, nothing: the frame's prepasses are done and its render threads take buckets; the
  // client gives it none before.
  kTaking = 'G',
  // Slave, after the job's end: u64 rays its frame traced, which the client adds to its own.
  kRaysTraced = 'N',
};

}  // namespace dr

}  // namespace NUtils
