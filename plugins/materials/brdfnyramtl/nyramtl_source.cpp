/*
 * Turns the values of one material into text, either a plain description for the render engine or
 * pieces of OpenCL code. A request enters through write(), which picks the section by source kind
 * first and by function name after that. The initialisation section declares variables that carry
 * the material's id as a suffix and fills them by calling write() again for the individual
 * getters. The evaluation and ray sections only read those variables, so the initialisation text
 * has to come before them in the same kernel scope. The id suffix lets several materials share
 * that scope without name clashes.
 */
#include "plugins/materials/brdfnyramtl/nyramtl_source.h"

#include <cstring>

#include "plugins/materials/brdfbases/reflective_source.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

// A null first argument matches nothing, so write() may be called without a function name or kind;
// the second must be a real string.
bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// Writes the texture's own text when its plug-in writes any, after the label when one is given;
// false (and nothing written) otherwise.
bool texSource(PluginInterface* tex, const char* label, const char* output, const char* var, const char* kind,
               ShaderSource& s, OCLData& ocl) {
  RTTexInterface* rt = findRTTex(tex);
  if (!rt) return false;
  if (label) s.append(label);
  rt->getRTTexSource(output, var, kind, s, ocl);
  return true;
}

// The same, one level indented.
bool indentedTexSource(PluginInterface* tex, const char* output, const char* var, const char* kind, ShaderSource& s,
                       OCLData& ocl) {
  RTTexInterface* rt = findRTTex(tex);
  if (!rt) return false;
  s.indent(1);
  rt->getRTTexSource(output, var, kind, s, ocl);
  s.deindent(1);
  return true;
}

}  // namespace

// The values are copied, but the name and the textures stay borrowed pointers and must outlive
// this writer.
NyraMtlSourceWriter::NyraMtlSourceWriter(const NyraMtlSourceValues& values)
    : v(values), name(values.name ? values.name : "(null)"), id(values.id) {
  // These names must match the ones spelled out in the format strings below. The longest prefix
  // has 18 characters and an int needs at most 11, so 30 bytes with the terminator fit into the
  // 32.
  safeSnprintf(diffuseVar, sizeof(diffuseVar), "diffuseColor_%i", id);
  safeSnprintf(reflectionVar, sizeof(reflectionVar), "reflectionColor_%i", id);
  safeSnprintf(refractionVar, sizeof(refractionVar), "refractionColor_%i", id);
  safeSnprintf(iorVar, sizeof(iorVar), "ior_%i", id);
  safeSnprintf(hilightVar, sizeof(hilightVar), "hilightGlossiness_%i", id);
  safeSnprintf(reflectGlossVar, sizeof(reflectGlossVar), "reflectGlossiness_%i", id);
  safeSnprintf(fresnelVar, sizeof(fresnelVar), "fresnelIOR_%i", id);
}

int NyraMtlSourceWriter::write(const char* function, const char* var, const char* kind, ShaderSource& s,
                               OCLData& ocl) const {
  if (!var) var = "";
  // The descriptor is chosen by kind alone; the function name is ignored for it.
  if (is(kind, "MaterialDescriptor")) {
    writeDescriptor(kind, s, ocl);
    return 1;
  }
  if (is(function, "initBRDF")) {
    writeInit(kind, s, ocl);
    return 1;
  }
  if (is(function, "evalBRDF")) {
    writeEval(var, s);
    return 1;
  }
  if (is(function, "traceForward")) {
    writeTraceForward(var, s);
    return 1;
  }
  if (is(function, "getDiffuseColor")) {
    // Checked before the BEGIN marker is written, so a texture without text yields 0 and no empty
    // marker pair. The caller's variable then keeps its earlier value.
    if (!findRTTex(v.diffuse)) return 0;
    s.printf("// BRDFNyraMtl %d: BEGIN \"getDiffuseColor\"\n", id);
    indentedTexSource(v.diffuse, "color", var, "OCL", s, ocl);
    s.printf("// BRDFNyraMtl %d: END \"getDiffuseColor\"\n", id);
    return 1;
  }
  if (is(function, "getReflectionColor")) return indentedTexSource(v.reflect, "color", var, "OCL", s, ocl) ? 1 : 0;
  if (is(function, "getRefractionColor")) {
    // The refraction colour is evaluated now, with a default context, and written as a constant,
    // so it does not vary over the surface in the kernel. No texture gives black.
    const NyraContext rc;
    const Color c = v.refract ? v.refract->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f);
    s.printf("%s = (float4)(%ff, %ff, %ff, 0.0f );\n", var, double(c.r), double(c.g), double(c.b));
    return 1;
  }
  if (is(function, "getRefractionIOR")) {
    const NyraContext rc;
    // Written in every case, so the 1.6 that writeInit declares is always replaced: by the
    // texture's value, or by 1.0 without a texture.
    const float ior = v.refractIOR ? v.refractIOR->getTexFloat(rc) : 1.0f;
    s.printf("%s=%ff;\n", var, double(ior));
    return 1;
  }
  if (is(function, "getTransparencyColor")) {
    // This reads the variable of the initialisation section, by whose end the colour is already
    // reduced by the reflection.
    if (v.refractAffectShadows)
      s.printf("%s=refractionColor_%i;\n", var, id);
    else
      s.printf("%s=(float4) (0.0f, 0.0f, 0.0f, 0.0f);\n", var);
    return 1;
  }
  return 0;
}

void NyraMtlSourceWriter::writeDescriptor(const char* kind, ShaderSource& s, OCLData& ocl) const {
  texSource(v.opacity, "opacity\n", "float", "", kind, s, ocl);
  texSource(v.diffuse, "diffuse\n", "color", "", kind, s, ocl);
  texSource(v.reflect, "reflection\n", "color", "", kind, s, ocl);
  texSource(v.refract, "refraction\n", "color", "", kind, s, ocl);
  texSource(v.reflectGlossiness, "reflection_glossiness\n", "float", "", kind, s, ocl);
  texSource(v.refractGlossiness, "refraction_glossiness\n", "float", "", kind, s, ocl);
  s.printf("lock_glossiness %i\n", v.hilightGlossinessLock);
  s.printf("affect_shadows %i\n", v.refractAffectShadows);
  s.printf("double_sided %i\n", v.doubleSided);
  s.printf("reflect_on_backside %i\n", v.reflectOnBack);
  s.printf("clamp_colors %i\n", v.clampColors);
  s.printf("brdf_type %i\n", v.brdfType);
  s.printf("fix_dark_edges %i\n", v.fixDarkEdges);
  s.printf("treat_glossy_as_diffuse %i\n", v.glossyRaysAsGI);
  // With the lock on, the reflection glossiness is written a second time under the highlight
  // label.
  texSource(v.hilightGlossinessLock ? v.reflectGlossiness : v.hilightGlossiness, "hilight_glossiness\n", "float", "",
            kind, s, ocl);
  s.printf("reflection_fresnel %i\n", v.fresnel);
  texSource(v.fresnelIOR, "reflection_ior\n", "float", "", kind, s, ocl);
  texSource(v.refractIOR, "refraction_ior\n", "float", "", kind, s, ocl);
  s.printf("reflection_maxdepth %i\n", v.reflectDepth);
  s.printf("refraction_maxdepth %i\n", v.refractDepth);
  // The fourth number carries the switch: 0 when the exit colour is on, -1 when it is off.
  s.printf("refraction_exitcolor %f,%f,%f,%f\n", double(v.refractExitColor.r), double(v.refractExitColor.g),
           double(v.refractExitColor.b), v.refractExitColorOn > 0 ? 0.0 : -1.0);
  if (v.fogOn) {
    s.append("fog\n");
    s.printf("color %f %f %f\n", double(v.fogColor.r), double(v.fogColor.g), double(v.fogColor.b));
  }
}

void NyraMtlSourceWriter::writeGlossiness(TextureFloatInterface* tex, const char* var, bool spacedThreshold,
                                          const char* kind, ShaderSource& s, OCLData& ocl) const {
  // Without texture text nothing is written and the variable keeps the -1 that writeInit gave it,
  // the value that makes writeEval's code skip the highlight.
  if (!indentedTexSource(tex, "float", var, kind, s, ocl)) return;
  // Both forms emit the same statement and differ only in blanks. Glossiness at or next to 1
  // becomes -1, which also keeps the division below away from zero.
  if (spacedThreshold)
    s.printf("if (%s>1.0f-1e-6f) %s = -1.0f;\n", var, var);
  else
    s.printf("if (%s>1.0f-1e-6f) %s=-1.0f;\n", var, var);
  s.append("else {\n");
  // A glossiness of 0.5 gives 1/0.5^3.5-1, about 10.3, for Phong and Blinn, but 0.5*0.5=0.25 for
  // Ward. The first grows with glossiness and the second shrinks, so the value only suits the lobe
  // of the same brdfType.
  if (v.brdfType == 0 || v.brdfType == 1)
    s.printf("  %s=(1.0f/pow(1.0f-%s, 3.5f)-1.0f);\n", var, var);
  else
    s.printf("  %s=(1.0f-%s)*(1.0f-%s);\n", var, var, var);
  s.append("}\n");
}

// The order of the emitted statements matters: colours are fetched, converted and clamped, then
// the side and normal are settled, then glossiness, refraction direction and Fresnel, and last the
// energy is shared out.
void NyraMtlSourceWriter::writeInit(const char* kind, ShaderSource& s, OCLData& ocl) const {
  const int N = id;
  s.printf("// Initialize BRDF for plugin %s\n", name);
  s.printf("float4 diffuseColor_%i=(float4)(0.5f, 0.5f, 0.5f, 0.0f);\n", N);
  s.printf("float4 reflectionColor_%i = (float4)(0.f,0.f,0.f,0.f);\n", N);
  s.printf("float4 refractionColor_%i = (float4)(0.f,0.f,0.f,0.f);\n", N);
  s.printf("float traceReflection_%i = 1.0f; // TODO: set from the material properties\n", N);
  s.printf("float4 refractNormal_%i;\n", N);
  s.printf("float ior_%i=1.6f;\n", N);
  write("getRefractionIOR", iorVar, kind, s, ocl);
  // The Fresnel index starts as the refraction index, so that getter has to run first. It stays so
  // when the lock is on or the texture has no text.
  s.printf("float %s = ior_%i;\n", fresnelVar, N);
  if (v.fresnelIORLock == 0) indentedTexSource(v.fresnelIOR, "float", fresnelVar, "OCL", s, ocl);
  // The results are ignored on purpose of the defaults above: with no text, diffuse stays 0.5 grey
  // and reflection black.
  write("getDiffuseColor", diffuseVar, kind, s, ocl);
  write("getReflectionColor", reflectionVar, kind, s, ocl);
  write("getRefractionColor", refractionVar, kind, s, ocl);
  const char* const colours[3] = {diffuseVar, reflectionVar, refractionVar};
  // Tested in the kernel at run time, while clampColors is decided here as the text is written.
  // The clamp comes second so that it bounds the converted colours.
  s.append("if (renderData->linearWorkflow) {\n");
  s.append("  float gamma=2.2f;\n");
  for (const char* c : colours) s.printf("  pow_color(&%s, gamma);\n", c);
  s.append("}\n");
  if (v.clampColors) {
    s.append("  {\n");
    s.append("    float fmax=checkRayFlag(rayState, RT_GI)? 0.95f : 1.0f;\n");
    for (const char* c : colours) s.printf("    clamp_color(&%s, fmax);\n", c);
    s.append("  }\n");
  }
  s.printf("int backSide_%i=backSide;\n", N);
  s.printf("int hasRefraction_%i=max(refractionColor_%i.x, max(refractionColor_%i.y, refractionColor_%i.z))>1e-6f;\n", N,
           N, N, N);
  // Any refraction above the threshold turns double-sidedness off, so such a surface keeps its
  // back side marked except for transparent shadow rays.
  s.printf("int doubleSided_%i=(%i && !hasRefraction_%i);\n", N, v.doubleSided, N);
  // Keeps the true side before the flip below changes backSide. For a back hit on a double-sided
  // opaque surface, realBack stays 1, the normals are negated and backSide becomes 0.
  s.printf("int realBack_%i=backSide_%i;\n", N, N);
  s.printf("int flipNormal_%i=(backSide_%i && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW) || doubleSided_%i));\n", N, N, N);
  s.printf("float nrmMult_%i=(flipNormal_%i? -1.0f : 1.0f);\n", N, N);
  s.printf("float4 normal_%i=nrmMult_%i*normal;\n", N, N);
  s.printf("float4 gnormal_%i=nrmMult_%i*rayState->rayHitGeomNormal;\n", N, N);
  s.printf("if (flipNormal_%i) backSide_%i=!backSide_%i;\n", N, N, N);
  s.printf("float hilightGlossiness_%i=-1.0f;\n", N);
  s.printf("float reflectGlossiness_%i=-1.0f;\n", N);
  writeGlossiness(v.reflectGlossiness, reflectGlossVar, true, kind, s, ocl);
  // The copy must follow the reflection glossiness, which is already converted to its lobe value
  // at this point.
  if (v.hilightGlossinessLock)
    s.printf("hilightGlossiness_%i=reflectGlossiness_%i;\n", N, N);
  else
    writeGlossiness(v.hilightGlossiness, hilightVar, false, kind, s, ocl);
  s.printf("float4 refractDir_%i;\n", N);
  s.printf("int internalReflection_%i=false;\n", N);
  s.printf("float fresnelCoeff_%i=1.0f;\n", N);
  // The fresnel setting is written in as a literal. If it is 0 and nothing refracts, the direction
  // is just the reversed normal and internal reflection stays false.
  s.printf("if (hasRefraction_%i || %i!=0) {\n", N, v.fresnel);
  s.printf("  refractDir_%i=getRefractDir(viewDir, normal_%i, ior_%i, &internalReflection_%i);\n", N, N, N, N);
  s.append("} else {\n");
  s.printf("  internalReflection_%i=false;\n", N);
  s.printf("  refractDir_%i=-normal_%i;\n", N, N);
  s.append("}\n");
  // On total internal reflection the refraction colour moves into the reflection, both glossiness
  // values become -1, and the Fresnel factor stays 1.
  s.printf("if (internalReflection_%i) {\n", N);
  s.printf("  reflectionColor_%i=refractionColor_%i;\n", N, N);
  s.printf("  refractionColor_%i=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n", N);
  s.printf("  reflectGlossiness_%i=-1.0f;\n", N);
  s.printf("  hilightGlossiness_%i=-1.0f;\n", N);
  s.append("} else {\n");
  // Uses backSide after the flip, so a flipped double-sided surface still reflects; an unflipped
  // back side loses its reflection unless reflectOnBack is set.
  s.printf("  if (backSide_%i && %i==0) fresnelCoeff_%i=0.0f;\n", N, v.reflectOnBack, N);
  s.printf("  else if (%i) {\n", v.fresnel);
  s.printf("    fresnelCoeff_%i=getFresnel(viewDir, normal_%i, refractDir_%i, %s);\n", N, N, N, fresnelVar);
  s.append("  }\n");
  s.append("}\n");
  // Each layer gets what the ones above leave, so the order is fixed. Reflection 0.2, refraction
  // 0.5 and diffuse 0.5 give refraction 0.5*0.8=0.4 and diffuse 0.5*(1-0.2-0.4)=0.2.
  s.printf("reflectionColor_%i*=fresnelCoeff_%i;\n", N, N);
  s.printf("float4 ones_%i=(float4)(1.f,1.f,1.f,0.f);\n", N);
  s.printf("refractionColor_%i *= (ones_%i-reflectionColor_%i);\n", N, N, N);
  s.printf("diffuseColor_%i *= (ones_%i-reflectionColor_%i-refractionColor_%i);\n", N, N, N, N);
}

void NyraMtlSourceWriter::writeEval(const char* var, ShaderSource& s) const {
  const int N = id;
  s.printf("// Eval BRDF for plugin %s\n", name);
  s.append("{\n");
  writeLambertSource(s, N);
  s.printf("  %s=diffuseColor_%i*k*lightAmount;\n", var, N);
  s.append("}\n");
  // Highlights are skipped on paths flagged as no-specular, and on GI paths too when reflective
  // caustics are off.
  s.printf("int checkFlags_%i=RT_PATH_NOSPECULAR;\n", N);
  s.printf("checkFlags_%i|=(reflectCaustics? 0 : RT_PATH_GI);\n", N);
  s.printf("if (hilightGlossiness_%i>=0.0f && RAY_STATE_GET_FLAG(checkFlags_%i)==0) {\n", N, N);
  s.append("  Matrix33 nm;\n");
  s.printf("  makeNormalMatrixM(normal_%i, &nm, rayState->rayHitEdge1);\n", N);
  s.append("  matInvertSelf( &nm );\n");
  // The if block opened above gets no closing brace in this function, so the highlight text has to
  // supply it.
  writeHilightSource(s, N, var, lobe());
  s.append("lightAmount=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n");
}

void NyraMtlSourceWriter::writeReflectionBranch(const char* var, ShaderSource& s) const {
  const int N = id;
  s.append("if( t < maxR )\n");
  s.append("{\n");
  writeReflectedRayHead(s, N, var);
  writeReflectDirSource(s, N, lobe());
  writeReflectedRayTail(s, N, var, [&] {
    // Dividing by maxR makes up for choosing this branch only with that probability. The chooser
    // is stretched back to the full range for the next hit: 0.1 with maxR 0.25 becomes 0.4.
    s.printf("    rayState->rayMultResult *= reflectionColor_%i/maxR;\n", N);
    s.append("    RAY_STATE_PATH_CHOOSER/=maxR;\n");
  });
  s.append("}\n");
}

// Picks one continuation per hit, weighted by the strongest channel of each colour. With scaled
// weights 0.25, 0.5 and 0.25, a chooser of 0.1 reflects, 0.6 refracts and 0.9 goes diffuse.
void NyraMtlSourceWriter::writeTraceForward(const char* var, ShaderSource& s) const {
  const int N = id;
  s.printf("// Generate rays for plugin %s\n", name);
  s.append("{\n");
  s.indent(1);
  s.append("float maxD=1.0f;\n");
  s.append("float maxR=1.0f;\n");
  s.append("float maxT=1.0f;\n");
  s.printf("maxR = max(reflectionColor_%i.x, max(reflectionColor_%i.y, reflectionColor_%i.z));\n", N, N, N);
  s.printf("maxT = max(refractionColor_%i.x, max(refractionColor_%i.y, refractionColor_%i.z));\n", N, N, N);
  s.printf("maxD = max(diffuseColor_%i.x, max(diffuseColor_%i.y, diffuseColor_%i.z));\n", N, N, N);
  // A zero weight takes the branch out of the choice, and its share goes to the remaining ones
  // because the sum is formed afterwards.
  s.append("if (RAY_STATE_GET_FLAG(RT_PATH_GI)!=0) {\n");
  s.append("  if (!reflectCaustics) maxR=0.0f;\n");
  s.append("  if (!refractCaustics) maxT=0.0f;\n");
  s.append("}\n");
  s.append("float componentsSum = maxR+maxT+maxD; // max(R+T+G, 1.0f);\n");
  // This text must define componentsLen, which the next three statements multiply by.
  writeComponentsGuardSource(s);
  s.append("maxR *= componentsLen;\n");
  s.append("maxT *= componentsLen;\n");
  s.append("maxD *= componentsLen;\n");
  // A copy is taken because the branches overwrite the chooser while still working out its new
  // value from t.
  s.append("float t = RAY_STATE_PATH_CHOOSER;\n");
  writeReflectionBranch(var, s);

  // Continues the if written by writeReflectionBranch, so no statement may be emitted between the
  // two.
  s.append("else if( t < (maxR+maxT) )\n");
  s.append("{\n");
  // The passed expression rescales the chooser within this branch: with maxR 0.25 and maxT 0.5,
  // t=0.6 gives 0.7.
  writeRefractedRaySource(s, N, var, "maxT", "(t-maxR)/maxT", v.refractAffectShadows != 0);
  s.append("}\n");

  s.append("else if( t < (maxR+maxT+maxD) )\n");
  s.append("{\n");
  // Once the GI bounce limit is reached the result is false and no diffuse ray is set up.
  s.append("  if (RAY_STATE_GI_DEPTH>=renderData->numGIBounces) {\n");
  s.printf("    %s=false;\n", var);
  s.append("  } else {\n");
  s.indent(1);
  writeDiffuseRaySource(s, N, var);
  s.printf("    rayState->rayMultResult *= diffuseColor_%i/maxD;\n", N);
  s.append("    RAY_STATE_PATH_CHOOSER=(t-maxR-maxT)/maxD;\n");
  s.printf("    %s=true;\n", var);
  s.append("  }\n");
  s.deindent(1);
  s.append("  }\n");
  s.append("}\n");

  // Reached when t lies beyond the sum of the weights, for instance when all three are zero; the
  // path ends here.
  s.append("else\n");
  s.append("{\n");
  s.printf("  %s=false;\n", var);
  s.append("}\n");
  s.deindent(1);
  s.append("}\n");
}

}  // namespace NUtils
