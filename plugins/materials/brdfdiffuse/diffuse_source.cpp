/*
 * Turns a request name into shader text appended to the given source. The fragments communicate
 * through two generated variables, diffuseName and transparencyName: the text of initBRDF declares
 * and fills them, and the texts of evalBRDF and traceForward read them, so the set-up text must
 * come first and stay in scope. While writing initBRDF, write() calls itself for the two colour
 * getters. A material description is the exception: it is chosen by sourceKind and uses neither
 * variable.
 */
#include "plugins/materials/brdfdiffuse/diffuse_source.h"

#include <cstring>

#include "plugins/materials/brdfbases/reflective_source.h"
#include "sdk/utils/debug.h"

namespace NUtils {

// The name pointer is kept, not copied, so the caller's string must outlive the writer.
DiffuseSourceWriter::DiffuseSourceWriter(const char* name, uint32_t id, const Color& color,
                                         const Color& transparency, float colorTexMult, TextureInterface* colorTex,
                                         TextureInterface* transparencyTex)
    : name(name ? name : "(null)"),
      id(int(id)),
      color(color),
      transparency(transparency),
      colorTexMult(colorTexMult),
      colorTex(colorTex),
      transparencyTex(transparencyTex) {
  // The parameter hides the member here, and only the member has the null name replaced, hence
  // this->name.
  safeSnprintf(diffuseName, sizeof(diffuseName), "diffuseColor__%s__%i", this->name, this->id);
  safeSnprintf(transparencyName, sizeof(transparencyName), "transparencyColor__%s__%i", this->name, this->id);
}

int DiffuseSourceWriter::writeGetter(const char* what, TextureInterface* tex, const Color& value,
                                     const char* resultVar, ShaderSource& s, OCLData& oclData) const {
  return writeColorSectionSource(s, "BRDFDiffuse", id, what, tex, value, false, resultVar, oclData);
}

int DiffuseSourceWriter::write(const char* function, const char* resultVar, const char* sourceKind,
                               ShaderSource& s, OCLData& oclData) const {
  // The result name goes into %s below, where a null pointer would be undefined behaviour.
  if (!resultVar) resultVar = "";
  // Tested ahead of the function name, so a description can be requested with a null function.
  if (sourceKind && std::strcmp(sourceKind, "MaterialDescriptor") == 0) {
    s.append("diffuse\n");
    s.printf("color %f %f %f\n", double(color.r), double(color.g), double(color.b));
    if (RTTexInterface* rt = findRTTex(colorTex)) {
      rt->getRTTexSource("color", "", sourceKind, s, oclData);
      s.printf("bitmap_mult %f\n", double(colorTexMult));
    }
    return 1;
  }
  if (!function) return 0;
  const char* dv = diffuseName;
  const char* tv = transparencyName;
  if (std::strcmp(function, "initBRDF") == 0) {
    s.append("//BRDFDiffuse::initBRDF()\n");
    s.printf("// Initialize BRDF for plugin %s\n", name);
    // Both variables get a value at their declaration because a getter may write nothing, as with
    // a texture that has no shader text.
    s.printf("float4 %s = (float4)(0.f,0.f,0.f,0.f);\n", tv);
    s.printf("float4 %s=(float4)(0.5f, 0.5f, 0.5f, 0.0f);\n", dv);
    write("getDiffuseColor", dv, sourceKind, s, oclData);
    write("getTransparencyColor", tv, sourceKind, s, oclData);
    // Needs both getters done: a channel of 0.25 with transparency 0.5 becomes 0.125. The gamma
    // step then works on this reduced colour.
    s.printf("%s = %s * ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - %s);\n", dv, dv, tv);
    writeLinearWorkflowSource(s, dv);
    writeSideSource(s, id);
    return 1;
  }
  if (std::strcmp(function, "evalBRDF") == 0) {
    s.append("//BRDFDiffuse::evalBRDF()\n");
    s.printf("// Eval BRDF for plugin %s\n", name);
    s.append("{\n");
    writeLambertSource(s, id);
    // The result must take lightAmount before the next emitted statement dims it by the
    // transparency.
    s.printf("  %s=%s*k*lightAmount;\n", resultVar, dv);
    s.printf("lightAmount = /*((float4)( 1.0f, 1.0f, 1.0f, 0.0f ) - %s)* */%s*lightAmount;\n", dv, tv);
    s.append("lightAmount.w = 0.0f;\n");
    s.append("}\n");
    return 1;
  }
  if (std::strcmp(function, "traceForward") == 0) {
    s.append("//BRDFDiffuse::traceForward()\n");
    s.append("{\n");
    s.indent(1);
    s.append("  if (RAY_STATE_GI_DEPTH>=renderData->numGIBounces) {\n");
    s.printf("    %s=false;\n", resultVar);
    s.append("  } else {\n");
    s.indent(1);
    // The mean transparency, subtracted from 1, is the chance of a diffuse bounce: (0, 0.5, 0.125)
    // gives 1 - 0.208333 = 0.791667. A chooser of 0.4 then bounces and is stretched to 0.4 /
    // 0.791667 = 0.505, so it can serve for a later choice.
    s.printf("float transpProbD = (%s.x + %s.y + %s.z) / 3.0f;\n", tv, tv, tv);
    s.append("transpProbD = 1.0f - transpProbD;\n");
    s.append("float t = RAY_STATE_PATH_CHOOSER;\n");
    s.append("if( RAY_STATE_PATH_CHOOSER < transpProbD )\n");
    s.append("{\n");
    s.indent(1);
    writeDiffuseRaySource(s, id, resultVar);
    s.printf("    rayState->rayMultResult *= %s / (transpProbD);\n", dv);
    s.append("    RAY_STATE_PATH_CHOOSER = RAY_STATE_PATH_CHOOSER / (transpProbD);\n");
    s.printf("    %s=1;\n", resultVar);
    // Closes the else block that writeDiffuseRaySource leaves open, so the weight, chooser and
    // result lines above run only for an accepted direction.
    s.append("  }\n");
    s.deindent(1);
    s.append("  }\n");
    s.append("else {\n");
    s.append("    RAY_STATE_PATH_CHOOSER = (RAY_STATE_PATH_CHOOSER-transpProbD) / (1.0f-transpProbD);\n");
    s.printf("    rayState->rayMultResult *= ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - %s) / (1.0f-transpProbD);\n", dv);
    s.printf("  %s=2;\n", resultVar);
    s.append("}\n");
    s.deindent(1);
    s.append("}\n");
    s.deindent(1);
    s.append("}\n");
    return 1;
  }
  if (std::strcmp(function, "getDiffuseColor") == 0)
    return writeGetter("getDiffuseColor", colorTex, color, resultVar, s, oclData);
  if (std::strcmp(function, "getTransparencyColor") == 0)
    return writeGetter("getTransparencyColor", transparencyTex, transparency, resultVar, s, oclData);
  // Names are matched exactly, including case; an unmatched one leaves the source untouched.
  return 0;
}

}  // namespace NUtils
