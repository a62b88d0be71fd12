/*
 * Hands each slave a read stream on one shared temporary scene file. The first stream serialises
 * the scene to that file, later ones reopen it, and closing the last one deletes it, with the flag
 * and the count under g_streamLock. Questions about sequence, frame and image go to the renderer,
 * which stays null if initClient reports an error.
 */
#include "render/dr/dr_client.h"

#include <mutex>
#include <vector>

#include "render/dr/dr_python.h"
#include "render/dr/dr_scene.h"
#include "render/dr/dr_trace.h"
#include "render/renderers.h"
#include "sdk/kelcore/files.h"
#include "sdk/kelcore/text.h"
#include "sdk/utils/stream.h"

namespace {

// Shared by every client of the process: one scene stream file while streams are open.
std::mutex g_streamLock;
bool g_sceneWritten = false;
// Counts only streams that were handed out; a failed open does not add to it.
int g_openStreams = 0;

}  // namespace

XMLDRClient::XMLDRClient(BasicNyraRenderer* renderer, NUtils::ProgressCallback* progress, int port)
    : progress(progress) {
  // The member renderer is still null during this call, so a method called back from within it
  // answers as if there were no renderer.
  NUtils::ErrorCode result = NUtils::initClient(renderer, this, port, progress);
  if (!result.error()) this->renderer = renderer;
}

XMLDRClient::~XMLDRClient() { NUtils::doneClient(); }

std::wstring XMLDRClient::getSceneFileName() {
  return KelNyraCore::drTempPath(L"/NyraXMLDRClient_Scene.tmp");
}

NUtils::PStream* XMLDRClient::newSceneStream(int client) {
  if (client == 0) return nullptr;
  std::lock_guard<std::mutex> guard(g_streamLock);
  // Building the scene calls the Python scripts, which needs the interpreter lock.
  // deleteSceneStream takes the two locks in the same order; swapping them in one place could
  // deadlock two threads.
  KelNyraCore::GILStateLock gil;
  if (!g_sceneWritten) {
    std::vector<std::wstring> files;
    if (renderer)
      for (const std::string& name : renderer->sceneFilesToSend()) files.push_back(KelNyraCore::utf8ToWString(name));
    KelNyraCore::XMLDRScene scene(files);
    if (!scene.SaveToFile(getSceneFileName())) {
      KelNyraCore::drTrace("[XMLDRClient::newSceneStream] - failed to serialize and save dr file\n");
      return nullptr;
    }
    // Set only after a successful save, so a failed one is tried again at the next request.
    g_sceneWritten = true;
  }
  KelNyraCore::drTrace("entering XMLDRClient::newSceneStream");
  const std::string name = KelNyraCore::wstringToUtf8(getSceneFileName());
  KelNyraCore::drTrace("[XMLDRClient::newSceneStream] - using %s\n", name.c_str());
  auto* stream = new NUtils::PFileStream;
  if (stream->setFileName(name.c_str(), NUtils::PFileStream::kAccessRead, NUtils::PFileStream::kShareRead, 0) != 0) {
    KelNyraCore::drTrace("[XMLDRClient::newSceneStream] failed to set name for file stream\n");
    delete stream;
    return nullptr;
  }
  g_openStreams++;
  return stream;
}

void XMLDRClient::deleteSceneStream(NUtils::PStream* stream, int client, int) {
  if (client == 0) return;
  std::lock_guard<std::mutex> guard(g_streamLock);
  KelNyraCore::GILStateLock gil;
  KelNyraCore::drTrace("[XMLDRClient::deleteSceneStream] - deleting stream\n");
  delete stream;
  // With three streams open, the file goes at the third close. Clearing the flag makes the next
  // job serialise its own scene instead of reusing this one.
  if (--g_openStreams <= 0) {
    g_openStreams = 0;
    g_sceneWritten = false;
    if (!KelNyraCore::removeFile(getSceneFileName()))
      KelNyraCore::drTrace("[XMLDRClient::deleteSceneStream] failed to delete scene file\n");
  }
}

NUtils::NyraSequenceData* XMLDRClient::getSequenceData(int, int) {
  KelNyraCore::drTrace("[XMLDRClient::getSequenceData]\n");
  return renderer ? renderer->getSequenceDataHolder() : nullptr;
}

NUtils::NyraFrameData* XMLDRClient::getFrameData(int*, int) {
  KelNyraCore::drTrace("[XMLDRClient::getFrameData]\n");
  return renderer ? renderer->getFrameDataHolder() : nullptr;
}

void* XMLDRClient::getImageData() {
  KelNyraCore::drTrace("[XMLDRClient::getImageData]\n");
  return renderer ? renderer->getCurrentImageData() : nullptr;
}

int XMLDRClient::queryFrameIndex(int* value, int) {
  // The answer is 4 without a place for the value and 1 otherwise, with frame 0 when there is no
  // renderer or frame data.
  if (!value) return 4;
  FrameData* frame = renderer ? renderer->getFrameDataHolder() : nullptr;
  *value = frame ? frame->currentFrame : 0;
  return 1;
}

void XMLDRClient::install() {
  BasicNyraRenderer::setDRClientFactory(
      [](BasicNyraRenderer* renderer) -> NUtils::NyraDistributedRenderer* {
        // The factory's second function deletes the client through its own class, so the two
        // belong together and must name the same type.
        return new XMLDRClient(renderer, nullptr, 20211);
      },
      [](NUtils::NyraDistributedRenderer* client) { delete static_cast<XMLDRClient*>(client); });
}
