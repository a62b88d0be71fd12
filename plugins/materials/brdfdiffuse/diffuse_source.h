// The shader text the diffuse BRDF writes for the interactive engine: a material description
// and the OpenCL fragments of its set-up, light evaluation, path continuation and colour getters.
#pragma once

#include <cstdint>

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/color.h"

namespace NUtils {

class DiffuseSourceWriter {
 public:
  // name: the plug-in's name (null writes "(null)"); id: the low 32 bits of its instance id.
  DiffuseSourceWriter(const char* name, uint32_t id, const Color& color, const Color& transparency,
                      float colorTexMult, TextureInterface* colorTex, TextureInterface* transparencyTex);

  // 1 when text was written for the request, 0 when there is nothing for it.
  int write(const char* function, const char* resultVar, const char* sourceKind, ShaderSource& source,
            OCLData& oclData) const;

  const char* diffuseVar() const { return diffuseName; }
  const char* transparencyVar() const { return transparencyName; }

 private:
  int writeGetter(const char* what, TextureInterface* tex, const Color& value, const char* resultVar,
                  ShaderSource& source, OCLData& oclData) const;

  const char* name;
  int id;
  Color color, transparency;
  float colorTexMult;
  TextureInterface* colorTex;
  TextureInterface* transparencyTex;
  char diffuseName[32];
  char transparencyName[32];
};

}  // namespace NUtils
