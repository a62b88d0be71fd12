// The reader and writers of .nrmesh files: round trips through both writers and appends, the
// header and table forms, time selection, load counts, memory figures, the velocity shift and the
// point-cloud level selection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/test_support.h"

namespace NUtils {
namespace {

using testing::ByteWriter;
using testing::bytesOf;
using testing::ChannelData;
using testing::makeBox;
using testing::MemoryMesh;
using testing::RawChannel;
using testing::readFile;
using testing::triangleStrip;
using testing::writeFile;

// Gives each test its own directory, so fixed names such as "a.nrmesh" cannot clash between tests
// or parallel runs. Within one test a reused name overwrites the earlier file.
class MeshFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/nrmesh_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const char* name) const { return dir + "/" + name; }
  std::string dir;
};

// A voxel of every kind of channel: a strip with velocities, shading normals with their faces,
// per-face information, the information record, a map channel over the faces and a channel of
// an id nobody reads, whose raw size is not a multiple of four.
std::vector<ChannelData> richVoxel(int faces, float x0) {
  std::vector<ChannelData> c = triangleStrip(faces, x0);
  std::vector<float> normals = {0, 0, 1, 0, 1, 0};
  std::vector<uint32_t> normalFaces, faceInfo;
  std::vector<float> uvw;
  for (int i = 0; i < faces; ++i) {
    // There are just two normals, so the third index alternates between 0 and 1 to stay in range
    // however many faces the strip has.
    normalFaces.insert(normalFaces.end(), {0, 1, uint32_t(i % 2)});
    faceInfo.insert(faceInfo.end(), {uint32_t(i), 5, 7});
  }
  // A strip of n faces has n + 2 vertices, and the map channel gets one entry per vertex. That
  // lets it name the strip's face channel as its dependency: the same indices are valid for both.
  for (int i = 0; i < faces + 2; ++i) uvw.insert(uvw.end(), {0.1f * float(i), 0.5f, 0.0f});
  std::vector<unsigned char> info(24, 0);
  info[16] = 1;
  c.push_back({MESH_CHANNEL_NORMALS, 0, 12, bytesOf(normals)});
  c.push_back({MESH_CHANNEL_NORMAL_FACES, 0, 12, bytesOf(normalFaces)});
  c.push_back({MESH_CHANNEL_FACE_INFO, 0, 12, bytesOf(faceInfo)});
  c.push_back({MESH_CHANNEL_INFO, 0, 24, info});
  c.push_back({MESH_CHANNEL_MAP_BASE + 2, MESH_CHANNEL_FACES, 12, bytesOf(uvw)});
  c.push_back({55, 3, 1, {1, 2, 3, 4, 5}});
  // In ascending id order, as the reader sorts them, so that a file read back writes the same bytes.
  std::stable_sort(c.begin(), c.end(), [](const ChannelData& a, const ChannelData& b) { return a.id < b.id; });
  return c;
}

// The voxel's channels, sorted by id, as the reader gives them.
void expectSameChannels(MeshVoxel* got, const std::vector<ChannelData>& want) {
  // A failed ASSERT returns from this helper alone; the calling test carries on with its next
  // statement.
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->numChannels, int(want.size()));
  for (const ChannelData& w : want) {
    MeshChannel* ch = got->findChannel(w.id);
    ASSERT_NE(ch, nullptr) << w.id;
    EXPECT_EQ(ch->depID, w.depID);
    EXPECT_EQ(ch->elementSize, w.elementSize);
    EXPECT_EQ(ch->rawSize(), int64_t(w.bytes.size()));
    // The block writer flags every channel compressed, so that bit is added to what was put in. A
    // channel written with 0x40000 comes back as 0x40010.
    EXPECT_EQ(ch->flags, w.flags | CHANNEL_FLAG_COMPRESSED);
    EXPECT_EQ(0, std::memcmp(ch->data, w.bytes.data(), w.bytes.size())) << w.id;
  }
  // Equal neighbours are accepted, because an id may occur more than once in a voxel.
  for (int i = 1; i < got->numChannels; ++i) EXPECT_LE(got->channels[i - 1].id, got->channels[i].id);
}

// Writes a mesh from memory, reads it through DefMeshFile, then lets that reader act as the source
// of a second file. Byte equality of the two files shows that neither direction loses or reorders
// anything.
TEST_F(MeshFileTest, WholeFileRoundTripGivesTheSameVoxelsAndBytes) {
  MemoryMesh mesh;
  std::vector<std::vector<ChannelData>> voxels = {richVoxel(3, 0), richVoxel(1, 10), triangleStrip(2, 20, false)};
  voxels[2][0].flags = 0x40000;  // bits nobody interprets are kept
  const uint32_t flags[] = {VOXEL_FLAG_GEOMETRY, 0x80000001u, 0};
  for (size_t i = 0; i < voxels.size(); ++i)
    mesh.add(voxels[i], makeBox(float(i), 0, 0, float(i) + 1, 1, 2), flags[i]);
  ASSERT_EQ(mesh.writeToFile(path("a.nrmesh").c_str()), 1);
  // The writer must pair its calls: three voxels give three loads and three releases. A missing
  // release would keep a voxel of a file-backed source in memory after the write.
  EXPECT_EQ(mesh.loads, 3);
  EXPECT_EQ(mesh.releases, 3);

  DefMeshFile file;
  ASSERT_EQ(file.open(path("a.nrmesh").c_str()), 1);
  EXPECT_EQ(file.getNumFrames(), 1);
  ASSERT_EQ(file.getNumVoxels(), 3);
  for (int i = 0; i < 3; ++i) {
    StaticBox box;
    file.getVoxelBBox(box, i);
    // The boxes are compared as raw bytes, so even a rounding difference in one float would show.
    EXPECT_EQ(0, std::memcmp(&box, &mesh.items[size_t(i)].box, sizeof box));
    EXPECT_EQ(file.getVoxelFlags(i), flags[i]);
    MeshVoxel* v = file.getVoxel(i, nullptr);
    expectSameChannels(v, voxels[size_t(i)]);
    EXPECT_EQ(v->getNumFaces(), i == 0 ? 3 : (i == 1 ? 1 : 2));
    file.releaseVoxel(v, nullptr);
  }
  StaticBox all;
  file.getBBox(all);
  // The overall box is the union of the three voxel boxes, which cover x from 0 to 1, 1 to 2 and 2
  // to 3, each with z up to 2.
  EXPECT_EQ(all.pmin[0], 0.0f);
  EXPECT_EQ(all.pmax[0], 3.0f);
  EXPECT_EQ(all.pmax[2], 2.0f);

  // The time was never set, so the fraction is 0 and the velocities do not shift the vertices at
  // load. With another fraction the second file would hold moved vertices and differ.
  ASSERT_EQ(file.writeToFile(path("b.nrmesh").c_str()), 1);
  EXPECT_EQ(readFile(path("a.nrmesh")), readFile(path("b.nrmesh")));
}

TEST_F(MeshFileTest, StreamingWriterFramesAndAppendsToBothShapes) {
  MemoryMesh source;
  // Voxel i has i + 1 faces and starts at x = 10 i, so a voxel that lands in the wrong frame or
  // slot is recognised by its contents.
  for (int i = 0; i < 5; ++i) source.add(triangleStrip(i + 1, float(10 * i)), makeBox(float(i), 0, 0, float(i + 1), 1, 1), uint32_t(i));
  auto voxel = [&](int i) { return source.items[size_t(i)].voxel.get(); };
  auto box = [&](int i) { return source.items[size_t(i)].box; };

  // Two frames, streamed.
  PFileStream s;
  // Mind the two conventions: opening a stream answers 0 on success, while the mesh operations
  // answer 1.
  ASSERT_EQ(s.openForWrite(path("s.nrmesh").c_str(), 0), 0);
  MeshFileWriter* w = source.beginWrite(&s, 0);
  ASSERT_NE(w, nullptr);
  // No beginFrame comes before the first voxel, since beginWrite has already opened frame 0.
  // Calling it here would leave an empty frame in front.
  ASSERT_EQ(source.writeVoxel(voxel(0), box(0), 1, w), 1);
  ASSERT_EQ(source.writeVoxel(voxel(1), box(1), 2, w), 1);
  ASSERT_EQ(source.beginFrame(w), 1);
  ASSERT_EQ(source.writeVoxel(voxel(2), box(2), 3, w), 1);
  ASSERT_EQ(source.endWrite(w), 1);
  // endWrite has freed the writer but leaves the stream open, so the caller closes it before the
  // file is read back.
  s.close();
  const std::vector<unsigned char> streamed = readFile(path("s.nrmesh"));
  ASSERT_EQ(streamed.back(), 0);

  // A whole file of one frame.
  MemoryMesh single;
  single.add(triangleStrip(2, 0), box(0), 1);
  ASSERT_EQ(single.writeToFile(path("w.nrmesh").c_str()), 1);

  // Appending continues the whole file's frame, and starts a new frame after the streamed file's.
  struct Case {
    const char* name;
    int framesBefore;
    std::vector<int> countsAfter;
  };
  // The whole file has one frame with one voxel, and two appended voxels make it 3. The streamed
  // file has frames of 2 and 1 voxels; the two appended ones form a third frame, giving 2, 1, 2.
  for (const Case& c : {Case{"w.nrmesh", 1, {3}}, Case{"s.nrmesh", 2, {2, 1, 2}}}) {
    SCOPED_TRACE(c.name);
    PFileStream a;
    // Appending needs read access as well as write access, because beginWrite first reads the
    // header and table of the existing file.
    ASSERT_EQ(a.openFile(path(c.name).c_str(), PFileStream::kAccessReadWrite, PFileStream::kShareRead,
                         PFileStream::kOpenExisting),
              0);
    w = source.beginWrite(&a, 1);
    ASSERT_NE(w, nullptr);
    // The new frame is already in the writer when beginWrite returns. The whole file therefore
    // still shows 1 frame, while the streamed one shows 2 + 1 = 3.
    ASSERT_EQ(int(w->frames.count()), c.framesBefore + (c.framesBefore == 2 ? 1 : 0));
    ASSERT_EQ(source.writeVoxel(voxel(3), box(3), 4, w), 1);
    ASSERT_EQ(source.writeVoxel(voxel(4), box(4), 5, w), 1);
    ASSERT_EQ(source.endWrite(w), 1);
    a.close();
    DefMeshFile file;
    ASSERT_EQ(file.open(path(c.name).c_str()), 1);
    ASSERT_EQ(file.getNumFrames(), int(c.countsAfter.size()));
    for (int f = 0; f < file.getNumFrames(); ++f) {
      // A whole number as the time selects that frame with fraction 0, so vertices are read back
      // without a velocity shift.
      file.setCurrentTime(float(f));
      EXPECT_EQ(file.getNumVoxels(), c.countsAfter[size_t(f)]) << f;
    }
    // The appended voxels are the last two of the last frame and read back as written.
    file.setCurrentTime(float(file.getNumFrames() - 1));
    const int n = file.getNumVoxels();
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(file.getVoxelFlags(n - 2 + k), uint32_t(4 + k));
      MeshVoxel* v = file.getVoxel(n - 2 + k, nullptr);
      std::vector<ChannelData> want = triangleStrip(4 + k, float(10 * (3 + k)));
      expectSameChannels(v, want);
      file.releaseVoxel(v, nullptr);
    }
  }

  // Streaming the frames of the streamed file again gives its bytes.
  DefMeshFile file;
  // By now s.nrmesh has been appended to, so the bytes saved before the append go into a fresh
  // file to serve as the source.
  ASSERT_EQ(writeFile(path("s2.nrmesh"), streamed), true);
  ASSERT_EQ(file.open(path("s2.nrmesh").c_str()), 1);
  PFileStream again;
  ASSERT_EQ(again.openForWrite(path("s3.nrmesh").c_str(), 0), 0);
  w = file.beginWrite(&again, 0);
  for (int f = 0; f < file.getNumFrames(); ++f) {
    file.setCurrentTime(float(f));
    // Frame 0 exists from beginWrite on, so a frame is begun just ahead of the later ones.
    if (f > 0) file.beginFrame(w);
    for (int i = 0; i < file.getNumVoxels(); ++i) {
      MeshVoxel* v = file.getVoxel(i, nullptr);
      StaticBox b;
      ASSERT_EQ(file.writeVoxel(v, file.getVoxelBBox(b, i), file.getVoxelFlags(i), w), 1);
      file.releaseVoxel(v, nullptr);
    }
  }
  ASSERT_EQ(file.endWrite(w), 1);
  again.close();
  EXPECT_EQ(readFile(path("s3.nrmesh")), streamed);
}

// A zero count ends the table, so an empty frame in the middle cannot be stored as one. It is read
// back as a frame with a single placeholder voxel that has no flags, an invalid box and no
// channels.
TEST_F(MeshFileTest, EmptyStreamedFramesKeepTheFramesAfterThem) {
  MemoryMesh source;
  source.add(triangleStrip(1, 0), makeBox(0, 0, 0, 1, 1, 1), 1);
  MeshVoxel* v = source.items[0].voxel.get();
  PFileStream s;
  ASSERT_EQ(s.openForWrite(path("e.nrmesh").c_str(), 0), 0);
  MeshFileWriter* w = source.beginWrite(&s, 0);
  source.writeVoxel(v, source.items[0].box, 1, w);
  source.beginFrame(w);
  // Frames 1 and 2 stay empty, and the voxel written next goes into frame 3. With the empty frame
  // begun after it, five frames are started and four are read back.
  source.beginFrame(w);
  source.beginFrame(w);
  source.writeVoxel(v, source.items[0].box, 1, w);
  source.beginFrame(w);  // an empty last frame is the end of the table
  ASSERT_EQ(source.endWrite(w), 1);
  s.close();

  DefMeshFile file;
  ASSERT_EQ(file.open(path("e.nrmesh").c_str()), 1);
  ASSERT_EQ(file.getNumFrames(), 4);
  for (int f : {1, 2}) {
    file.setCurrentTime(float(f));
    ASSERT_EQ(file.getNumVoxels(), 1);
    EXPECT_EQ(file.getVoxelFlags(0), 0u);
    StaticBox b;
    EXPECT_FALSE(file.getVoxelBBox(b, 0).isValid());
    MeshVoxel* empty = file.getVoxel(0, nullptr);
    // Loading a placeholder succeeds: the caller gets a voxel without channels, not null, and
    // releases it like any other.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->numChannels, 0);
    file.releaseVoxel(empty, nullptr);
  }
  file.setCurrentTime(3);
  EXPECT_EQ(file.getVoxelFlags(0), 1u);
}

// Files the writers of another generation or a damaged disk may leave: the reader accepts or
// refuses them as the format says.
TEST_F(MeshFileTest, HeaderFormsVersionsAndTableEndings) {
  // One uncompressed vertex (1, 2, 3) is enough as a payload. The table entries all point at this
  // one block, so the cases differ in header and table alone.
  const std::vector<unsigned char> block = testing::voxelBlock(
      {{12, 1, MESH_CHANNEL_VERTICES, 0, 0, bytesOf(std::vector<float>{1, 2, 3}), {}}});
  auto entry = [](ByteWriter& w, uint64_t offset) { w.u64(offset).box(makeBox(0, 0, 0, 1, 1, 1)).u32(1); };
  // header(magic form, version) + block + table described by counts; -1 cuts an entry short.
  auto file = [&](bool oldForm, uint32_t version, std::vector<int> counts) {
    ByteWriter w;
    if (oldForm) {
      w.text("nyra", 4);
    } else {
      // The magic is seven bytes with its terminating zero, followed by the version. The table
      // offset thus lies at byte 11 and the first block at 19. The old form has four bytes of
      // magic and no version, which puts the offset at byte 4.
      w.text("nrmesh", 7).u32(version);
    }
    const size_t field = w.size();
    // The offset is reserved as 0 and patched once the block is in place, when the start of the
    // table is known.
    w.u64(0);
    const uint64_t blockAt = w.size();
    w.raw(block);
    w.setU64(field, w.size());
    for (int c : counts) {
      // A negative count makes a damaged frame: the table announces two entries, gives one whole
      // and stops four bytes into the second.
      if (c < 0) {
        w.u32(2);
        entry(w, blockAt);
        w.u32(7);
        continue;
      }
      w.u32(uint32_t(c));
      for (int i = 0; i < c; ++i) entry(w, blockAt);
    }
    return w.bytes;
  };
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    int opens;
    int frames;
  };
  std::vector<unsigned char> badMagic = file(false, 4096, {1, 0});
  badMagic[5] = 'X';
  std::vector<unsigned char> farTable = file(false, 4096, {1, 0});
  // Fills bytes 11 to 17, the low seven of the eight offset bytes. The top byte stays 0, so the
  // offset is huge but still positive as a signed 64-bit number.
  std::memset(farTable.data() + 11, 0xff, 7);
  // Reading stops at the first zero count, so {1, 0, 2, 0} gives one frame and {0, 1} opens with
  // none. The table may also end where the file ends. A partly stored entry, however, fails the
  // whole open, even when complete frames come before it.
  const Case cases[] = {
      {"old form without a version", file(true, 0, {1, 0}), 1, 1},
      {"version 4096", file(false, 4096, {2, 0}), 1, 1},
      {"version 0", file(false, 0, {1, 0}), 1, 1},
      {"version 4097", file(false, 4097, {1, 0}), 0, 0},
      {"another magic", badMagic, 0, 0},
      {"first count zero", file(false, 4096, {0, 1}), 1, 0},
      {"table ends at the end of the file", file(false, 4096, {1}), 1, 1},
      {"three frames", file(false, 4096, {1, 2, 3, 0}), 1, 3},
      {"zero count between frames", file(false, 4096, {1, 0, 2, 0}), 1, 1},
      {"entry cut after a whole frame", file(false, 4096, {1, -1}), 0, 0},
      {"no count at the table offset", file(false, 4096, {}), 0, 0},
      {"table offset past the end", farTable, 0, 0},
      {"cut in the magic", {'n', 'r', 'm'}, 0, 0},
      {"cut in the version", {'n', 'r', 'm', 'e', 's', 'h', 0, 0, 16}, 0, 0},
      {"cut in the old form's offset", {'n', 'y', 'r', 'a', 12, 0, 0}, 0, 0},
      {"empty file", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFile(path("h.nrmesh"), c.bytes));
    DefMeshFile f;
    EXPECT_EQ(f.open(path("h.nrmesh").c_str()), c.opens);
    EXPECT_EQ(f.getNumFrames(), c.frames);
    // A reader without frames, after a failed open or an empty table, must still answer queries:
    // no voxels, zero flags, an invalid box and a null voxel.
    if (c.frames == 0) {
      StaticBox box;
      EXPECT_EQ(f.getNumVoxels(), 0);
      EXPECT_EQ(f.getVoxelFlags(0), 0u);
      EXPECT_FALSE(f.getVoxelBBox(box, 0).isValid());
      EXPECT_EQ(f.getVoxel(0, nullptr), nullptr);
    } else {
      MeshVoxel* v = f.getVoxel(0, nullptr);
      ASSERT_NE(v, nullptr);
      ASSERT_NE(v->getVertices(), nullptr);
      EXPECT_EQ(v->getVertices()->z, 3.0f);
      f.releaseVoxel(v, nullptr);
    }
  }
  DefMeshFile f;
  EXPECT_EQ(f.open(path("missing.nrmesh").c_str()), 0);
}

TEST(MeshChecksum, SumsHeaderWordsThenLittleEndianWordsThenBytes) {
  struct Case {
    std::vector<unsigned char> data;
    int elementSize;
    uint16_t id, dep;
    uint32_t flags, sum;
  };
  // The sum adds element size, element count, id, depID and flags to the data. For "abc" that is 1
  // + 3 + 0 + 0 + 16 + 97 + 98 + 99 = 314. Whole groups of four bytes count as little-endian words
  // and leftover bytes singly. The sum wraps at 32 bits: two words of 0xffffffff add up to
  // 0xfffffffe.
  const Case cases[] = {
      {{'a', 'b', 'c'}, 1, 0, 0, 0x10, 314},
      {{1, 2, 3, 4, 200}, 5, 7, 9, 0, 5 + 1 + 7 + 9 + 0x04030201u + 200},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 4, 0, 0, 0, 4 + 2 + 0xfffffffeu},
      {{}, 12, 1000, 1, 0x11, 12 + 0 + 1000 + 1 + 0x11},
  };
  for (const Case& c : cases) {
    MeshChannel ch;
    ch.elementSize = c.elementSize;
    ch.numElements = int(c.data.size()) / c.elementSize;
    ch.id = c.id;
    ch.depID = c.dep;
    ch.flags = c.flags;
    // The channel merely borrows the bytes. MeshChannel has no destructor that frees data, so the
    // vector remains the owner; putting this pointer into a MeshVoxel would be wrong, as a voxel
    // frees its channels.
    ch.data = const_cast<unsigned char*>(c.data.data());
    EXPECT_EQ(channelChecksum(ch), c.sum);
  }
}

// A file of n frames; voxel 0 of frame f is a strip starting at x = 100 f.
std::string framesFile(const std::string& path, int frames, bool velocities = true) {
  // Builds the voxels in memory first, one per frame to come, then streams them with one voxel in
  // each frame. The path is returned so that the call can stand directly inside open.
  MemoryMesh source;
  for (int f = 0; f < frames; ++f) source.add(triangleStrip(2, 100.0f * float(f), velocities), makeBox(0, 0, 0, 1, 1, 1), 1);
  PFileStream s;
  s.openForWrite(path.c_str(), 0);
  MeshFileWriter* w = source.beginWrite(&s, 0);
  for (int f = 0; f < frames; ++f) {
    if (f) source.beginFrame(w);
    source.writeVoxel(source.items[size_t(f)].voxel.get(), source.items[size_t(f)].box, 1, w);
  }
  source.endWrite(w);
  s.close();
  return path;
}

TEST_F(MeshFileTest, TimeSelectsFrameAndFraction) {
  DefMeshFile file;
  file.setCurrentTime(3.5f);  // no frames: nothing to select
  EXPECT_EQ(file.getCurrentFrame(), 0);
  EXPECT_EQ(file.getCurrentFraction(), 0.0f);
  ASSERT_EQ(file.open(framesFile(path("t.nrmesh"), 10).c_str()), 1);
  struct Case {
    float time;
    int frame;
    float fraction;
  };
  // With 10 frames the time is taken modulo 10: 12.25 leaves 2.25, so frame 2 and fraction 0.25,
  // and -0.5 becomes 9.5. For -1e-30 the sum with 10 rounds to exactly 10, which would be one past
  // the last frame, so frame 9 with fraction 1 is given. Times that are not finite select the
  // start.
  const Case cases[] = {
      {12.25f, 2, 0.25f},
      {9.999f, 9, 9.999f - 9.0f},
      {0.0f, 0, 0.0f},
      {10.0f, 0, 0.0f},
      {7.0f, 7, 0.0f},
      {-0.5f, 9, 0.5f},                // negative times count back from the end
      {-1e-30f, 9, 1.0f},              // the remainder rounds up to the frame count
      {std::nanf(""), 0, 0.0f},
      {INFINITY, 0, 0.0f},
  };
  for (const Case& c : cases) {
    file.setCurrentTime(c.time);
    EXPECT_EQ(file.getCurrentFrame(), c.frame) << c.time;
    EXPECT_FLOAT_EQ(file.getCurrentFraction(), c.fraction) << c.time;
  }
  file.setCurrentTime(12.25f);
  MeshVoxel* v = file.getVoxel(0, nullptr);
  // Frame 2 starts at x = 200, and the first vertex moves by its velocity times 0.25, hence
  // 200.25.
  EXPECT_FLOAT_EQ(v->getVertices()[0].x, 200.0f + 0.25f);
  file.releaseVoxel(v, nullptr);
}

TEST_F(MeshFileTest, LoadsCountAndReportMemoryOnce) {
  DefMeshFile file_;
  ASSERT_EQ(file_.open(framesFile(path("m.nrmesh"), 2).c_str()), 1);
  // Three channels: 4 vertices, 2 faces, 4 velocities of 12 bytes each.
  const uint64_t figure = 60 + (20 + 48) + (20 + 24) + (20 + 48);
  // The figures start at 1, so a 0 found later must have been stored by the call.
  uint64_t a = 1, b = 1, c = 1, d = 1;
  int tag = 0;
  MeshVoxel* first = file_.getVoxel(0, &a, &tag);
  MeshVoxel* second = file_.getVoxel(0, &b, nullptr);
  EXPECT_EQ(first, second);
  // The second request passed a null tag, and the tag from the first is still there.
  EXPECT_EQ(first->tag, &tag);
  EXPECT_EQ(a, figure);
  // The memory is reported once, by the request that did the loading. Likewise the release that
  // frees the data reports it, so a caller's running total comes back to where it began.
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(first->getMemUsage(), figure);
  file_.releaseVoxel(first, &c);
  EXPECT_EQ(c, 0u);
  EXPECT_NE(first->getVertices(), nullptr);
  // The time moves on while the voxel is held: releasing finds the voxel's own frame.
  file_.setCurrentTime(1.0f);
  file_.releaseVoxel(second, &d);
  EXPECT_EQ(d, figure);
  // The voxel object belongs to the file's table, so the pointer may still be read after the last
  // release; its data is gone.
  EXPECT_EQ(second->numChannels, 0);
  EXPECT_EQ(second->getVertices(), nullptr);
  MeshVoxel* other = file_.getVoxel(0, &a);
  EXPECT_EQ(other->getVertices()[0].x, 100.0f);
  file_.releaseVoxel(other, nullptr);
  file_.releaseVoxel(other, &d);  // one release too many changes nothing
  EXPECT_EQ(d, 0u);
}

TEST_F(MeshFileTest, VelocityShiftUsesTheFractionAtLoad) {
  // The reference strip starts at x = 0 while the strip of frame f starts at 100 f, so x0 is added
  // to the expected x. Channel 0 holds the vertices and channel 2 the velocities.
  std::vector<ChannelData> strip = triangleStrip(2, 0);
  const float* stored = reinterpret_cast<const float*>(strip[0].bytes.data());
  const float* velocity = reinterpret_cast<const float*>(strip[2].bytes.data());
  struct Case {
    bool velocities;
    float time;
    float shift;
  };
  // Time 1.75 selects frame 1 with fraction 0.75, so its vertices are expected at 100 + stored x +
  // 0.75 times the velocity. A voxel without velocities stays put at any fraction.
  for (const Case& c : {Case{true, 0.5f, 0.5f}, Case{true, 0.0f, 0.0f}, Case{false, 0.5f, 0.0f}, Case{true, 1.75f, 0.75f}}) {
    DefMeshFile file;
    ASSERT_EQ(file.open(framesFile(path(c.velocities ? "v.nrmesh" : "n.nrmesh"), 2, c.velocities).c_str()), 1);
    file.setCurrentTime(c.time);
    MeshVoxel* v = file.getVoxel(0, nullptr);
    const float x0 = c.time >= 1.0f ? 100.0f : 0.0f;
    file.setCurrentTime(0.0f);  // later times do not move loaded vertices
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 3; ++k) {
        const float want = stored[3 * i + k] + (k == 0 ? x0 : 0.0f) + velocity[3 * i + k] * c.shift;
        EXPECT_FLOAT_EQ((&v->getVertices()[i].x)[k], want) << c.time << " " << i << " " << k;
      }
    }
    file.releaseVoxel(v, nullptr);
  }
}

class FixedEstimator : public MeshLevelEstimator {
 public:
  explicit FixedEstimator(float v) : value(v) {}
  float getLevel(const Vector& p) override {
    // Remembers the point it was asked about, which lets the test check where the file samples the
    // level.
    last = p;
    return value;
  }
  float value;
  Vector last{0.0f, 0.0f, 0.0f};
};

// A voxel with three point-cloud levels (thresholds 1, 10, 100) of 1, 2 and 3 disks, level 1
// uncompressed, written in ascending id order.
std::vector<unsigned char> levelsFile() {
  auto disks = [](int n) {
    std::vector<float> d;
    for (int i = 0; i < n; ++i) {
      // A disk is seven floats and a 32-bit face index, 32 bytes in all. That has to match the
      // element size given to the level channels below.
      d.insert(d.end(), {0, 0, 1, float(i), 0, 0, 0.5f});
      d.push_back(0.0f);  // face index 0 (bits of a zero float)
    }
    return bytesOf(d);
  };
  std::vector<float> levels;
  // Each level record is seven floats, 28 bytes, and starts with the level's threshold.
  for (float t : {1.0f, 10.0f, 100.0f}) levels.insert(levels.end(), {t, -1, -1, -1, 4, 1, 1});
  const std::vector<ChannelData> strip = triangleStrip(1, 0, false);
  std::vector<RawChannel> ch;
  for (const ChannelData& c : strip)
    ch.push_back({12, uint32_t(c.bytes.size() / 12), uint16_t(c.id), 0, CHANNEL_FLAG_COMPRESSED, c.bytes, {}});
  ch.push_back({28, 3, MESH_CHANNEL_POINT_LEVELS, 0, CHANNEL_FLAG_COMPRESSED, bytesOf(levels), {}});
  // Level k is stored under id 100 + k with k + 1 disks, so the element count alone tells which
  // level was loaded. The uncompressed one in the middle makes the reader handle both storage
  // forms, when loading a level and when skipping one.
  for (int k = 0; k < 3; ++k)
    ch.push_back({32, uint32_t(k + 1), uint16_t(MESH_CHANNEL_POINT_LEVEL_BASE + k), 0,
                  k == 1 ? 0u : CHANNEL_FLAG_COMPRESSED, disks(k + 1), {}});
  return testing::tableFirstFile({{testing::voxelBlock(ch)}});
}

TEST_F(MeshFileTest, LevelValuesSelectOneLevelAndSkipTheOthers) {
  ASSERT_TRUE(writeFile(path("l.nrmesh"), levelsFile()));
  struct Case {
    std::vector<float> estimates;
    bool pointMode;
    int level;
  };
  // With thresholds 1, 10 and 100, a value of 0.5 gives level 0, 5 gives level 1, and 1000, above
  // them all, gives the last level. Without an estimator the value stays at the largest float,
  // which also ends at level 2. The tiny value 1e-6 selects no level and turns point mode off.
  const Case cases[] = {
      {{}, true, 2},
      {{5.0f}, true, 1},
      {{5.0f, 50.0f}, true, 1},  // values only decrease
      {{0.5f}, true, 0},
      {{1000.0f}, true, 2},
      {{1e-6f}, false, -1},
  };
  for (const Case& c : cases) {
    DefMeshFile file;
    ASSERT_EQ(file.open(path("l.nrmesh").c_str()), 1);
    FixedEstimator estimator(0);
    for (float e : c.estimates) {
      estimator.value = e;
      // The file asks the estimator during this call and keeps the smaller value, so 5 followed by
      // 50 still selects by 5. It has to come before getVoxel, because the level is chosen when
      // the voxel is loaded.
      file.setLevelEstimator(&estimator);
    }
    if (!c.estimates.empty()) {
      EXPECT_FLOAT_EQ(estimator.last.x, 0.5f);  // the box centre
      EXPECT_EQ(file.getLevelEstimator(), &estimator);
    }
    MeshVoxel* v = file.getVoxel(0, nullptr);
    EXPECT_EQ(v->pointMode, c.pointMode);
    EXPECT_EQ(v->selectedLevel, c.level);
    EXPECT_EQ(v->numLevels, 3);
    for (int k = 0; k < 3; ++k) {
      MeshChannel* ch = v->findChannel(MESH_CHANNEL_POINT_LEVEL_BASE + k);
      ASSERT_NE(ch, nullptr);
      // Skipped levels keep their channel, with no elements and null data. Code that finds a level
      // channel must therefore check its data before using it.
      EXPECT_EQ(ch->numElements, k == c.level ? k + 1 : 0) << k;
      EXPECT_EQ(ch->data != nullptr, k == c.level) << k;
    }
    EXPECT_NE(v->getFaces(), nullptr);
    file.releaseVoxel(v, nullptr);
    EXPECT_EQ(v->selectedLevel, -1);
  }
}

TEST(MeshVoxelLookups, FindChannelSearchesSortedAndFileOrder) {
  MeshVoxel v;
  testing::fillVoxel(v, {{7, 0, 12, std::vector<unsigned char>(12, 1)},
                         {3, 0, 1, {1}},
                         {7, 1, 12, std::vector<unsigned char>(24, 2)}});
  ASSERT_NE(v.findChannel(7), nullptr);
  EXPECT_EQ(v.findChannel(7)->depID, 0);  // the first in file order
  EXPECT_EQ(v.findChannel(1), nullptr);
  EXPECT_EQ(v.getNumFaces(), 0);
  EXPECT_EQ(v.getFaces(), nullptr);
  EXPECT_NE(v.getInfo(), nullptr);
  // Exchanging the first two channels gives the id order 3, 7, 7. The binary search needs that
  // order, so it must hold before sorted is set.
  std::swap(v.channels[0], v.channels[1]);
  v.sorted = true;
  // Just the id is compared: with two channels of id 7 the binary search may land on either,
  // unlike the search in file order.
  for (int id : {3, 7}) EXPECT_EQ(v.findChannel(id)->id, id);
  // Covers misses below, between and above the stored ids, up to the largest value a 16-bit id can
  // have.
  for (int id : {0, 4, 8, 65535}) EXPECT_EQ(v.findChannel(id), nullptr);
  EXPECT_EQ(v.getMemUsage(), 60u + 20 + 1 + 20 + 12 + 20 + 24);
  v.freeVoxel();
  EXPECT_EQ(v.numChannels, 0);
  EXPECT_EQ(v.getMemUsage(), 60u);
}

// A stream that refuses to write once a number of bytes went through.
class FullDisk : public PMemStream {
 public:
  explicit FullDisk(int64_t room) : room_(room) {}
  // A write goes through whole or not at all. A refused one leaves the room unchanged, so a
  // smaller write after it can still succeed; the writers must remember the earlier failure.
  int write(const void* bytes, int64_t count, int64_t& written) override {
    if (count > room_) {
      written = 0;
      return 28;
    }
    room_ -= count;
    return PMemStream::write(bytes, count, written);
  }
  int64_t room_;
};

TEST(MeshFileWriters, EveryFailedWriteAnswersZero) {
  MemoryMesh mesh;
  mesh.add(triangleStrip(3, 0), makeBox(0, 0, 0, 1, 1, 1), 1);
  mesh.add(triangleStrip(2, 5), makeBox(0, 0, 0, 1, 1, 1), 1);
  PMemStream whole;
  whole.open();
  ASSERT_EQ(mesh.writeToStream(&whole), 1);
  const int64_t size = whole.getSize();
  int64_t streamedSize = 0;
  {
    PMemStream s;
    s.open();
    MeshFileWriter* w = mesh.beginWrite(&s, 0);
    for (auto& item : mesh.items) ASSERT_EQ(mesh.writeVoxel(item.voxel.get(), item.box, 1, w), 1);
    ASSERT_EQ(mesh.endWrite(w), 1);
    streamedSize = s.getSize();
  }
  // Each byte of the finished file passes through write at least once, so with any room below the
  // final size some write must be refused. Trying every size puts the failure at each stage in
  // turn, from the header to the table.
  for (int64_t room = 0; room < size; ++room) {
    FullDisk s(room);
    s.open();
    EXPECT_EQ(mesh.writeToStream(&s), 0) << room;
  }
  for (int64_t room = 0; room < streamedSize; ++room) {
    FullDisk s(room);
    s.open();
    MeshFileWriter* w = mesh.beginWrite(&s, 0);
    int ok = w != nullptr;
    // The loop goes on after a failure, and endWrite is called regardless because it also frees
    // the writer. Combining the answers with &= keeps one 0 from being hidden by later successes.
    for (auto& item : mesh.items) ok &= mesh.writeVoxel(item.voxel.get(), item.box, 1, w);
    ok &= mesh.endWrite(w);
    EXPECT_EQ(ok, 0) << room;
  }
  // A channel that claims data it does not have is not written.
  MeshVoxel broken;
  broken.setChannelCount(1);
  // The channel claims 12 * 2 = 24 bytes while its data pointer is still null.
  broken.channels[0].elementSize = 12;
  broken.channels[0].numElements = 2;
  PMemStream s;
  s.open();
  EXPECT_EQ(writeVoxelBlock(&s, &broken), 0);
  EXPECT_EQ(writeVoxelBlock(&s, nullptr), 0);
  // Appending to what is no mesh file, or to a file whose table would overwrite its header.
  PMemStream junk;
  junk.open();
  junk.writeString("not a mesh file at all");
  EXPECT_EQ(mesh.beginWrite(&junk, 1), nullptr);
  PMemStream unfinished;
  unfinished.open();
  ByteWriter header;
  // The header itself is valid, but its table offset is 0. An append that wrote the new table
  // there would destroy the magic, so beginWrite answers null and there is no writer to end.
  header.text("nrmesh", 7).u32(MESH_FILE_VERSION).u64(0).u32(0);
  int64_t put;
  unfinished.write(header.bytes.data(), int64_t(header.size()), put);
  EXPECT_EQ(mesh.beginWrite(&unfinished, 1), nullptr);
}

TEST(MeshFileWriters, EmptyWholeFileIsAHeaderAndAZeroCount) {
  MemoryMesh mesh;
  PMemStream s;
  s.open();
  ASSERT_EQ(mesh.writeToStream(&s), 1);
  std::vector<unsigned char> bytes(size_t(s.getSize()));
  int64_t got;
  // After writing, the stream stands at its end, so it is rewound before reading.
  s.seek(0);
  s.read(bytes.data(), int64_t(bytes.size()), got);
  ByteWriter want;
  // The header takes 7 + 4 + 8 = 19 bytes, so the table offset is 19. The table is a lone zero
  // count, which makes the file 23 bytes long.
  want.text("nrmesh", 7).u32(4096).u64(19).u32(0);
  EXPECT_EQ(bytes, want.bytes);
}

}  // namespace
}  // namespace NUtils
