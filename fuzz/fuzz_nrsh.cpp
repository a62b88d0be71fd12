// The .nrsh reader over arbitrary bytes, then a look-up of every object it accepted and a read of
// each object's floats.
#include <cstddef>
#include <cstdint>

#include "plugins/engines/sphericalharmonics/sh_file.h"

using nyra_SphericalHarmonics::ShFileData;
using nyra_SphericalHarmonics::ShFileObject;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ShFileData file;
  const int ok = file.read(data, size);
  volatile float sum = 0.0f;
  for (const ShFileObject& o : file.objects) {
    const ShFileObject* found = ok ? file.find(o.index) : &o;
    if (!found || found->index != o.index) __builtin_trap();
    const int64_t n = file.floatsPerObject(o.numFunctions);
    for (int64_t k = 0; k < n; ++k) sum = sum + o.data[k];
  }
  return 0;
}
