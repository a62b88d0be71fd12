/*
 * Runs the slave's end of a distributed render: the constructor starts a server that calls this
 * object back to serve jobs. newSceneStream opens a temporary file for the scene; setScene loads
 * that file, with a second path for the scene description, and has the Python scripts set up the
 * render from that description. getSequenceData and getFrameData then hand the core the renderer's
 * own records, filled in with the slave's log and region sink, and doneScene removes the files and
 * clears the renderer. The scripts are called with the GIL held.
 */
#include "render/dr/dr_slave.h"

#include <cstdio>
#include <iostream>

#include "core/frame_buffer.h"
#include "render/dr/dr_python.h"
#include "render/dr/dr_scene.h"
#include "render/dr/dr_trace.h"
#include "render/nfb_callback.h"
#include "render/progress_callbacks.h"
#include "render/renderers.h"
#include "sdk/kelcore/files.h"
#include "sdk/kelcore/text.h"
#include "sdk/utils/stream.h"

namespace {

// Calls a method of the archive renderer; false when it raised (the error is cleared, its text
// in `why` when asked for, else printed).
bool callScripts(PyObject* object, const char* method, const std::string* argument, std::string* why = nullptr) {
  // Must be called with the GIL held, as setScene and doneScene do. A null object counts as a
  // failure and leaves `why` untouched.
  if (!object) return false;
  KelNyraCore::PyObjectRef result(argument ? PyObject_CallMethod(object, method, "s", argument->c_str())
                                           : PyObject_CallMethod(object, method, nullptr));
  if (result.get()) return true;
  if (!why) {
    PyErr_Print();
    return false;
  }
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // The fetch takes the pending error out of the interpreter and hands over three references,
  // which are dropped below. Normalizing turns the value into a real exception object, so that its
  // str() is the message.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  KelNyraCore::PyObjectRef text(value ? PyObject_Str(value) : nullptr);
  // The characters belong to `text`, so they are copied into `why` before it goes out of scope.
  const char* utf8 = text.get() ? PyUnicode_AsUTF8(text.get()) : nullptr;
  *why = utf8 ? utf8 : "an unknown error";
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  // Turning the exception into text can itself raise; this keeps such a second error from
  // surfacing in a later Python call.
  PyErr_Clear();
  return false;
}

// The slave's log on standard output: a message's closing line feeds end its line rather than
// leaving a blank at its end.
class SlaveLog : public OStreamProgressCallback {
 public:
  using OStreamProgressCallback::OStreamProgressCallback;
  std::string FormatLine(const std::string& text) override {
    // "done\r\n" has 6 characters and is cut to the first 4, "done"; a text made only of line ends
    // becomes empty. Line ends inside the message stay.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) end--;
    return OStreamProgressCallback::FormatLine(text.substr(0, end));
  }
};

}  // namespace

XMLDRSlave::XMLDRSlave(PyObject* archiveRenderer, BasicNyraRenderer* renderer, int port)
    : pyArchiveRenderer(archiveRenderer), progress(std::make_unique<SlaveLog>(&std::cout)) {
  // The server's thread may serve a job as soon as it listens: everything a job reads is in place
  // before, and taken down again when the server does not start.
  nfbCallback = std::make_unique<MyNFBCallback>();
  frameBuffer = NUtils::newDefaultNyraNFB(nfbCallback.get(), 0);
  // Without a frame buffer the sink stays null, and getSequenceData passes that null on to the
  // core.
  regionSink = frameBuffer ? frameBuffer->newRegionDoneCallback(1) : nullptr;
  this->renderer = renderer;
  NUtils::ErrorCode result = NUtils::initServer(renderer, this, port, progress.get());
  if (!result.error()) return;
  progress->logErrorCode(result);
  // A null renderer marks a slave whose server did not start: getRenderer returns null, and
  // setScene, getSequenceData and getFrameData refuse their work.
  this->renderer = nullptr;
  if (frameBuffer) {
    frameBuffer->deleteRegionDoneCallback(regionSink);
    NUtils::deleteDefaultNyraNFB(frameBuffer);
  }
  frameBuffer = nullptr;
  regionSink = nullptr;
}

XMLDRSlave::~XMLDRSlave() {
  // The server goes first, because its callbacks use every member released below. The buffer then
  // goes before nfbCallback, whose pointer it was given.
  NUtils::doneServer();
  if (frameBuffer) {
    frameBuffer->deleteRegionDoneCallback(regionSink);
    NUtils::deleteDefaultNyraNFB(frameBuffer);
  }
  frameBuffer = nullptr;
  regionSink = nullptr;
  progress.reset();
  nfbCallback.reset();
  renderer = nullptr;
  pyArchiveRenderer = nullptr;
}

std::wstring XMLDRSlave::getSceneFileName() { return KelNyraCore::drTempPath(L"/NyraXMLDRSlave_Scene.tmp"); }

std::wstring XMLDRSlave::getSceneDescriptionFileName() {
  return KelNyraCore::drTempPath(L"/NyraXMLDRSlave_SceneDescription.xml");
}

NUtils::PStream* XMLDRSlave::newSceneStream(int client) {
  // Only client 0 gets a stream; deleteSceneStream applies the same test, so the two stay paired.
  if (client != 0) return nullptr;
  KelNyraCore::GILStateLock gil;
  KelNyraCore::drTrace("XMLDRSlave::newSceneStream - entering now...client=%d", client);
  const std::string name = KelNyraCore::wstringToUtf8(getSceneFileName());
  KelNyraCore::drTrace("[XMLDRSlave::newSceneStream] - %s\n", name.c_str());
  // Opening with "wb" creates the file or empties one left by an earlier job, and shows early
  // whether the path can be written. The stream then opens the same file by name.
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) {
    KelNyraCore::drTrace("[XMLDRSlave::newSceneStream] - failed to create file stream\n");
    return nullptr;
  }
  std::fclose(f);
  auto* stream = new NUtils::PFileStream;
  if (stream->setFileName(name.c_str(), NUtils::PFileStream::kAccessWrite, NUtils::PFileStream::kShareRead, 0) != 0) {
    KelNyraCore::drTrace("[XMLDRSlave::newSceneStream] failed to create file stream\n");
    delete stream;
    return nullptr;
  }
  return stream;
}

void XMLDRSlave::deleteSceneStream(NUtils::PStream* stream, int client, int) {
  if (client != 0) return;
  KelNyraCore::GILStateLock gil;
  KelNyraCore::drTrace("[XMLDRSlave::deleteSceneStream]\n");
  // setScene has already closed the stream when it got as far as loading it; a job that ended
  // earlier is closed here. The stream was made with new in newSceneStream, so it is deleted here.
  if (stream) {
    stream->close();
    delete stream;
  }
}

int XMLDRSlave::setScene(NUtils::PStream* stream) {
  if (!renderer) return 0;
  KelNyraCore::GILStateLock gil;
  // The records are created before the stream is looked at, so they are requested even for a job
  // whose stream is null.
  renderer->createSequenceData();
  renderer->createFrameData();
  if (!stream) {
    KelNyraCore::drTrace("[XMLDRSlave::setScene] - null stream...\n");
    return 0;
  }
  // The scene is read back by file name, not through the stream, so only a file stream can supply
  // one; another kind leaves the name empty.
  const auto* file = dynamic_cast<NUtils::PFileStream*>(stream);
  const std::string nameUtf8 = file && file->fileName() ? file->fileName() : "";
  const std::wstring name = KelNyraCore::utf8ToWString(nameUtf8);
  KelNyraCore::drTrace("[XMLDRSlave::setScene] - %s\n", nameUtf8.c_str());
  // Closed before loading, because the stream holds this same file open for writing.
  stream->close();
  KelNyraCore::XMLDRScene scene(getSceneDescriptionFileName());
  if (!scene.LoadFromFile(name)) {
    KelNyraCore::drTrace("[XMLDRSlave::setScene] - could not load file\n");
    return 0;
  }
  const std::string path = KelNyraCore::wstringToUtf8(getSceneDescriptionFileName());
  std::string why;
  // The scripts get the path of the description as UTF-8 text, not its contents, so the file has
  // to stay in place until doneScene.
  if (!callScripts(pyArchiveRenderer, "setupDRRenderFromArchive", &path, &why)) {
    progress->logError("[XMLDRSlave::setScene] - the scripts could not set up the DR scene: %s", why.c_str());
    return 0;
  }
  progress->logInfo("[XMLDRSlave::setScene] - successfully set DR scene");
  return 1;
}

void XMLDRSlave::doneScene() {
  KelNyraCore::GILStateLock gil;
  KelNyraCore::drTrace("[XMLDRSlave::doneScene]\n");
  // Both paths are taken before the temporary folder is reset below, after which drTempPath may
  // answer with another folder.
  const std::wstring sceneFile = getSceneFileName(), description = getSceneDescriptionFileName();
  // Both removals are tried before either failure is traced, so one file that cannot be deleted
  // does not keep the other. A failure does not stop the rest of the clean-up.
  const bool first = KelNyraCore::removeFile(sceneFile);
  const bool second = KelNyraCore::removeFile(description);
  if (!first) KelNyraCore::drTrace("Failed to delete dr temp file \"%s\"", KelNyraCore::wstringToUtf8(sceneFile).c_str());
  if (!second)
    KelNyraCore::drTrace("Failed to delete xml scene file \"%s\"", KelNyraCore::wstringToUtf8(description).c_str());
  // The scripts' clean-up may remove the temporary folder: the next job asks for its own.
  callScripts(pyArchiveRenderer, "cleanup", nullptr);
  KelNyraCore::resetDRTempDir();
  // Collects reference cycles the scripts left behind before the renderer is cleared.
  PyGC_Collect();
  if (renderer) renderer->clear();
}

NUtils::NyraSequenceData* XMLDRSlave::getSequenceData(int, int) {
  KelNyraCore::drTrace("[XMLDRSlave::getSequenceData]\n");
  if (!renderer) return nullptr;
  SequenceData* sequence = renderer->getSequenceDataHolder();
  if (!sequence) return nullptr;
  sequence->startTime = 0.0;
  sequence->timeScale = 1.0;
  // An abort left over from an earlier job would otherwise carry over into this one.
  progress->SetAbort(0);
  // The record belongs to the renderer; the pointers put into it here belong to this slave and are
  // valid only while it lives.
  sequence->distributedRenderer = this;
  sequence->regionDoneCallback = regionSink;
  sequence->progress = progress.get();
  return sequence;
}

NUtils::NyraFrameData* XMLDRSlave::getFrameData(int* frame, int) {
  KelNyraCore::drTrace("[XMLDRSlave::getFrameData]\n");
  if (!renderer || !frame) return nullptr;
  SequenceData* sequence = renderer->getSequenceDataHolder();
  FrameData* record = renderer->getFrameDataHolder();
  if (!sequence || !record) return nullptr;
  progress->SetAbort(0);
  record->currentFrame = *frame;
  // The output size travels in the two spare integers: an image of 640 x 480 gives 640 and 480.
  // Without output options they keep their earlier values.
  if (NUtils::SequenceDataOutputOptions* options = NUtils::getOutputOptions(sequence)) {
    record->extraInt1 = options->imgWidth;
    record->extraInt2 = options->imgHeight;
  }
  // The qualified name calls exactly this class's version, even where a more derived class
  // overrides it.
  renderer->AdvancedPluginRenderer::setupFrameData(record, sequence);
  return record;
}

void* XMLDRSlave::getImageData() {
  KelNyraCore::drTrace("[XMLDRSlave::getImageData]\n");
  // The core gets the address of a member, so it must not free it, and the address is valid as
  // long as the slave.
  return &imageWord;
}
