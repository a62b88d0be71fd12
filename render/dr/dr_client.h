// The client side of distributed rendering: hands the core one scene stream per slave and answers
// its questions about the job from the renderer.
#pragma once

#include <string>

#include "core/distributed.h"

class BasicNyraRenderer;

namespace NUtils {
class ProgressCallback;
}

class XMLDRClient : public NUtils::NyraDistributedRenderer {
 public:
  XMLDRClient(BasicNyraRenderer* renderer, NUtils::ProgressCallback* progress, int port);
  virtual ~XMLDRClient();
  virtual std::wstring getSceneFileName();

  NUtils::PStream* newSceneStream(int client) override;
  void deleteSceneStream(NUtils::PStream* stream, int client, int unused) override;
  int setScene(NUtils::PStream*) override { return 0; }
  void doneScene() override {}
  NUtils::NyraSequenceData* getSequenceData(int, int) override;
  NUtils::NyraFrameData* getFrameData(int* frame, int) override;
  void* getImageData() override;
  int queryFrameIndex(int* value, int) override;

  // The renderer, when the core accepted the client (null otherwise).
  BasicNyraRenderer* getRenderer() const { return renderer; }

  // Lets BasicNyraRenderer::setup_dr_client make clients of this class on the port 20211.
  static void install();

 private:
  BasicNyraRenderer* renderer = nullptr;
  NUtils::ProgressCallback* progress = nullptr;
};
