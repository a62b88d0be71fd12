// The scene stream of a distributed-rendering job: its records byte by byte, the temporary files
// around it and the scripts it calls (the Kelvan stand-in, which records them).
#include "render/dr/dr_scene.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/kelcore/text.h"
#include "sdk/kelpy/python_setup.h"

namespace {

namespace fs = std::filesystem;
using KelNyraCore::QuickArchive;
using KelNyraCore::XMLDRScene;

// Runs Python statements; fails the test when they raise.
void py(const std::string& code) { ASSERT_EQ(PyRun_SimpleString(code.c_str()), 0) << code; }

// The repr of a Python expression.
std::string pyRepr(const std::string& expression) {
  // A fresh dictionary per call keeps expressions from seeing each other's names. It needs
  // __builtins__ for the import and for names such as len to resolve.
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyRun_String("from Kelvan import kavtools", Py_file_input, globals, globals);
  PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
  // Returned when the expression raises, so the comparison in the test fails with a readable text.
  std::string text = "<error>";
  if (value) {
    PyObject* r = PyObject_Repr(value);
    text = PyUnicode_AsUTF8(r);
    Py_DECREF(r);
    Py_DECREF(value);
  } else {
    // Printing also clears the exception, which would otherwise leak into the next Python call.
    PyErr_Print();
  }
  Py_DECREF(globals);
  return text;
}

// A file that does not exist reads as the empty string, so a comparison with non-empty text also
// proves that the file is there.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// The lengths of the scene record's pieces, read back from an archive written by write().
std::vector<unsigned> scenePieces(QuickArchive& archive) {
  // Reading stops after the short last piece, which leaves the archive at the pack record for the
  // caller to go on with.
  unsigned version = 0;
  archive.readUInt(version);
  EXPECT_EQ(version, 0x00020000u);
  std::vector<unsigned> pieces;
  std::vector<char> buffer(2048);
  unsigned k = 0;
  do {
    k = archive.readBlob(buffer.data(), 2048, false);
    pieces.push_back(k);
  } while (k == 2048 && !archive.failed());
  return pieces;
}

// Gives each test an empty folder of its own, with a "dr" folder inside it that the scripts name
// as their temporary folder. The Python side is one interpreter shared by all tests, so SetUp has
// to put its recorded calls and settings back to known values.
class DRScene : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // An interpreter that is already running is used as it is; it can be started only once at a
    // time.
    if (Py_IsInitialized()) return;
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    // Leaves the process's signal handling alone, so an interrupt still stops the test program in
    // the usual way.
    config.install_signal_handlers = 0;
    PyConfig_SetBytesString(&config, &config.program_name, NYRA_PYTHON_EXECUTABLE);
    Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
  }

  void SetUp() override {
    temp = fs::temp_directory_path() / ("nyra_dr_scene_" + std::to_string(::getpid()));
    // The folder name is the same for every test of the process, so leftovers are cleared first.
    fs::remove_all(temp);
    fs::create_directories(temp / "dr");
    // The folder is kept in a global of the code under test. Without this, a test would go on
    // using the folder an earlier one had set.
    KelNyraCore::resetDRTempDir();
    py("from Kelvan import kavtools\nkavtools.calls.clear()\nkavtools.config.update(temp_dir=" +
       pyString((temp / "dr").string()) + ", pack_file='', coll_type=1, send_name=None)\n"
       "kavtools.FileFinder.paths.clear()");
  }
  void TearDown() override { fs::remove_all(temp); }

  // A raw literal keeps backslashes as they are; the path must not contain a single quote.
  static std::string pyString(const std::string& s) { return "r'" + s + "'"; }

  std::wstring wide(const fs::path& p) { return KelNyraCore::utf8ToWString(p.string()); }

  fs::path temp;
};

// The opening and closing tags take 10 and 11 bytes, 21 in all. So 10 bytes of XML make one piece
// of 31, and files of 2000 and 100 bytes make 2121, sent as 2048 and 73. A total of exactly 4096
// needs the empty third piece, as the reader stops only at a short one.
TEST_F(DRScene, TheSceneRecordHoldsTheFullSceneFileIn2048BytePieces) {
  struct Case {
    const char* name;
    std::vector<size_t> files;
    std::vector<unsigned> pieces;
  } cases[] = {
      {"one file of 10 bytes", {10}, {31}},
      {"a full scene of exactly 4096 bytes", {4096 - 21}, {2048, 2048, 0}},
      {"no files", {}, {21}},
      {"two files", {2000, 100}, {2048, 73}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> names;
    std::string expected = "<DRScene>\n";
    for (size_t i = 0; i < c.files.size(); i++) {
      // Each file is filled with its own letter, so files joined in the wrong order would show in
      // the comparison.
      const std::string bytes(c.files[i], static_cast<char>('a' + i));
      const fs::path p = temp / ("scene" + std::to_string(i) + ".xml");
      writeFile(p, bytes);
      names.push_back(wide(p));
      expected += bytes;
    }
    expected += "</DRScene>\n";
    XMLDRScene scene(names);
    QuickArchive archive(1);
    ASSERT_TRUE(scene.write(archive));
    EXPECT_EQ(readAll(temp / "dr" / "FullScene.xml"), expected);
    EXPECT_EQ(scenePieces(archive), c.pieces);
    EXPECT_FALSE(archive.failed());
  }
}

// A pipe named as a scene file is passed over at once, as a file that cannot be opened.
TEST_F(DRScene, APipeAmongTheSceneFilesIsPassedOver) {
  const fs::path pipe = temp / "pipe.xml", file = temp / "scene.xml";
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
  // rather than fail it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  writeFile(file, "<x/>");
  XMLDRScene scene(std::vector<std::wstring>{wide(pipe), wide(file)});
  QuickArchive archive(1);
  ASSERT_TRUE(scene.write(archive));
  EXPECT_EQ(readAll(temp / "dr" / "FullScene.xml"), "<DRScene>\n<x/></DRScene>\n");
}

TEST_F(DRScene, APackTravelsIn32KPiecesAndIsExtractedOnTheSlave) {
  // A tar with a 70000-byte file and a member that tries to leave the folder.
  const fs::path source = temp / "src";
  fs::create_directories(source);
  std::string content(69000, 'p');
  writeFile(source / "texture.bin", content);
  const fs::path pack = temp / "assets.tar";
  py("import tarfile, io\n"
     "with tarfile.open(" + pyString(pack.string()) + ", 'w', format=tarfile.USTAR_FORMAT) as t:\n"
     "    t.add(" + pyString((source / "texture.bin").string()) + ", arcname='maps/texture.bin')\n"
     "    info = tarfile.TarInfo('../escaped.txt'); data = b'x' * 10; info.size = len(data)\n"
     "    t.addfile(info, io.BytesIO(data))\n");
  const auto packSize = fs::file_size(pack);
  // These bounds make the pack need exactly three blocks: two full ones and a third of 1 to 32768
  // bytes.
  ASSERT_GT(packSize, 65536u);
  ASSERT_LE(packSize, 98304u);
  py("kavtools.config['pack_file'] = " + pyString(pack.string()));

  const fs::path stream = temp / "stream.tmp";
  writeFile(temp / "scene.xml", "<scene/>");
  XMLDRScene client(std::vector<std::wstring>{wide(temp / "scene.xml")});
  ASSERT_TRUE(client.SaveToFile(wide(stream)));

  QuickArchive archive(1);
  ASSERT_TRUE(archive.loadFromFile(wide(stream)));
  // Called for its side effect: it reads past the scene record so that the next word is the
  // version of the pack record.
  scenePieces(archive);
  unsigned version = 0, blocks = 0;
  int type = 0;
  archive.readUInt(version);
  archive.readInt(type);
  archive.readUInt(blocks);
  EXPECT_EQ(version, 0x00010000u);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(blocks, 3u);
  std::vector<char> piece(32768);
  std::vector<unsigned> sizes;
  for (unsigned i = 0; i < blocks; i++) sizes.push_back(archive.readBlob(piece.data(), 32768, false));
  EXPECT_EQ(sizes, (std::vector<unsigned>{32768, 32768, static_cast<unsigned>(packSize - 65536)}));

  const fs::path description = temp / "dr" / "description.xml";
  // The same process now plays the slave and loads the stream from disk. Its temporary folder is
  // also temp / "dr", so the pack arrives there as packFile.tar and is extracted beside it.
  XMLDRScene slave(wide(description));
  ASSERT_TRUE(slave.LoadFromFile(wide(stream)));
  EXPECT_EQ(readAll(description), "<DRScene>\n<scene/></DRScene>\n");
  EXPECT_EQ(readAll(temp / "dr" / "packFile.tar"), readAll(pack));
  EXPECT_EQ(readAll(temp / "dr" / "maps" / "texture.bin"), content);
  // From temp / "dr", the member name "../escaped.txt" leads to this path. The call list below
  // shows that the member was met and refused, not just overlooked.
  EXPECT_FALSE(fs::exists(temp / "escaped.txt"));
  EXPECT_EQ(pyRepr("[c[0] for c in kavtools.calls if c[0] in ('extractPackFileTo', 'refused')]"),
            "['extractPackFileTo', 'refused']");
}

TEST_F(DRScene, PackRecordsOfEachCollectionType) {
  struct Case {
    const char* name;
    int type;
    const char* sendName;
    // The byte strings hold zeros, so each is built with an explicit length. The type 2 record has
    // 4 bytes of version, 4 of type, 4 of name length (10) and the 10 letters, 22 in all.
    std::string packBytes;     // the asset-pack record
    const char* searchPaths;   // what the slave hands FileFinder
  } cases[] = {
      {"type 1 without a pack", 1, nullptr, std::string("\0\0\1\0\1\0\0\0\0\0\0\0", 12), "[]"},
      {"type 2 with a name", 2, "packs/job7", std::string("\0\0\1\0\2\0\0\0\x0a\0\0\0packs/job7", 22),
       "['packs/job7']"},
      {"type 3", 3, nullptr, std::string("\0\0\1\0\3\0\0\0", 8), "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    py("kavtools.FileFinder.paths.clear()");
    // Type 2 needs a non-empty pack_file, because write() asks the scripts to send a pack only
    // when buildPackFile named one. The name that reaches the record is the one sendPackFile
    // returns.
    py("kavtools.config.update(coll_type=" + std::to_string(c.type) + ", pack_file=" +
       (c.type == 2 ? pyString((temp / "scene.xml").string()) : std::string("''")) +
       ", send_name=" + (c.sendName ? "'" + std::string(c.sendName) + "'" : std::string("None")) + ")");
    writeFile(temp / "scene.xml", "<s/>");
    KelNyraCore::DRPackFile pack;
    QuickArchive archive(1);
    ASSERT_TRUE(pack.write(archive));
    // Comparing the length first catches extra bytes at the end, which the comparison of the
    // contents below would not read.
    ASSERT_EQ(archive.getWriteCursor(), c.packBytes.size());
    std::vector<char> written(c.packBytes.size());
    archive.readBytes(written.data(), static_cast<unsigned>(written.size()));
    EXPECT_EQ(std::string(written.begin(), written.end()), c.packBytes);
    // The expected bytes, not the written ones, are fed to read(), so each direction is checked
    // against the layout on its own.
    QuickArchive back(1);
    back.writeBytes(c.packBytes.data(), static_cast<unsigned>(c.packBytes.size()));
    EXPECT_TRUE(pack.read(back));
    EXPECT_EQ(pyRepr("kavtools.FileFinder.paths"), c.searchPaths);
  }
  // No case carries any block, so read() never had a reason to create the pack file.
  EXPECT_FALSE(fs::exists(temp / "dr" / "packFile.tar"));
}

// Version 1 has one length and then all the bytes, with no pieces. Its 3000 bytes would already
// need two pieces in version 2, so a reader that took the wrong branch would not give this result.
TEST_F(DRScene, AVersionOneSceneIsReadInOnePiece) {
  QuickArchive archive(1);
  archive.writeUInt(0x00010000);
  const std::string xml(3000, 'v');
  archive.writeSize(static_cast<unsigned>(xml.size()));
  archive.writeBytes(xml.data(), static_cast<unsigned>(xml.size()));
  XMLDRScene slave(wide(temp / "v1.xml"));
  EXPECT_TRUE(slave.read(archive));
  EXPECT_EQ(readAll(temp / "v1.xml"), xml);
}

TEST_F(DRScene, LoadingReportsWhatReallyHappened) {
  XMLDRScene slave(wide(temp / "out.xml"));
  // A missing file fails at the loading step, before either record is looked at.
  EXPECT_FALSE(slave.LoadFromFile(wide(temp / "missing.tmp")));

  struct Case {
    const char* name;
    // A lone 0 after the scene version is the length of an empty piece, which ends a valid but
    // empty scene. The two cases with it therefore get as far as the pack record and fail there.
    // In the last case the length promises 100000 bytes that the archive does not hold.
    std::vector<unsigned> words;  // written with writeUInt
  } cases[] = {
      {"unknown scene version", {0x00030000}},
      {"scene version with a mark", {0x00020001}},
      {"unknown pack version", {0x00020000, 0, 0x00020000, 1}},
      {"no pack record", {0x00020000, 0}},
      {"a piece longer than the archive", {0x00020000, 100000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuickArchive archive(1);
    for (unsigned w : c.words) archive.writeUInt(w);
    ASSERT_TRUE(archive.saveToFile(wide(temp / "bad.tmp")));
    EXPECT_FALSE(slave.LoadFromFile(wide(temp / "bad.tmp")));
  }
  // The smallest stream with a scene that loads: one short piece, then a type 1 pack record with
  // zero blocks. It shows that the failures above come from the words themselves, and that the
  // same slave object can load again after them.
  QuickArchive good(1);
  good.writeUInt(0x00020000);
  good.writeBlob("<x/>", 4);
  good.writeUInt(0x00010000);
  good.writeInt(1);
  good.writeUInt(0);
  ASSERT_TRUE(good.saveToFile(wide(temp / "good.tmp")));
  EXPECT_TRUE(slave.LoadFromFile(wide(temp / "good.tmp")));
  EXPECT_EQ(readAll(temp / "out.xml"), "<x/>");
}

// A job's stream: the scene "<y/>" and a pack of collection type 1 in one piece.
void writeJobWithPack(const std::wstring& path, const std::string& pack) {
  // The four-byte piece is shorter than 2048 and so ends the scene record at once.
  QuickArchive archive(1);
  archive.writeUInt(0x00020000);
  archive.writeBlob("<y/>", 4);
  archive.writeUInt(0x00010000);
  archive.writeInt(1);
  archive.writeUInt(1);
  archive.writeBlob(pack.data(), static_cast<unsigned>(pack.size()));
  // A failed ASSERT returns only from this helper, and the calling test would go on.
  ASSERT_TRUE(archive.saveToFile(path));
}

TEST_F(DRScene, APackTheScriptsCannotExtractFailsTheLoadAndLeavesNoPythonError) {
  writeJobWithPack(wide(temp / "damaged.tmp"), "not a pack");
  XMLDRScene slave(wide(temp / "out.xml"));
  // The bytes arrive intact and are written out as packFile.tar; it is the extraction script that
  // raises. The exception must be cleared as well as reported, or it would surface in the next
  // unrelated Python call.
  EXPECT_FALSE(slave.LoadFromFile(wide(temp / "damaged.tmp")));
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_EQ(readAll(temp / "out.xml"), "<y/>");  // what was read stays
}

TEST_F(DRScene, AnEmptyTemporaryFolderIsAskedForAgain) {
  py("kavtools.config['temp_dir'] = ''");
  EXPECT_EQ(KelNyraCore::getDRTempDir(), L"");
  py("kavtools.config['temp_dir'] = '/somewhere'");
  EXPECT_EQ(KelNyraCore::getDRTempDir(), L"/somewhere");
  py("kavtools.config['temp_dir'] = '/elsewhere'");
  // The folder kept from the call before is returned although the setting has changed.
  EXPECT_EQ(KelNyraCore::getDRTempDir(), L"/somewhere");
  // Three requests reach the scripts only twice: the empty answer is asked for again, and the
  // first real one is kept.
  EXPECT_EQ(pyRepr("[c for c in kavtools.calls if c[0] == 'getTempDir'].__len__()"), "2");
}

TEST_F(DRScene, WithoutATemporaryFolderNoJobFileIsWrittenAndTheJobFails) {
  py("kavtools.config['temp_dir'] = ''");
  EXPECT_EQ(KelNyraCore::drTempPath(L"/FullScene.xml"), L"");
  // The client cannot build its stream; the slave refuses a stream carrying a pack.
  XMLDRScene client(std::vector<std::wstring>{});
  // write() stops at the empty path, so SaveToFile returns before it creates the target file.
  EXPECT_FALSE(client.SaveToFile(wide(temp / "client.tmp")));
  EXPECT_FALSE(fs::exists(temp / "client.tmp"));
  writeJobWithPack(wide(temp / "job.tmp"), "pack");
  XMLDRScene slave(wide(temp / "out.xml"));
  // The pack has one block, so read() needs a file for it and gives up when the path is empty.
  // That comes before the extraction, which is why no such call is recorded.
  EXPECT_FALSE(slave.LoadFromFile(wide(temp / "job.tmp")));
  EXPECT_EQ(pyRepr("[c for c in kavtools.calls if c[0] == 'extractPackFileTo']"), "[]");
  EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
