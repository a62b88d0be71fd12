// Per-face textures: a texel grid of its own for every face of a modelling mesh. A texture comes
// from a Ptex file (readTexture, openTexture) or from arrays in memory (MemoryTexture); the filters
// (ptex_filter.h) read it through Texture's level-0 texels and the reductions it builds from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NPtex {

enum class MeshType { triangle = 0, quad = 1 };
enum class DataType { uint8 = 0, uint16 = 1, half = 2, float32 = 3 };

// Bytes of one channel value of a data type.
int dataSize(DataType type);

// A face's resolution as powers of two (2^ulog2 texels along u, 2^vlog2 along v). Triangle faces
// are square: a grid of 2^ulog2 x 2^ulog2 texels holds the face's 4^ulog2 sub-triangles.
struct Res {
  int ulog2 = 0;
  int vlog2 = 0;
  int u() const { return 1 << ulog2; }
  int v() const { return 1 << vlog2; }
  size_t size() const { return size_t(u()) * size_t(v()); }
  bool operator==(const Res&) const = default;
};

// The largest face side, as a power of two, that a texture takes.
constexpr int maxResLog2 = 16;

class Texture {
 public:
  virtual ~Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  MeshType meshType() const { return mesh; }
  DataType dataType() const { return type; }
  int numChannels() const { return channels; }
  // The index of the alpha channel, -1 when there is none.
  int alphaChannel() const { return alpha; }
  int numFaces() const { return int(resolutions.size()); }
  Res faceRes(int face) const { return resolutions[size_t(face)]; }
  // Whether every texel of the face has the same value.
  virtual bool isConstant(int face) const = 0;
  // Channels [first, first + count) of level-0 texel (u, v) of a face, as floats (8- and 16-bit
  // integers scaled to [0, 1]). The caller keeps the arguments in range.
  virtual void getTexel(int face, int u, int v, float* result, int first, int count) const = 0;

  // The texels of a reduction of a face, all channels of a texel together, row by row: level 1
  // halves level 0 (the face's own texels) along each side longer than one texel, each further
  // level the one before; levels past the last (1 x 1) answer the last. Built on first use and
  // kept while the texture lives; safe to call from several threads. Level 0 is read with getTexel.
  const float* reduction(int face, int level) const;
  // The resolution of a face at a level (levels past the last answer the last).
  Res levelRes(int face, int level) const;
  // The number of levels of a face, the 1 x 1 one included.
  int levelCount(int face) const;

 protected:
  Texture(MeshType mesh, DataType type, int channels, int alpha, std::vector<Res> resolutions);

 private:
  std::vector<float> reduce(int face, int level, const float* finer) const;

  MeshType mesh;
  DataType type;
  int channels;
  int alpha;
  std::vector<Res> resolutions;
  mutable std::mutex levelLock;
  // Per face, the reductions built so far (index l - 1 holds level l).
  mutable std::vector<std::vector<std::unique_ptr<std::vector<float>>>> levels;
};

// A texture held as float texels, for tests and for callers that make textures themselves.
class MemoryTexture : public Texture {
 public:
  struct Face {
    Res res;
    // res.size() texels of `channels` floats each, row by row (u fastest).
    std::vector<float> texels;
  };
  // False (with the reason) when a face's texel count does not match its resolution, a triangle
  // face is not square, or the channels or the alpha index are out of range.
  static std::unique_ptr<MemoryTexture> make(MeshType mesh, int channels, int alpha, std::vector<Face> faces,
                                             std::string& error);
  bool isConstant(int face) const override;
  void getTexel(int face, int u, int v, float* result, int first, int count) const override;

 private:
  MemoryTexture(MeshType mesh, int channels, int alpha, std::vector<Face> faces);
  std::vector<Face> faces;
};

// A Ptex file's texture from its bytes: the header, the face information, the constant data and
// level 0 of the face data (constant, packed, difference-packed and tiled faces) are read and every
// face is decoded before it answers; the file's own reductions are not read (Texture builds them).
// Null, with the reason in `error`, for bytes that are not a Ptex file this reader takes, or a
// damaged or cut one.
std::unique_ptr<Texture> readTexture(const uint8_t* data, size_t size, std::string& error);
// The same from a file.
std::unique_ptr<Texture> openTexture(const char* path, std::string& error);

// IEEE half precision to single precision and back (round to nearest even).
float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);

}  // namespace NPtex
