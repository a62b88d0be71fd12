// The shader text of the standard material for the interactive engine: the material description
// with its textures' descriptions, the OpenCL sections "initBRDF", "evalBRDF" and "traceForward"
// of the reflection models, and the colour and index getters those sections ask for.
#pragma once

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/materials/brdfbases/reflective_source.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/color.h"

namespace NUtils {

// The material's values as frame begin left them.
struct NyraMtlSourceValues {
  const char* name = nullptr;  // the plug-in's name (null writes "(null)")
  int id = 0;                  // the low 32 bits of its instance id
  TextureFloatInterface* opacity = nullptr;
  TextureInterface* diffuse = nullptr;
  TextureInterface* reflect = nullptr;
  TextureInterface* refract = nullptr;
  TextureFloatInterface* reflectGlossiness = nullptr;
  TextureFloatInterface* refractGlossiness = nullptr;
  TextureFloatInterface* hilightGlossiness = nullptr;
  TextureFloatInterface* fresnelIOR = nullptr;
  TextureFloatInterface* refractIOR = nullptr;
  int hilightGlossinessLock = 1;
  int fresnel = 0;
  int fresnelIORLock = 1;
  int reflectDepth = 5, refractDepth = 5;
  Color refractExitColor{0.0f, 0.0f, 0.0f};
  int refractExitColorOn = 0;
  int refractAffectShadows = 0;
  int doubleSided = 1;
  int reflectOnBack = 0;
  int fixDarkEdges = 1;
  int glossyRaysAsGI = 1;
  int brdfType = 1;
  Color fogColor{1.0f, 1.0f, 1.0f};
  int fogOn = 0;
  int clampColors = 1;
};

class NyraMtlSourceWriter {
 public:
  explicit NyraMtlSourceWriter(const NyraMtlSourceValues& values);
  // 1 when text was written for the request, 0 when there is none.
  int write(const char* function, const char* resultVar, const char* sourceKind, ShaderSource& source,
            OCLData& ocl) const;

 private:
  void writeDescriptor(const char* kind, ShaderSource& s, OCLData& ocl) const;
  void writeInit(const char* kind, ShaderSource& s, OCLData& ocl) const;
  void writeEval(const char* var, ShaderSource& s) const;
  void writeTraceForward(const char* var, ShaderSource& s) const;
  void writeReflectionBranch(const char* var, ShaderSource& s) const;
  // The reflection model's lobe: Phong for brdf_type 0, Blinn for 1, Ward's form otherwise.
  ReflectionLobe lobe() const { return v.brdfType == 0 ? phongLobe : v.brdfType == 1 ? blinnLobe : wardLobe; }
  // The glossiness of a texture turned into the model's lobe value in the variable var.
  void writeGlossiness(TextureFloatInterface* tex, const char* var, bool spacedThreshold, const char* kind,
                       ShaderSource& s, OCLData& ocl) const;

  NyraMtlSourceValues v;
  const char* name;
  int id;
  char diffuseVar[32], reflectionVar[32], refractionVar[32], iorVar[32], hilightVar[32], reflectGlossVar[32],
      fresnelVar[32];
};

}  // namespace NUtils
