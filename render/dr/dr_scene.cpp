/*
 * Writes and reads the archive that carries a distributed job: first the scene record, then the
 * asset pack record, in the same order on both sides. The client joins its XML files into one
 * temporary file and sends that in pieces, and the slave writes the pieces to its scene path and
 * unpacks or registers the pack. The temporary folder and all pack work come from the
 * Kelvan.kavtools scripts, so callers must hold the interpreter lock. Script exceptions are
 * cleared and traced here, never left pending.
 */
#include "render/dr/dr_scene.h"

#include <Python.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "render/dr/dr_python.h"
#include "sdk/kelcore/text.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/input_file.h"

namespace KelNyraCore {

namespace {

// The first argument fills the low word and the second the high word, so version 2 is stored as
// 0x00020000.
constexpr unsigned kSceneVersion2 = makeVersionWord(0, 2);
constexpr unsigned kSceneVersion1 = makeVersionWord(0, 1);
constexpr unsigned kPackVersion = makeVersionWord(0, 1);
// Part of the stream format: the reader takes the first piece shorter than this as the last one,
// so both sides must use the same size.
constexpr unsigned kScenePiece = 2048;
constexpr unsigned kPackPiece = 32768;

std::wstring g_tempDir;

// A text answer of the scripts, or the empty text for any other answer.
std::string textOf(PyObject* value) {
  // Null is accepted, so the result of a failed call can be passed straight in; its exception is
  // for the caller to clear.
  if (!value || !PyUnicode_Check(value)) return std::string();
  Py_ssize_t n = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &n);
  // A string with lone surrogates has no UTF-8 form and raises here. The exception is dropped and
  // the text counts as empty.
  if (!text) {
    PyErr_Clear();
    return std::string();
  }
  return std::string(text, static_cast<size_t>(n));
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Files opened to be read come from outside: regular files only, so that a pipe cannot hold the job.
File openFile(const std::string& utf8, const char* mode) {
  if (mode[0] == 'r') return File(NUtils::openInputStream(utf8.c_str(), nullptr, mode));
  return File(std::fopen(utf8.c_str(), mode));
}

// "<DRScene>\n", every XML file's bytes in order, "</DRScene>\n".
void buildFullSceneFile(const std::string& path, const std::vector<std::wstring>& xmlFiles) {
  File out = openFile(path, "wb");
  if (!out) return;
  std::fputs("<DRScene>\n", out.get());
  for (const std::wstring& name : xmlFiles) {
    File in = openFile(wstringToUtf8(name), "rb");
    // A file that cannot be opened is left out, and the others still go in.
    if (!in) continue;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), in.get())) > 0) std::fwrite(buffer, 1, n, out.get());
  }
  std::fputs("</DRScene>\n", out.get());
}

// A script call that raised: its exception is cleared (it must not reach the next call into
// Python) and named in a trace line.
void clearScriptError(const char* where) {
  std::string text = "?";
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // Fetching clears the pending exception and hands over its three references, so PyObject_Str can
  // run and the references must be released below. The later PyErr_Clear drops whatever
  // PyObject_Str itself raised.
  PyErr_Fetch(&type, &value, &traceback);
  if (value) {
    PyObjectRef message(PyObject_Str(value));
    if (message.get()) text = textOf(message.get());
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  PyErr_Clear();
  NUtils::debugPrintf("[%s] - the scripts raised: %s\n", where, text.c_str());
}

// False when the scripts could not extract the pack.
bool extractPackFile(const std::wstring& packPath, const std::wstring& tempDir) {
  PyObjectRef tools(PyImport_ImportModule("Kelvan.kavtools"));
  if (!tools.get()) {
    clearScriptError("DRPackFile::read");
    return false;
  }
  PyObjectRef result(PyObject_CallMethod(tools.get(), "extractPackFileTo", "ss", wstringToUtf8(packPath).c_str(),
                                         wstringToUtf8(tempDir).c_str()));
  if (!result.get()) {
    clearScriptError("DRPackFile::read");
    return false;
  }
  return true;
}

// A failed step leaves a null reference that skips the steps after it, so one check at the end
// covers the import, the attribute and the call.
void addPackSearchPath(const std::string& name) {
  PyObjectRef tools(PyImport_ImportModule("Kelvan.kavtools"));
  PyObjectRef finder(tools.get() ? PyObject_GetAttrString(tools.get(), "FileFinder") : nullptr);
  PyObjectRef result(finder.get() ? PyObject_CallMethod(finder.get(), "addSearchPath", "s", name.c_str()) : nullptr);
  if (!result.get()) clearScriptError("DRPackFile::read");
}

}  // namespace

std::wstring getDRTempDir() {
  if (g_tempDir.empty()) {
    PyObjectRef tools(PyImport_ImportModule("Kelvan.kavtools"));
    PyObjectRef dir(tools.get() ? PyObject_CallMethod(tools.get(), "getTempDir", nullptr) : nullptr);
    if (!dir.get()) clearScriptError("getDRTempDir");
    // After a failed call textOf gives the empty text, so g_tempDir stays empty and the next
    // caller asks the scripts again.
    g_tempDir = utf8ToWString(textOf(dir.get()));
  }
  return g_tempDir;
}

void resetDRTempDir() { g_tempDir.clear(); }

std::wstring drTempPath(const wchar_t* name) {
  const std::wstring folder = getDRTempDir();
  if (folder.empty()) {
    NUtils::debugPrintf("[getDRTempDir] - the scripts name no temporary folder: no file %s\n",
                        wstringToUtf8(name).c_str());
    return std::wstring();
  }
  return folder + name;
}

// The record is the version and the collection type, followed by a block count and blocks for type
// 1, a name for type 2 and nothing for other types. read() must follow the same layout.
bool DRPackFile::write(QuickArchive& archive) {
  std::string packFileName;
  int collectionType = 0;
  {
    PyObjectRef tools(PyImport_ImportModule("Kelvan.kavtools"));
    if (tools.get()) {
      PyObjectRef name(PyObject_CallMethod(tools.get(), "buildPackFile", nullptr));
      if (!name.get()) clearScriptError("DRPackFile::write");
      packFileName = textOf(name.get());
      PyObjectRef type(PyObject_CallMethod(tools.get(), "checkAssetCollType", nullptr));
      if (!type.get()) clearScriptError("DRPackFile::write");
      if (type.get() && PyLong_Check(type.get())) {
        collectionType = static_cast<int>(PyLong_AsLong(type.get()));
        // PyLong_AsLong raises for a number too large for long. Type 0 then stands in, and the
        // record ends after the type.
        if (PyErr_Occurred()) {
          PyErr_Clear();
          collectionType = 0;
        }
      }
    } else {
      clearScriptError("DRPackFile::write");
    }
  }
  archive.writeUInt(kPackVersion);
  archive.writeInt(collectionType);
  if (collectionType == 1) {
    if (packFileName.empty()) {
      // A count of zero tells the reader that no pack follows, so it creates no file.
      archive.writeUInt(0);
      return true;
    }
    File in = openFile(packFileName, "rb");
    if (!in) return false;
    std::fseek(in.get(), 0, SEEK_END);
    const long size = std::ftell(in.get());
    std::fseek(in.get(), 0, SEEK_SET);
    // ftell gives a negative size on failure, and a larger size would not fit the 32-bit
    // arithmetic of the block count.
    if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) return false;
    // Rounds up: 70000 bytes give (70000 + 32767) / 32768 = 3 blocks, and an empty file gives 0.
    const unsigned blocks = static_cast<unsigned>((static_cast<unsigned long>(size) + kPackPiece - 1) / kPackPiece);
    archive.writeUInt(blocks);
    std::vector<char> buffer(kPackPiece);
    for (unsigned i = 0; i < blocks; i++) {
      const size_t n = std::fread(buffer.data(), 1, kPackPiece, in.get());
      archive.writeBlob(buffer.data(), static_cast<unsigned>(n));
    }
    return true;
  }
  if (collectionType == 2) {
    std::string name;
    if (!packFileName.empty()) {
      PyObjectRef tools(PyImport_ImportModule("Kelvan.kavtools"));
      if (tools.get()) {
        PyObjectRef sent(PyObject_CallMethod(tools.get(), "sendPackFile", "s", packFileName.c_str()));
        if (!sent.get()) clearScriptError("DRPackFile::write");
        name = textOf(sent.get());
      } else {
        clearScriptError("DRPackFile::write");
      }
    }
    // Written even when empty, because the reader expects a string after type 2 in every case.
    archive.writeString(name);
  }
  return true;
}

bool DRPackFile::read(QuickArchive& archive) {
  unsigned version = 0;
  archive.readUInt(version);
  if (archive.failed() || version != kPackVersion) return false;
  unsigned type = 0;
  archive.readUInt(type);
  if (archive.failed()) return false;
  if (type == 1) {
    const std::wstring tempDir = getDRTempDir();
    const std::wstring path = drTempPath(L"/packFile.tar");
    const unsigned n = archive.readSize();
    if (archive.failed()) return false;
    if (n > 0) {
      File out = path.empty() ? File() : openFile(wstringToUtf8(path), "wb");
      if (!out) return false;
      std::vector<char> buffer(kPackPiece);
      for (unsigned i = 0; i < n && !archive.failed(); i++) {
        const unsigned k = archive.readBlob(buffer.data(), kPackPiece, false);
        if (archive.failed()) break;
        // The limit keeps fwrite inside the buffer should the reported length exceed a piece.
        std::fwrite(buffer.data(), 1, k < kPackPiece ? k : kPackPiece, out.get());
      }
      // Closing flushes the last bytes to disk before the scripts open the file by name.
      out.reset();
      if (archive.failed()) return false;
      if (!extractPackFile(path, tempDir)) return false;
    }
    return true;
  }
  if (type == 2) {
    std::string name;
    archive.readString(name);
    if (archive.failed()) return false;
    // A search path the scripts refuse is only traced and does not fail the read, unlike a pack
    // that cannot be extracted.
    if (!name.empty()) addPackSearchPath(name);
  }
  return true;
}

XMLDRScene::XMLDRScene(const std::wstring& scenePath) : scenePath(scenePath) {}
XMLDRScene::XMLDRScene(const std::vector<std::wstring>& xmlFiles) : xmlFiles(xmlFiles) {}

bool XMLDRScene::write(QuickArchive& archive) {
  archive.writeUInt(kSceneVersion2);
  const std::string path = wstringToUtf8(drTempPath(L"/FullScene.xml"));
  if (path.empty()) return false;
  // The file is closed when this returns, so the reading below sees all of it.
  buildFullSceneFile(path, xmlFiles);
  File in = openFile(path, "rb");
  char buffer[kScenePiece];
  size_t n = 0;
  // Runs at least once and always ends on a short piece: 5000 bytes go out as 2048, 2048 and 904.
  // A scene that fills its last piece exactly is closed by an empty one.
  do {
    n = in ? std::fread(buffer, 1, kScenePiece, in.get()) : 0;
    archive.writeBlob(buffer, static_cast<unsigned>(n));
  } while (n == kScenePiece);
  return true;
}

bool XMLDRScene::read(QuickArchive& archive) {
  unsigned version = 0;
  archive.readUInt(version);
  if (archive.failed() || versionLowWord(version) != 0 || (version != kSceneVersion1 && version != kSceneVersion2))
    return false;
  // Without an output file the pieces are still read, which moves the archive on to the pack
  // record behind them.
  File out = openFile(wstringToUtf8(scenePath), "wb");
  if (version == kSceneVersion1) {
    // In pieces: a damaged length fails the archive before it can ask for much memory.
    unsigned left = archive.readSize();
    char piece[4096];
    while (left > 0 && !archive.failed()) {
      const unsigned n = left < sizeof(piece) ? left : static_cast<unsigned>(sizeof(piece));
      archive.readBytes(piece, n);
      if (archive.failed()) break;
      if (out) std::fwrite(piece, 1, n, out.get());
      left -= n;
    }
    return !archive.failed();
  }
  char buffer[kScenePiece];
  unsigned k = 0;
  do {
    k = archive.readBlob(buffer, kScenePiece, false);
    // Checked before k is used, since a length from a failed archive means nothing.
    if (archive.failed()) return false;
    if (out) std::fwrite(buffer, 1, k < kScenePiece ? k : kScenePiece, out.get());
  } while (k == kScenePiece);
  return true;
}

// The file at path is written only after both records succeed, so a failure leaves no half-built
// stream there.
bool XMLDRScene::SaveToFile(const std::wstring& path) {
  QuickArchive archive(1);
  if (!write(archive)) return false;
  if (!packFile.write(archive)) return false;
  return archive.saveToFile(path);
}

bool XMLDRScene::LoadFromFile(const std::wstring& path) {
  QuickArchive archive(1);
  if (!archive.loadFromFile(path)) {
    NUtils::debugPrintf("[XMLDRScene::LoadFromFile] - failed to load DR scene at path '%s'\n", wstringToUtf8(path).c_str());
    return false;
  }
  if (!read(archive)) {
    NUtils::debugPrintf("[XMLDRScene::LoadFromFile] - failed to deserialize DR scene\n");
    return false;
  }
  // Starts where read() stopped in the archive. The scene file is already written by then and
  // stays even if the pack fails.
  if (!packFile.read(archive)) {
    NUtils::debugPrintf("[XMLDRScene::LoadFromFile] - failed to deserialize DR PackFile\n");
    return false;
  }
  return true;
}

}  // namespace KelNyraCore
