// UVWGenEnvironment: the uvw of the ray direction (turned by "uvw_matrix") through one of the named
// mappings, or of the sample's image position for "screen", then "uvw_transform", crop and wrap.
// Its shader text does the same mapping for the interactive engine.
#include <cmath>
#include <cstring>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/uvwgen_base.h"
#include "plugins/uvw/environment/env_mapping.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/charstring.h"
#include "sdk/utils/progress.h"

namespace nyra_UVWGenEnvironment {
using namespace NUtils;

namespace {

// One axis: crop tested first (the value still wrapped), then wrap 1 or the mirror tile 2.
float cropWrap(float x, int crop, int wrap, bool& valid) {
  // A value outside 0 to 1 clears valid but is still wrapped: 1.25 with crop and wrap 1 returns
  // 0.25 and is invalid. After wrapping, the test could no longer see it.
  if (crop && (x < 0.0f || x > 1.0f)) valid = false;
  if (wrap == 1) return float(double(x) - std::floor(double(x)));
  if (wrap == 2) {
    // Twice the fraction runs from 0 to 2 and its upper half is folded back, so 0.25 and 0.75 both
    // give 0.5.
    const float t = 2.0f * float(double(x) - std::floor(double(x)));
    return t > 1.0f ? 2.0f - t : t;
  }
  return x;
}

// A u pair taken across the seam of the latitude-longitude maps: b.u moved by one turn towards a.u.
void mendSeam(const Vector& a, Vector& b) {
  // dA is the distance as it stands, dM the one with b moved up by 1 and dP the one with b moved
  // down by 1; the shortest wins. For a.x = 0.98 and b.x = 0.02 they are 0.96, 0.04 and 1.96, so
  // b.x becomes 1.02 and the step 0.04.
  const float dA = std::fabs(a.x - b.x), dM = std::fabs((a.x - 1.0f) - b.x), dP = std::fabs((1.0f + a.x) - b.x);
  const float m = dA > dM ? dM : dA;
  if (m > dP)
    b.x -= 1.0f;
  else if (dA > dM)
    b.x += 1.0f;
}

}  // namespace

// Frame begin turns the mapping name into mappingType, and the sampling methods and the shader
// text work from that number. Before the first frame begin it is -1, for which directionToUVW
// gives a constant.
class UVWGenEnvironment : public NyraUVWGen, public RTTexInterface {
 public:
  static constexpr const char* typeName = "UVWGenEnvironment";
  static constexpr PluginID pluginID = 2004121202;
  static constexpr InterfaceID mainInterface = EXT_UVWGEN;

  static void parameters(ParamTable<UVWGenEnvironment>& p) {
    p.addParamMatrix("uvw_matrix", &UVWGenEnvironment::uvw_matrix, Matrix(1), -1, "Transformation of the input directions");
    p.addParamTransform("uvw_transform", &UVWGenEnvironment::uvw_transform, 0, Transform(1), -1,
                        "Transformation of the resulting UVW coordinates");
    p.addParamString("mapping_type", &UVWGenEnvironment::mapping_type, "spherical", -1,
                     "One of \"angular\", \"cubic\", \"spherical\", \"mirror_ball\", \"screen\", \"max_spherical\", "
                     "\"spherical_nyra\", \"max_cylindrical\" or \"max_shrink_wrap\"");
    p.addParamInt("wrap_u", &UVWGenEnvironment::wrap_u, 0, -1, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
    p.addParamInt("wrap_v", &UVWGenEnvironment::wrap_v, 0, -1, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
    p.addParamInt("wrap_w", &UVWGenEnvironment::wrap_w, 0, -1, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
    p.addParamInt("crop_u", &UVWGenEnvironment::crop_u, 0, -1, "1 to crop in the u-direction");
    p.addParamInt("crop_v", &UVWGenEnvironment::crop_v, 0, -1, "1 to crop in the v-direction");
    p.addParamInt("crop_w", &UVWGenEnvironment::crop_w, 0, -1, "1 to crop in the w-direction");
    p.addParamFloat("duvw_scale", &UVWGenEnvironment::duvw_scale, 1.0f, -1,
                    "Additional scale factor for the texture derivatives");
  }

  explicit UVWGenEnvironment(NyraPluginDesc* desc) : NyraUVWGen(desc) { bindParameters(this); }

  // The class has two interface bases, so the cast is needed to hand out the address of the
  // RTTexInterface part; other ids go to the base class.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
    return NyraUVWGen::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraUVWGen::frameBegin(renderer);
    // Looked up once a frame, so sampling needs no string comparison and a new name takes effect
    // at the next frame begin.
    mappingType = findMappingType(mapping_type.cstr());
    // The renderer, its sequence data and the progress object may each be null, and then the
    // warning is dropped. An unknown name does not stop the frame: sampling goes on from the
    // constant (0, 1, 0).
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (mappingType < 0 && sequence && sequence->progress)
      sequence->progress->logWarning("[UVWGenEnvironment] Unknown mapping type \"%s\"\n", mappingName());
  }

  Vector getUVW(const NyraContext& rc, bool& valid) override {
    valid = true;
    Vector uvw = mappingType == mappingScreen ? screenPoint(rc) : directionToUVW(uvw_matrix * rc.dir, mappingType);
    // The transform comes before crop and wrap, so they act on transformed coordinates: with a
    // scale of 2, a mapped u of 0.6 becomes 1.2 and fails the crop.
    const Transform t = uvw_transform.toTransform();
    uvw = t.m * uvw + t.offs;
    uvw.x = cropWrap(uvw.x, crop_u, wrap_u, valid);
    uvw.y = cropWrap(uvw.y, crop_v, wrap_v, valid);
    uvw.z = cropWrap(uvw.z, crop_w, wrap_w, valid);
    return uvw;
  }

  // Estimates the footprint by differencing the mapping itself and passes both steps through
  // boxExtent. Wrap and crop play no part, and valid stays true.
  Vector getUVWDerivs(const NyraContext& rc, bool& valid) override {
    valid = true;
    Vector du, dv;
    if (mappingType == mappingScreen) {
      int w = 1, h = 1;
      imageSize(rc, w, h);
      du = Vector(1.0f / float(w), 0.0f, 0.0f);
      dv = Vector(0.0f, 1.0f / float(h), 0.0f);
    } else {
      const Vector& d = rc.dir;
      Vector a = directionToUVW(uvw_matrix * (d - rc.dDdx), mappingType);
      Vector b = directionToUVW(uvw_matrix * (d + rc.dDdx), mappingType);
      Vector c = directionToUVW(uvw_matrix * (d - rc.dDdy), mappingType);
      Vector e = directionToUVW(uvw_matrix * (d + rc.dDdy), mappingType);
      // Here u is an azimuth that jumps by 1 at the seam. Unmended, two neighbouring directions
      // across it would give a step of nearly the whole image width.
      if (mappingType == mappingSpherical || mappingType == mappingMaxSpherical || mappingType == mappingSphericalNyra) {
        mendSeam(a, b);
        mendSeam(c, e);
      }
      du = b - a;
      dv = e - c;
    }
    const Matrix& m = uvw_transform.m;
    return boxExtent(m * du, m * dv) * duvw_scale;
  }

  // Gives a linear map from surface points to uvw for the screen mapping; the other mappings get
  // the plain identity.
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override {
    valid = true;
    if (mappingType != mappingScreen) return Transform(1);
    int w = 1, h = 1;
    imageSize(rc, w, h);
    // The inverse expresses a world offset in steps of dPdx, -dPdy and the normal. The minus sign
    // goes with screenPoint, where v falls as the image row grows.
    Matrix k(rc.dPdx, -rc.dPdy, rc.normal);
    k.makeInverse0();
    Matrix s = k;
    // Dividing the x and y rows turns pixel steps into image fractions: an offset of dPdx becomes
    // (1/w, 0, 0).
    for (int c = 0; c < 3; ++c) {
      s.f[c].x = k.f[c].x * (1.0f / float(w));
      s.f[c].y = k.f[c].y * (1.0f / float(h));
    }
    const Transform a(s, screenPoint(rc));
    Transform r = uvw_transform.toTransform() * a;
    if (duvw_scale != 1.0f) r.m = r.m * duvw_scale;
    return r;
  }

  int getRTTexSource(const char* item, const char* result, const char* scope, ShaderSource& source, OCLData&) override;

  Matrix uvw_matrix{1};
  TraceTransform uvw_transform = TraceTransform(Transform(1));
  CharString mapping_type;
  int mappingType = -1;
  int wrap_u = 0, wrap_v = 0, wrap_w = 0;
  int crop_u = 0, crop_v = 0, crop_w = 0;
  float duvw_scale = 1.0f;

 private:
  const char* mappingName() const { return mapping_type.cstr() ? mapping_type.cstr() : ""; }

  // Leaves w and h alone without a core, so callers set both to 1 first. Sizes of 0 or less become
  // 1, which keeps the divisions by them finite.
  static void imageSize(const NyraContext& rc, int& w, int& h) {
    if (rc.core) {
      const NyraFrameData& f = rc.core->getFrameData();
      w = f.bmpWidth > 0 ? f.bmpWidth : 1;
      h = f.bmpHeight > 0 ? f.bmpHeight : 1;
    }
  }

  // (x / width, 1 - y / height, 0), divided in double.
  static Vector screenPoint(const NyraContext& rc) {
    // For a 640 by 480 image, the position (160, 120) gives u = 0.25 and v = 0.75.
    int w = 1, h = 1;
    imageSize(rc, w, h);
    return Vector(float(rc.imagePos[0] / double(w)), float(1.0 - rc.imagePos[1] / double(h)), 0.0f);
  }

  void writeMapping(ShaderSource& s) const;
};

namespace {

// The pole test and the azimuth of the turned frame, as the latitude-longitude mappings write them;
// poleBeta is what beta takes at the -z pole.
void writePolar(ShaderSource& s, const char* alpha, const char* beta, const char* poleBeta) {
  // The text assigns alpha and beta and reads dir, so the caller must have written the
  // declarations of all three first.
  s.append("if (dir.y*dir.y+dir.x*dir.x<1e-12f) {\n");
  s.append("\talpha=0.0f;\n");
  s.printf("\tbeta=(dir.z>0.0f) ? 0.0f : %s;\n", poleBeta);
  s.append("} else {\n");
  s.printf("\talpha=%s;\n", alpha);
  // Tells from the expression text itself whether alpha was halved, as for "spherical", and needs
  // moving from -0.5..0.5 to 0..1. Writing that factor differently would drop this line.
  if (std::strstr(alpha, "*0.5f")) s.append("\tif (alpha<0.0f) alpha+=1.0f;\n");
  s.append("\tif (dir.z<-1.0f) dir.z=-1.0f;\n");
  s.append("\tif (dir.z>1.0f) dir.z=1.0f;\n");
  s.printf("\tbeta=%s;\n", beta);
  s.append("}\n");
}

// The written lines turn (x, y) into (-y, x), the same quarter turn that directionToUVW applies:
// (1, 0) becomes (0, 1).
void writeTurn(ShaderSource& s) {
  s.append("float temp = dir.x; dir.x = dir.y; dir.y = temp;\n");
  s.append("dir.x=-dir.x;\n");
}

}  // namespace

// Writes the declarations of u, v and dir and the code of one mapping. tm must already be in the
// text, which getRTTexSource sees to, and that method applies uvw_transform afterwards.
void UVWGenEnvironment::writeMapping(ShaderSource& s) const {
  s.append("float u,v;\n");
  s.append("float4 dir = matPostMultVec( &tm, rayState->rayDir );\n");
  switch (mappingType) {
    case mappingAngular:
      s.append("float len=sqrt(dir.x*dir.x+dir.z*dir.z);\n");
      s.append("if (len<1e-6f) { u = 0.5f; v = 0.5f; }\n");
      s.append("else {\n");
      s.append("\tfloat r=0.159154943f*acos(clamp(dir.y, -1.0f, 1.0f))/len;\n");
      s.append("\tu = 0.5f+dir.x*r;\n");
      s.append("\tv = 0.5f-dir.z*r;\n");
      s.append("}\n");
      break;
    case mappingCubic:
      s.append("// Cube map\n");
      s.append("int j;\n");
      s.append("if (fabs(dir.x)>fabs(dir.y)) j=(fabs(dir.x)>fabs(dir.z)) ? 0 : 2;\n");
      s.append("else j=(fabs(dir.y)>fabs(dir.z)) ? 1 : 2;\n");
      s.append("float dirArr[3] = { dir.x, dir.y, dir.z };\n");
      s.append("int side=(dirArr[j]<0.0f) ? 2*j+1 : 2*j;\n");
      s.append("float4 ndir;\n");
      s.append("// mapDir( side, dir )\n");
      s.append("switch (side) {\n");
      s.append("\tcase 0: ndir=(float4)(-dir.y, -dir.z, dir.x, 0.0f); break; // +X\n");
      s.append("\tcase 1: ndir=(float4)(dir.y, -dir.z, -dir.x, 0.0f); break; // -X\n");
      s.append("\tcase 2: ndir=(float4)(dir.x, -dir.z, dir.y, 0.0f); break; // +Y\n");
      s.append("\tcase 3: ndir=(float4)(dir.x, dir.z, -dir.y, 0.0f); break; // -Y\n");
      s.append("\tcase 4: ndir=(float4)(dir.x, dir.y, dir.z, 0.0f); break; // +Z\n");
      s.append("\tdefault: ndir=(float4)(dir.x, -dir.y, -dir.z, 0.0f); break; // -Z\n");
      s.append("}\n");
      s.append("float k=1.0f/ndir.z;\n");
      s.append("float uc=max(0.0f, ndir.x*k*0.5f+0.5f);\n");
      s.append("float vc=max(0.0f, ndir.y*k*0.5f+0.5f);\n");
      s.append("float squareSizeX=1.0f/3.0f;\n");
      s.append("float squareSizeY=1.0f/4.0f;\n");
      s.append("uc*=squareSizeX;\n");
      s.append("vc*=squareSizeY;\n");
      s.append("switch (side) {\n");
      s.append("\tcase 0: u=uc+2.0f*squareSizeX; v=vc+squareSizeY; break; // Right\n");
      s.append("\tcase 1: u=uc; v=vc+squareSizeY; break; // Left\n");
      s.append("\tcase 2: u=uc+squareSizeX; v=vc+squareSizeY; break; // Forward\n");
      s.append("\tcase 3: u=uc+squareSizeX; v=vc+3.0f*squareSizeY; break; // Back\n");
      s.append("\tcase 4: u=uc+squareSizeX; v=vc; break; // Top\n");
      s.append("\tdefault: u=uc+squareSizeX; v=vc+2.0f*squareSizeY; break; // Bottom\n");
      s.append("}\n");
      break;
    case mappingSpherical:
      s.append("// Spherical map\n");
      s.append("float alpha, beta;\n");
      // beta is already divided by pi here, so the -z pole is 1; the mappings that keep beta in
      // radians pass pi() instead.
      writePolar(s, "atan2pi(dir.y, dir.x)*0.5f", "acos(dir.z)/pi()", "1.0f");
      s.append("u=1.0f-alpha;\n");
      s.append("v=beta;\n");
      break;
    case mappingMirrorBall:
      s.append("dir.x=-dir.x;\n");
      s.append("dir.y=-dir.y;\n");
      s.append("float4 bisector=normalize((dir+(float4)(0.f,-1.f,0.f,0.f))*0.5f);\n");
      s.append("u=bisector.x*0.5f+0.5f;\n");
      s.append("v=-bisector.z*0.5f+0.5f;\n");
      break;
    case mappingMaxSpherical:
    case mappingSphericalNyra:
      if (mappingType == mappingMaxSpherical) writeTurn(s);
      s.append("// Spherical Nyra\n");
      s.append("float alpha, beta;\n");
      writePolar(s, "atan2pi(dir.y, dir.x)", "acos(dir.z)/pi()", "1.0f");
      s.append("u=alpha*0.5f+0.5f;\n");
      s.append("v=beta;\n");
      break;
    case mappingMaxCylindrical:
      s.append("float alpha, beta;\n");
      s.append("float res;\n");
      writeTurn(s);
      writePolar(s, "atan2pi(dir.y, dir.x)", "acos(dir.z)", "pi()");
      s.append("if (beta<pi()/4.0f) res=0.25f*tan(beta);\n");
      s.append("else if (beta<pi()/2.0f) res=0.5f-0.25f*tan(pi()/2.0f-beta);\n");
      s.append("else if (beta<3.0f*pi()/4.0f) res=0.5f+0.25f*tan(beta-pi()/2.0f);\n");
      s.append("else res=1.0f-0.25f*tan(pi()-beta);\n");
      s.append("u=alpha*0.5f + 0.5f;\n");
      s.append("v=res;\n");
      break;
    // getRTTexSource turns "screen" and unknown types away before calling, so max_shrink_wrap is
    // the one type left for this branch.
    default:  // max_shrink_wrap
      s.append("float alpha, beta;\n");
      writeTurn(s);
      writePolar(s, "atan2pi(dir.y, dir.x)", "acos(dir.z)", "pi()");
      // Moves alpha from -1..1 to 0..2 pi. At the -z pole alpha is 0 and fraction 1, so u = 1 and
      // v = 0.5.
      s.append("alpha = (alpha + 1.0f)*pi();\n");
      s.append("float fraction = beta/pi();\n");
      s.append("u = 0.5f - 0.5f*fraction*cos(alpha);\n");
      s.append("v = 0.5f + 0.5f*fraction*sin(alpha);\n");
      break;
  }
}

// Answers two requests, the parameter lines of a material descriptor and the code for "hitUVW". It
// returns 1 after writing text, and 0 with nothing written when it has no answer.
int UVWGenEnvironment::getRTTexSource(const char* item, const char* result, const char* scope, ShaderSource& s,
                                      OCLData&) {
  if (!item) return 0;
  if (scope && std::strcmp(scope, "MaterialDescriptor") == 0) {
    // In this scope "parameters" is the one item answered, even for mappings without shader code:
    // "screen" is written as 4 and an unknown name as -1.
    if (std::strcmp(item, "parameters") != 0) return 0;
    const Matrix& m = uvw_matrix;
    s.printf("env_mapping %i\n", mappingType);
    s.printf("env_tex_transform %f,%f,%f,%f,%f,%f,%f,%f,%f\n", m.f[0].x, m.f[0].y, m.f[0].z, m.f[1].x, m.f[1].y,
             m.f[1].z, m.f[2].x, m.f[2].y, m.f[2].z);
    const Matrix& t = uvw_transform.m;
    // Passes on the signs of the u and v scales and nothing of their size; a scale of 0 counts as
    // -1.
    s.printf("env_hvflips %f,%f\n", t.f[0].x > 0.0f ? 1.0 : -1.0, t.f[1].y > 0.0f ? 1.0 : -1.0);
    return 1;
  }
  // No code for "screen" or an unknown mapping, and then no text at all.
  if (std::strcmp(item, "hitUVW") != 0 || !result || mappingType < 0 || mappingType == mappingScreen) return 0;
  s.printf("// NOTE: mapping = %s\n", mappingName());
  s.printf("// NOTE: mappingType = %d\n", mappingType);
  s.append("Matrix33 tm;\n");
  s.append("Matrix43 ttm;\n");
  const char* cols[3] = {"col1", "col2", "col3"};
  for (int k = 0; k < 3; ++k)
    s.printf("tm.%s = (float4)( %f, %f, %f, 0.0f );\n", cols[k], uvw_matrix.f[k].x, uvw_matrix.f[k].y,
             uvw_matrix.f[k].z);
  const Matrix& t = uvw_transform.m;
  for (int k = 0; k < 3; ++k)
    s.printf("ttm.%s = (float4)( %f, %f, %f, 0.0f );\n", cols[k], t.f[k].x, t.f[k].y, t.f[k].z);
  const TracePoint& o = uvw_transform.offs;
  s.printf("ttm.offset = (float4)( %f, %f, %f, 0.0f );\n", o.x, o.y, o.z);
  writeMapping(s);
  // The low 32 bits of the instance ID go into the variable name, so ID 7 writes uvw7 and a
  // generator with ID 8 writes uvw8.
  const unsigned id = unsigned(getInstanceID() & 0xFFFFFFFFu);
  s.printf("float4 uvw%u = (float4)( u, -v, 0.0f, 0.0f );\n", id);
  s.printf("%s = matPostMultVec43( &ttm, uvw%u );\n", result, id);
  return 1;
}

}  // namespace nyra_UVWGenEnvironment

NYRA_PLUGIN_LIBRARY(nyra_UVWGenEnvironment::UVWGenEnvironment, "Environment UVWGen plugin for Nyra")
