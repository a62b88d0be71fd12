// The per-face texture reader over arbitrary bytes, then every filter over each face of a texture
// it accepts, at points inside and on the edges of the face with and without a footprint.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/textures/ptex/reader/ptex_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const std::unique_ptr<NPtex::Texture> tex = NPtex::readTexture(data, size, error);
  if (!tex) return 0;
  float out[256];
  for (int type = 0; type < 3; ++type)
    for (bool lerp : {false, true}) {
      NPtex::FilterOptions options;
      options.filter = type;
      options.lerp = lerp;
      const std::unique_ptr<NPtex::Filter> filter = NPtex::Filter::make(tex.get(), options);
      for (int f = 0; f < tex->numFaces() && f < 64; ++f) {
        filter->eval(out, 0, 256, f, 0.3f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f);
        filter->eval(out, 0, 4, f, 1.0f, 1.0f, 0.3f, 0.1f, 0.2f, 0.7f, 1.0f, 0.05f);
        filter->eval(out, 1, 2, f, 0.0f, 0.5f, 2.0f, 2.0f, 2.0f, 2.0f);
      }
    }
  return 0;
}
