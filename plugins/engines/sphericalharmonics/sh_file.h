// The .nrsh file: baked transfer functions, a header of ten 32-bit words and one block per object
// (little-endian, no padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nyra_SphericalHarmonics {

// An object of the file: its index (-1 in one-object files, the node's "nodeID" otherwise), its
// function count and numFunctions x bands^2 x numChannels floats. Read objects own their data;
// objects set for writing refer to the caller's.
struct ShFileObject {
  ShFileObject() = default;
  ShFileObject(ShFileObject&&) = default;
  ShFileObject& operator=(ShFileObject&&) = default;
  // A copy would point into the other object's floats.
  ShFileObject(const ShFileObject&) = delete;
  ShFileObject& operator=(const ShFileObject&) = delete;

  int index = -1;
  int numFunctions = -1;
  const float* data = nullptr;
  std::vector<float> owned;
};

// What setAllObjects takes of each object.
struct ShFileSource {
  int index;
  int numFunctions;
  const float* data;
};

class ShFileData {
 public:
  float version = -1.0f;
  int mode = -1, distribution = -1, space = -1, numObjects = -1, bands = -1, subdivs = -1, bounces = -1,
      numChannels = -1, numCoeffs = -1;
  std::vector<ShFileObject> objects;

  void setOneObject(float version, int mode, int distribution, int space, int bands, int subdivs, int bounces,
                    int numChannels, int numCoeffs, const float* data, int numFunctions);
  void setAllObjects(float version, int mode, int distribution, int bands, int subdivs, int bounces, int numChannels,
                     int numCoeffs, const std::vector<ShFileSource>& sources);

  // Writes the file (an existing one is replaced). 0 on success; -1 when the file cannot be
  // opened, -2 when it could not be written whole.
  int write(const std::string& path) const;
  // Reads a file; 1 on success, 0 on failure (the objects read before the failure stay). Besides
  // the header ranges (version 1.0 to 100.0, mode 0 to 3), a file is refused whose numCoeffs is
  // not bands^2, whose numChannels is not 1 or 3, whose bands, object or function counts are not
  // positive, or whose objects do not fit in the bytes it has. Bytes after the last object are
  // ignored. The objects are sorted by index.
  // `openError`, when given, receives the errno value of an open that failed (0 otherwise).
  int read(const std::string& path, int* openError = nullptr);
  int read(const uint8_t* bytes, size_t size);

  // The object of the index (binary search over the sorted objects), or null.
  const ShFileObject* find(int index) const;

  // The floats of each object: numFunctions x bands^2 x numChannels.
  int64_t floatsPerObject(int numFunctions) const;

  // Where a read takes its bytes from.
  class Source {
   public:
    virtual ~Source() = default;
    virtual bool take(void* out, size_t n) = 0;
    virtual uint64_t remaining() const = 0;
  };

 private:
  int readFrom(Source& in);
};

// Sorts the objects by index: a quicksort whose pivot is the middle element.
void sortShFileObjects(std::vector<ShFileObject>& objects);

}  // namespace nyra_SphericalHarmonics
