// libFuzzer target for the slave's message reader: the bytes a client would send on a connection,
// read from a file by the slave's job loop in one process (no sockets). The slave's renderer has an
// empty scene; its answers go to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/distributed.h"
#include "core/distributed_internal.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/testing/output_sequence.h"
#include "sdk/utils/stream.h"

namespace {

using namespace NUtils;

// Takes any scene whose first byte is odd, so that the frames after it are read too.
class Slave : public NyraDistributedRenderer {
public:
  PStream* newSceneStream(int client) override { return client ? nullptr : new PMemStream; }
  void deleteSceneStream(PStream* stream, int, int) override { delete stream; }
  int setScene(PStream* stream) override {
    stream->close();
    stream->open();
    char first = 0;
    int64_t n = 0;
    stream->read(&first, 1, n);
    stream->close();
    return n == 1 && (first & 1);
  }
  void doneScene() override {}
  NyraSequenceData* getSequenceData(int, int) override {
    sequence.reset();
    sequence.options.reset();
    sequence.options.imgWidth = 64;
    sequence.options.imgHeight = 48;
    sequence.numThreads = 2;
    sequence.bucketSize = 16;
    return &sequence;
  }
  NyraFrameData* getFrameData(int* index, int) override {
    frame.reset();
    frame.currentFrame = *index;
    return &frame;
  }
  void* getImageData() override { return &word; }
  virtual ~Slave() = default;

  // A small image, so that a job that renders it whole stays within the timeout.
  testing::OutputSequence sequence;
  NyraFrameData frame;
  int word = 0;
};

NyraPluginRenderer* g_renderer = nullptr;
int g_answers = -1;
std::string g_input;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_renderer = new NyraPluginRenderer;
  g_renderer->init(nullptr);
  g_answers = open("/dev/null", O_WRONLY);
  const char* dir = std::getenv("FUZZ_SCRATCH_DIR");
  g_input = std::string(dir ? dir : "/tmp") + "/nyra-fuzz-slave-" + std::to_string(getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_input.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const int in = open(g_input.c_str(), O_RDONLY);
  if (in < 0) std::abort();
  Slave slave;
  serveSlaveJob(in, g_answers, g_renderer, &slave, nullptr);
  close(in);
  return 0;
}
