/*
 * Computes a blend amount from the direction, distance or angle at the shading point, and writes
 * OpenCL source for the same kind of blend. On the CPU, falloffValue picks the formula by type and
 * takes its direction from falloffDirection; getBlendAmount then chooses between the falloff and a
 * connected blend input and tells the base whether to clamp. For the GPU, getRTTexSource opens a
 * block, lets writeFalloffSource declare "dir" and "res" in it, adds the source of the two inputs
 * and blends them by "res".
 */
#include "plugins/textures/base/falloff.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/mapped_surface.h"
#include "core/shading/shader_source.h"
#include "plugins/materials/brdfbases/shading_maths.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

// Products and sums are formed in double, which loses less when the terms nearly cancel.
double dot3(const Vector& a, const Vector& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// The unit vector, or the zero vector for a vector of zero length.
Vector unitOrZero(const Vector& v) {
  const float len = v.length();
  return len > 0.0f ? v / len : Vector(0.0f, 0.0f, 0.0f);
}

// Gives the zero vector when there is no shading instance or it lacks the interface. The
// transformed axis is normalised again because an object's transform may scale it.
Vector localAxis(const NyraContext& rc, const Vector& axis) {
  PluginBase* instance = rc.isData.shadeInstance;
  auto* os = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE)) : nullptr;
  if (!os) return Vector(0.0f, 0.0f, 0.0f);
  Vector world;
  os->objectToWorldVector(world, rc, axis);
  return unitOrZero(world);
}

}  // namespace

// A zero vector means there is no usable direction, and the callers give it a definite value: type
// 0 yields 0.5, type 1 yields 1 and falloffAngle yields 90 degrees.
Vector falloffDirection(const FalloffParams& p, const NyraContext& rc) {
  switch (p.direction_type) {
    case 0: return -rc.dir;
    case 1: return unitOrZero(rc.dDdx);
    case 2: return -unitOrZero(rc.dDdy);
    case 3: return unitOrZero(p.explicit_dir);
    case 4: return localAxis(rc, Vector(1.0f, 0.0f, 0.0f));
    case 5: return localAxis(rc, Vector(0.0f, 1.0f, 0.0f));
    case 6: return localAxis(rc, Vector(0.0f, 0.0f, 1.0f));
    case 7: return Vector(1.0f, 0.0f, 0.0f);
    case 8: return Vector(0.0f, 1.0f, 0.0f);
    case 9: return Vector(0.0f, 0.0f, 1.0f);
    default: return Vector(0.0f, 0.0f, 0.0f);
  }
}

float fresnelFalloff(const Vector& dIn, const Vector& N, float n) {
  // Turns the direction to the side of N, so that v always runs against the normal and opposite
  // directions give the same result.
  const Vector d = dot3(dIn, N) < 0.0 ? -dIn : dIn;
  const Vector v = -d;  // the incoming direction, into the surface
  bool internal = false;
  const Vector t = refractDir(v, N, n, internal);
  // At grazing incidence (or without a direction) everything is reflected.
  if (std::fabs(n - 1.0f) >= 1e-6f && (dot3(v, N) == 0.0 || dot3(t, N) == 0.0)) return 1.0f;
  // An index within 1e-6 of 1 gets here even at grazing incidence, since the early return is meant
  // for a real change of medium.
  return fresnelCoeff(v, N, t, n);
}

// Returns degrees from 0 to 180. A zero vector counts as perpendicular.
float falloffAngle(const Vector& N, const Vector& d) {
  const float c = float(dot3(unitOrZero(N), unitOrZero(d)));
  if (std::fabs(c) < 1e-6f) return 90.0f;
  constexpr float kDegrees = 180.0f / 3.1415927f;
  // Rounding can push the cosine of two unit vectors slightly past 1, where acos would return NaN.
  return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c))) * kDegrees;
}

float falloffValue(const FalloffParams& p, const NyraContext& rc) {
  const Vector& N = rc.normal;
  switch (p.type) {
    // 0 where the direction agrees with the normal, 0.5 at right angles, 1 where they are opposed.
    case 0: return float(0.5 - 0.5 * dot3(falloffDirection(p, rc), N));
    // The sign is dropped, so both sides of the surface match: a dot product of 0.5 or -0.5 gives
    // 0.5, and right angles give 1.
    case 1: return float(1.0 - std::fabs(dot3(falloffDirection(p, rc), N)));
    case 2: return fresnelFalloff(falloffDirection(p, rc), N, p.fresnel_ior);
    case 4: {
      // A near distance equal to the far one has no ramp between them: the value is 0.
      if (p.dist_near == p.dist_far) return 0.0f;
      // Without a renderer core the distance is measured from the world origin.
      const TracePoint cam = rc.core ? rc.core->getFrameData().camToWorld.offs : TracePoint(0.0, 0.0, 0.0);
      const float dx = float(rc.point.x - cam.x), dy = float(rc.point.y - cam.y), dz = float(rc.point.z - cam.z);
      const float D = std::sqrt(dx * dx + dy * dy + dz * dz);
      // The ramp is 1 at the near distance and 0 at the far one. With near 10 and far 30, a
      // distance of 15 gives -15 / -20 = 0.75, and 40 gives -0.5. Values outside [0, 1] are left
      // for the caller to clamp.
      return (D - p.dist_far) / (p.dist_near - p.dist_far);
    }
    case 5: {
      if (!p.angular) return 0.0f;
      // Sorting makes the order of the two angles irrelevant: with 90 and 30, an angle of 45 gives
      // 15 / 60 = 0.25.
      const float lo = std::fmin(p.angle_start, p.angle_stop), hi = std::fmax(p.angle_start, p.angle_stop);
      if (lo == hi) return 0.5f;
      return (falloffAngle(N, falloffDirection(p, rc)) - lo) / (hi - lo);
    }
    default: return 0.0f;
  }
}

void TexFalloffFloat::getTexFloatBounds(float& low, float& high) {
  // The distance ramp goes on past its near and far ends, so it has no limits of its own to
  // report.
  if (params->type == 4) {
    low = -1e18f;
    high = 1e18f;
  } else {
    low = 0.0f;
    high = 1.0f;
  }
}

void FalloffTexture::frameBegin(NyraRenderer* renderer) {
  Blending_Texture_3d::frameBegin(renderer);
  // An unset "blend_input" stands for no texture, not for its declared constant.
  NyraParameterList* list = getParameterList();
  // Were the pointer kept, getBlendAmount would take the constant instead of the falloff whenever
  // use_blend_input is on.
  if (list && !list->getParam("blend_input")) blend_input = nullptr;
}

float FalloffTexture::getBlendAmount(const NyraContext& rc, bool& clamp) {
  const float value =
      use_blend_input && blend_input ? blend_input->getTexFloat(rc) : falloffFloat.getTexFloat(rc);
  // Written on every call, whatever value came in. It depends on the falloff's own type even when
  // blend_input supplied the amount.
  clamp = !(type == 4 && dist_extrapolate);
  return value;
}

// Declares variables with fixed names, so the caller must have opened a block for them and reads
// the amount from "res" afterwards.
void FalloffTexture::writeFalloffSource(ShaderSource& source) const {
  source.append("float4 dir = (float4)(0.0f, 0.0f, 0.0f, 0.0f);\n");
  switch (direction_type) {
    case 0: source.append("dir = -rayState->rayViewDir;\n"); break;
    case 1: source.append("dir = normalize( rayState->dDdx );\n"); break;
    case 2: source.append("dir = normalize( rayState->dDdy );\n"); break;
    case 7: source.append("dir = (float4)(1.0f, 0.0f, 0.0f, 0.0f);\n"); break;
    case 8: source.append("dir = (float4)(0.0f, 1.0f, 0.0f, 0.0f);\n"); break;
    case 9: source.append("dir = (float4)(0.0f, 0.0f, 1.0f, 0.0f);\n"); break;
    default: break;
  }
  source.append("float res=0.0f;\n");
  switch (type) {
    case 0: source.append("res=0.5f-0.5f*dot(dir,rayState->rayHitNormal);\n"); break;
    case 1: source.append("res=1.0f-fabs( dot(dir,rayState->rayHitNormal) );\n"); break;
    case 2:
      // The second f is literal text, so an index of 1.6 is written as 1.600000f, a single
      // precision constant.
      source.printf("float fresnel_ior = %ff;\n", double(fresnel_ior));
      source.append(
          "if( dot(dir,rayState->rayHitNormal) < 0.0f ) { dir=-dir; }\nint internal=false;\nfloat4 "
          "refractDir=getRefractDir( -dir, rayState->rayHitNormal, fresnel_ior, &internal );\nres = "
          "getFresnelCoeff(-dir, rayState->rayHitNormal, refractDir, fresnel_ior, fresnel_ior);\n");
      break;
    case 4:
      source.printf(
          "float nearDist = %f;\nfloat farDist = %f;\nfloat4 camPos = (float4)( renderData->camPos[0], "
          "renderData->camPos[1], renderData->camPos[2], 0.0f );\nres = length( rayState->rayHitPoint - camPos "
          ");\nres=(res-farDist)/(nearDist-farDist);\n",
          double(dist_near), double(dist_far));
      break;
    default: break;
  }
}

int FalloffTexture::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                               OCLData& oclData) {
  // All the refusals come before the first append, so a return of 0 leaves source untouched.
  if (!var) return 0;
  if (sourceKind && std::strcmp(sourceKind, "MaterialDescriptor") == 0) return 0;
  if (!output) return 0;
  const bool color = std::strcmp(output, "color") == 0;
  if (!color && std::strcmp(output, "bumpVector") != 0) return 0;
  // The id keeps names apart when an input is itself a falloff. Its block is nested in this one,
  // and with equal names its final assignment would hit its own inner variable instead of the one
  // declared here.
  const std::string id = std::to_string(static_cast<int>(static_cast<uint32_t>(getInstanceID())));
  source.append("{\n");
  writeFalloffSource(source);
  ShaderSource first, second;
  if (color) {
    const std::string c1 = "color1_" + id, c2 = "color2_" + id;
    source.printf(
        "float4 resAColor;\nfloat blend = res;\nint doClamp = (%d || %d);\nif (doClamp) blend=clamp(blend, 0.0f, "
        "1.0f);\n",
        clampByType(), clampByExtrapolation());
    // The starting values match the blend fallbacks, opaque black and opaque white, and remain in
    // force for an unconnected input.
    source.printf("float4 %s = (float4)(0.0f, 0.0f, 0.0f, 1.0f), %s = (float4)(1.0f, 1.0f, 1.0f, 1.0f);\n", c1.c_str(),
                  c2.c_str());
    TextureInterface* inputs[2] = {color1, color2};
    const std::string* names[2] = {&c1, &c2};
    ShaderSource* sides[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      // The single space is the baseline for the length test below: a side of length 1 had no
      // input and is skipped.
      sides[i]->append(" ");
      if (!inputs[i]) continue;
      // Each input gets its own braces so that the locals of the two sources cannot clash.
      sides[i]->append("{\n");
      RTTexInterface::getRTTexInterfaceSource(inputs[i], "color", names[i]->c_str(), "OCL", *sides[i], oclData);
      sides[i]->append("}\n");
    }
    for (ShaderSource* side : sides) {
      if (side->length() <= 1) continue;
      source.append(side->c_str());
      // Helper functions travel separately from the body, so copying only the text would leave
      // calls without their definitions.
      source.appendShaderSourceFunctions(*side);
    }
    // Close to 0 or 1 one colour is taken unmixed; in between, an amount of 0.25 gives 0.75 of the
    // first and 0.25 of the second.
    source.printf("if( fabs(blend)<1e-6f ) {\n");
    source.printf("\tresAColor = %s; }\nelse if( fabs(blend-1.0f)<1e-6f ) {\n", c1.c_str());
    source.printf("\tresAColor = %s; }\nelse {\n\tresAColor = %s*(1.0f-blend)+%s*blend; }\n", c2.c_str(), c1.c_str(),
                  c2.c_str());
    source.printf("%s = resAColor;\n", var);
  } else {
    const std::string b0 = "bumpvec_" + id, b1 = "bumpvec1_" + id, b2 = "bumpvec2_" + id;
    // All three vectors start as the hit normal, so an input that writes no bump contributes the
    // unperturbed normal to the blend.
    source.printf(
        "float4 %s = rayState->rayHitNormal;\nfloat4 %s = rayState->rayHitNormal;\nfloat4 %s = "
        "rayState->rayHitNormal;\n",
        b0.c_str(), b1.c_str(), b2.c_str());
    TextureInterface* inputs[2] = {color1, color2};
    const std::string* names[2] = {&b1, &b2};
    ShaderSource* sides[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      source.append("{\n");
      RTTexInterface::getRTTexInterfaceSource(inputs[i], "bumpVector", names[i]->c_str(), "OCL", *sides[i], oclData);
      if (sides[i]->length() > 1) source.append(sides[i]->c_str());
      source.append("}\n");
    }
    source.printf(
        "float blend = res;\nint doClamp = (%d || %d);\nif (doClamp) blend=clamp(blend, 0.0f, 1.0f);\n",
        clampByType(), clampByExtrapolation());
    source.printf("if( fabs(blend)<1e-6f ) {\n");
    source.printf("\t%s = %s; }\nelse if( fabs(blend-1.0f)<1e-6f ) {\n\t%s = %s; }\nelse {\n\t%s = %s*(1.0f-blend)+%s*blend; }\n",
                  b0.c_str(), b1.c_str(), b0.c_str(), b2.c_str(), b0.c_str(), b1.c_str(), b2.c_str());
    source.printf("%s = %s;\n", var, b0.c_str());
    // Added once the text of both inputs is in place; the order of the two calls follows that of
    // the inputs.
    source.appendShaderSourceFunctions(first);
    source.appendShaderSourceFunctions(second);
  }
  source.append("}\n");
  return 1;
}

}  // namespace NUtils
