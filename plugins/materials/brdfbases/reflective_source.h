// The shader text the reflective BRDFs (Blinn, Ward, Phong, mirror) write for the interactive
// engine: the material description (scope "MaterialDescriptor", whatever the section) and the
// OpenCL sections "initBRDF", "evalBRDF", "traceForward", "getReflectionColor" and
// "getTransparencyColor" (Blinn, Ward and mirror). Texture parameters add the text of the plug-in
// behind them when it answers EXT_RTTEX.
#pragma once

#include <cstdint>
#include <functional>

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "sdk/interfaces/textures.h"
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
// and normal variables of the plug-in with the given id, and the sample (and the normal frame) of
// a sampled ray (its lines led by `lead`).
void writeLinearWorkflowSource(ShaderSource& s, const char* colorVar);
void writeSideSource(ShaderSource& s, int id);
// The same for a material that is never double-sided and never refracts (shadow rays alone turn
// its normals).
void writeOneSidedSideSource(ShaderSource& s, int id);
// Inside an evalBRDF block: k, the Lambert cosine of the light weighted against the light's
// sampling probability.
void writeLambertSource(ShaderSource& s, int id);
void writeSampleSource(ShaderSource& s, const char* lead);
void writeSampleFrameSource(ShaderSource& s, int id, const char* lead);

// The end of a path chooser's set-up: a path whose components sum to nothing ends, past the first
// bounce the sum is at least 1, and componentsLen is its inverse.
void writeComponentsGuardSource(ShaderSource& s);

enum ReflectionLobe { phongLobe, blinnLobe, wardLobe };
// The lobe's highlight of a light added to target inside the opened highlight block, and the
// block's end.
void writeHilightSource(ShaderSource& s, int id, const char* target, ReflectionLobe lobe);
// reflectDir: the mirror direction, or a sample of the lobe with its squared probability.
void writeReflectDirSource(ShaderSource& s, int id, ReflectionLobe lobe);
// The opening of a reflected ray: none past the bounce limit; the normals turned to the side the
// ray came from (one level indented until the tail).
void writeReflectedRayHead(ShaderSource& s, int id, const char* target);
// The spawned ray, or none below the geometric surface; `multiplier` writes the lines that weight
// the path.
void writeReflectedRayTail(ShaderSource& s, int id, const char* target, const std::function<void()>& multiplier);
// The refracted ray chosen with the given probability (none past the bounce limit), the path
// chooser rescaled by the chooser expression; refractions that do not affect shadows mark the
// ray's probability as that of a sharp ray.
void writeRefractedRaySource(ShaderSource& s, int id, const char* target, const char* probability,
                             const char* chooser, bool affectShadows);
// A diffuse ray spawned about the normal, up to its squared probability (none below the geometric
// surface).
void writeDiffuseRaySource(ShaderSource& s, int id, const char* target);

// The switches of a material description that every reflective and refractive BRDF writes.
void writeDescriptionSwitches(ShaderSource& s);

// A colour section ("getReflectionColor" and the like): the texture's text into target (nothing
// and 0 when the texture writes none), else the value; with `inverted`, 1 - that. With a label,
// the text is framed by "// <label> <id>: BEGIN/END \"<what>\"" lines.
int writeColorSectionSource(ShaderSource& s, const char* label, int id, const char* what, TextureInterface* tex,
                            const Color& value, bool inverted, const char* target, OCLData& ocl);

}  // namespace NUtils
