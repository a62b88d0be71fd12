// Test support: voxels built in memory and a mesh that holds them, for the writers; shared by the
// tests, the benchmark and the fuzz target's seeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "plugins/geometry/meshfile/meshfile.h"

namespace NUtils::testing {

struct ChannelData {
  int id;
  int depID;
  int elementSize;
  std::vector<unsigned char> bytes;
  uint32_t flags = 0;
};

template <class T>
std::vector<unsigned char> bytesOf(const std::vector<T>& values) {
  std::vector<unsigned char> out(values.size() * sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// Fills a voxel with copies of the channels, in the given order.
inline void fillVoxel(MeshVoxel& voxel, const std::vector<ChannelData>& channels) {
  voxel.setChannelCount(int(channels.size()));
  for (size_t i = 0; i < channels.size(); ++i) {
    const ChannelData& c = channels[i];
    MeshChannel& ch = voxel.channels[i];
    ch.id = uint16_t(c.id);
    ch.depID = uint16_t(c.depID);
    ch.elementSize = c.elementSize;
    ch.numElements = c.elementSize ? int(c.bytes.size() / size_t(c.elementSize)) : 0;
    ch.flags = c.flags;
    ch.data = std::malloc(c.bytes.empty() ? 1 : c.bytes.size());
    if (!c.bytes.empty()) std::memcpy(ch.data, c.bytes.data(), c.bytes.size());
  }
}

// A strip of n triangles over n + 2 vertices starting at x0, with a velocity per vertex.
inline std::vector<ChannelData> triangleStrip(int n, float x0, bool velocities = true) {
  std::vector<float> v;
  std::vector<uint32_t> f;
  std::vector<float> vel;
  for (int i = 0; i < n + 2; ++i) {
    v.insert(v.end(), {x0 + float(i / 2), float(i % 2), 0.5f * float(i)});
    vel.insert(vel.end(), {1.0f, -2.0f, 0.25f * float(i)});
  }
  for (int i = 0; i < n; ++i) f.insert(f.end(), {uint32_t(i), uint32_t(i + 1), uint32_t(i + 2)});
  std::vector<ChannelData> out = {{MESH_CHANNEL_VERTICES, 0, 12, bytesOf(v)}, {MESH_CHANNEL_FACES, 0, 12, bytesOf(f)}};
  if (velocities) out.push_back({MESH_CHANNEL_VELOCITIES, 0, 12, bytesOf(vel)});
  return out;
}

// A mesh of one frame held in memory; getVoxel counts the loads.
class MemoryMesh : public MeshFile {
 public:
  struct Item {
    std::unique_ptr<MeshVoxel> voxel;
    StaticBox box;
    uint32_t flags;
  };

  void add(const std::vector<ChannelData>& channels, const StaticBox& box, uint32_t flags) {
    Item item{std::make_unique<MeshVoxel>(), box, flags};
    fillVoxel(*item.voxel, channels);
    item.voxel->index = int(items.size());
    items.push_back(std::move(item));
  }

  int getNumVoxels() override { return int(items.size()); }
  StaticBox& getVoxelBBox(StaticBox& box, int index) override { return box = items[size_t(index)].box; }
  uint32_t getVoxelFlags(int index) override { return items[size_t(index)].flags; }
  using MeshFile::getVoxel;
  MeshVoxel* getVoxel(int index, uint64_t* memUsage) override {
    if (memUsage) *memUsage = 0;
    loads++;
    return items[size_t(index)].voxel.get();
  }
  void releaseVoxel(MeshVoxel*, uint64_t* memUsage) override {
    if (memUsage) *memUsage = 0;
    releases++;
  }
  int open(const char*) override { return 0; }
  void close() override {}
  void setLevelEstimator(MeshLevelEstimator*) override {}

  std::vector<Item> items;
  int loads = 0;
  int releases = 0;
};

// A mesh as lists, as the static mesh plug-in takes it: three vertex indices per face and, when
// not empty, one normal, one uvw (map channel 1) and one velocity per vertex.
struct ListMesh {
  std::vector<Vector> vertices;
  std::vector<int> faces;
  std::vector<Vector> normals;
  std::vector<Vector> uvw;
  std::vector<Vector> velocities;
};

// Adds the mesh to `out` as `voxels` voxels of consecutive faces (vertices renumbered per voxel),
// each with geometry and the box of its vertices where they start and where their velocity
// carries them.
inline void addMeshVoxels(MemoryMesh& out, const ListMesh& mesh, int voxels) {
  const int faceCount = int(mesh.faces.size() / 3);
  for (int v = 0; v < voxels; ++v) {
    const int first = faceCount * v / voxels, last = faceCount * (v + 1) / voxels;
    std::vector<int> local(mesh.vertices.size(), -1);
    std::vector<Vector> verts, normals, uvw, vel;
    std::vector<uint32_t> faces;
    StaticBox box;
    for (int f = first; f < last; ++f) {
      for (int c = 0; c < 3; ++c) {
        const int i = mesh.faces[size_t(3 * f + c)];
        if (local[size_t(i)] < 0) {
          local[size_t(i)] = int(verts.size());
          verts.push_back(mesh.vertices[size_t(i)]);
          box.grow(&verts.back().x);
          if (!mesh.normals.empty()) normals.push_back(mesh.normals[size_t(i)]);
          if (!mesh.uvw.empty()) uvw.push_back(mesh.uvw[size_t(i)]);
          if (!mesh.velocities.empty()) {
            vel.push_back(mesh.velocities[size_t(i)]);
            const Vector end = verts.back() + vel.back();
            box.grow(&end.x);
          }
        }
        faces.push_back(uint32_t(local[size_t(i)]));
      }
    }
    std::vector<ChannelData> channels = {{MESH_CHANNEL_VERTICES, 0, 12, bytesOf(verts)},
                                         {MESH_CHANNEL_FACES, 0, 12, bytesOf(faces)}};
    if (!normals.empty()) channels.push_back({MESH_CHANNEL_NORMALS, 0, 12, bytesOf(normals)});
    if (!vel.empty()) channels.push_back({MESH_CHANNEL_VELOCITIES, 0, 12, bytesOf(vel)});
    if (!uvw.empty()) channels.push_back({MESH_CHANNEL_MAP_BASE + 1, MESH_CHANNEL_FACES, 12, bytesOf(uvw)});
    out.add(channels, box, VOXEL_FLAG_GEOMETRY);
  }
}

inline StaticBox makeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
  StaticBox b;
  b.pmin[0] = x0;
  b.pmin[1] = y0;
  b.pmin[2] = z0;
  b.pmax[0] = x1;
  b.pmax[1] = y1;
  b.pmax[2] = z1;
  return b;
}

inline std::vector<unsigned char> readFile(const std::string& path) {
  std::vector<unsigned char> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

inline bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}


// Bytes of a file built field by field, for files the writers would never produce.
class ByteWriter {
 public:
  ByteWriter& u16(uint16_t v) { return put(&v, 2); }
  ByteWriter& u32(uint32_t v) { return put(&v, 4); }
  ByteWriter& u64(uint64_t v) { return put(&v, 8); }
  ByteWriter& f32(float v) { return put(&v, 4); }
  ByteWriter& raw(const std::vector<unsigned char>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  ByteWriter& text(const char* t, size_t n) { return put(t, n); }
  ByteWriter& box(const StaticBox& b) {
    for (float v : b.pmin) f32(v);
    for (float v : b.pmax) f32(v);
    return *this;
  }
  void setU32(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  void setU64(size_t at, uint64_t v) { std::memcpy(bytes.data() + at, &v, 8); }
  size_t size() const { return bytes.size(); }
  std::vector<unsigned char> bytes;

 private:
  ByteWriter& put(const void* p, size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), c, c + n);
    return *this;
  }
};

// One channel of a hand-built voxel block: its header words as they go into the file, the raw
// bytes, and (for compressed channels) the stored stream, which defaults to the raw bytes packed.
struct RawChannel {
  uint32_t elementSize;
  uint32_t count;
  uint16_t id;
  uint16_t depID;
  uint32_t flags;
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> stored;
  bool storedGiven = false;
};

inline std::vector<unsigned char> zlibCompress(const std::vector<unsigned char>& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<unsigned char> out(size);
  static const unsigned char nothing = 0;
  compress(out.data(), &size, raw.empty() ? &nothing : raw.data(), uLong(raw.size()));
  out.resize(size);
  return out;
}

inline std::vector<unsigned char> voxelBlock(const std::vector<RawChannel>& channels) {
  ByteWriter w;
  w.u32(uint32_t(channels.size()));
  for (const RawChannel& c : channels) w.u32(c.elementSize).u32(c.count).u16(c.id).u16(c.depID).u32(c.flags);
  for (const RawChannel& c : channels) {
    if (c.flags & CHANNEL_FLAG_COMPRESSED) {
      std::vector<unsigned char> stored = c.storedGiven ? c.stored : zlibCompress(c.bytes);
      w.u32(uint32_t(stored.size())).raw(stored);
    } else {
      w.raw(c.bytes);
    }
  }
  for (const RawChannel& c : channels) {
    MeshChannel ch;
    ch.elementSize = int(c.elementSize);
    ch.numElements = int(c.count);
    ch.id = c.id;
    ch.depID = c.depID;
    ch.flags = c.flags;
    ch.data = const_cast<unsigned char*>(c.bytes.data());
    // The checksum covers what the header claims; only as many bytes as there are are summed.
    if (size_t(ch.rawSize()) > c.bytes.size()) ch.data = nullptr;
    w.u32(channelChecksum(ch));
  }
  return w.bytes;
}

// A current-form file with the voxel table right after the header and the blocks after it, so
// that a cut inside a block leaves the table whole. frames[f][i] is the block of voxel i of f.
inline std::vector<unsigned char> tableFirstFile(const std::vector<std::vector<std::vector<unsigned char>>>& frames) {
  ByteWriter w;
  w.text("nrmesh", 7).u32(MESH_FILE_VERSION).u64(19);
  size_t tableSize = 4;
  for (const auto& f : frames) tableSize += 4 + 36 * f.size();
  uint64_t offset = 19 + tableSize;
  for (const auto& f : frames) {
    w.u32(uint32_t(f.size()));
    for (const auto& block : f) {
      w.u64(offset).box(makeBox(0, 0, 0, 1, 1, 1)).u32(VOXEL_FLAG_GEOMETRY);
      offset += block.size();
    }
  }
  w.u32(0);
  for (const auto& f : frames)
    for (const auto& block : f) w.raw(block);
  return w.bytes;
}

}  // namespace NUtils::testing
