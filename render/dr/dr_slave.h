// The slave side of distributed rendering: receives a job's scene stream into temporary files,
// lets the scripts' archive renderer set the render up from it, and answers the core's questions
// while the core renders the slave's share.
#pragma once

#include <Python.h>

#include <memory>
#include <string>

#include "core/distributed.h"

class BasicNyraRenderer;
class MyNFBCallback;
class OStreamProgressCallback;

namespace NUtils {
class NyraNFB;
class RegionDoneCallback;
}  // namespace NUtils

class XMLDRSlave : public NUtils::NyraDistributedRenderer {
 public:
  // archiveRenderer is borrowed: its creator keeps it alive.
  XMLDRSlave(PyObject* archiveRenderer, BasicNyraRenderer* renderer, int port);
  virtual ~XMLDRSlave();
  virtual std::wstring getSceneFileName();
  virtual std::wstring getSceneDescriptionFileName();

  NUtils::PStream* newSceneStream(int client) override;
  void deleteSceneStream(NUtils::PStream* stream, int client, int unused) override;
  // 1 when the scene was read and the scripts set the render up without raising.
  int setScene(NUtils::PStream* stream) override;
  void doneScene() override;
  NUtils::NyraSequenceData* getSequenceData(int, int) override;
  NUtils::NyraFrameData* getFrameData(int* frame, int) override;
  void* getImageData() override;

  BasicNyraRenderer* getRenderer() const { return renderer; }
  OStreamProgressCallback* getProgress() const { return progress.get(); }

 private:
  BasicNyraRenderer* renderer = nullptr;
  PyObject* pyArchiveRenderer = nullptr;
  NUtils::NyraNFB* frameBuffer = nullptr;
  NUtils::RegionDoneCallback* regionSink = nullptr;
  std::unique_ptr<MyNFBCallback> nfbCallback;
  std::unique_ptr<OStreamProgressCallback> progress;
  int imageWord = 0;
};
