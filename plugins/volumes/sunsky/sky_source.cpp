// The sky's text and data for the interactive engine: the descriptor with a 100 x 100 table of
// sky colours, the functions the colour code shares, and the colour code of the frame's sky.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/shading/shader_source.h"
#include "plugins/volumes/sunsky/sky_data.h"

namespace nyra_sunsky {

namespace {

// The descriptor's width and height and both loops of skyTable use this one value, so the
// announced size and the data agree: 100 x 100 entries of four floats make 40000.
constexpr int kTableSide = 100;

// The fourth component is written as zero so that dot() on two such vectors in the generated text
// equals the three-component product. "%f" keeps six decimals, so a component of 0.0000004 arrives
// as 0.
void float4(ShaderSource& s, const char* name, const Vector& v) {
  s.printf("float4 %s=(float4)(%f, %f, %f, 0.0f);\n", name, v.x, v.y, v.z);
}
void float4(ShaderSource& s, const char* name, const Color& c) {
  s.printf("float4 %s=(float4)(%f, %f, %f, 0.0f);\n", name, c.r, c.g, c.b);
}
void array5(ShaderSource& s, const char* name, const float c[5]) {
  s.printf("float %s[5]={%f, %f, %f, %f, %f};\n", name, c[0], c[1], c[2], c[3], c[4]);
}

// PerezFunction divides by its own value at the zenith: with theta 0 and gamma equal to thetaS,
// num equals den and the result is lvz. chromaToColor scales its colour to intensity 1, which
// leaves the brightness to the Y it is later multiplied by. atmosFunc returns its limit x where
// B*x is small, since the quotient would become 0/0 for a horizontal ray.
const char* const sharedFunctions[] = {
    "float PerezFunction(float coeffs[5], float theta, float gamma, float thetaS, float lvz) {\n"
    "\tfloat A=coeffs[0], B=coeffs[1], C=coeffs[2], D=coeffs[3], E=coeffs[4];\n"
    "\tfloat num=(1.0f+A*exp(B/cos(theta)))*(1.0f+C*exp(D*gamma)+E*float_sqr(cos(gamma)));\n"
    "\tfloat den=(1.0f+A*exp(B))*(1.0f+C*exp(D*thetaS)+E*float_sqr(cos(thetaS)));\n"
    "\treturn lvz*num/den;\n"
    "}\n",
    "float SampleCIESky(int skymodel, float costh, float gamma, float cs) { //30.09.09\n"
    "\tswitch (skymodel) {\n"
    "\t\tcase 0: return 0;\n"
    "\t\tcase 1: return (1.0f-exp(-0.32f/costh))*(1.0f+10.98f*exp(-3.0f*gamma)+0.4945f*float_sqr(cs));\n"
    "\t\tcase 2: return 1.0f+2.0f*costh;\n"
    "\t}\n"
    "\treturn 0.0f;\n"
    "}\n",
    "float4 chromaToColor(float x, float y) {\n"
    "\tfloat4 XYZ=(float4)(x/y, 1.0f, (1.0f-x-y)/y, 0.0f);\n"
    "\tfloat4 rgb=XYZtoRGB(XYZ);\n"
    "\tfloat intens=intensityFloat4(rgb);\n"
    "\tif (intens<1e-6f) return (float4)(0.0f, 0.0f, 0.0f, 0.0f);\n"
    "\treturn rgb*(1.0f/intens);\n"
    "}\n",
    "float atmosFunc(float B, float x) {\n"
    "\tif (fabs(B*x)<0.01f) return x;\n"
    "\treturn (1.0f-exp(-B*x))/B;\n"
    "}\n",
};

}  // namespace

// A return of 1 means that text or data was written and 0 that nothing was. The descriptor scope
// is handled first, so there a part such as "color" ends silently in 0, while in other scopes an
// unknown part also prints a message.
int SkyData::getSource(const char* part, const char* result, const char* scope, ShaderSource& source,
                       OCLData& data) const {
  // strcmp needs a real string, so a null part becomes an empty one and ends up with the unknown
  // parts.
  part = part ? part : "";
  if (scope && std::strcmp(scope, "MaterialDescriptor") == 0) {
    if (std::strcmp(part, "parameters") != 0) return 0;
    source.printf("width %i\n", kTableSide);
    source.printf("height %i\n", kTableSide);
    source.append("array_id sky\n");
    source.append("env_mapping 5\n");
    const std::vector<float> table = skyTable();
    // The array's name has to match the array_id line written above.
    data.addFloatArray("sky", table.data(), int(table.size()));
    return 1;
  }
  if (std::strcmp(part, "additionalIncludes") == 0) {
    source.append("#include \"spectrum.cl\"\n");
    return 1;
  }
  if (std::strcmp(part, "otherFunctions") == 0) {
    for (const char* f : sharedFunctions) source.append(f);
    // The attenuation's height constants, about 1/1200 and 1/8803, as "%f" writes them.
    const float k1 = 0.00083331810f, k2 = 0.00011360016f;
    // This function calls atmosFunc, so its text has to follow the shared functions appended by
    // the loop.
    source.append("float4 atmosphericAttenuation(float4 upDir, float4 dir, float4 beta_m, float4 beta_p) {\n");
    source.append("\tfloat h0=1000.0f;\n\tfloat s=1e6f;\n");
    // Six decimals turn the constants into 0.000833 and 0.000114, and those are the values the
    // engine computes with.
    source.printf("\tfloat k1=%f;\n\tfloat k2=%f;\n", k1, k2);
    source.append(
        "\tfloat costheta=dot(upDir, dir);\n"
        "\tfloat B_1=k1*costheta;\n"
        "\tfloat B_2=k2*costheta;\n"
        "\tfloat constTerm_1=exp(-k1*h0)*atmosFunc(B_1, s);\n"
        "\tfloat constTerm_2=exp(-k2*h0)*atmosFunc(B_2, s);\n"
        "\treturn exp(-beta_p*constTerm_1)*exp(-beta_m*constTerm_2);\n"
        "}\n");
    return 1;
  }
  // The frame's values are written into the text as literals, so a change of sun or sky needs new
  // text.
  if (std::strcmp(part, "color") == 0) {
    source.append("float4 dir = rayState->rayDir;\n");
    float4(source, "upDir", params.upDir);
    float4(source, "sunDir", params.sunDir);
    float4(source, "sunColor", sunColor);
    // The floor of 1e-3 on costh keeps B/cos(theta) and -0.32/costh finite at and below the
    // horizon. The cosine to the sun is limited before acos because rounding can push it just past
    // 1, where acos gives NaN.
    source.append(
        "float costh=clamp(dot(upDir, dir), 1e-3f, 1.0f);\n"
        "float theta=acos(costh);\n"
        "float cs=dot(dir, sunDir);\n"
        "float gamma;\n"
        "if (cs<=-1.0f) { gamma=pi(); cs=-1.0f; }\n"
        "else if (cs>=1.0f) { gamma=0.0f; cs=1.0f; }\n"
        "else gamma=acos(cs);\n");
    source.append("float x;float y;float Y;\n");
    source.printf("// NOTE: SkyModel = %d\n", params.skyModel);
    // The clear sky takes its chromaticity from the Perez terms as the Preetham sky does, but its
    // luminance from the CIE formula. The overcast sky has one fixed chromaticity.
    switch (params.skyModel) {
      case skyPreetham:
      case skyCIEClear:
        array5(source, "perez_x", perez_x);
        array5(source, "perez_y", perez_y);
        array5(source, "perez_Y", perez_Y);
        if (params.skyModel == skyCIEClear) source.printf("float CIEmul=%f;\n", CIEmul);
        source.printf("x=PerezFunction(perez_x, theta, gamma, %f, %f);\n", thetaS, xz);
        source.printf("y=PerezFunction(perez_y, theta, gamma, %f, %f);\n", thetaS, yz);
        if (params.skyModel == skyPreetham)
          source.printf("Y=PerezFunction(perez_Y, theta, gamma, %f, %f);\n", thetaS, Yz);
        else
          source.append("Y=CIEmul*SampleCIESky(1, costh, gamma, cs);\n");
        break;
      case skyCIEOvercast:
        source.printf("float CIEmul=%f;\n", CIEmul);
        source.append("x=0.31;\ny=0.33;\n");
        source.append("Y=CIEmul*SampleCIESky(2, costh, gamma, cs);\n");
        break;
      default:
        break;
    }
    source.append("float4 skyColor_RGB;\n");
    source.append("float4 tintCorrection=(float4)(1.0f, 1.0f, 1.0f, 0.0f);\n");
    float4(source, "beta_m", beta_m);
    float4(source, "beta_p", beta_p);
    source.append("skyColor_RGB=chromaToColor(x, y)*Y;\n");
    source.append("float4 skycolor=skyColor_RGB;\n");
    // The intensity multiplier scales the Preetham sky alone: with a multiplier of 0.5 and a
    // photometric scale of 2 that sky gets a factor of 1, a CIE sky one of 2.
    if (params.skyModel != skyPreetham)
      source.printf("skycolor*=%f;\n", params.photometricScale);
    else
      source.printf("skycolor*=%f;\n", params.intensityMultiplier * params.photometricScale);
    if (!params.invisible) {
      // The disc's sampling density relative to the uniform hemisphere is 1/(1 - cos radius): a
      // cosine of 0.99999 gives about 100000. A disc too small for that division gets 1e18.
      source.printf("float probLight=(%f<1.0f-1e-6f)?1.0f/(1.0f-%f):1e18f;\n", cosSunRadius, cosSunRadius);
      source.append("float probReflection = rayState->rayMiscParams3.y;\n");
      source.append("float k=getLightWeight(probLight, probReflection);\n");
      source.printf("if (k>0.0f && dot(sunDir, dir)>%f) skycolor+=sunColor*k;\n", cosSunRadius);
    }
    source.append(
        "if (skycolor.x<0.0f) skycolor.x=0.0f;\n"
        "if (skycolor.y<0.0f) skycolor.y=0.0f;\n"
        "if (skycolor.z<0.0f) skycolor.z=0.0f;\n");
    source.printf("%s = skycolor;\n", result ? result : "");
    return 1;
  }
  std::printf("<_SkyData::getSource>: unknown source part: %s\n", part);
  return 0;
}

std::vector<float> SkyData::skyTable() const {
  std::vector<float> table(size_t(kTableSide * kTableSide * 4), 0.0f);
  const float pi = 3.14159265358979f;
  for (int i = 0; i < kTableSide; ++i)
    for (int j = 0; j < kTableSide; ++j) {
      // Row 0 is the zenith of the z axis and row 99 lies at 0.99 pi. Column 50 has phi 0 and
      // looks towards -y.
      const float theta = float(i) / float(kTableSide) * pi;
      const float phi = (2.0f * (float(j) / float(kTableSide)) - 1.0f) * pi;
      Vector d(std::sin(phi) * std::sin(theta), -std::cos(phi) * std::sin(theta), std::cos(theta));
      const float up = float(dot(params.upDir, d));
      // With a unit up vector the added part brings the height to 0.001 before normalising: a
      // direction at -0.5 gets 0.501 of the up vector.
      if (up < 0.001f) {
        d += params.upDir * (0.001f - up);
        const float len = d.length();
        if (len > 1e-12f) d = d / len;
      }
      const Color c = eval(d, 1e18f, true);
      // Entries are stored row by row: row 2, column 3 starts at float (200 + 3) * 4 = 812. The
      // fourth float keeps its initial 0.
      float* e = &table[size_t((i * kTableSide + j) * 4)];
      e[0] = c.r;
      e[1] = c.g;
      e[2] = c.b;
    }
  return table;
}

}  // namespace nyra_sunsky
