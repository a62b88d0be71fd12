// The shader text the reflective BRDFs (Blinn, Ward, Phong, mirror) write for the interactive
// engine: the material description (scope "MaterialDescriptor", whatever the section) and the
// OpenCL sections "initBRDF", "evalBRDF", "traceForward", "getReflectionColor" and
// "getTransparencyColor" (Blinn, Ward and mirror). Texture parameters add the text of the plug-in
// behind them when it answers EXT_RTTEX.
#pragma once

#include <cstdint>

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "core/textures.h"
#include "sdk/math/color.h"

namespace NUtils {

// The parameters the text is written from.
struct ReflectiveSourceValues {
  const char* name = nullptr;  // the plug-in's name (null writes "(null)")
  uint32_t id = 0;             // the low 32 bits of its instance id
  Color color{1.0f, 1.0f, 1.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  TextureInterface* colorTex = nullptr;
  TextureInterface* transparencyTex = nullptr;
  float transparencyTexMult = 1.0f;
  int traceDepth = -1;
  float hilightGlossiness = 0.8f, reflectionGlossiness = 0.8f;
  TextureFloatInterface* hilightTex = nullptr;
  TextureFloatInterface* reflectionTex = nullptr;
  float hilightTexMult = 1.0f, reflectionTexMult = 1.0f;
};

class ReflectiveSourceWriter {
 public:
  enum Kind { blinn, ward, phong, mirror };
  ReflectiveSourceWriter(Kind kind, const ReflectiveSourceValues& values);

  // 1 when text was written for the request, 0 when there is none (the Phong BRDF writes only
  // the description).
  int write(const char* section, const char* target, const char* scope, ShaderSource& source, OCLData& ocl) const;

 private:
  void writeDescription(const char* scope, ShaderSource& s, OCLData& ocl) const;
  int writeColor(bool reflection, const char* target, ShaderSource& s, OCLData& ocl) const;
  void writeInit(const char* scope, ShaderSource& s, OCLData& ocl) const;
  void writeEval(const char* target, ShaderSource& s) const;
  void writeTrace(const char* target, ShaderSource& s) const;
  void writeMirrorTrace(const char* target, ShaderSource& s) const;

  Kind kind;
  ReflectiveSourceValues v;
  const char* name;
  int id;
  char reflectionColorVar[32], hilightVar[32], reflectVar[32], transparencyVar[32];
};

// Pieces the BRDFs' texts share: the filter colour raised to 2.2 under linear workflow, the side
// and normal variables of the plug-in with the given id, and the sample and normal frame of a
// sampled ray (its lines led by `lead`).
void writeLinearWorkflowSource(ShaderSource& s, const char* colorVar);
void writeSideSource(ShaderSource& s, int id);
void writeSampleFrameSource(ShaderSource& s, int id, const char* lead);

// The switches of a material description that every reflective and refractive BRDF writes.
void writeDescriptionSwitches(ShaderSource& s);

// A colour section ("getReflectionColor" and the like): the texture's text into target (nothing
// and 0 when the texture writes none), else the value; with `inverted`, 1 - that. With a label,
// the text is framed by "// <label> <id>: BEGIN/END \"<what>\"" lines.
int writeColorSectionSource(ShaderSource& s, const char* label, int id, const char* what, TextureInterface* tex,
                            const Color& value, bool inverted, const char* target, OCLData& ocl);

}  // namespace NUtils
