// Peers of the transport for tests: a client whose scene stream holds a fixed text, the frames a
// peer writes and a fixture with one slave on loopback.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/distributed.h"
#include "sdk/utils/stream.h"

namespace dr_testing {

inline const std::string kScene = "<scene>one glowing sphere</scene>";

// A 32-bit word of a payload, little-endian.
inline std::string word(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; i++) out[size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A frame: its payload's length (a word), its type and the payload.
inline std::string frame(char type, const std::string& payload) {
  return word(static_cast<uint32_t>(payload.size())) + type + payload;
}

class FakeClient : public NUtils::NyraDistributedRenderer {
public:
  NUtils::PStream* newSceneStream(int client) override {
    if (!client) return nullptr;
    auto* s = new NUtils::PMemStream;
    s->open();
    int64_t written = 0;
    s->write(scene.data(), static_cast<int64_t>(scene.size()), written);
    s->close();
    streams++;
    return s;
  }
  void deleteSceneStream(NUtils::PStream* stream, int client, int) override {
    if (client) delete stream;
  }
  int setScene(NUtils::PStream*) override { return 0; }
  void doneScene() override {}
  NUtils::NyraSequenceData* getSequenceData(int, int) override { return nullptr; }
  NUtils::NyraFrameData* getFrameData(int*, int) override { return nullptr; }
  void* getImageData() override { return nullptr; }
  virtual ~FakeClient() = default;

  std::string scene = kScene;
  int streams = 0;
};

// The client's one slave is on loopback `port` and every client is allowed; both ends of the
// transport are shut down after each test.
class LoopbackSlaveTest : public ::testing::Test {
protected:
  explicit LoopbackSlaveTest(int port) : port_(port) {}
  void SetUp() override {
    setenv("NYRA_DR_SLAVES", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    unsetenv("NYRA_DR_ALLOWED_CLIENTS");
  }
  void TearDown() override {
    NUtils::doneServer();
    NUtils::doneClient();
    unsetenv("NYRA_DR_SLAVES");
  }

private:
  int port_;
};

}  // namespace dr_testing
