// The .nrmesh reader and writers. All fields are little-endian and unaligned; nothing from the file
// is trusted before it is checked against the file's size and the fixed channel layouts.
#include "plugins/geometry/meshfile/meshfile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plugins/geometry/meshfile/pointcloud.h"
#include "sdk/utils/input_file.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// Reads mesh files into voxels on demand and writes them, either in one pass or voxel by voxel
// through a writer that can also extend an existing file. A file is a header with an 8-byte table
// offset, then voxel blocks, then a table giving each voxel's block offset, box and flags, grouped
// by frame. Opening loads just the table; getVoxel seeks to a block, unpacks and checks its
// channels and counts the load, and releaseVoxel frees them at the last release. The current frame
// and fraction are shared state: set the time before asking for counts, boxes or voxels.
constexpr char kMagic[7] = {'n', 'r', 'm', 'e', 's', 'h', 0};
constexpr char kOldMagic[4] = {'n', 'y', 'r', 'a'};
// One table entry is 8 bytes of block offset, 24 of box and 4 of flags; writeEntry and both table
// readers rely on this layout.
constexpr int kEntrySize = 36;
// Element size and element count take 4 bytes each, id and depID 2 each, flags 4.
constexpr int kChannelHeaderSize = 16;
// Compared with >=, so the largest channel accepted is one byte less, and its size still fits a
// signed 32-bit integer.
constexpr int64_t kMaxChannelBytes = int64_t(1) << 31;
// Deflate never packs more than 1032 bytes into one.
constexpr int64_t kMaxInflateRatio = 1032;

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more never reaches
// the sign bit of an int. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
uint32_t getU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t getU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t getU64(const unsigned char* p) { return uint64_t(getU32(p)) | uint64_t(getU32(p + 4)) << 32; }
// The bits go through memcpy because reading an integer through a float pointer would break the
// aliasing rules.
float getF32(const unsigned char* p) {
  uint32_t bits = getU32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
void putU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void putU64(unsigned char* p, uint64_t v) {
  putU32(p, uint32_t(v));
  putU32(p + 4, uint32_t(v >> 32));
}
void putF32(unsigned char* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putU32(p, bits);
}

// A short read counts as failure, so callers never work on a partly filled buffer.
bool readExact(PStream& s, void* buffer, int64_t count) {
  int64_t got = 0;
  return s.read(buffer, count, got) == 0 && got == count;
}
bool writeExact(PStream& s, const void* bytes, int64_t count) {
  int64_t put = 0;
  return s.write(bytes, count, put) == 0 && put == count;
}
bool writeU32(PStream& s, uint32_t v) {
  unsigned char b[4];
  putU32(b, v);
  return writeExact(s, b, 4);
}
bool writeU64(PStream& s, uint64_t v) {
  unsigned char b[8];
  putU64(b, v);
  return writeExact(s, b, 8);
}

// Three floats of the minimum corner come first, then three of the maximum, which is why pmax
// starts 12 bytes in. putBox must keep the same order.
void readBox(StaticBox& box, const unsigned char* p) {
  for (int k = 0; k < 3; ++k) {
    box.pmin[k] = getF32(p + 4 * k);
    box.pmax[k] = getF32(p + 12 + 4 * k);
  }
}
void putBox(unsigned char* p, const StaticBox& box) {
  for (int k = 0; k < 3; ++k) {
    putF32(p + 4 * k, box.pmin[k]);
    putF32(p + 12 + 4 * k, box.pmax[k]);
  }
}

bool writeEntry(PStream& s, uint64_t offset, const StaticBox& box, uint32_t flags) {
  unsigned char b[kEntrySize];
  putU64(b, offset);
  putBox(b + 8, box);
  putU32(b + 32, flags);
  return writeExact(s, b, kEntrySize);
}

// Reads and checks the header; on success the stream stands after it and tableOffsetPos is where
// the table offset lies.
bool readHeader(PStream& s, uint64_t& tableOffsetPos) {
  unsigned char magic[7];
  if (!readExact(s, magic, 4)) return false;
  // The old format has a 4-byte magic and no version, so its table offset lies at byte 4 when the
  // stream starts at 0. The newer one has 7 bytes of magic and 4 of version, which puts the offset
  // at byte 11. Versions below the current one are accepted.
  if (std::memcmp(magic, kOldMagic, 4) != 0) {
    if (!readExact(s, magic + 4, 3) || std::memcmp(magic, kMagic, 7) != 0) return false;
    unsigned char version[4];
    if (!readExact(s, version, 4) || getU32(version) > MESH_FILE_VERSION) return false;
  }
  int64_t position = s.tell();
  if (position < 0) return false;
  tableOffsetPos = uint64_t(position);
  return true;
}

// The element size a channel id fixes, 0 when the id fixes none.
int fixedElementSize(int id, int numLevels) {
  switch (id) {
    case MESH_CHANNEL_VERTICES:
    case MESH_CHANNEL_FACES:
    case MESH_CHANNEL_NORMALS:
    case MESH_CHANNEL_NORMAL_FACES:
    case MESH_CHANNEL_FACE_INFO:
    case MESH_CHANNEL_VELOCITIES:
      return 12;
    case MESH_CHANNEL_POINT_LEVELS:
      return 28;
    default:
      break;
  }
  if (id >= MESH_CHANNEL_MAP_BASE) return 12;
  // Level ids are recognised only up to the number of levels known so far; with numLevels 0 this
  // range is empty and such an id fixes no size.
  if (id >= MESH_CHANNEL_POINT_LEVEL_BASE && id < MESH_CHANNEL_POINT_LEVEL_BASE + numLevels) return 32;
  return 0;
}

// Every index of a face-index channel below the count it indexes.
bool indicesBelow(const MeshChannel& ch, int limit) {
  const uint32_t* p = static_cast<const uint32_t*>(ch.data);
  const int64_t n = int64_t(ch.numElements) * 3;
  if (n > 0 && !p) return false;
  for (int64_t i = 0; i < n; ++i) {
    if (p[i] >= uint32_t(limit)) return false;
  }
  return true;
}

// Counts 0 for a channel that is absent or has no data, so the checks built on it treat both
// alike.
int countOf(MeshVoxel& v, int id) {
  MeshChannel* ch = v.findChannel(id);
  return ch && ch->data ? ch->numElements : 0;
}

// The first channel of a loaded voxel whose id the reader does not know, or none. Ids from
// MESH_CHANNEL_MAP_BASE on are map channels, whose faces are another channel of the voxel, or the
// faces a map channel names; other ids below it that no one reads are kept and ignored. A map
// channel that names itself as its faces is told apart.
DefMeshFile::ChannelFault channelIdFault(MeshVoxel& v) {
  for (int i = 0; i < v.numChannels; ++i) {
    const MeshChannel& ch = v.channels[i];
    // A map channel passes at once if its depID names another channel that exists. Otherwise it
    // must itself be the faces of some other map channel. With base B, channel B naming B+1 passes
    // here, and B+1, whose own depID may lead nowhere, passes because B names it.
    if (ch.id < MESH_CHANNEL_MAP_BASE || (ch.depID != ch.id && v.findChannel(ch.depID))) continue;
    bool named = false;
    for (int k = 0; k < v.numChannels && !named; ++k)
      named = k != i && v.channels[k].id >= MESH_CHANNEL_MAP_BASE && v.channels[k].depID == ch.id;
    if (!named) return {ch.id, ch.depID == ch.id};
  }
  return {};
}

// The channels of a loaded voxel agree with their fixed layouts and index only what exists.
bool checkVoxel(MeshVoxel& v) {
  const int vertices = countOf(v, MESH_CHANNEL_VERTICES);
  const int faces = countOf(v, MESH_CHANNEL_FACES);
  const int normals = countOf(v, MESH_CHANNEL_NORMALS);
  for (int i = 0; i < v.numChannels; ++i) {
    MeshChannel& ch = v.channels[i];
    if (!ch.data) {
      if (ch.numElements > 0) return false;
      continue;  // a skipped level
    }
    // An id without a fixed layout gives 0 and its element size is left unchecked here.
    const int fixed = fixedElementSize(ch.id, v.numLevels);
    if (fixed && ch.elementSize != fixed) return false;
    switch (ch.id) {
      case MESH_CHANNEL_FACES:
        // Without their own faces the normals are indexed by the faces.
        if (!indicesBelow(ch, vertices) || (normals && !countOf(v, MESH_CHANNEL_NORMAL_FACES) && !indicesBelow(ch, normals)))
          return false;
        break;
      case MESH_CHANNEL_INFO:
        if (ch.elementSize < 20) return false;
        break;
      case MESH_CHANNEL_NORMAL_FACES:
        // There must be at least one normal triple per face, because the two lists are walked by
        // the same face number; extra ones do no harm.
        if (ch.numElements < faces || !indicesBelow(ch, normals)) return false;
        break;
      case MESH_CHANNEL_FACE_INFO:
        if (ch.numElements < faces) return false;
        break;
      case MESH_CHANNEL_VELOCITIES:
        if (ch.numElements < vertices) return false;
        break;
      default:
        break;
    }
    if (ch.id >= MESH_CHANNEL_POINT_LEVEL_BASE && ch.id < MESH_CHANNEL_POINT_LEVEL_BASE + v.numLevels) {
      const PtCloudDisk* disks = static_cast<const PtCloudDisk*>(ch.data);
      for (int d = 0; d < ch.numElements; ++d) {
        // A disk refers to the face it lies on, so its index must stay below the voxel's face
        // count.
        if (disks[d].faceIndex >= uint32_t(faces)) return false;
      }
    }
    if (ch.id >= MESH_CHANNEL_MAP_BASE) {
      MeshChannel* mapFaces = v.findChannel(ch.depID);
      if (mapFaces && mapFaces->data) {
        // The map channel's own elements are the points its faces index, so its element count is
        // the limit. A map channel whose depID finds nothing is not checked here; it is covered
        // when the channel that names it is visited.
        if (mapFaces->elementSize != 12 || mapFaces->numElements < faces || !indicesBelow(*mapFaces, ch.numElements))
          return false;
      }
    }
  }
  // A voxel information record that is there must have its first element.
  MeshChannel* info = v.findChannel(MESH_CHANNEL_INFO);
  if (info && (info->numElements < 1 || !info->data)) return false;
  return true;
}

// Channel data must come from malloc, as it does in readVoxel, while the array itself comes from
// new[]. Resetting sorted matters because findChannel would otherwise do a binary search on a
// newly filled, unsorted array.
void freeChannels(MeshVoxel& v) {
  for (int i = 0; i < v.numChannels; ++i) std::free(v.channels[i].data);
  delete[] v.channels;
  v.channels = nullptr;
  v.numChannels = 0;
  v.sorted = false;
}

}  // namespace

// ---- MeshVoxel ----

void MeshVoxel::swap(MeshVoxel& o) noexcept {
  std::swap(geometry, o.geometry);
  std::swap(geometryRequests, o.geometryRequests);
  std::swap(vertices, o.vertices);
  std::swap(faces, o.faces);
  std::swap(pointOctree, o.pointOctree);
  std::swap(pointMode, o.pointMode);
  std::swap(selectedLevel, o.selectedLevel);
  std::swap(numLevels, o.numLevels);
  std::swap(index, o.index);
  std::swap(frame, o.frame);
  std::swap(numChannels, o.numChannels);
  std::swap(channels, o.channels);
  std::swap(sorted, o.sorted);
  std::swap(tag, o.tag);
  std::swap(levelValue, o.levelValue);
}

// Drops whatever the voxel held before making the new array; a count of 0 or less leaves it
// without channels. The new channels count as unsorted, so they can be filled in any order.
void MeshVoxel::setChannelCount(int n) {
  freeVoxel();
  if (n <= 0) return;
  channels = new MeshChannel[n];
  numChannels = n;
}

// Returns a pointer into the voxel's channel array, valid until the channels are freed or
// reordered. If ids repeat, an unsorted voxel yields the first match and a sorted one the last.
MeshChannel* MeshVoxel::findChannel(int id) {
  if (!channels) return nullptr;
  if (!sorted) {
    for (int i = 0; i < numChannels; ++i) {
      if (channels[i].id == id) return &channels[i];
    }
    return nullptr;
  }
  // Throughout the search, ids up to lo are at most the wanted id and ids from hi on are greater;
  // -1 and numChannels stand for the outer ends. For ids 0, 1, 3, 5 and a wanted 3, mid runs 1, 2,
  // 3 and lo ends at 2, the match.
  int lo = -1, hi = numChannels;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (id < channels[mid].id) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo >= 0 && channels[lo].id == id ? &channels[lo] : nullptr;
}

// The pointer is borrowed from the channel and dies with it. Null means that the channel is absent
// or holds no data, which is also how an empty channel comes out of readVoxel.
Vector* MeshVoxel::getVertices() {
  MeshChannel* ch = findChannel(MESH_CHANNEL_VERTICES);
  return ch ? static_cast<Vector*>(ch->data) : nullptr;
}
uint32_t* MeshVoxel::getFaces() {
  MeshChannel* ch = findChannel(MESH_CHANNEL_FACES);
  return ch ? static_cast<uint32_t*>(ch->data) : nullptr;
}
int MeshVoxel::getNumFaces() {
  MeshChannel* ch = findChannel(MESH_CHANNEL_FACES);
  return ch ? ch->numElements : 0;
}
Vector* MeshVoxel::getVelocities() {
  MeshChannel* ch = findChannel(MESH_CHANNEL_VELOCITIES);
  return ch ? static_cast<Vector*>(ch->data) : nullptr;
}
void* MeshVoxel::getInfo() {
  MeshChannel* ch = findChannel(MESH_CHANNEL_INFO);
  return ch ? ch->data : nullptr;
}

// An estimate: a fixed charge for the voxel and for each channel, plus the data actually held.
// Skipped levels hold none and add only their fixed charge.
uint64_t MeshVoxel::getMemUsage() {
  uint64_t bytes = 60;
  for (int i = 0; i < numChannels; ++i) {
    bytes += 20;
    if (channels[i].data) bytes += uint64_t(channels[i].rawSize());
  }
  if (geometry) bytes += geometry->getMemUsage();
  if (pointOctree) bytes += pointOctree->octree.getMemUsage();
  return bytes;
}

// Index, frame, tag and levelValue survive on purpose of reuse: a table entry's voxel can be
// loaded again after release and still be matched to its entry. The vertices and faces members are
// merely cleared, not freed here.
void MeshVoxel::freeVoxel() {
  freeChannels(*this);
  delete geometry;
  geometry = nullptr;
  vertices = nullptr;
  faces = nullptr;
  selectedLevel = -1;
  geometryRequests = 0;
  numLevels = 0;
  pointMode = false;
  if (pointOctree) {
    pointOctree->octree.clear();
    delete pointOctree;
    pointOctree = nullptr;
  }
}

// ---- Writers ----

uint32_t channelChecksum(const MeshChannel& ch) {
  // The flags are part of the sum, so it has to be taken after writeVoxelBlock has set the
  // compressed flag. The arithmetic wraps modulo 2 to the 32nd.
  uint32_t sum = uint32_t(ch.elementSize) + uint32_t(ch.numElements) + ch.id + ch.depID + ch.flags;
  const int64_t n = ch.rawSize();
  const unsigned char* p = static_cast<const unsigned char*>(ch.data);
  if (!p || n <= 0) return sum;
  const int64_t words = n / 4;
  for (int64_t i = 0; i < words; ++i) sum += getU32(p + 4 * i);
  // Bytes left after the last whole word are added one at a time: 6 bytes of data count as one
  // word and two single bytes.
  for (int64_t i = words * 4; i < n; ++i) sum += p[i];
  return sum;
}

// Writes the channel count, all headers, then each channel as a packed size and its packed bytes,
// and finally one checksum per channel. The voxel is changed in passing: its channels keep the
// compressed flag.
int writeVoxelBlock(PStream* stream, MeshVoxel* voxel) {
  if (!stream || !voxel || voxel->numChannels < 0) return 0;
  const int c = voxel->numChannels;
  // All channels are checked before the first byte goes out, so a voxel refused here leaves the
  // stream untouched.
  for (int i = 0; i < c; ++i) {
    const MeshChannel& ch = voxel->channels[i];
    const int64_t raw = ch.rawSize();
    if (ch.elementSize < 0 || ch.numElements < 0 || raw >= kMaxChannelBytes || (raw > 0 && !ch.data)) return 0;
  }
  std::vector<unsigned char> headers(4 + size_t(c) * kChannelHeaderSize);
  putU32(headers.data(), uint32_t(c));
  for (int i = 0; i < c; ++i) {
    MeshChannel& ch = voxel->channels[i];
    ch.flags |= CHANNEL_FLAG_COMPRESSED;
    unsigned char* h = headers.data() + 4 + size_t(i) * kChannelHeaderSize;
    putU32(h, uint32_t(ch.elementSize));
    putU32(h + 4, uint32_t(ch.numElements));
    putU16(h + 8, ch.id);
    putU16(h + 10, ch.depID);
    putU32(h + 12, ch.flags);
  }
  if (!writeExact(*stream, headers.data(), int64_t(headers.size()))) return 0;
  std::vector<unsigned char> packed;
  for (int i = 0; i < c; ++i) {
    const MeshChannel& ch = voxel->channels[i];
    const uLong raw = uLong(ch.rawSize());
    uLongf size = compressBound(raw);
    packed.resize(size);
    static const unsigned char nothing = 0;
    // An empty channel may have no data pointer, so zlib is given the address of a dummy byte with
    // length 0. It still yields a short packed stream, which the reader expects behind the size
    // field.
    const Bytef* source = raw > 0 ? static_cast<const Bytef*>(ch.data) : &nothing;
    if (compress(packed.data(), &size, source, raw) != Z_OK || size > 0xffffffffu) return 0;
    if (!writeU32(*stream, uint32_t(size)) || !writeExact(*stream, packed.data(), int64_t(size))) return 0;
  }
  for (int i = 0; i < c; ++i) {
    if (!writeU32(*stream, channelChecksum(voxel->channels[i]))) return 0;
  }
  return 1;
}

// Writes the current set of voxels as a single frame. The table's place is known only after the
// blocks, so the offset field is first written as 0 and filled in at the end; the stream must
// therefore be able to seek.
int MeshFile::writeToStream(PStream* stream) {
  if (!stream) return 0;
  if (!writeExact(*stream, kMagic, 7) || !writeU32(*stream, MESH_FILE_VERSION)) return 0;
  const int64_t placeholder = stream->tell();
  if (placeholder < 0 || !writeU64(*stream, 0)) return 0;
  const int n = getNumVoxels();
  std::vector<uint64_t> offsets(size_t(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    const int64_t position = stream->tell();
    if (position < 0) return 0;
    // The offset is taken before the block is written, since it must point at the channel count
    // that starts the block.
    offsets[size_t(i)] = uint64_t(position);
    MeshVoxel* voxel = getVoxel(i, nullptr);
    if (!voxel) return 0;
    const int written = writeVoxelBlock(stream, voxel);
    // The voxel is released before the result is looked at, so a failed write leaves no load count
    // behind.
    releaseVoxel(voxel, nullptr);
    if (!written) return 0;
  }
  const int64_t table = stream->tell();
  // No zero count follows this frame; readTable accepts the end of the file in its place once it
  // has a frame.
  if (table < 0 || !writeU32(*stream, uint32_t(std::max(n, 0)))) return 0;
  for (int i = 0; i < n; ++i) {
    StaticBox box;
    getVoxelBBox(box, i);
    if (!writeEntry(*stream, offsets[size_t(i)], box, getVoxelFlags(i))) return 0;
  }
  if (stream->seek(placeholder) != 0 || !writeU64(*stream, uint64_t(table))) return 0;
  return 1;
}

int MeshFile::writeToFile(const char* path) {
  if (!path) return 0;
  PFileStream stream;
  if (stream.openFile(path, PFileStream::kAccessReadWrite, PFileStream::kShareRead, PFileStream::kCreateAlways) != 0)
    return 0;
  const int written = writeToStream(&stream);
  // The stream is closed even after a failed write, and a failing close turns success into
  // failure, because pending data may be written out only then.
  const int closed = stream.close();
  return written && closed == 0 ? 1 : 0;
}

// Starts from the empty box and grows it by each voxel's box, so a file or frame without voxels
// gives an empty box. The boxes come from getVoxelBBox, without loading any voxel here.
StaticBox& MeshFile::getBBox(StaticBox& box) {
  box.makeEmpty();
  for (int i = getNumVoxels() - 1; i >= 0; --i) {
    StaticBox voxelBox;
    box.grow(getVoxelBBox(voxelBox, i));
  }
  return box;
}

// The writer owns its frame tables but leaves the stream alone; that stays with the caller.
MeshFileWriter::~MeshFileWriter() {
  for (int i = 0; i < frames.count(); ++i) delete frames[i];
}

Table<MeshFileWriterEntry>* MeshFileWriter::addFrame() {
  auto* frame = new Table<MeshFileWriterEntry>(100);
  frames.append(frame);
  return frame;
}

// Returns a writer that already has a frame, ready for writeVoxel, or null on failure. endWrite
// must follow, since it writes the table and deletes the writer. When appending, the old table is
// read into memory because the new blocks go over it and endWrite writes all entries anew.
MeshFileWriter* MeshFile::beginWrite(PStream* stream, int append) {
  if (!stream) return nullptr;
  auto writer = std::make_unique<MeshFileWriter>();
  writer->stream = stream;
  if (!append) {
    if (!writeExact(*stream, kMagic, 7) || !writeU32(*stream, MESH_FILE_VERSION)) return nullptr;
    const int64_t position = stream->tell();
    if (position < 0 || !writeU64(*stream, 0)) return nullptr;
    writer->tableOffsetPos = uint64_t(position);
    writer->addFrame();
    return writer.release();
  }
  if (stream->seek(0) != 0 || !readHeader(*stream, writer->tableOffsetPos)) return nullptr;
  unsigned char field[8];
  const int64_t size = stream->getSize();
  if (!readExact(*stream, field, 8)) return nullptr;
  const uint64_t table = getU64(field);
  // New blocks go where the table was: a table inside the header would overwrite it.
  if (size < 0 || table < writer->tableOffsetPos + 8 || table > uint64_t(size) || stream->seek(int64_t(table)) != 0)
    return nullptr;
  Table<MeshFileWriterEntry>* frame = writer->addFrame();
  for (int pass = 0;; ++pass) {
    unsigned char count[4];
    if (!readExact(*stream, count, 4)) break;
    // The frame is added before the zero test. A table of two frames closed by a zero count thus
    // gives three frames, the last one empty for new voxels, while a table that stops at the end
    // of the file leaves its last frame open for them.
    if (pass > 0) frame = writer->addFrame();
    const uint32_t n = getU32(count);
    if (n == 0) break;
    const int64_t position = stream->tell();
    // Dividing the bytes left avoids an overflowing product and refuses a huge count before memory
    // is taken. With 100 bytes left, at most 100 / 36 = 2 entries can follow.
    if (position < 0 || n > uint64_t(size - position) / kEntrySize) {
      writer->failed = true;
      break;
    }
    frame->setCount(int(n), true);
    std::vector<unsigned char> entries(size_t(n) * kEntrySize);
    if (!readExact(*stream, entries.data(), int64_t(entries.size()))) {
      writer->failed = true;
      break;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const unsigned char* e = entries.data() + size_t(i) * kEntrySize;
      MeshFileWriterEntry& entry = (*frame)[int(i)];
      entry.offset = getU64(e);
      readBox(entry.bbox, e + 8);
      entry.flags = getU32(e + 32);
    }
  }
  // Reading the table moved the stream behind it; going back makes the first new block start where
  // the old table did.
  if (writer->failed || stream->seek(int64_t(table)) != 0) return nullptr;
  return writer.release();
}

// Adds the block at the stream's current position to the newest frame, so the caller must not move
// the stream between calls. A failed write marks the writer as failed for good: later calls and
// endWrite then return 0. The voxel stays the caller's.
int MeshFile::writeVoxel(MeshVoxel* voxel, const StaticBox& box, uint32_t flags, MeshFileWriter* writer) {
  if (!writer || !writer->stream || writer->failed || writer->frames.count() == 0) return 0;
  const int64_t position = writer->stream->tell();
  if (position < 0) {
    writer->failed = true;
    return 0;
  }
  MeshFileWriterEntry entry;
  entry.offset = uint64_t(position);
  entry.bbox = box;
  entry.flags = flags;
  if (!writeVoxelBlock(writer->stream, voxel)) {
    writer->failed = true;
    return 0;
  }
  // The entry is added only once its block is complete, so the table never points at a partial
  // one.
  writer->frames[writer->frames.count() - 1]->append(entry);
  return 1;
}

// Call this between frames, not before the first one: beginWrite has already made a frame, and
// another call would leave that one empty.
int MeshFile::beginFrame(MeshFileWriter* writer) {
  if (!writer) return 0;
  writer->addFrame();
  return 1;
}

int MeshFile::endWrite(MeshFileWriter* writer) {
  if (!writer) return 0;
  // The writer is deleted on every way out, so the caller's pointer is dead after this call
  // whatever it returns. The stream is not closed.
  std::unique_ptr<MeshFileWriter> owned(writer);
  PStream& s = *writer->stream;
  if (writer->failed) return 0;
  // Readers end the table at a zero count, so an empty frame with frames after it is kept as one
  // entry without geometry over a block of no channels.
  int last = writer->frames.count() - 1;
  while (last >= 0 && writer->frames[last]->count() == 0) --last;
  int64_t emptyBlock = -1;
  // One empty block serves all empty frames, so the loop stops after writing it. It must come
  // before the table position is taken, or the table would start on top of it.
  for (int f = 0; f < last && emptyBlock < 0; ++f) {
    if (writer->frames[f]->count() == 0) {
      emptyBlock = s.tell();
      if (emptyBlock < 0 || !writeU32(s, 0)) return 0;
    }
  }
  const int64_t table = s.tell();
  if (table < 0) return 0;
  s.flush();
  if (s.seek(int64_t(writer->tableOffsetPos)) != 0 || !writeU64(s, uint64_t(table))) return 0;
  s.flush();
  // Filling in the offset left the stream right behind the header, where the first block normally
  // starts; without this seek the table would overwrite it.
  if (s.seek(table) != 0) return 0;
  for (int f = 0; f <= last; ++f) {
    const Table<MeshFileWriterEntry>& frame = *writer->frames[f];
    if (frame.count() == 0) {
      if (!writeU32(s, 1) || !writeEntry(s, uint64_t(emptyBlock), StaticBox(), 0)) return 0;
      continue;
    }
    if (!writeU32(s, uint32_t(frame.count()))) return 0;
    for (const MeshFileWriterEntry& e : frame) {
      if (!writeEntry(s, e.offset, e.bbox, e.flags)) return 0;
    }
  }
  if (!writeU32(s, 0)) return 0;
  s.flush();
  return 1;
}

// ---- DefMeshFile ----

DefMeshFile::~DefMeshFile() { close(); }

DefMeshFile::FrameTable* DefMeshFile::currentFrame() {
  if (m_frames.count() == 0 || m_currentFrame < 0 || m_currentFrame >= m_frames.count()) return nullptr;
  return m_frames[m_currentFrame];
}

// Time is measured in frames and wraps around. With 3 frames, 4.25 gives frame 1 and fraction
// 0.25, and -0.5 becomes 2.5, frame 2 and fraction 0.5. A time that is not finite counts as 0.
// Voxels already loaded keep the positions they were loaded with, since the fraction is applied in
// readVoxel.
void DefMeshFile::setCurrentTime(float time) {
  const int frames = m_frames.count();
  if (frames == 0) return;
  const long double count = frames;
  float a = std::isfinite(time) ? float(std::fmod(static_cast<long double>(time), count)) : 0.0f;
  // For a tiny negative time the sum can round to the frame count itself when narrowed to float,
  // which is the case handled below.
  if (a < 0.0f) a = float(static_cast<long double>(a) + count);
  float i = std::floor(a);
  float fraction = a - i;
  if (i >= float(frames)) {
    // The remainder rounded up to the frame count: the end of the last frame.
    i = float(frames - 1);
    fraction = 1.0f;
  }
  m_currentFrame = int(i);
  m_currentFraction = fraction;
}

int DefMeshFile::getNumVoxels() {
  FrameTable* frame = currentFrame();
  return frame ? frame->count() : 0;
}

// The box is the one stored in the table, so it does not depend on the voxel being loaded or on
// the fraction.
StaticBox& DefMeshFile::getVoxelBBox(StaticBox& box, int index) {
  FrameTable* frame = currentFrame();
  if (!frame || index < 0 || index >= frame->count()) {
    box.makeEmpty();
  } else {
    box = (*frame)[index].bbox;
  }
  return box;
}

uint32_t DefMeshFile::getVoxelFlags(int index) {
  FrameTable* frame = currentFrame();
  return frame && index >= 0 && index < frame->count() ? (*frame)[index].flags : 0;
}

// Returns 1 on success and 0 on failure with the reason in m_openError. A file opened earlier is
// closed first, which ends the life of its voxels.
int DefMeshFile::open(const char* path) {
  close();
  m_openError.clear();
  const int failure = path ? m_stream.openFile(path, PFileStream::kAccessRead, PFileStream::kShareRead,
                                               PFileStream::kOpenExisting)
                           : ENOENT;
  if (failure != 0) {
    m_openError = inputFileErrorText(failure);
    return 0;
  }
  if (!readTable()) {
    // A reason already set by readTable is more exact and is kept.
    if (m_openError.empty()) m_openError = "its voxel table is damaged";
    close();
    m_currentFrame = 0;
    return 0;
  }
  // readTable moves the current frame along while it fills the tables, so it has to be set back to
  // the first.
  m_currentFrame = 0;
  m_currentFraction = 0.0f;
  m_path = path;
  return 1;
}

bool DefMeshFile::readTable() {
  uint64_t tableOffsetPos = 0;
  if (!readHeader(m_stream, tableOffsetPos)) {
    m_openError = "it is no mesh file of a version this reader knows";
    return false;
  }
  unsigned char field[8];
  if (!readExact(m_stream, field, 8)) return false;
  const uint64_t table = getU64(field);
  const int64_t size = m_stream.getSize();
  if (size < 0 || table > uint64_t(INT64_MAX) || m_stream.seek(int64_t(table)) != 0) return false;
  for (;;) {
    unsigned char count[4];
    // Running out of file is a proper end once a frame has been read, but a table without even a
    // first count is damaged.
    if (!readExact(m_stream, count, 4)) return m_frames.count() > 0;
    const uint32_t n = getU32(count);
    if (n == 0) return true;
    const int64_t position = m_stream.tell();
    if (position < 0 || position > size || n > uint64_t(size - position) / kEntrySize) return false;
    std::vector<unsigned char> entries(size_t(n) * kEntrySize);
    if (!readExact(m_stream, entries.data(), int64_t(entries.size()))) return false;
    auto* frame = new FrameTable(1000);
    m_frames.append(frame);
    m_currentFrame = m_frames.count() - 1;
    frame->setCount(int(n), true);
    for (uint32_t i = 0; i < n; ++i) {
      const unsigned char* e = entries.data() + size_t(i) * kEntrySize;
      VoxelEntry& entry = (*frame)[int(i)];
      // The voxel carries its own place in the tables, so releaseVoxel can find the entry from the
      // voxel pointer alone.
      entry.voxel.index = int(i);
      entry.voxel.frame = m_currentFrame;
      entry.offset = getU64(e);
      readBox(entry.bbox, e + 8);
      entry.flags = getU32(e + 32);
    }
  }
}

// The voxels lie inside the frame tables deleted here, so pointers from getVoxel must not be used
// afterwards. Calling it again, or on a file never opened, does nothing harmful: there are no
// frames and the stream is not open.
void DefMeshFile::close() {
  for (int f = 0; f < m_frames.count(); ++f) delete m_frames[f];
  m_frames.freeMem();
  if (m_stream.isOpen()) m_stream.close();
}

// Touches just the current frame's entries, so set the time first. The value steers which point
// level readVoxel picks, so it takes effect when a voxel is next loaded, not on one already in
// memory.
void DefMeshFile::setLevelEstimator(MeshLevelEstimator* estimator) {
  FrameTable* frame = currentFrame();
  if (frame && estimator) {
    for (VoxelEntry& entry : *frame) {
      const StaticBox& b = entry.bbox;
      const Vector centre((b.pmin[0] + b.pmax[0]) * 0.5f, (b.pmin[1] + b.pmax[1]) * 0.5f,
                          (b.pmin[2] + b.pmax[2]) * 0.5f);
      const float value = estimator->getLevel(centre);
      // Values are only ever lowered, so after several estimators the smallest value for the
      // voxel's centre stands.
      if (value < entry.voxel.levelValue) entry.voxel.levelValue = value;
    }
  }
  m_levelEstimator = estimator;
}

// Null is returned only for an index outside the current frame. A damaged voxel comes back without
// channels and is counted as loaded like any other, so each non-null result needs a releaseVoxel.
// memUsage receives the size just on the call that loads the voxel and 0 on later ones, so that a
// running total counts it once.
MeshVoxel* DefMeshFile::getVoxel(int index, uint64_t* memUsage, void* tag) {
  FrameTable* frame = currentFrame();
  if (!frame || index < 0 || index >= frame->count()) return nullptr;
  uint64_t bytes = 0;
  MeshVoxel* voxel;
  bool damaged = false;
  ChannelFault fault;
  {
    // The lock covers both the load count and the shared stream, whose seek and reads must not mix
    // with those of another thread.
    SpinCriticalSectionLock lock(m_lock);
    VoxelEntry& entry = (*frame)[index];
    voxel = &entry.voxel;
    if (entry.loadCount == 0) {
      voxel->tag = tag;
      if (entry.offset > uint64_t(INT64_MAX) || m_stream.seek(int64_t(entry.offset)) != 0 ||
          !readVoxel(*voxel, fault)) {
        // readVoxel may stop halfway, so its partial channels and level state are thrown away
        // here.
        freeChannels(*voxel);
        voxel->selectedLevel = -1;
        voxel->numLevels = 0;
        voxel->pointMode = false;
        // The reported mark outlives a release, so a damaged voxel that is loaded again and again
        // is logged once. The logging itself waits until the lock is released.
        damaged = !entry.reported;
        entry.reported = true;
      }
      bytes = voxel->getMemUsage();
    }
    entry.loadCount++;
  }
  // A voxel that cannot be read is left out of the render, and said so.
  if (damaged && m_progress && fault.namesItself)
    m_progress->logError(
        "Mesh file \"%s\": voxel %d of frame %d has a map channel %d (0x%04x) that names itself as its faces and is "
        "left out",
        m_path.c_str(), index, voxel->frame, fault.id, unsigned(fault.id));
  else if (damaged && m_progress && fault.id >= 0)
    m_progress->logError("Mesh file \"%s\": voxel %d of frame %d has a channel of the unknown id %d (0x%04x) and is left out",
                         m_path.c_str(), index, voxel->frame, fault.id, unsigned(fault.id));
  else if (damaged && m_progress)
    m_progress->logError("Mesh file \"%s\": voxel %d of frame %d is damaged and is left out", m_path.c_str(), index,
                         voxel->frame);
  if (memUsage) *memUsage = bytes;
  return voxel;
}

void DefMeshFile::releaseVoxel(MeshVoxel* voxel, uint64_t* memUsage) {
  uint64_t bytes = 0;
  if (voxel && voxel->frame >= 0 && voxel->frame < m_frames.count()) {
    FrameTable& frame = *m_frames[voxel->frame];
    SpinCriticalSectionLock lock(m_lock);
    if (voxel->index >= 0 && voxel->index < frame.count()) {
      VoxelEntry& entry = frame[voxel->index];
      // The address test makes sure that the voxel is the entry's own and not another one with the
      // same index and frame. Surplus releases change nothing, since the count must be above 0.
      if (&entry.voxel == voxel && entry.loadCount > 0 && --entry.loadCount == 0) {
        // The size has to be taken before the voxel is freed; it matches the release with the
        // memory reported at loading, plus whatever geometry was built since.
        bytes = voxel->getMemUsage();
        voxel->freeVoxel();
      }
    }
  }
  if (memUsage) *memUsage = bytes;
}

// Reads one block from the stream's current position and leaves the voxel sorted, checked and
// moved to the current fraction. On false the voxel may be half filled and the caller must clean
// it up. The caller also holds the lock.
bool DefMeshFile::readVoxel(MeshVoxel& v, ChannelFault& fault) {
  fault = ChannelFault();
  freeChannels(v);
  v.pointMode = false;
  // -2 means that no point-levels channel has been met yet, -1 that no level is selected; the
  // tests for >= -1 below depend on the difference.
  v.selectedLevel = -2;
  v.numLevels = 0;
  PFileStream& s = m_stream;
  const int64_t size = s.getSize();
  auto remaining = [&]() -> int64_t {
    const int64_t position = s.tell();
    return position < 0 || position > size ? -1 : size - position;
  };
  unsigned char word[4];
  if (!readExact(s, word, 4)) return false;
  const uint32_t c = getU32(word);
  const int64_t left = remaining();
  // Each channel needs at least a 16-byte header and a 4-byte checksum. With 100 bytes left, no
  // more than 5 channels can be real, so a larger count is refused before anything is allocated.
  if (left < 0 || c > uint64_t(left) / (kChannelHeaderSize + 4)) return false;
  std::vector<unsigned char> headers(size_t(c) * kChannelHeaderSize);
  if (!readExact(s, headers.data(), int64_t(headers.size()))) return false;
  if (c == 0) {
    v.sorted = true;
  } else {
    v.channels = new MeshChannel[c];
    v.numChannels = int(c);
  }
  for (uint32_t i = 0; i < c; ++i) {
    const unsigned char* h = headers.data() + size_t(i) * kChannelHeaderSize;
    const uint32_t elementSize = getU32(h), count = getU32(h + 4);
    if (elementSize > uint32_t(INT32_MAX) || count > uint32_t(INT32_MAX) ||
        uint64_t(elementSize) * count >= uint64_t(kMaxChannelBytes))
      return false;
    MeshChannel& ch = v.channels[i];
    ch.elementSize = int(elementSize);
    ch.numElements = int(count);
    ch.id = getU16(h + 8);
    ch.depID = getU16(h + 10);
    ch.flags = getU32(h + 12);
  }
  for (uint32_t i = 0; i < c; ++i) {
    MeshChannel& ch = v.channels[i];
    // The number of levels is known only after the point-levels channel, so level channels stored
    // ahead of it get no size check here; checkVoxel does it at the end.
    const int fixed = fixedElementSize(ch.id, v.selectedLevel >= -1 ? v.numLevels : 0);
    if (ch.numElements > 0 && ((fixed && ch.elementSize != fixed) || (ch.id == MESH_CHANNEL_INFO && ch.elementSize < 20)))
      return false;
    // Of the point levels only the selected one is loaded. With 4 levels and level 2 selected, the
    // channels of levels 0, 1 and 3 are skipped; with -1 selected, all of them are. This works for
    // levels that follow the point-levels channel.
    const bool skip = v.selectedLevel >= -1 && ch.id >= MESH_CHANNEL_POINT_LEVEL_BASE &&
                      ch.id < MESH_CHANNEL_POINT_LEVEL_BASE + v.numLevels &&
                      ch.id != MESH_CHANNEL_POINT_LEVEL_BASE + v.selectedLevel;
    const int64_t raw = ch.rawSize();
    int64_t stored = raw;
    if (ch.flags & CHANNEL_FLAG_COMPRESSED) {
      if (!readExact(s, word, 4)) return false;
      stored = getU32(word);
    }
    const int64_t avail = remaining();
    if (avail < 0 || stored > avail) return false;
    if (skip) {
      if (s.seekRelative(stored) != 0) return false;
      // A skipped channel keeps its header but no elements, because checkVoxel refuses elements
      // without data.
      ch.numElements = 0;
    } else {
      // A size that the packed bytes cannot possibly yield is refused before the allocation: 10
      // packed bytes allow at most 10 * 1032 + 64 = 10384.
      if ((ch.flags & CHANNEL_FLAG_COMPRESSED) && raw > stored * kMaxInflateRatio + 64) return false;
      // An empty channel keeps no data, so that consumers find none to index.
      if (raw > 0) {
        ch.data = std::malloc(size_t(raw));
        if (!ch.data) return false;
      }
      if (ch.flags & CHANNEL_FLAG_COMPRESSED) {
        // At least one byte is kept, so that data() gives a usable pointer even for a stored size
        // of 0.
        std::vector<unsigned char> packed(size_t(std::max<int64_t>(stored, 1)));
        if (!readExact(s, packed.data(), stored)) return false;
        uLongf inflated = uLongf(raw);
        unsigned char spare = 0;
        Bytef* target = ch.data ? static_cast<Bytef*>(ch.data) : &spare;
        // A stream that unpacks to fewer bytes than the header promises still returns Z_OK, so the
        // length is compared as well; otherwise the rest of the buffer would stay uninitialised.
        if (uncompress(target, &inflated, packed.data(), uLong(stored)) != Z_OK || inflated != uLongf(raw))
          return false;
      } else if (raw > 0 && !readExact(s, ch.data, raw)) {
        return false;
      }
    }
    if (ch.id == MESH_CHANNEL_POINT_LEVELS) {
      v.numLevels = ch.numElements;
      if (v.numLevels == 0 || v.levelValue < 1e-5f) {
        v.pointMode = false;
        v.selectedLevel = -1;
      } else {
        const unsigned char* levels = static_cast<const unsigned char*>(ch.data);
        // Picks the first level whose leading float exceeds the voxel's levelValue, or the last
        // level if none does. For levels 0.1, 0.2, 0.4, a value of 0.15 selects level 1 and a
        // value of 0.5 selects level 2.
        v.selectedLevel = v.numLevels - 1;
        for (int k = 0; k < v.numLevels; ++k) {
          if (getF32(levels + size_t(k) * 28) > v.levelValue) {
            v.selectedLevel = k;
            break;
          }
        }
        v.pointMode = true;
      }
    }
  }
  if (v.selectedLevel == -2) v.selectedLevel = -1;
  if (c > 0) {
    std::vector<unsigned char> checksums(size_t(c) * 4);
    // A block must reach to its last checksum; a file cut off within them counts as damaged.
    if (!readExact(s, checksums.data(), int64_t(checksums.size()))) return false;
  }
  if (v.numChannels > 0) {
    // Sorting has to wait until here, since the data follows in the order of the headers. Only
    // after it may sorted be set, which switches findChannel to the binary search used by the
    // checks below.
    std::stable_sort(v.channels, v.channels + v.numChannels,
                     [](const MeshChannel& a, const MeshChannel& b) { return a.id < b.id; });
  }
  v.sorted = true;
  fault = channelIdFault(v);
  if (fault.id >= 0 || !checkVoxel(v)) return false;
  Vector* vertices = v.getVertices();
  Vector* velocities = v.getVelocities();
  const float f = m_currentFraction;
  // Vertices are moved in place along their velocities: x = 1 with velocity 4 at fraction 0.25
  // becomes 2. checkVoxel has made sure that there are at least as many velocities as vertices.
  if (vertices && velocities && std::fabs(f) > 1e-6f) {
    const int n = v.findChannel(MESH_CHANNEL_VERTICES)->numElements;
    for (int i = 0; i < n; ++i) {
      vertices[i].x += velocities[i].x * f;
      vertices[i].y += velocities[i].y * f;
      vertices[i].z += velocities[i].z * f;
    }
  }
  return true;
}

}  // namespace NUtils
