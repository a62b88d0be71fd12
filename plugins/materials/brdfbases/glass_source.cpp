/*
 * Writes the shader text of one glass, one request at a time: the material description when the
 * scope asks for it, otherwise the OpenCL section named by the caller. The constructor builds the
 * variable names from the instance id, and write() appends to the caller's source and answers
 * whether it had text. The "initBRDF" text declares the variables that the "evalBRDF" and
 * "traceForward" texts read, so those must come after it in the same scope and with the same id.
 * It gets its index and two colours by calling write() again.
 */
#include "plugins/materials/brdfbases/glass_source.h"

#include <cstring>

#include "plugins/materials/brdfbases/reflective_source.h"
#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

}  // namespace

// Keeps the caller's name pointer, not a copy, so the string has to outlive the writer. The
// longest variable name is 18 characters plus at most 11 for the id, which fits the 32 bytes.
GlassSourceWriter::GlassSourceWriter(const GlassSourceValues& values)
    : v(values), name(values.name ? values.name : "(null)"), id(int(values.id)) {
  safeSnprintf(transparencyVar, sizeof(transparencyVar), "transparencyColor_%i", id);
  safeSnprintf(refractionVar, sizeof(refractionVar), "refractionColor_%i", id);
  safeSnprintf(iorVar, sizeof(iorVar), "ior_%i", id);
}

int GlassSourceWriter::write(const char* section, const char* target, const char* scope, ShaderSource& s,
                             OCLData& ocl) const {
  if (!target) target = "";
  // Tested before the section, so a description is written whatever section is asked for, and for
  // frosted glass too.
  if (is(scope, "MaterialDescriptor")) {
    s.append("refraction\n");
    s.printf("color %f %f %f\n", double(1.0f - v.transparency.r), double(1.0f - v.transparency.g),
             double(1.0f - v.transparency.b));
    // A colour texture hides the transparency texture even when it yields no text of its own; the
    // multiplier is the transparency's in both cases.
    if (RTTexInterface* rt = findRTTex(v.colorTex ? v.colorTex : v.transparencyTex)) {
      rt->getRTTexSource("color", "", scope, s, ocl);
      s.printf("bitmap_mult %f\n", double(v.transparencyTexMult));
    }
    writeDescriptionSwitches(s);
    if (!v.frosted) s.printf("refraction_maxdepth %i\n", v.traceDepth);
    s.printf("refraction_ior\nfloat %f\n", double(v.ior));
    if (!v.frosted)
      s.printf("refraction_exitcolor %f,%f,%f,%f\n", double(v.refractExitColor.r), double(v.refractExitColor.g),
               double(v.refractExitColor.b), v.exitColorOn > 0 ? 0.0 : -1.0);
    return 1;
  }
  if (v.frosted) return 0;
  if (is(section, "getRefractionColor"))
    return writeColorSectionSource(s, "BRDFGlass", id, "getRefractionColor", v.colorTex, v.color, false, target, ocl);
  if (is(section, "getTransparencyColor"))
    return writeColorSectionSource(s, "BRDFGlass", id, "getTransparencyColor", v.transparencyTex, v.transparency,
                                   false, target, ocl);
  if (is(section, "getRefractionIOR")) {
    s.printf("%s = %ff;\n", target, double(v.ior));
    return 1;
  }
  // The zeros and 1.6 are placeholders that the three nested writes overwrite. Their answers are
  // dropped: a colour whose texture has no text stays 0.
  if (is(section, "initBRDF")) {
    s.append("//BRDFGlass::initBRDF()\n");
    s.printf("// Initialize BRDF for plugin %s\n", name);
    s.printf("float4 refractionColor_%i = (float4)(0.f,0.f,0.f,0.f);\n", id);
    s.printf("float4 %s = (float4)(0.f,0.f,0.f,0.f);\n", transparencyVar);
    s.printf("float4 refractNormal_%i;\n", id);
    s.printf("float ior_%i=1.6f;\n", id);
    s.printf("float4 refractDir_%i;\n", id);
    write("getRefractionIOR", iorVar, scope, s, ocl);
    write("getRefractionColor", refractionVar, scope, s, ocl);
    write("getTransparencyColor", transparencyVar, scope, s, ocl);
    s.printf("int backSide_%i=backSide;\n", id);
    // Taken before the colour is scaled by 1 - transparency below, so a white glass that is fully
    // transparent still counts as refracting.
    s.printf("int hasRefraction_%i=max(refractionColor_%i.x, max(refractionColor_%i.y, refractionColor_%i.z))>1e-6f;\n",
             id, id, id, id);
    s.printf("int doubleSided_%i=(!hasRefraction_%i);\n", id, id);
    s.printf("int realBack_%i=backSide_%i;\n", id, id);
    // A refracting glass keeps the back side on ordinary rays; the normal is turned only for
    // transparent shadows or when nothing refracts.
    s.printf("int flipNormal_%i=(backSide_%i && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW) || doubleSided_%i));\n", id, id,
             id);
    s.printf("float nrmMult_%i=(flipNormal_%i? -1.0f : 1.0f);\n", id, id);
    s.printf("float4 normal_%i=nrmMult_%i*normal;\n", id, id);
    s.printf("float4 gnormal_%i=nrmMult_%i*rayState->rayHitGeomNormal;\n", id, id);
    s.printf("if (flipNormal_%i) backSide_%i=!backSide_%i;\n", id, id, id);
    s.printf("%s = %s * ((float4)(1.f,1.f,1.f,0.f) - %s);\n", refractionVar, refractionVar, transparencyVar);
    s.printf("int internalReflection_%i=false;\n", id);
    s.printf("float fresnelCoeff_%i=1.0f;\n", id);
    s.printf("if (hasRefraction_%i) {\n", id);
    s.printf("  refractDir_%i=getRefractDir(viewDir, normal_%i, ior_%i, &internalReflection_%i);\n", id, id, id, id);
    s.append("} else {\n");
    s.printf("  internalReflection_%i=false;\n", id);
    s.printf("  refractDir_%i=-normal_%i;\n", id, id);
    s.append("}\n");
    s.append("refractCaustics=1;\n");
    return 1;
  }
  if (is(section, "evalBRDF")) {
    s.append("//BRDFGlass::evalBRDF()\n");
    s.printf("lightAmount = %s*lightAmount;\n", transparencyVar);
    return 1;
  }
  if (is(section, "traceForward")) {
    s.append("//BRDFGlass::traceForward()\n");
    s.printf("// Generate rays for plugin %s\n", name);
    s.append("{\n");
    s.indent(1);
    // One random number picks refraction with probability p = 1 - mean transparency, then is
    // stretched back to 0..1 for later choices. With p = 0.4, t = 0.1 becomes 0.25 and t = 0.7
    // becomes (0.7 - 0.4) / 0.6 = 0.5. Dividing each branch's weight by its probability keeps the
    // average right.
    s.printf("float transpProbT = (%s.x + %s.y + %s.z) / 3.0f;\n", transparencyVar, transparencyVar, transparencyVar);
    s.append("transpProbT = 1.0f - transpProbT;\n");
    s.append("if (RAY_STATE_GET_FLAG(RT_PATH_GI)!=0) {\n");
    s.append("  if (!refractCaustics) transpProbT=0.0f;\n");
    s.append("}\n");
    s.append("float t = RAY_STATE_PATH_CHOOSER;\n");
    s.append("if( t < (transpProbT) )\n");
    s.append("{\n");
    writeRefractedRaySource(s, id, target, "transpProbT", "(t)/transpProbT", v.affectShadows != 0);
    s.append("}\n");
    s.append("else {\n");
    s.append("    RAY_STATE_PATH_CHOOSER = (RAY_STATE_PATH_CHOOSER-transpProbT) / (1.0f-transpProbT);\n");
    s.printf("    rayState->rayMultResult *= ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - %s) * (1.0f/(1.0f-transpProbT));\n",
             refractionVar);
    s.printf("  %s=2;\n", target);
    s.append("}\n");
    s.deindent(1);
    s.append("}\n");
    return 1;
  }
  return 0;
}

}  // namespace NUtils
