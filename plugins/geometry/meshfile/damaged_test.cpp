// Damaged and crafted .nrmesh files: each is refused when opened or gives a voxel without data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/pointcloud.h"
#include "plugins/geometry/meshfile/test_support.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace NUtils {
namespace {

using testing::bytesOf;
using testing::RawChannel;
using testing::tableFirstFile;
using testing::voxelBlock;
using testing::zlibCompress;

// Test channels are compressed unless they say otherwise; the normals of the good voxel pass 0, so
// the uncompressed path is read as well.
constexpr uint32_t Z = CHANNEL_FLAG_COMPRESSED;

template <class T>
RawChannel channel(uint16_t id, uint32_t elementSize, const std::vector<T>& values, uint32_t flags = Z, uint16_t dep = 0) {
  // The element count follows from the data: 12 floats are 48 bytes, which at 12 bytes an element
  // make 4 vertices. The values must fill whole elements, as the division drops a remainder.
  std::vector<unsigned char> bytes = bytesOf(values);
  return {elementSize, uint32_t(bytes.size() / elementSize), id, dep, flags, bytes, {}};
}

// A voxel of every channel kind whose indices and counts all agree.
std::vector<RawChannel> goodVoxel() {
  std::vector<float> levels = {1e30f, -1, -1, -1, 2, 2, 2};
  std::vector<float> disks = {0, 0, 1, 0.5f, 0.5f, 0, 0.25f, 0, 0, 0, 1, 1.5f, 0.5f, 0, 0.25f, 0};
  std::vector<uint32_t> diskFaces = {0, 1};
  // Each disk is 8 floats, and the last one carries a face index as raw bits. Assigning the
  // integer would convert it to a float and store another bit pattern, hence the memcpy.
  std::memcpy(&disks[7], &diskFaces[0], 4);
  std::memcpy(&disks[15], &diskFaces[1], 4);
  std::vector<unsigned char> info(24, 0);
  // The order matters as much as the ids: the tests reach channels by position too, such as [0]
  // for the vertices, [1] for the faces, [6] for the velocities and [9] for the map. The mesh has
  // 4 vertices and 2 faces, and the map channel names the mesh faces as its own.
  return {
      channel<float>(MESH_CHANNEL_VERTICES, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}),
      channel<uint32_t>(MESH_CHANNEL_FACES, 12, {0, 1, 2, 1, 3, 2}),
      {24, 1, MESH_CHANNEL_INFO, 0, Z, info, {}},
      channel<float>(MESH_CHANNEL_NORMALS, 12, {0, 0, 1, 0, 0, -1}, 0),
      channel<uint32_t>(MESH_CHANNEL_NORMAL_FACES, 12, {0, 0, 0, 1, 1, 1}),
      channel<int32_t>(MESH_CHANNEL_FACE_INFO, 12, {1, 2, 3, 4, 5, 6}),
      channel<float>(MESH_CHANNEL_VELOCITIES, 12, {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}),
      channel<float>(MESH_CHANNEL_POINT_LEVELS, 28, levels),
      channel<float>(MESH_CHANNEL_POINT_LEVEL_BASE, 32, disks),
      channel<float>(MESH_CHANNEL_MAP_BASE, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, Z, MESH_CHANNEL_FACES),
  };
}

// What the reader makes of a file: -1 refused at open, else the channels of the first voxel
// (0 for a voxel without data). The voxel's octree is built as the plug-in would.
int readBack(const std::vector<unsigned char>& bytes, const std::string& path) {
  // The codes -2 (file not written) and -3 (no voxel object) match no expected result, so a
  // failure of the test's own setup cannot pass for a refused file.
  if (!testing::writeFile(path, bytes)) return -2;
  DefMeshFile file;
  if (!file.open(path.c_str())) {
    // A refused file must leave the reader empty, with no counts kept from a header that was read
    // in part.
    EXPECT_EQ(file.getNumFrames(), 0);
    EXPECT_EQ(file.getNumVoxels(), 0);
    return -1;
  }
  MeshVoxel* v = file.getVoxel(0, nullptr);
  if (!v) return -3;
  const int channels = v->numChannels;
  if (channels == 0) {
    EXPECT_EQ(v->getVertices(), nullptr);
    EXPECT_FALSE(v->pointMode);
  }
  // Runs for a voxel without channels too, so the octree builder has to cope with one.
  buildPointOctree(*v);
  file.releaseVoxel(v, nullptr);
  return channels;
}

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/nrmesh_damaged_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/d.nrmesh";
  }
  void TearDown() override {
    // The file goes first, because rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir, path;
};

TEST_F(DamagedFiles, AreRefusedAtOpenOrGiveVoxelsWithoutData) {
  const std::vector<unsigned char> good = tableFirstFile({{voxelBlock(goodVoxel())}});
  // The baseline: if the undamaged file did not give all ten channels, the refusals below would
  // prove nothing about the damage.
  ASSERT_EQ(readBack(good, path), 10);

  using Edit = std::function<void(std::vector<RawChannel>&)>;
  // Falls back to the first channel when no id matches. The reference points into the vector, so
  // it must be fetched again after an insertion or removal.
  auto find = [](std::vector<RawChannel>& c, int id) -> RawChannel& {
    for (RawChannel& ch : c)
      if (ch.id == id) return ch;
    return c[0];
  };
  // Counts in 4-byte words, not elements: word 4 of the faces is the second corner of the second
  // face, which holds 3 in the good voxel.
  auto setU32 = [](RawChannel& ch, size_t word, uint32_t value) { std::memcpy(ch.bytes.data() + 4 * word, &value, 4); };
  // Keeps count and bytes in step, so the channel agrees with itself and only its relation to
  // other channels is wrong. Rows that set the count alone make the header disagree with the data
  // instead.
  auto resize = [](RawChannel& ch, uint32_t count) {
    ch.count = count;
    ch.bytes.resize(size_t(ch.elementSize) * count);
  };
  struct Case {
    const char* name;
    Edit edit;
  };
  // Each row breaks one thing. The 8-byte vertices keep their total of 48 bytes (6 * 8 = 4 * 12),
  // so only the element size gives them away. The count 0x0AAAAAAB times 12 is 2^31 + 4, just
  // beyond a signed 32-bit size. An index equal to the count, such as 4 with 4 vertices, is the
  // first invalid one.
  const Case voxelCases[] = {
      {"vertices of 8-byte elements", [](auto& c) { c[0].elementSize = 8; c[0].count = 6; }},
      {"faces of 8-byte elements", [&](auto& c) { find(c, 1).elementSize = 8; find(c, 1).count = 3; }},
      {"element size times count past 2^31", [](auto& c) { c[0].count = 0x0AAAAAABu; }},
      {"element count past 2^31 of empty elements", [](auto& c) { c.push_back({0, 0x80000000u, 55, 0, 0, {}, {}}); }},
      {"element size past 2^31", [](auto& c) { c.push_back({0x80000000u, 0, 55, 0, 0, {}, {}}); }},
      {"uncompressed channel longer than the file", [&](auto& c) { find(c, 4).count = 1000000; }},
      {"face index at the vertex count", [&](auto& c) { setU32(find(c, 1), 4, 4); }},
      {"face index far out", [&](auto& c) { setU32(find(c, 1), 0, 0xffffffffu); }},
      {"faces without vertices", [](auto& c) { c.erase(c.begin()); }},
      {"normal-face index out of range", [&](auto& c) { setU32(find(c, 5), 5, 2); }},
      {"faces indexing past the normals that have no faces of their own", [&](auto& c) {
         // Position 4 holds the normals' own faces. Without them and with one normal left, the
         // mesh faces, whose indices go up to 3, no longer fit the normals.
         c.erase(c.begin() + 4);
         resize(find(c, 4), 1);
       }},
      {"normal faces without elements", [&](auto& c) { resize(find(c, 5), 0); }},
      {"fewer normal faces than faces", [&](auto& c) { resize(find(c, 5), 1); }},
      {"fewer face records than faces", [&](auto& c) { resize(find(c, 6), 1); }},
      {"fewer velocities than vertices", [&](auto& c) { resize(find(c, 7), 3); }},
      {"information record of 16 bytes", [&](auto& c) { find(c, 3).elementSize = 16; find(c, 3).bytes.resize(16); }},
      {"information record without elements", [&](auto& c) { resize(find(c, 3), 0); }},
      {"map face index past the map coordinates", [&](auto& c) { resize(find(c, 1000), 3); }},
      {"map faces in a channel of another layout", [&](auto& c) { find(c, 1000).depID = 3; }},
      {"disk face index past the faces", [&](auto& c) { setU32(find(c, 100), 15, 2); }},
      {"disks of 28-byte elements", [&](auto& c) { find(c, 100).elementSize = 28; find(c, 100).bytes.resize(56); }},
      {"level table of 24-byte elements", [&](auto& c) { find(c, 10).elementSize = 24; find(c, 10).bytes.resize(24); }},
      {"stream inflating short", [&](auto& c) {
         RawChannel& ch = find(c, 0);
         // A valid stream, but it inflates to 36 bytes where the header promises 48.
         ch.stored = zlibCompress(std::vector<unsigned char>(ch.bytes.begin(), ch.bytes.end() - 12));
         ch.storedGiven = true;
       }},
      {"stream inflating long", [&](auto& c) {
         RawChannel& ch = find(c, 7);
         std::vector<unsigned char> more = ch.bytes;
         // The reverse: the stream holds 60 bytes for a channel of 48, so reading must neither
         // write past the end nor accept the first 48.
         more.resize(more.size() + 12);
         ch.stored = zlibCompress(more);
         ch.storedGiven = true;
       }},
      {"stream of noise", [&](auto& c) {
         // The first byte of a zlib stream has 8 in its low four bits; 0x5a has 10 there, so this
         // cannot even start to inflate.
         find(c, 1).stored = std::vector<unsigned char>(30, 0x5a);
         find(c, 1).storedGiven = true;
       }},
      {"empty stream", [&](auto& c) {
         find(c, 1).stored.clear();
         // The good voxel's channels have an empty stored vector as well, so this flag is what
         // tells a deliberately empty stream from one not given.
         find(c, 1).storedGiven = true;
       }},
      {"stream with a broken trailer", [&](auto& c) {
         RawChannel& ch = find(c, 6);
         ch.stored = zlibCompress(ch.bytes);
         // A zlib stream ends with a checksum of the inflated data. Flipping one of its bits
         // leaves the data whole, so only the checksum reveals the damage.
         ch.stored.back() ^= 1;
         ch.storedGiven = true;
       }},
  };
  for (const Case& c : voxelCases) {
    SCOPED_TRACE(c.name);
    // A fresh voxel for each case, so that the damage of one does not carry over into the next.
    std::vector<RawChannel> channels = goodVoxel();
    c.edit(channels);
    const int got = readBack(tableFirstFile({{voxelBlock(channels)}}), path);
    EXPECT_TRUE(got == -1 || got == 0) << got;
  }

  // Damage to the block's words and the table, by offset in the good file.
  const size_t block = 19 + 4 + 36 + 4;
  // Works on a copy and overwrites in place, so the file keeps its length and every other offset
  // stays valid. The patch must lie inside the file.
  auto patched = [&](size_t at, std::vector<unsigned char> bytes) {
    std::vector<unsigned char> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
    return f;
  };
  struct FileCase {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  // Offset 19 holds the voxel count, 23 the 8-byte offset of the first block, and 63 that block's
  // channel count. The compressed size patched here lies at 63 + 4 + 10 * 16 = 227. Values are
  // little-endian: {0, 0, 0, 0, 1, 0, 0, 0} is 2^32, and 0x80 in the last byte gives 2^63,
  // negative if taken as signed.
  const FileCase fileCases[] = {
      {"channel count of all ones", patched(block, {0xff, 0xff, 0xff, 0xff})},
      {"one channel more than there are", patched(block, {11, 0, 0, 0})},
      {"compressed size past the end", patched(block + 4 + 10 * 16, {0xff, 0xff, 0xff, 0x7f})},
      {"voxel count past the table", patched(19, {0xff, 0xff, 0xff, 0x7f})},
      {"block offset past the end", patched(23, {0, 0, 0, 0, 1, 0, 0, 0})},
      {"block offset past 2^63", patched(23, {0, 0, 0, 0, 0, 0, 0, 0x80})},
      {"block offset in the header", patched(23, {3, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const FileCase& c : fileCases) {
    const int got = readBack(c.bytes, path);
    EXPECT_TRUE(got == -1 || got == 0) << c.name << ": " << got;
  }

  // Every cut of the file.
  for (size_t n = 0; n < good.size(); ++n) {
    // Reads the first n bytes, from an empty file to one that lacks only its last byte. The whole
    // file is not among them, as it loads.
    const int got = readBack(std::vector<unsigned char>(good.begin(), good.begin() + long(n)), path);
    ASSERT_TRUE(got == -1 || got == 0) << "cut at " << n << ": " << got;
  }
}

// Channels without elements load without data, so nothing indexes them per face or vertex.
TEST_F(DamagedFiles, EmptyChannelsKeepNoData) {
  std::vector<RawChannel> noVelocities = goodVoxel(), noMapFaces = goodVoxel();
  noVelocities[6].count = 0;
  noVelocities[6].bytes.clear();
  // An empty face channel that the map then names as its faces. Unlike empty normal faces, which
  // cost the voxel its data, this one is accepted.
  noMapFaces.push_back({12, 0, 2000, 0, Z, {}, {}});
  noMapFaces[9].depID = 2000;
  ASSERT_TRUE(testing::writeFile(path, tableFirstFile({{voxelBlock(noVelocities), voxelBlock(noMapFaces)}})));
  DefMeshFile file;
  ASSERT_EQ(file.open(path.c_str()), 1);
  // A time between whole file frames: without velocities, vertex 3 must still come out at its
  // stored x of 1.
  file.setCurrentTime(0.5f);
  MeshVoxel* a = file.getVoxel(0, nullptr);
  ASSERT_EQ(a->numChannels, 10);
  EXPECT_EQ(a->getVelocities(), nullptr);
  EXPECT_EQ(a->getVertices()[3].x, 1.0f);
  MeshVoxel* b = file.getVoxel(1, nullptr);
  ASSERT_EQ(b->numChannels, 11);
  ASSERT_NE(b->findChannel(2000), nullptr);
  EXPECT_EQ(b->findChannel(2000)->data, nullptr);
}

// A failed voxel can be loaded again once released, and a good one beside it is not touched.
TEST_F(DamagedFiles, FailedVoxelsLeaveTheirNeighboursLoaded) {
  std::vector<RawChannel> bad = goodVoxel();
  // Three faces need 36 bytes but the stream holds 24, so opening succeeds and the fault shows
  // only when the voxel is loaded.
  bad[1].count = 3;
  const std::vector<unsigned char> bytes = tableFirstFile({{voxelBlock(goodVoxel()), voxelBlock(bad)}});
  ASSERT_TRUE(testing::writeFile(path, bytes));
  DefMeshFile file;
  ASSERT_EQ(file.open(path.c_str()), 1);
  uint64_t figure = 0;
  MeshVoxel* good = file.getVoxel(0, nullptr);
  MeshVoxel* failed = file.getVoxel(1, &figure);
  EXPECT_EQ(failed->numChannels, 0);
  EXPECT_EQ(figure, 60u);
  EXPECT_EQ(good->numChannels, 10);
  file.releaseVoxel(failed, &figure);
  // The failed load took the figure from 0 to 60; releasing the voxel must not change it again.
  EXPECT_EQ(figure, 60u);
  EXPECT_EQ(file.getVoxel(1, nullptr)->numChannels, 0);
  // Read through the pointer obtained before the failures, which shows that the good voxel's data
  // is still in place.
  EXPECT_EQ(good->getFaces()[4], 3u);
  // An index outside the table gives null, whereas a damaged voxel gives an object without
  // channels.
  EXPECT_EQ(file.getVoxel(5, nullptr), nullptr);
  EXPECT_EQ(file.getVoxel(-1, nullptr), nullptr);
}

// A voxel whose header is damaged, or that has a channel of an id the reader does not know or a map
// channel that names itself as its faces, is left out with one error naming the file, the voxel
// and the id, however often it is asked for; its good neighbour says nothing.
TEST_F(DamagedFiles, ADamagedVoxelIsToldNamingTheFileAndTheVoxel) {
  struct Case {
    const char* name;
    uint16_t id, dep;  // id 0: the faces' element size is damaged instead
  } cases[] = {
      {"an element size of all ones", 0, 0},
      // The faces' id with its high byte damaged: it was taken for a map channel, and the faces vanished.
      {"faces read as 0xff01", 0xff01, 0xffff},
      {"a map channel whose faces are not there", MESH_CHANNEL_MAP_BASE + 7, 0xfff0},
      {"a map channel that is its own faces", MESH_CHANNEL_MAP_BASE + 5, MESH_CHANNEL_MAP_BASE + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RawChannel> bad = goodVoxel();
    // The message for a damaged header names no id; the cases with an id replace it below.
    std::string why = "is damaged";
    if (c.id == 0) {
      bad[1].elementSize = 0xffffffffu;
    } else if (c.id == 0xff01) {
      // Only the id and the dependency change. The data is still that of the faces, whose id 1
      // survives as the low byte of 0xff01.
      bad[1].id = c.id;
      bad[1].depID = c.dep;
      bad[9].depID = MESH_CHANNEL_VERTICES;  // the map keeps faces of its own
    } else {
      bad.push_back(channel<float>(c.id, 12, {0, 0, 0}, Z, c.dep));
    }
    if (c.id != 0) {
      char id[96];
      // A map channel whose faces are missing is reported under its own id, not under the 0xfff0
      // it asks for. The id appears in decimal and hex, so 0xff01 reads "65281 (0xff01)".
      if (c.id == c.dep)
        std::snprintf(id, sizeof(id), "has a map channel %d (0x%04x) that names itself as its faces", c.id, c.id);
      else
        std::snprintf(id, sizeof(id), "has a channel of the unknown id %d (0x%04x)", c.id, c.id);
      why = id;
    }
    ASSERT_TRUE(testing::writeFile(path, tableFirstFile({{voxelBlock(goodVoxel()), voxelBlock(bad)}})));
    DefMeshFile file;
    NUtils::testing::RecordingProgressCallback log;
    file.setProgress(&log);
    ASSERT_EQ(file.open(path.c_str()), 1);
    EXPECT_EQ(file.getVoxel(0, nullptr)->numChannels, 10);
    // The second round loads the released voxel again; it must fail again but add no line.
    for (int i = 0; i < 2; ++i) {
      MeshVoxel* voxel = file.getVoxel(1, nullptr);
      EXPECT_EQ(voxel->numChannels, 0);
      file.releaseVoxel(voxel, nullptr);
    }
    // Comparing the whole log also proves that opening the file and loading voxel 0 said nothing.
    // The assertion stops here on a mismatch, so levels[0] is not read from an empty list.
    ASSERT_EQ(log.lines,
              std::vector<std::string>{"Mesh file \"" + path + "\": voxel 1 of frame 0 " + why + " and is left out"});
    EXPECT_EQ(log.levels[0], kMessageError);
  }
}

}  // namespace
}  // namespace NUtils
