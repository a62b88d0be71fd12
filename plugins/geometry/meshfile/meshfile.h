// Proxy meshes kept in .nrmesh files: the abstract mesh, its file-backed reader, the voxel records
// and the writers (a whole single-frame file, and streaming frame by frame with append).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "raytrees/boxes.h"
#include "sdk/math/vector.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/sync.h"
#include "sdk/utils/table.h"

namespace NUtils {

class ProgressCallback;

constexpr uint32_t MESH_FILE_VERSION = 4096;

constexpr uint32_t VOXEL_FLAG_GEOMETRY = 1;
constexpr uint32_t CHANNEL_FLAG_COMPRESSED = 0x10;

enum MeshChannelId : int {
  MESH_CHANNEL_VERTICES = 0,
  MESH_CHANNEL_FACES = 1,
  MESH_CHANNEL_INFO = 3,
  MESH_CHANNEL_NORMALS = 4,
  MESH_CHANNEL_NORMAL_FACES = 5,
  MESH_CHANNEL_FACE_INFO = 6,
  MESH_CHANNEL_VELOCITIES = 7,
  MESH_CHANNEL_POINT_LEVELS = 10,
  MESH_CHANNEL_POINT_LEVEL_BASE = 100,
  MESH_CHANNEL_MAP_BASE = 1000,
};

// One typed data channel of a voxel. data holds elementSize * numElements bytes from malloc, or
// is null when the channel is not loaded.
struct MeshChannel {
  int elementSize = 0;
  int numElements = 0;
  uint16_t id = 0;
  uint16_t depID = 0;
  uint32_t flags = 0;
  void* data = nullptr;

  int64_t rawSize() const { return int64_t(elementSize) * int64_t(numElements); }
};

// What the ray-tracing side builds from a loaded voxel; the voxel owns it and deletes it when it
// is freed.
class MeshVoxelGeometry {
 public:
  virtual ~MeshVoxelGeometry() = default;
  virtual uint64_t getMemUsage() = 0;
};

struct PointOctreeHolder;

// The data of one voxel of one frame. A loaded voxel has its channels sorted by id.
struct MeshVoxel {
  MeshVoxelGeometry* geometry = nullptr;
  int geometryRequests = 0;
  Vector* vertices = nullptr;
  uint32_t* faces = nullptr;
  PointOctreeHolder* pointOctree = nullptr;
  bool pointMode = false;
  // -1: no level; -2 while a load has not reached the level table; else the level index.
  int selectedLevel = -1;
  int numLevels = 0;
  int index = 0;
  // The frame of the file the voxel belongs to (-1 for voxels made outside a file).
  int frame = -1;
  int numChannels = 0;
  MeshChannel* channels = nullptr;
  bool sorted = false;
  void* tag = nullptr;
  float levelValue = 3.4028235e38f;
  // Serialises the requests for the voxel's geometry; it stays with the object when voxels swap.
  std::mutex geometryLock;

  MeshVoxel() = default;
  ~MeshVoxel() { freeVoxel(); }
  MeshVoxel(const MeshVoxel&) = delete;
  MeshVoxel& operator=(const MeshVoxel&) = delete;
  MeshVoxel(MeshVoxel&& other) noexcept { swap(other); }
  MeshVoxel& operator=(MeshVoxel&& other) noexcept {
    if (this != &other) swap(other);
    return *this;
  }
  void swap(MeshVoxel& other) noexcept;

  // Makes room for n channels (all empty), freeing what the voxel held.
  void setChannelCount(int n);

  // The channel with that id, or null: a binary search once sorted, else the first in file order.
  MeshChannel* findChannel(int id);
  Vector* getVertices();
  uint32_t* getFaces();
  int getNumFaces();
  Vector* getVelocities();
  void* getInfo();

  uint64_t getMemUsage();
  // Frees the channels, the geometry and the point octree.
  void freeVoxel();
};

// Answers a level-of-detail value for a point; the reader keeps the smallest answer per voxel.
class MeshLevelEstimator {
 public:
  virtual ~MeshLevelEstimator() = default;
  virtual float getLevel(const Vector& point) = 0;
};

// The state of a streaming write: the frames' entries, the stream and where the header's table
// offset lies.
struct MeshFileWriterEntry {
  StaticBox bbox;
  uint32_t flags = 0;
  uint64_t offset = 0;
};

struct MeshFileWriter {
  Table<Table<MeshFileWriterEntry>*> frames{100};
  PStream* stream = nullptr;
  uint64_t tableOffsetPos = 0;
  bool failed = false;

  MeshFileWriter() = default;
  ~MeshFileWriter();
  MeshFileWriter(const MeshFileWriter&) = delete;
  MeshFileWriter& operator=(const MeshFileWriter&) = delete;
  Table<MeshFileWriterEntry>* addFrame();
};

class MeshInterface {
 public:
  virtual ~MeshInterface() = default;
};

// An abstract proxy mesh: frames of voxels with boxes, flags and data loaded on demand. The
// writers work on any implementation. Operations answering int give 1 on success and 0 on
// failure.
class MeshFile : public MeshInterface {
 public:
  virtual int getNumFrames() { return 1; }
  virtual void setCurrentTime(float) {}
  virtual int getNumVoxels() = 0;
  virtual StaticBox& getVoxelBBox(StaticBox& box, int index) = 0;
  virtual uint32_t getVoxelFlags(int index) = 0;
  virtual MeshVoxel* getVoxel(int index, uint64_t* memUsage, void* tag) {
    (void)tag;
    return getVoxel(index, memUsage);
  }
  virtual MeshVoxel* getVoxel(int index, uint64_t* memUsage) = 0;
  virtual void releaseVoxel(MeshVoxel* voxel, uint64_t* memUsage) = 0;
  // A whole single-frame file of the current frame's voxels, from the stream's current position.
  virtual int writeToStream(PStream* stream);
  virtual int writeToFile(const char* path);
  virtual StaticBox& getBBox(StaticBox& box);
  // Starts a streaming write: a new file, or (append != 0) one that continues an existing file.
  // Null when the existing file cannot be read.
  virtual MeshFileWriter* beginWrite(PStream* stream, int append);
  virtual int writeVoxel(MeshVoxel* voxel, const StaticBox& box, uint32_t flags, MeshFileWriter* writer);
  virtual int beginFrame(MeshFileWriter* writer);
  // Writes the table and frees the writer, also on failure; the stream stays open.
  virtual int endWrite(MeshFileWriter* writer);
  virtual int open(const char* path) = 0;
  virtual void close() = 0;
  virtual void setLevelEstimator(MeshLevelEstimator* estimator) = 0;
};

// Writes one voxel block at the stream's position, flagging every channel compressed. 0 when a
// write or the compression fails, or a channel is larger than the format allows.
int writeVoxelBlock(PStream* stream, MeshVoxel* voxel);
// The checksum of a channel over its uncompressed bytes.
uint32_t channelChecksum(const MeshChannel& channel);

// The reader of .nrmesh files: open reads the header and the voxel table; voxels are read when
// first asked for and freed when their last user releases them.
class DefMeshFile : public MeshFile {
 public:
  struct VoxelEntry {
    uint64_t offset = 0;
    StaticBox bbox;
    uint32_t flags = 0;
    int loadCount = 0;
    bool reported = false;  // its read failed and was told
    MeshVoxel voxel;
  };
  using FrameTable = Table<VoxelEntry>;

  DefMeshFile() = default;
  ~DefMeshFile() override;
  DefMeshFile(const DefMeshFile&) = delete;
  DefMeshFile& operator=(const DefMeshFile&) = delete;

  int getNumFrames() override { return m_frames.count(); }
  void setCurrentTime(float time) override;
  int getNumVoxels() override;
  StaticBox& getVoxelBBox(StaticBox& box, int index) override;
  uint32_t getVoxelFlags(int index) override;
  using MeshFile::getVoxel;
  MeshVoxel* getVoxel(int index, uint64_t* memUsage, void* tag) override;
  MeshVoxel* getVoxel(int index, uint64_t* memUsage) override { return getVoxel(index, memUsage, nullptr); }
  void releaseVoxel(MeshVoxel* voxel, uint64_t* memUsage) override;
  int open(const char* path) override;
  void close() override;
  void setLevelEstimator(MeshLevelEstimator* estimator) override;

  // Where a voxel that cannot be read is told (as an error naming the file and the voxel, and the
  // id of a channel the reader does not know, once per voxel and open); null: nowhere. Voxels are loaded on the render threads.
  void setProgress(ProgressCallback* progress) { m_progress = progress; }

  // Why the last open failed: the system's text ("not a regular file" for a pipe, a device or a
  // folder), or what is wrong with the file; empty after an open that worked.
  const std::string& getOpenError() const { return m_openError; }

  int getCurrentFrame() const { return m_currentFrame; }
  float getCurrentFraction() const { return m_currentFraction; }
  MeshLevelEstimator* getLevelEstimator() const { return m_levelEstimator; }

  // A voxel's channel whose id the reader does not know (id -1: none), and whether it is a map
  // channel that names itself as its faces.
  struct ChannelFault {
    int id = -1;
    bool namesItself = false;
  };

 private:
  bool readTable();
  // False for a voxel that cannot be used; `fault` then names the channel the reader does not
  // know, or none for other damage.
  bool readVoxel(MeshVoxel& voxel, ChannelFault& fault);
  FrameTable* currentFrame();

  Table<FrameTable*> m_frames{100};
  PFileStream m_stream;
  SpinCriticalSection m_lock;
  int m_currentFrame = 0;
  float m_currentFraction = 0.0f;
  MeshLevelEstimator* m_levelEstimator = nullptr;
  std::string m_path;
  std::string m_openError;
  ProgressCallback* m_progress = nullptr;
};

}  // namespace NUtils
