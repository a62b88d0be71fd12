// The shader text of the glass BRDFs: the material description of clear and frosted glass and the
// OpenCL sections of clear glass ("initBRDF", "evalBRDF", "traceForward", "getRefractionColor",
// "getTransparencyColor" and "getRefractionIOR", the index the text's "initBRDF" asks for).
#pragma once

#include <cstdint>

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/color.h"

namespace NUtils {

struct GlassSourceValues {
  const char* name = nullptr;  // the plug-in's name (null writes "(null)")
  uint32_t id = 0;             // the low 32 bits of its instance id
  bool frosted = false;        // frosted glass writes only the description
  Color color{1.0f, 1.0f, 1.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  TextureInterface* colorTex = nullptr;
  TextureInterface* transparencyTex = nullptr;
  float transparencyTexMult = 1.0f;
  float ior = 1.55f;
  int traceDepth = -1;
  int affectShadows = 0;
  int exitColorOn = 0;
  Color refractExitColor{0.0f, 0.0f, 0.0f};
};

class GlassSourceWriter {
 public:
  explicit GlassSourceWriter(const GlassSourceValues& values);
  // 1 when text was written for the request, 0 when there is none.
  int write(const char* section, const char* target, const char* scope, ShaderSource& source, OCLData& ocl) const;

 private:
  GlassSourceValues v;
  const char* name;
  int id;
  char transparencyVar[32], refractionVar[32], iorVar[32];
};

}  // namespace NUtils
