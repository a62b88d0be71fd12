/*
 * Turns an ShFileData into the bytes of a file and back. The setters fill the header fields and
 * list objects that point at the caller's floats, and write sends both out. Either read wraps its
 * input in a Source and passes it to readFrom, which checks the header, gives each object its own
 * floats and sorts the list last. find counts on that order, so it belongs after a successful
 * read. A Source knows how many bytes are left, and counts taken from the input are held against
 * that number before memory is reserved.
 */
#include "plugins/engines/sphericalharmonics/sh_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "sdk/utils/input_file.h"

namespace nyra_SphericalHarmonics {

namespace {

constexpr int kHeaderBytes = 40;

// The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03 02
// 01.
void put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}
uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float bitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

namespace {

class MemorySource : public ShFileData::Source {
 public:
  MemorySource(const uint8_t* b, size_t n) : bytes(b), size(n) {}
  bool take(void* out, size_t n) override {
    // pos never passes size, so the subtraction cannot wrap, as pos + n could for a huge n.
    if (n > size - pos) return false;
    if (n) std::memcpy(out, bytes + pos, n);
    pos += n;
    return true;
  }
  uint64_t remaining() const override { return size - pos; }

 private:
  const uint8_t* bytes;
  size_t size, pos = 0;
};

class FileSource : public ShFileData::Source {
 public:
  FileSource(FILE* f, uint64_t n) : file(f), size(n) {}
  bool take(void* out, size_t n) override {
    // A request for more than is left never touches the stream. After a short fread the stream has
    // moved but pos has not, so a caller has to give up at the first false.
    if (n > size - pos || std::fread(out, 1, n, file) != n) return false;
    pos += n;
    return true;
  }
  uint64_t remaining() const override { return size - pos; }

 private:
  FILE* file;
  uint64_t size, pos = 0;
};

}  // namespace

void ShFileData::setOneObject(float v, int m, int d, int s, int b, int sd, int bc, int ch, int k, const float* data,
                              int numFunctions) {
  version = v;
  mode = m;
  distribution = d;
  space = s;
  numObjects = 1;
  bands = b;
  subdivs = sd;
  bounces = bc;
  numChannels = ch;
  numCoeffs = k;
  objects.clear();
  ShFileObject o;
  o.index = -1;
  o.numFunctions = numFunctions;
  // Just the pointer is kept: the caller's floats have to live until write is done.
  o.data = data;
  objects.push_back(std::move(o));
}

void ShFileData::setAllObjects(float v, int m, int d, int b, int sd, int bc, int ch, int k,
                               const std::vector<ShFileSource>& sources) {
  version = v;
  mode = m;
  distribution = d;
  space = 0;
  numObjects = int(sources.size());
  bands = b;
  subdivs = sd;
  bounces = bc;
  numChannels = ch;
  numCoeffs = k;
  objects.clear();
  for (const ShFileSource& s : sources) {
    ShFileObject o;
    o.index = s.index;
    o.numFunctions = s.numFunctions;
    o.data = s.data;
    objects.push_back(std::move(o));
  }
}

int64_t ShFileData::floatsPerObject(int numFunctions) const {
  return int64_t(numFunctions) * bands * bands * numChannels;
}

int ShFileData::write(const std::string& path) const {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return -1;
  std::vector<unsigned char> header;
  put32(header, floatBits(version));
  // Same order as the words array in readFrom; a change to one needs the same change in the other.
  for (int w : {mode, distribution, space, numObjects, bands, subdivs, bounces, numChannels, numCoeffs})
    put32(header, uint32_t(w));
  bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  for (const ShFileObject& o : objects) {
    if (!ok) break;
    std::vector<unsigned char> head;
    put32(head, uint32_t(o.index));
    put32(head, uint32_t(o.numFunctions));
    ok = std::fwrite(head.data(), 1, head.size(), file.get()) == head.size();
    const int64_t n = floatsPerObject(o.numFunctions);
    if (ok && n > 0 && o.data) ok = std::fwrite(o.data, sizeof(float), size_t(n), file.get()) == size_t(n);
  }
  // fclose flushes what is still buffered, so a full disk may show up only here. release gives up
  // ownership first, or the deleter would close the file a second time.
  if (std::fclose(file.release()) != 0) ok = false;
  return ok ? 0 : -2;
}

int ShFileData::read(const std::string& path, int* openError) {
  int64_t size = 0;
  std::unique_ptr<FILE, FileCloser> file(NUtils::openInputStream(path.c_str(), &size));
  if (openError) *openError = file ? 0 : errno;
  if (!file) return 0;
  FileSource in(file.get(), uint64_t(size));
  return readFrom(in);
}

int ShFileData::read(const uint8_t* bytes, size_t size) {
  // A null pointer counts as zero bytes, so taking the header fails and the read returns 0.
  MemorySource in(bytes, bytes ? size : 0);
  return readFrom(in);
}

int ShFileData::readFrom(Source& in) {
  unsigned char header[kHeaderBytes];
  if (!in.take(header, sizeof(header))) return 0;
  version = bitsFloat(get32(header));
  int* words[9] = {&mode, &distribution, &space, &numObjects, &bands, &subdivs, &bounces, &numChannels, &numCoeffs};
  // Word k lies 4 * (k + 1) bytes in, behind the version: mode at 4, numCoeffs at 36. The fields
  // are set before they are checked, so a refused header still leaves its values in them.
  for (int k = 0; k < 9; ++k) *words[k] = int(get32(header + 4 * (k + 1)));
  // The version range is tested in negated form so that NaN, which fails both comparisons, is
  // refused too.
  if (!(version >= 1.0f && version <= 100.0f) || mode < 0 || mode > 3) return 0;
  if (bands < 1 || int64_t(numCoeffs) != int64_t(bands) * bands || (numChannels != 1 && numChannels != 3) ||
      numObjects < 1)
    return 0;
  objects.clear();
  // An object takes at least its two words and one function: room is reserved for no more than
  // the bytes left can hold.
  const uint64_t leastObject = 8 + 4 * uint64_t(numCoeffs) * uint64_t(numChannels);
  // With 4 coefficients and 1 channel an object takes at least 24 bytes, so 40 bytes left reserve
  // one place even if the header announces 0x7fffffff objects.
  objects.reserve(size_t(std::min<uint64_t>(uint64_t(numObjects), in.remaining() / leastObject)));
  for (int i = 0; i < numObjects; ++i) {
    unsigned char head[8];
    if (!in.take(head, sizeof(head))) return 0;
    ShFileObject o;
    o.index = int(get32(head));
    o.numFunctions = int(get32(head + 4));
    const int64_t n = floatsPerObject(o.numFunctions);
    // This has to precede the resize, which would otherwise allocate whatever the file asks for.
    if (o.numFunctions < 1 || n < 1 || uint64_t(n) > in.remaining() / 4) return 0;
    o.owned.resize(size_t(n));
    if (!in.take(o.owned.data(), size_t(n) * 4)) return 0;
    // Moving a vector hands over its buffer, so data stays valid through the push_back and the
    // swaps of the sort.
    o.data = o.owned.data();
    objects.push_back(std::move(o));
  }
  // Failures return before this point, so objects kept from a broken read are still in file order.
  sortShFileObjects(objects);
  return 1;
}

// Searches the half-open range [lo, hi). With indices 4 and 9, a search for 5 looks at 9, then at
// 4, and ends in null with lo == hi == 1.
const ShFileObject* ShFileData::find(int index) const {
  size_t lo = 0, hi = objects.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (objects[mid].index < index) {
      lo = mid + 1;
    } else if (objects[mid].index > index) {
      hi = mid;
    } else {
      return &objects[mid];
    }
  }
  return nullptr;
}

void sortShFileObjects(std::vector<ShFileObject>& objects) {
  // Lomuto partitions around the middle element; the smaller side recurses, so the depth stays
  // logarithmic whatever the order.
  struct Sorter {
    std::vector<ShFileObject>& v;
    // Both ends are inclusive, and signed because hi can drop to -1. For indices 7, 3, 5 the pivot
    // 3 is parked at the end, nothing is smaller, and the final swap puts it at place 0, leaving
    // 3, 5, 7.
    void sort(ptrdiff_t lo, ptrdiff_t hi) {
      while (lo < hi) {
        const ptrdiff_t mid = lo + (hi - lo) / 2;
        std::swap(v[size_t(mid)], v[size_t(hi)]);
        const int pivot = v[size_t(hi)].index;
        ptrdiff_t store = lo;
        for (ptrdiff_t i = lo; i < hi; ++i)
          if (v[size_t(i)].index < pivot) std::swap(v[size_t(i)], v[size_t(store++)]);
        std::swap(v[size_t(store)], v[size_t(hi)]);
        if (store - lo < hi - store) {
          sort(lo, store - 1);
          lo = store + 1;
        } else {
          sort(store + 1, hi);
          hi = store - 1;
        }
      }
    }
  } sorter{objects};
  if (!objects.empty()) sorter.sort(0, ptrdiff_t(objects.size()) - 1);
}

}  // namespace nyra_SphericalHarmonics
