/*
 * Evaluates a two-colour checker pattern and writes the matching shader text. Both colour lookups
 * reduce to one share of white, taken at a point or averaged over a footprint, which mix then
 * bends by the contrast and uses to blend the two inputs. The bounds depend on a flag that
 * frameBegin refreshes, so a frame has to begin before they are asked for. A shader request is
 * checked first and then built in a separate source, which reaches the caller's only when both
 * colour inputs could supply text.
 */
#include "plugins/textures/checker/tex_checker.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/shading/shader_source.h"
#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexChecker {

namespace {

const AColor kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const AColor kBlack(0.0f, 0.0f, 0.0f, 0.0f);
// The black range while black_color is unset: opaque, although it evaluates transparent.
const AColor kBlackBounds(0.0f, 0.0f, 0.0f, 1.0f);

// The white area of [0, x] x [0, y] in doubled uv units.
double whiteArea(double x, double y) {
  // The pattern repeats every 2 units, so x splits into X whole periods and a rest rx in [0, 2).
  // Rounding down keeps the rest non-negative for negative x too: x = -0.5 gives X = -1 and rx =
  // 1.5.
  const double X = std::floor(std::floor(x) / 2.0), Y = std::floor(std::floor(y) / 2.0);
  const double rx = x - 2.0 * X, ry = y - 2.0 * Y;
  // Half of each whole period is white: a 2 x 2 block holds 2, and a strip ry high holds ry per
  // period. The branches below add the corner rx x ry, whose white cells are [0, 1) x [0, 1) and
  // [1, 2) x [1, 2).
  double f = (2.0 * Y + ry) * X + Y * rx;
  if (rx >= 1.0 && ry >= 1.0)
    f += (rx - 1.0) * (ry - 1.0) + 1.0;
  else if (ry >= 1.0)
    f += rx;
  else if (rx >= 1.0)
    f += ry;
  else
    f += rx * ry;
  return f;
}

}  // namespace

void TexChecker::parameters(ParamTable<TexChecker>& p) {
  addMappedTextureParams(p, 0);
  p.addParamTexture("white_color", &TexChecker::white_color, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1,
                    "The white checker color");
  p.addParamTexture("black_color", &TexChecker::black_color, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1,
                    "The black checker color");
  p.addParamTextureFloat("contrast", &TexChecker::contrast, 1.0f, -1, "Contrast value");
}

PluginInterface* TexChecker::newInterface(InterfaceID id) {
  // The cast picks the base subobject that a caller of EXT_RTTEX will cast back to.
  if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
  return MappedTexture::newInterface(id);
}

float TexChecker::whiteAt(const Vector& uvw) {
  const double s = std::floor(2.0 * double(uvw.x)), t = std::floor(2.0 * double(uvw.y));
  // An odd negative sum leaves -1, not 1, so the test is against 0: u = -0.25, v = 0.25 gives -1 +
  // 0 and black.
  return std::fmod(s + t, 2.0) == 0.0 ? 1.0f : 0.0f;
}

float TexChecker::whiteOver(const Vector& uvw, const Vector& duvw) {
  const double du = duvw.x, dv = duvw.y;
  const double area = 4.0 * du * dv;
  // Written as a negated comparison so that a NaN area, like one too small to divide by, also
  // falls back to the point.
  if (!(std::fabs(area) >= 1e-12)) return whiteAt(uvw);
  const double s = 2.0 * double(uvw.x), t = 2.0 * double(uvw.y);
  // Inclusion and exclusion over the box's four corners. It reaches du and dv to each side in
  // doubled units, hence the area 4 du dv. For uv (0.375, 0.125) and footprint (0.5, 0.25) the box
  // is [0.25, 1.25] x [0, 0.5]: (0 - 0 - 0.125 + 0.5) / 0.5 = 0.75. A negative side flips the sum
  // and the area alike.
  const double f =
      (whiteArea(s - du, t - dv) - whiteArea(s + du, t - dv) - whiteArea(s - du, t + dv) + whiteArea(s + du, t + dv)) /
      area;
  // Rounding may push the quotient slightly outside [0, 1]; a NaN fails both comparisons and gives
  // 0.
  return f > 1.0 ? 1.0f : (f >= 0.0 ? float(f) : 0.0f);
}

AColor TexChecker::mix(const NyraContext& rc, float f) const {
  const AColor w = inputColor(white_color, rc, kWhite);
  const AColor b = inputColor(black_color, rc, kBlack);
  const float c = contrast ? contrast->getTexFloat(rc) : 1.0f;
  // Contrast 1 keeps f, 0 gives 0.5 everywhere and -1 swaps the squares. Values beyond 1 push k
  // outside [0, 1]: f = 1 with c = 2 gives 1.5.
  const float k = f + (0.5f - f) * (1.0f - c);
  return blendColors(b, w, k);
}

AColor TexChecker::evalUVW(const NyraContext& rc, const Vector& uvw) { return mix(rc, whiteAt(uvw)); }

AColor TexChecker::evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  return mix(rc, whiteOver(uvw, duvw));
}

void TexChecker::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  blackSet = paramList && paramList->getParam("black_color") != nullptr;
}

void TexChecker::evalUVWBounds(AColor& lo, AColor& hi) {
  gatherInputBounds({{white_color, kWhite}, {blackSet ? black_color : nullptr, kBlackBounds}}, lo, hi);
}

Vector TexChecker::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  // The factor cancels the 0.01 contained in the shared finite difference.
  return bumpGradientByDifferences(rc, uvw, duvw) * 100.0f;
}

int TexChecker::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                               OCLData& oclData) {
  // A null sourceKind is accepted; a null output or variable is refused before any text is made.
  if (!var || !output || (sourceKind && std::strcmp(sourceKind, "MaterialDescriptor") == 0)) return 0;
  if (std::strcmp(output, "color") != 0 && std::strcmp(output, "bumpVector") != 0 &&
      std::strcmp(output, "colorForBump") != 0)
    return 0;
  // Written apart and appended whole: a request that fails half way leaves the source as it was.
  ShaderSource text;
  if (!writeSource(output, var, text, oclData)) return 0;
  source.append(text);
  return 1;
}

bool TexChecker::writeSource(const char* output, const char* var, ShaderSource& src, OCLData& data) {
  char temp[32];
  // The instance number keeps nested checkers apart: an inner one declares its own temporary and
  // still has to reach the outer one it was told to write to.
  std::snprintf(temp, sizeof(temp), "tempColor%d", int(uint32_t(getInstanceID())));
  // The input's text for an output in a block of its own, then its result copied to target.
  auto sub = [&](TextureInterface* input, const char* out, const char* target) {
    RTTexInterface* rt = findRTTex(input);
    if (!rt) return false;
    src.append("{\n");
    src.indent(1);
    rt->getRTTexSource(out, temp, "OCL", src, data);
    src.deindent(1);
    src.append("}\n");
    src.printf("%s = %s;\n", target, temp);
    return true;
  };
  if (std::strcmp(output, "bumpVector") != 0) {
    if (std::strcmp(output, "color") == 0) {
      src.append("float4 hitP = rayState->rayHitPoint * 0.3f;\n");
      src.append("float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );\n");
    } else {
      src.append("float4 hitTexUV = hitUV;\n");
    }
    RTTexInterface::getRTTexInterfaceSource(generator, "hitUVW", "hitTexUV", "OCL", src, data);
    src.append("float2 _uv = (float2)( hitTexUV.x, hitTexUV.y ) * 2.0f;\n");
    // The lowest bit is also right for negative sums, so this agrees with whiteAt: uv (0.75, 0.25)
    // gives floors 1 + 0 and f = 0.
    src.append("float f = 1.0f-(float)((int)(floor(_uv.x)+floor(_uv.y))&1);\n");
    src.append("float4 whiteCol = (float4)( 1.0f, 1.0f, 1.0f, 1.0f );\n");
    src.append("float4 blackCol = (float4)( 0.0f, 0.0f, 0.0f, 1.0f );\n");
    src.printf("float4 %s;\n", temp);
    if (!sub(white_color, "color", "whiteCol") || !sub(black_color, "color", "blackCol")) return false;
    src.printf("%s = whiteCol*f + blackCol*(1.0f-f);\n", var);
    return true;
  }
  src.append("{\n");
  src.indent(1);
  src.append("Matrix43 uvwMat;\n");
  src.append("float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );\n");
  RTTexInterface::getRTTexInterfaceSource(generator, "hitAndMatrixUVW", "hitTexUV,uvwMat", "OCL", src, data);
  // The footprint is the extent of a box around zero and both screen derivatives, so it is never
  // negative: x derivatives of 0.02 and -0.01 give 0.03.
  src.append(
      "float4 dTDdx = matPostMultVec( &uvwMat, rayState->dPdx );\n"
      "float4 dTDdy = matPostMultVec( &uvwMat, rayState->dPdy );\n"
      "float4 pmin = (float4)(0.0f,0.0f,0.0f,0.0f);\n"
      "float4 pmax = (float4)(0.0f,0.0f,0.0f,0.0f);\n"
      "pmin.x = min( dTDdx.x, pmin.x ); pmin.y = min( dTDdx.y, pmin.y ); pmin.z = min( dTDdx.z, pmin.z );\n"
      "pmax.x = max( dTDdx.x, pmax.x ); pmax.y = max( dTDdx.y, pmax.y ); pmax.z = max( dTDdx.z, pmax.z );\n"
      "pmin.x = min( dTDdy.x, pmin.x ); pmin.y = min( dTDdy.y, pmin.y ); pmin.z = min( dTDdy.z, pmin.z );\n"
      "pmax.x = max( dTDdy.x, pmax.x ); pmax.y = max( dTDdy.y, pmax.y ); pmax.z = max( dTDdy.z, pmax.z );\n"
      "float4 duvw = pmax - pmin;\n");
  src.append("float2 _uv = (float2)( hitTexUV.x, hitTexUV.y ) * 2.0f;\n");
  src.append("float2 _uvDX = (float2)( hitTexUV.x + duvw.x, hitTexUV.y ) * 2.0f;\n");
  src.append("float2 _uvDY = (float2)( hitTexUV.x, hitTexUV.y + duvw.y ) * 2.0f;\n");
  src.append(
      "float f =   1.0f-(float)((int)(floor(_uv.x)+floor(_uv.y))&1);\n"
      "float fDX = 1.0f-(float)((int)(floor(_uvDX.x)+floor(_uvDX.y))&1);\n"
      "float fDY = 1.0f-(float)((int)(floor(_uvDY.x)+floor(_uvDY.y))&1);\n");
  src.append("float whiteIntens = 0.f;\n");
  src.append("float blackIntens = 0.f;\n");
  src.append("float4 whiteCol = (float4)( 1.0f, 1.0f, 1.0f, 1.0f );\n");
  src.append("float4 blackCol = (float4)( 0.0f, 0.0f, 0.0f, 1.0f );\n");
  src.append("float4 whiteBump = (float4)( 1.0f, 1.0f, 1.0f, 1.0f );\n");
  src.append("float4 blackBump = (float4)( 0.0f, 0.0f, 0.0f, 1.0f );\n");
  src.printf("float4 %s;\n", temp);
  // Returning here leaves the brace and the indent open, which does not matter because the caller
  // drops the unfinished text.
  if (!sub(white_color, "bumpVector", "whiteBump") || !sub(white_color, "color", "whiteCol") ||
      !sub(black_color, "bumpVector", "blackBump") || !sub(black_color, "color", "blackCol"))
    return false;
  // The differences become slopes only where the footprint has a width, which avoids a division by
  // zero.
  src.append(
      "whiteIntens = (whiteCol.x+whiteCol.y+whiteCol.z) / 3.0f;\n"
      "blackIntens = (blackCol.x+blackCol.y+blackCol.z) / 3.0f;\n"
      "float difIntens = whiteIntens - blackIntens;\n"
      "fDX -= f;\n"
      "fDY -= f;\n"
      "if( duvw.x ) { fDX *= 1.0f / duvw.x; }\n"
      "if( duvw.y ) { fDY *= 1.0f / duvw.y; }\n");
  // The matrix is inverted in place, so this must stay after the derivatives that need it
  // uninverted. The negated slopes then go back through it.
  src.printf(
      "matInvertSelf43( &uvwMat );\n%s = matPostMultVec43MtxOnly( &uvwMat, (float4)( -fDX, -fDY, 0.0f, 0.0f ) ) + "
      "whiteBump*f + blackBump*(1.0f-f);\n",
      var);
  src.append("}\n");
  src.deindent(1);
  return true;
}

}  // namespace nyra_TexChecker
