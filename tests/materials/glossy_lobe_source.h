// The shader text the BRDF source writers give the glossy models of instance 7, as the tests of
// the writers expect it: the hilight of a light up to its weight k, before the writer adds it, and
// the sampled direction of a traced reflection.
#pragma once

namespace NyraMaterialTest {

// Holds kernel text as string constants, each ending its lines in a newline so that a comparison
// covers layout as well as formulas. The two hilight texts compute k and weigh it against
// probLightSqr, leaving their if blocks open for the writer to close. The two direction texts have
// balanced braces and set reflectDir together with probRaySqr, the squared probability of that
// direction.
inline constexpr const char* kBlinnHilightSource =
    "  float4 hw=lightDir-viewDir;\n"
    "  float4 hn=matPostMultVec( &nm, hw );\n"
    "  hn=normalize(hn);\n"
    "  float cs1=hn.z;\n"
    "  if (cs1>1e-6f) {\n"
    "    if (cs1>1.0f) cs1=1.0f;\n"
    "    float cs=-2.0f*dot(normalize(hw), viewDir);\n"
    "    if (cs>1e-6f) {\n"
    "      float k=pow(cs1, hilightGlossiness_7)*(hilightGlossiness_7+1.0f)*0.5f/cs;\n"
    "      float probReflectionSqr=k*k;\n"
    "      k*=probLightSqr/(probReflectionSqr+probLightSqr);\n";

// Here cosh is the cosine of the half vector's angle, not a hyperbolic function, and tanhSqr is
// its squared tangent. With all cosines 1 and glossiness 0.5, divd is 1 and k is 1; probLightSqr 1
// then halves k.
inline constexpr const char* kWardHilightSource =
    "  float cs=dot(lightDir, normal_7);\n"
    "  if (cs>1e-3f) {\n"
    "    float cs1=-dot(viewDir, normal_7);\n"
    "    if (cs1>1e-3f) {\n"
    "      float4 h=normalize(lightDir-viewDir);\n"
    "      float cosh=dot(h, normal_7);\n"
    "      if (cosh>1e-3f) {\n"
    "        float tanhSqr=(1.0f/(cosh*cosh)-1.0f);\n"
    "        float divd=sqrt(cs1*cs)*2.0f*hilightGlossiness_7;\n"
    "        float k=(exp(-tanhSqr/hilightGlossiness_7)/divd);\n"
    "        float probReflectionSqr=k*k;\n"
    "        k*=probLightSqr/(probReflectionSqr+probLightSqr);\n";

// Mirrors viewDir about the sampled half vector; fabs keeps the divisor positive when h faces
// along the view.
inline constexpr const char* kBlinnDirectionSource =
    "\t\t    float4 nn=getSpecularDir(uv.x, uv.y, reflectGlossiness_7);\n"
    "\t\t    float4 h=normalize(matPostMultVec( &nm, nn ));\n"
    "\t\t    float cs=-2.0f*dot(h, viewDir);\n"
    "\t\t    probRaySqr=pow(nn.z, reflectGlossiness_7)*(reflectGlossiness_7+1.0f)*0.5f/fabs(cs);\n"
    "\t\t    probRaySqr*=probRaySqr;\n"
    "\t\t    reflectDir=viewDir+cs*h;\n";

// The squared tangent is glossiness times k, so the lobe's exponential is simply 1-uv.x, which
// probRaySqr reuses.
inline constexpr const char* kWardDirectionSource =
    "\t\t    float k=-log(1.0f-uv.x);\n"
    "\t\t    if (k>=0.0f) {\n"
    "\t\t      float thetaCos=sqrt(1.0f/(reflectGlossiness_7*k+1.0f));\n"
    "\t\t      float4 hn=getSphereDir(thetaCos, uv.y);\n"
    "\t\t      float4 hw=normalize(matPostMultVec(&nm, hn));\n"
    "\t\t      reflectDir=getReflectDir(viewDir, hw);\n"
    "\t\t      float cs=dot(reflectDir, normal_7);\n"
    "\t\t      float cs1=-dot(viewDir, normal_7);\n"
    "\t\t      float t=cs*cs1;\n"
    "\t\t      if (t<1e-6f) probRaySqr=1e18f;\n"
    "\t\t      else {\n"
    "\t\t        float divd=sqrt(t)*2.0f*reflectGlossiness_7;\n"
    "\t\t        probRaySqr=(1.0f-uv.x)/divd;\n"
    "\t\t        probRaySqr*=probRaySqr;\n"
    "\t\t      }\n"
    "\t\t    }\n";

}  // namespace NyraMaterialTest
