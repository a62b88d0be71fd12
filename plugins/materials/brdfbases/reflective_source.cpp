/*
 * Assembles interactive-engine shader text for four reflective materials, either a plain
 * description or sections of OpenCL code. A writer copies the parameters and dispatches each
 * request by scope, kind and section name. The initBRDF text declares variables suffixed with the
 * plug-in's id; the evalBRDF and traceForward texts then read them, so they belong after it in the
 * same kernel scope. Ray text is built from a head, a direction and a tail that share open braces
 * and one indentation level, so these helpers work only in that order. Spacing counts too, since
 * the tests compare the text character for character.
 */
#include "plugins/materials/brdfbases/reflective_source.h"

#include <cstring>
#include <functional>

#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

// A null first argument matches nothing, so a null section or scope falls through to the next test
// in write(). The second argument must not be null; the callers here pass literals.
bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// The description lines of a glossiness: its texture's text when one is set (nothing when that
// texture writes none), else its value.
void writeGlossinessDescription(ShaderSource& s, const char* keyword, float value, TextureFloatInterface* tex,
                                const char* scope, OCLData& ocl) {
  if (tex) {
    // The lookup comes before the keyword, so a texture without text cannot leave a keyword with
    // no value after it.
    if (RTTexInterface* rt = findRTTex(tex)) {
      s.append(keyword);
      rt->getRTTexSource("float", "", scope, s, ocl);
    }
    return;
  }
  s.append(keyword);
  s.printf("float %f\n", double(value));
}

// A glossiness variable of the OpenCL text: the value, or the texture's text into the variable;
// then its conversion to the lobe's exponent (Blinn) or roughness (Ward), -1 above 1 - 1e-6.
void writeGlossinessVariable(ShaderSource& s, const char* var, bool blinnLobe, float value, TextureFloatInterface* tex,
                             bool spacedAssignment, const char* scope, OCLData& ocl) {
  // With a texture that writes no text neither branch assigns, and the conversion below works on
  // what the variable already holds. The variable must therefore be declared and initialised
  // before this text.
  if (!tex) {
    s.printf("%s = %f;\n", var, double(value));
  } else if (RTTexInterface* rt = findRTTex(tex)) {
    s.indent(1);
    rt->getRTTexSource("float", var, scope, s, ocl);
    s.deindent(1);
  }
  // The two forms differ only in the spaces around the assignment. The sharp case is split off
  // first because 1 - g would otherwise reach 0, and the Blinn formula divides by a power of it.
  if (spacedAssignment)
    s.printf("if (%s>1.0f-1e-6f) %s = -1.0f;\n", var, var);
  else
    s.printf("if (%s>1.0f-1e-6f) %s=-1.0f;\n", var, var);
  s.append("else {\n");
  // A glossiness of 0.7 gives a Blinn exponent of 1/0.3^3.5 - 1, about 66.6, while Ward gets 0.3 *
  // 0.3 = 0.09. At 0 they are 0 and 1. Blinn thus grows with glossiness and Ward shrinks, so the
  // two values cannot be exchanged between lobes.
  if (blinnLobe)
    s.printf("  %s=(1.0f/pow(1.0f-%s, 3.5f)-1.0f);\n", var, var);
  else
    s.printf("  %s=(1.0f-%s)*(1.0f-%s);\n", var, var, var);
  s.append("}\n");
}

}  // namespace

// The values are constants, not parameters: only colour clamping is on. The callers place this
// block at different points of the description, so it ends on a full line and leaves no
// indentation behind.
void writeDescriptionSwitches(ShaderSource& s) {
  s.printf("lock_glossiness %i\n", 0);
  s.printf("affect_shadows %i\n", 0);
  s.printf("double_sided %i\n", 0);
  s.printf("reflect_on_backside %i\n", 0);
  s.printf("clamp_colors %i\n", 1);
}

int writeColorSectionSource(ShaderSource& s, const char* label, int id, const char* what, TextureInterface* tex,
                            const Color& value, bool inverted, const char* target, OCLData& ocl) {
  RTTexInterface* rt = nullptr;
  // The texture is resolved before anything is written. Returning later would leave a BEGIN line
  // without its END in text that is meant to be empty.
  if (tex && !(rt = findRTTex(tex))) return 0;
  if (label) s.printf("// %s %d: BEGIN \"%s\"\n", label, id, what);
  if (rt) {
    s.indent(1);
    rt->getRTTexSource("color", target, "OCL", s, ocl);
    s.deindent(1);
    // A texture's colour is known only when the shader runs, so the inversion is written as
    // OpenCL. It reads target back, and so has to follow the texture's assignment.
    if (inverted) s.printf("%s = (float4)( 1.0f, 1.0f, 1.0f, 0.0f ) - %s;\n", target, target);
  } else {
    // A constant is inverted here rather than in the shader: 0.25, 0.5, 1 is printed as 0.75, 0.5,
    // 0.
    const Color c = inverted ? Color(1.0f - value.r, 1.0f - value.g, 1.0f - value.b) : value;
    s.printf("%s = (float4)( %f, %f, %f, 0.0f );\n", target, double(c.r), double(c.g), double(c.b));
  }
  if (label) s.printf("// %s %d: END \"%s\"\n", label, id, what);
  return 1;
}

// The braces keep gamma local, so the block can appear more than once in a kernel. The colour is
// changed in place through its address; it must already hold its final linear value.
void writeLinearWorkflowSource(ShaderSource& s, const char* colorVar) {
  s.append("if (renderData->linearWorkflow) {\n");
  s.append("  float gamma=2.2f;\n");
  s.printf("  pow_color(&%s, gamma);\n", colorVar);
  s.append("}\n");
}

namespace {

// The normals turned by flipNormal_<id>, and the side turned with them.
void writeFlippedNormalsSource(ShaderSource& s, int id) {
  // Both normals get the same factor, so shading and geometric normal stay on the same side of
  // each other.
  s.printf("float nrmMult_%i=(flipNormal_%i? -1.0f : 1.0f);\n", id, id);
  s.printf("float4 normal_%i=nrmMult_%i*normal;\n", id, id);
  s.printf("float4 gnormal_%i=nrmMult_%i*rayState->rayHitGeomNormal;\n", id, id);
  // The side is switched last, and from the stored flag. After it, backSide tells the side
  // relative to the turned normal, no longer the one the ray hit.
  s.printf("if (flipNormal_%i) backSide_%i=!backSide_%i;\n", id, id, id);
}

}  // namespace

void writeSideSource(ShaderSource& s, int id) {
  s.printf("int backSide_%i=backSide;\n", id);
  s.printf("int hasRefraction_%i=0;\n", id);
  s.printf("int doubleSided_%i=0;\n", id);
  // Keeps the side as it was hit; it has to be written before the normals text, which may switch
  // backSide.
  s.printf("int realBack_%i=backSide_%i;\n", id, id);
  // doubleSided was just set to 0, so the flip happens only for a back-side hit by a transparent
  // shadow ray. The flag is evaluated at once: text that changes doubleSided afterwards does not
  // alter it.
  s.printf("int flipNormal_%i=(backSide_%i && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW) || doubleSided_%i));\n", id, id,
           id);
  writeFlippedNormalsSource(s, id);
}

void writeOneSidedSideSource(ShaderSource& s, int id) {
  s.printf("int backSide_%i=backSide;\n", id);
  s.printf("int flipNormal_%i=(backSide_%i && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW)));\n", id, id);
  writeFlippedNormalsSource(s, id);
}

// The density of a cosine-distributed ray is taken as 2 * cs, the same measure
// writeDiffuseRaySource stores, and both densities are compared squared. With cs = 0.5 and
// probLightSqr = 1 the ray's squared density is 1, so k = 0.5 * 1/(1+1) = 0.25. Light samples and
// diffuse rays share the contribution this way, so the two formulas must change together.
void writeLambertSource(ShaderSource& s, int id) {
  s.printf("  float cs=max(0.0f, dot(normal_%i, lightDir));\n", id);
  s.append("  float k=cs;\n");
  s.append("  float probReflectionSqr=2.0f*cs;\n");
  s.append("  probReflectionSqr*=probReflectionSqr;\n");
  s.append("  k*=probLightSqr/(probReflectionSqr+probLightSqr);\n");
}

// The names declared here carry no id, so the text needs a block of its own; two samples in one
// scope would redeclare them. prms0 and prms1 must be visible where it lands.
void writeSampleSource(ShaderSource& s, const char* lead) {
  s.printf("%sint seed = (int) RAY_STATE_SEED;\n", lead);
  s.printf("%sint currentDepth = (int) RAY_STATE_DEPTH;\n", lead);
  s.printf("%sint traceIndex = (int) RAY_STATE_TRACE_INDEX;\n", lead);
  s.printf("%sfloat2 uv=nmcFast2_cl(seed, traceIndex, currentDepth, 0, prms0, prms1);\n", lead);
}

void writeSampleFrameSource(ShaderSource& s, int id, const char* lead) {
  writeSampleSource(s, lead);
  s.printf("%sMatrix33 nm;\n", lead);
  // The frame is built about the turned normal of this plug-in, so any flip of normal_<id> has to
  // come earlier in the text.
  s.printf("%smakeNormalMatrixM(normal_%i, &nm, rayState->rayHitEdge1);\n", lead, id);
}

// Past the first bounce the sum is raised to at least 1, so only a camera-level path can be ended
// here. The return leaves the whole enclosing kernel function. Whatever gets past it has a sum of
// at least 1e-8, which keeps the division below finite.
void writeComponentsGuardSource(ShaderSource& s) {
  s.append("if (RAY_STATE_DEPTH>0) componentsSum=max(1.0f, componentsSum);\n");
  s.append("if( componentsSum < 1e-8f ) \n");
  s.append("{\n");
  s.append("\tRAY_STATE_SET_FLAG(RT_INACTIVE);\n");
  s.append("\treturn;\n");
  s.append("}\n");
  s.append("const float componentsLen = 1.0f / componentsSum;\n");
}

// Expects the block opened by writeEval, with nm already inverted, and closes it. Each lobe
// computes its density k, squares it, weighs it against probLightSqr and adds half of the result
// times the light. Each case leaves exactly one of its own ifs open: the two closing lines after
// the switch end that one and the caller's block, so a new case must do the same.
void writeHilightSource(ShaderSource& s, int id, const char* target, ReflectionLobe lobe) {
  switch (lobe) {
    case phongLobe:
      s.printf("  float4 reflectDir=viewDir-2.0f*normal_%i*dot(normal_%i, viewDir);\n", id, id);
      s.append("  float cs=dot(reflectDir, lightDir);\n");
      // Keeps a zero or negative cosine out of pow, and drops light arriving from behind the
      // mirror direction.
      s.append("  if (cs>1e-6f) {\n");
      s.printf("    float k=pow(cs, hilightGlossiness_%i)*(hilightGlossiness_%i+1.0f);\n", id, id);
      s.append("    float probReflectionSqr=k*k;\n");
      s.append("    k*=probLightSqr/(probReflectionSqr+probLightSqr);\n");
      s.printf("    %s+=reflectionColor_%i*(k*0.5f)*lightAmount;\n", target, id);
      break;
    case blinnLobe:
      s.append("  float4 hw=lightDir-viewDir;\n");
      // nm has been inverted, so this takes the half vector into the normal's frame, where its z
      // is the cosine to the normal. With the matrix not inverted hn.z would mean something else.
      s.append("  float4 hn=matPostMultVec( &nm, hw );\n");
      s.append("  hn=normalize(hn);\n");
      s.append("  float cs1=hn.z;\n");
      s.append("  if (cs1>1e-6f) {\n");
      // Rounding can push the cosine slightly above 1, and a large exponent would magnify that.
      s.append("    if (cs1>1.0f) cs1=1.0f;\n");
      s.append("    float cs=-2.0f*dot(normalize(hw), viewDir);\n");
      s.append("    if (cs>1e-6f) {\n");
      // Dividing by cs turns the half vector's density into one over light directions. With cs1 =
      // 1, cs = 2 and an exponent of 23.7, k = 24.7 * 0.5 / 2, about 6.2. The test above keeps the
      // divisor away from 0.
      s.printf("      float k=pow(cs1, hilightGlossiness_%i)*(hilightGlossiness_%i+1.0f)*0.5f/cs;\n", id, id);
      s.append("      float probReflectionSqr=k*k;\n");
      s.append("      k*=probLightSqr/(probReflectionSqr+probLightSqr);\n");
      s.printf("      %s+=reflectionColor_%i*(k*0.5f)*lightAmount;\n", target, id);
      s.append("    }\n");
      break;
    case wardLobe:
      s.printf("  float cs=dot(lightDir, normal_%i);\n", id);
      s.append("  if (cs>1e-3f) {\n");
      s.printf("    float cs1=-dot(viewDir, normal_%i);\n", id);
      s.append("    if (cs1>1e-3f) {\n");
      s.append("      float4 h=normalize(lightDir-viewDir);\n");
      s.printf("      float cosh=dot(h, normal_%i);\n", id);
      s.append("      if (cosh>1e-3f) {\n");
      // This is the squared tangent of the angle between half vector and normal, 1/cos^2 - 1; the
      // three threshold tests before it keep both divisions and the square root in range. With all
      // cosines 1 and a roughness of 0.16 the tangent is 0 and k = 1/0.32 = 3.125.
      s.append("        float tanhSqr=(1.0f/(cosh*cosh)-1.0f);\n");
      s.printf("        float divd=sqrt(cs1*cs)*2.0f*hilightGlossiness_%i;\n", id);
      s.printf("        float k=(exp(-tanhSqr/hilightGlossiness_%i)/divd);\n", id);
      s.append("        float probReflectionSqr=k*k;\n");
      s.append("        k*=probLightSqr/(probReflectionSqr+probLightSqr);\n");
      s.printf("        %s+=reflectionColor_%i*(k*0.5f)*lightAmount;\n", target, id);
      s.append("      }\n");
      s.append("    }\n");
      break;
  }
  s.append("  }\n");
  s.append("}\n");
}

// Fills the reflectDir and probRaySqr declared by writeReflectedRayHead. A negative glossiness
// marks a sharp reflection: that branch leaves probRaySqr at its starting 1e18, while the lobes
// replace it with a squared density.
void writeReflectDirSource(ShaderSource& s, int id, ReflectionLobe lobe) {
  s.printf("  if (reflectGlossiness_%i<0.0f) {\n", id);
  s.printf("    const float IdotN = dot( viewDir, normal_%i );\n", id);
  s.printf("    reflectDir = viewDir - normal_%i*(2.0f*IdotN);\n", id);
  // normalize on a float4 takes all four components into the length, so a leftover w would shorten
  // the direction.
  s.append("    reflectDir.w=0.0f;\n");
  s.append("    reflectDir=normalize(reflectDir);\n");
  s.append("  } else {\n");
  switch (lobe) {
    case phongLobe:
      writeSampleSource(s, "    ");
      s.printf("    float4 rdir = getReflectDir(viewDir, normal_%i);\n", id);
      s.append("    Matrix33 nm;\n");
      s.append("    makeNormalMatrixM( normal, &nm, rayState->rayHitEdge1 );\n");
      s.printf("    float4 ndir=getSpecularDirEx(uv.x, uv.y, reflectGlossiness_%i, &probRaySqr);\n", id);
      // getSpecularDirEx is handed the address of probRaySqr; the value is squared here because
      // the tail stores a squared density.
      s.append("    probRaySqr*=probRaySqr;\n");
      s.append("\treflectDir = matPostMultVec( &nm, ndir );\n");
      break;
    case blinnLobe:
      writeSampleFrameSource(s, id, "    ");
      s.printf("    float4 nn=getSpecularDir(uv.x, uv.y, reflectGlossiness_%i);\n", id);
      s.append("    float4 h=normalize(matPostMultVec( &nm, nn ));\n");
      // cs serves twice: it reflects viewDir about h, and it is the divisor of the density below.
      s.append("    float cs=-2.0f*dot(h, viewDir);\n");
      // The same density as in the Blinn highlight, with nn.z as the cosine to the normal. Rays
      // and light samples are weighed against each other by it, so the two must stay equal. fabs
      // covers a half vector on the far side of viewDir.
      s.printf("    probRaySqr=pow(nn.z, reflectGlossiness_%i)*(reflectGlossiness_%i+1.0f)*0.5f/fabs(cs);\n", id, id);
      s.append("    probRaySqr*=probRaySqr;\n");
      s.append("    reflectDir=viewDir+cs*h;\n");
      break;
    case wardLobe:
      writeSampleFrameSource(s, id, "    ");
      s.append("    float k=-log(1.0f-uv.x);\n");
      s.append("    if (k>=0.0f) {\n");
      // This makes the squared tangent equal to roughness * k. With uv.x = 0.5 and a roughness of
      // 0.09, k is 0.693, the squared tangent 0.062 and the cosine about 0.970.
      s.printf("      float thetaCos=sqrt(1.0f/(reflectGlossiness_%i*k+1.0f));\n", id);
      s.append("      float4 hn=getSphereDir(thetaCos, uv.y);\n");
      s.append("      float4 hw=normalize(matPostMultVec(&nm, hn));\n");
      s.append("      reflectDir=getReflectDir(viewDir, hw);\n");
      s.printf("      float cs=dot(reflectDir, normal_%i);\n", id);
      s.printf("      float cs1=-dot(viewDir, normal_%i);\n", id);
      s.append("      float t=cs*cs1;\n");
      // A direction at grazing angle or below the surface would mean a square root of a negative
      // number or a division by nearly 0, so it gets the sharp value instead.
      s.append("      if (t<1e-6f) probRaySqr=1e18f;\n");
      s.append("      else {\n");
      s.printf("        float divd=sqrt(t)*2.0f*reflectGlossiness_%i;\n", id);
      // Since the squared tangent is roughness * k, exp(-tangent^2/roughness) is exactly 1 - uv.x.
      // This is therefore the highlight's Ward density without another exponential.
      s.append("        probRaySqr=(1.0f-uv.x)/divd;\n");
      s.append("        probRaySqr*=probRaySqr;\n");
      s.append("      }\n");
      s.append("    }\n");
      break;
  }
  s.append("  }\n");
}

// refractDir_<id> and refractionColor_<id> must be declared by the surrounding text. Probability
// and chooser are pasted in as they are: probability stands right after a division sign, so a sum
// has to be passed in parentheses, and it must not evaluate to 0.
void writeRefractedRaySource(ShaderSource& s, int id, const char* target, const char* probability,
                             const char* chooser, bool affectShadows) {
  s.append("  if (RAY_STATE_DEPTH>=renderData->numBounces) {\n");
  s.printf("    %s=false;\n", target);
  s.append("  } else {\n");
  s.printf("    makeSpawnedRay(rayState, RT_REFRACTION | RT_PATH_REFRACTION | RT_SHADED_PER_ITER, refractDir_%i, 0.0f, "
           "1e18f);\n",
           id);
  s.append("    RAY_STATE_DEPTH+=1.0f;\n");
  s.printf("    rayState->rayMultResult *= refractionColor_%i/%s;\n", id, probability);
  s.printf("    RAY_STATE_PATH_CHOOSER=%s;\n", chooser);
  if (!affectShadows) s.append("    rayState->rayMiscParams3.y=1e18f;\n");
  s.printf("    %s=1;\n", target);
  s.append("  }\n");
}

// The text ends inside the else branch, so the caller can add its weight and its success value
// there and must then close the brace itself. rayMiscParams2 is copied before makeSpawnedRay gets
// the ray state, which keeps the old value readable for those lines.
void writeDiffuseRaySource(ShaderSource& s, int id, const char* target) {
  s.append("  float4 rayMiscParams2 = rayState->rayMiscParams2;\n");
  writeSampleFrameSource(s, id, "  ");
  s.append("  float4 ndir=getDiffuseDir(uv.x, uv.y);\n");
  s.append("  float4 dir = matPostMultVec( &nm, ndir );\n");
  s.append("  makeSpawnedRay(rayState, RT_GI | RT_PATH_GI | RT_SHADED_PER_ITER, dir, 0.0f, 1e18f);\n");
  s.append("  RAY_STATE_DEPTH+=1.0f;\n");
  s.append("  RAY_STATE_GI_DEPTH+=1.0f;\n");
  s.printf("  if( dot(gnormal_%i, dir ) < 1e-6f ) {\n", id);
  s.printf("    %s=false;\n", target);
  s.append("  } else {\n");
  s.printf("    float probRay = 2.0f * dot( dir, normal_%i );\n", id);
  // Twice the cosine, squared: a cosine of 0.5 stores 1, matching the weight in
  // writeLambertSource.
  s.append("    rayState->rayMiscParams3.y = probRay*probRay;\n");
}

// The parameters are copied, but the name and the textures remain the caller's pointers and must
// outlive the writer.
ReflectiveSourceWriter::ReflectiveSourceWriter(Kind kind, const ReflectiveSourceValues& values)
    : kind(kind), v(values), name(values.name ? values.name : "(null)"), id(int(values.id)) {
  // An int prints in at most 11 characters and the longest prefix here has 18, so with the
  // terminator 30 of the 32 bytes are used. The prefixes must match the names spelled out in the
  // shader lines elsewhere, such as reflectionColor_%i.
  safeSnprintf(reflectionColorVar, sizeof(reflectionColorVar), "reflectionColor_%i", id);
  safeSnprintf(hilightVar, sizeof(hilightVar), "hilightGlossiness_%i", id);
  safeSnprintf(reflectVar, sizeof(reflectVar), "reflectGlossiness_%i", id);
  safeSnprintf(transparencyVar, sizeof(transparencyVar), "transparencyColor_%i", id);
}

int ReflectiveSourceWriter::write(const char* section, const char* target, const char* scope, ShaderSource& s,
                                  OCLData& ocl) const {
  // Lets every writer below pass target to a %s format.
  if (!target) target = "";
  if (is(scope, "MaterialDescriptor")) {
    writeDescription(scope, s, ocl);
    return 1;
  }
  // Has to stand after the description, which Phong does write, and before the sections, which it
  // does not.
  if (kind == phong) return 0;
  if (is(section, "getReflectionColor")) return writeColor(true, target, s, ocl);
  if (is(section, "getTransparencyColor")) return writeColor(false, target, s, ocl);
  if (is(section, "initBRDF")) {
    writeInit(scope, s, ocl);
    return 1;
  }
  if (is(section, "evalBRDF")) {
    writeEval(target, s);
    return 1;
  }
  if (is(section, "traceForward")) {
    if (kind == mirror)
      writeMirrorTrace(target, s);
    else
      writeTrace(target, s);
    return 1;
  }
  return 0;
}

void ReflectiveSourceWriter::writeDescription(const char* scope, ShaderSource& s, OCLData& ocl) const {
  // The colour written is the transparency itself, followed by invert_color; the OpenCL text of
  // Blinn and Ward does that inversion in its own code. The constant stays even when a texture
  // adds its lines after it.
  auto reflection = [&] {
    s.append("reflection\n");
    s.printf("color %f %f %f\n", double(v.transparency.r), double(v.transparency.g), double(v.transparency.b));
    if (RTTexInterface* rt = findRTTex(v.transparencyTex)) {
      rt->getRTTexSource("color", "", scope, s, ocl);
      s.printf("bitmap_mult %f\n", double(v.transparencyTexMult));
    }
    s.append("invert_color\n");
  };
  switch (kind) {
    case blinn: {
      writeDescriptionSwitches(s);
      s.printf("brdf_type %i\n", 1);
      // Blinn keeps the constant and repeats the keyword for a texture, with its multiplier. Ward
      // and Phong go through writeGlossinessDescription instead, where the texture replaces the
      // constant and no multiplier is written.
      const struct {
        const char* keyword;
        float value;
        TextureFloatInterface* tex;
        float mult;
      } glossiness[2] = {{"hilight_glossiness\n", v.hilightGlossiness, v.hilightTex, v.hilightTexMult},
                         {"reflection_glossiness\n", v.reflectionGlossiness, v.reflectionTex, v.reflectionTexMult}};
      for (const auto& g : glossiness) {
        s.append(g.keyword);
        s.printf("float %f\n", double(g.value));
        if (RTTexInterface* rt = findRTTex(g.tex)) {
          s.append(g.keyword);
          rt->getRTTexSource("float", "", scope, s, ocl);
          s.printf("bitmap_mult %f\n", double(g.mult));
        }
      }
      reflection();
      s.printf("reflection_maxdepth %i\n", v.traceDepth);
      break;
    }
    case ward:
      reflection();
      writeGlossinessDescription(s, "reflection_glossiness\n", v.reflectionGlossiness, v.reflectionTex, scope, ocl);
      writeDescriptionSwitches(s);
      s.printf("reflection_maxdepth %i\n", v.traceDepth);
      s.printf("brdf_type %i\n", 2);
      writeGlossinessDescription(s, "hilight_glossiness\n", v.hilightGlossiness, v.hilightTex, scope, ocl);
      break;
    case phong:
      reflection();
      writeGlossinessDescription(s, "reflection_glossiness\n", v.reflectionGlossiness, v.reflectionTex, scope, ocl);
      writeDescriptionSwitches(s);
      s.printf("brdf_type %i\n", 0);
      writeGlossinessDescription(s, "hilight_glossiness\n", v.hilightGlossiness, v.hilightTex, scope, ocl);
      break;
    // A mirror has no glossiness parameter to report: it writes a fixed 1.0 and no brdf_type or
    // highlight line.
    case mirror:
      reflection();
      s.append("reflection_glossiness\nfloat 1.0\n");
      writeDescriptionSwitches(s);
      s.printf("reflection_maxdepth %i\n", v.traceDepth);
      break;
  }
}

// The colour getters. Blinn and Ward write 1 - transparency as the reflection colour; the mirror
// writes its colour (the multiplier of its texture is not applied) and frames the text with
// BEGIN/END comments, as Blinn does.
int ReflectiveSourceWriter::writeColor(bool reflection, const char* target, ShaderSource& s, OCLData& ocl) const {
  const char* what = reflection ? "getReflectionColor" : "getTransparencyColor";
  const char* label = kind == blinn ? "BRDFBlinn" : kind == mirror ? "BRDFMirror" : nullptr;
  // Only the mirror's reflection has a colour of its own. The other getters all read the
  // transparency, inverted when the reflection is asked for.
  const bool own = kind == mirror && reflection;
  return writeColorSectionSource(s, label, id, what, own ? v.colorTex : v.transparencyTex,
                                 own ? v.color : v.transparency, reflection && kind != mirror, target, ocl);
}

void ReflectiveSourceWriter::writeInit(const char* scope, ShaderSource& s, OCLData& ocl) const {
  const bool filtered = kind != ward;  // the reflection colour is filtered by the transparency
  if (kind == blinn) s.append("//BRDFBlinn::initBRDF()\n");
  if (kind == mirror) s.append("//BRDFMirror::initBRDF()\n");
  s.printf("// Initialize BRDF for plugin %s\n", name);
  // The colours are declared as black first because the getters may write nothing; a texture
  // without text then leaves valid code and a black colour.
  if (filtered) s.printf("float4 %s = (float4)(0.f,0.f,0.f,0.f);\n", transparencyVar);
  s.printf("float4 reflectionColor_%i = (float4)(0.f,0.f,0.f,0.f);\n", id);
  write("getReflectionColor", reflectionColorVar, scope, s, ocl);
  if (filtered) {
    write("getTransparencyColor", transparencyVar, scope, s, ocl);
    // Needs both colours, so it follows both getters, and it precedes the linear workflow step,
    // which must see the filtered colour. A Blinn transparency of 0.25 gives 0.75 * 0.75 = 0.5625;
    // a mirror colour of 0.5 under it gives 0.375.
    s.printf("%s = %s * ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - %s);\n", reflectionColorVar, reflectionColorVar,
             transparencyVar);
  }
  writeLinearWorkflowSource(s, reflectionColorVar);
  writeSideSource(s, id);
  // The mirror's eval and trace texts read no glossiness variable, so none is declared.
  if (kind == mirror) return;
  // Negative means sharp: evalBRDF then adds no highlight and traceForward takes the mirror
  // direction.
  s.printf("float hilightGlossiness_%i=-1.0f;\n", id);
  s.printf("float reflectGlossiness_%i=-1.0f;\n", id);
  writeGlossinessVariable(s, reflectVar, kind == blinn, v.reflectionGlossiness, v.reflectionTex, true, scope, ocl);
  writeGlossinessVariable(s, hilightVar, kind == blinn, v.hilightGlossiness, v.hilightTex, false, scope, ocl);
}

// The mirror only filters the light passing through, without a highlight. The other kinds add
// their highlight to target first and overwrite lightAmount afterwards; reversed, the highlight
// would be lit by the filtered light.
void ReflectiveSourceWriter::writeEval(const char* target, ShaderSource& s) const {
  if (kind == mirror) {
    s.append("//BRDFMirror::evalBRDF()\n");
    s.printf("lightAmount = %s * lightAmount;\n", transparencyVar);
    return;
  }
  if (kind == blinn) s.append("//BRDFBlinn::evalBRDF()\n");
  s.printf("// Eval BRDF for plugin %s\n", name);
  s.printf("int checkFlags_%i=RT_PATH_NOSPECULAR;\n", id);
  if (kind == blinn) s.append("reflectCaustics=1;\n");
  // With reflectCaustics at 0, paths that carry RT_PATH_GI lose the highlight as well. Blinn has
  // just set it to 1, so there this adds nothing; Ward uses the value of the surrounding text.
  s.printf("checkFlags_%i|=(reflectCaustics? 0 : RT_PATH_GI);\n", id);
  s.printf("if (hilightGlossiness_%i>=0.0f && RAY_STATE_GET_FLAG(checkFlags_%i)==0) {\n", id, id);
  s.append("  Matrix33 nm;\n");
  s.printf("  makeNormalMatrixM(normal_%i, &nm, rayState->rayHitEdge1);\n", id);
  s.append("  matInvertSelf( &nm );\n");
  writeHilightSource(s, id, target, kind == blinn ? blinnLobe : wardLobe);
  // writeHilightSource has closed the highlight block, so this line runs even when the highlight
  // was skipped.
  if (kind == blinn)
    s.printf("lightAmount = %s*lightAmount;\n", transparencyVar);
  else
    s.printf("lightAmount = (float4)( 1.0f, 1.0f, 1.0f, 0.0f ) - reflectionColor_%i;\n", id);
}

// Opens an else branch and raises the source's indentation; writeReflectedRayTail undoes both, so
// one must never be used without the other. With numBounces = 3, rays leave at depths 0, 1 and 2.
// The direction text goes between the two and has to assign reflectDir.
void writeReflectedRayHead(ShaderSource& s, int id, const char* target) {
  s.append("  if (RAY_STATE_DEPTH>=renderData->numBounces) {\n");
  s.printf("    %s=false;\n", target);
  s.append("  } else {\n");
  s.indent(1);
  s.printf("  if (backSide_%i) {\n", id);
  s.printf("    normal_%i=-normal_%i;\n", id, id);
  s.printf("    gnormal_%i=-gnormal_%i;\n", id, id);
  s.printf("    backSide_%i=!backSide_%i;\n", id, id);
  s.append("  }\n");
  s.append("  float4 reflectDir;\n");
  // Stands for a sharp ray unless a lobe overwrites it.
  s.append("  float probRaySqr=1e18f;\n");
}

void writeReflectedRayTail(ShaderSource& s, int id, const char* target, const std::function<void()>& multiplier) {
  s.printf("  if (dot(gnormal_%i, reflectDir)<1e-6f) {\n", id);
  s.printf("    %s=0;\n", target);
  s.append("  } else {\n");
  // A ray spawned without caustics is marked RT_PATH_NOSPECULAR, the flag the evalBRDF text tests
  // before adding a highlight.
  s.append("    int flags=(reflectCaustics? 0 : RT_PATH_NOSPECULAR);\n");
  s.append(
      "    makeSpawnedRay(rayState, RT_REFLECTION | RT_PATH_REFLECTION | RT_SHADED_PER_ITER | flags, reflectDir, 0.0f, "
      "1e18f);\n");
  s.append("    RAY_STATE_DEPTH+=1.0f;\n");
  // Called at once, while the text is being written, so lambdas capturing locals by reference are
  // fine. Its lines land inside the success branch, where no rejected ray is weighted.
  multiplier();
  s.append("    rayState->rayMiscParams3.y=probRaySqr;\n");
  s.printf("    %s=1;\n", target);
  s.append("  }\n");
  s.deindent(1);
  s.append("  }\n");
}

namespace {

// Despite its name transpProbR ends up as the chance to reflect, 1 minus the mean transparency.
// For 0.25, 0.5, 1 the mean is 0.583 and the chance 0.417. The brace stays open for the caller. A
// fully transparent material gets 0, so a chooser of 0 or more skips the branch that divides by
// it.
void writeTransparencyChoice(ShaderSource& s, int id) {
  s.printf("float transpProbR = (transparencyColor_%i.x + transparencyColor_%i.y + transparencyColor_%i.z) / 3.0f;\n",
           id, id, id);
  s.append("transpProbR = 1.0f - transpProbR;\n");
  s.append("if( RAY_STATE_PATH_CHOOSER < (transpProbR) )\n");
  s.append("{\n");
}

void writeReflectionWeight(ShaderSource& s, int id) {
  s.printf("    rayState->rayMultResult *= reflectionColor_%i / (transpProbR);\n", id);
  // Stretches the used part of the chooser back over 0 to 1 so it can serve the next choice: 0.25
  // / 0.417 = 0.6.
  s.append("    RAY_STATE_PATH_CHOOSER = RAY_STATE_PATH_CHOOSER / (transpProbR);\n");
}

}  // namespace

// Blinn chooses between reflecting and passing through; Ward reflects whenever the depth and
// surface tests allow. The text sets target to 1 for a spawned ray, 0 or false for none, and 2 for
// the pass-through branch, which spawns no ray here.
void ReflectiveSourceWriter::writeTrace(const char* target, ShaderSource& s) const {
  if (kind == blinn) s.append("//BRDFBlinn::traceForward()\n");
  s.printf("// Generate rays for plugin %s\n", name);
  s.append("{\n");
  s.indent(1);
  if (kind == blinn) {
    s.append("reflectCaustics=1;\n");
    writeTransparencyChoice(s, id);
  } else {
    s.append("float maxR=1.0f;\n");
    s.append("float componentsSum = maxR;\n");
    writeComponentsGuardSource(s);
    // A plain block in place of Blinn's if, so that the closing brace after the tail fits both
    // kinds.
    s.append("{\n");
  }
  writeReflectedRayHead(s, id, target);
  writeReflectDirSource(s, id, kind == blinn ? blinnLobe : wardLobe);
  writeReflectedRayTail(s, id, target, [&] {
    if (kind == blinn)
      writeReflectionWeight(s, id);
    else
      s.printf("    rayState->rayMultResult *= reflectionColor_%i/maxR;\n", id);
  });
  s.append("}\n");
  if (kind == blinn) {
    s.append("else {\n");
    // The other part of the chooser is stretched too: 0.7 becomes (0.7 - 0.417) / 0.583, about
    // 0.486.
    s.append("    RAY_STATE_PATH_CHOOSER = (RAY_STATE_PATH_CHOOSER-transpProbR) / (1.0f-transpProbR);\n");
    s.printf(
        "    rayState->rayMultResult *= ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - reflectionColor_%i)/(1.0f-transpProbR);\n",
        id);
    s.printf("  %s=2;\n", target);
    s.append("}\n");
  }
  s.deindent(1);
  s.append("}\n");
}

// The same frame as Blinn's trace, but without a glossy branch: the direction is the sharp one and
// probRaySqr keeps the 1e18 from the head.
void ReflectiveSourceWriter::writeMirrorTrace(const char* target, ShaderSource& s) const {
  s.append("//BRDFMirror::traceForward()\n");
  s.printf("// Generate rays for plugin %s\n", name);
  s.append("{\n");
  s.indent(1);
  writeTransparencyChoice(s, id);
  writeReflectedRayHead(s, id, target);
  s.printf("  const float IdotN = dot( viewDir, normal_%i );\n", id);
  s.printf("  reflectDir = viewDir - normal_%i*(2.0f*IdotN);\n", id);
  s.append("  reflectDir.w=0.0f;\n");
  s.append("  reflectDir=normalize(reflectDir);\n");
  writeReflectedRayTail(s, id, target, [&] { writeReflectionWeight(s, id); });
  s.append("}\n");
  s.append("else {\n");
  s.append("    RAY_STATE_PATH_CHOOSER = (RAY_STATE_PATH_CHOOSER-transpProbR) / (1.0f-transpProbR);\n");
  s.printf("  %s=2;\n", target);
  s.append("}\n");
  s.deindent(1);
  s.append("}\n");
}

}  // namespace NUtils
