/*
 * Turns Perlin noise into a blend amount in two ways: directly on the host, and as OpenCL text
 * with the instance's settings written in as literals. Frame begin must come first, because it
 * makes size non-zero and samples averageAmount, which wide filtered look-ups fade into and the
 * generated function returns for very low octave counts. A host look-up limits its octaves to the
 * footprint, sums them, then applies the low and high thresholds. The generated function knows no
 * footprint. The mean noise magnitude is one atomic shared by the instances, while averageAmount
 * belongs to each.
 */
#include "plugins/textures/texmax/noise_max.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "core/shading/shader_source.h"
#include "plugins/textures/base/random.h"

namespace nyra_TexMax {

namespace {

// The library's mean |phase noise|, made by the first frame begin of any noise texture.
std::atomic<float> meanAbsPhaseNoise{0.0f};

inline float smoothstep01(float t) { return t * t * (3.0f - 2.0f * t); }

}  // namespace

// Phase 2.25 reads a at q + (18, 34, 102) and b at q + (153, 69, 21) and mixes them 0.75 to 0.25.
// Because of floor, t counts upward for negative phases too: -0.25 gives f = -1 and t = 0.75.
float phaseNoise(const PerlinNoise* noise, const NoiseParams& params, const Vector& q, float phase) {
  if (!noise) return 0.0f;
  const float f = std::floor(phase), t = phase - f;
  auto at = [&](const Vector& p) { return float(noise->noise(params, p.x, p.y, p.z)); };
  const float a = at(q + Vector(9.0f, 17.0f, 51.0f) * f);
  const float b = at(q + Vector(51.0f, 23.0f, 7.0f) * (f + 1.0f));
  return b * t + (1.0f - t) * a;
}

float TexNoise::meanPhaseNoise() { return meanAbsPhaseNoise.load(std::memory_order_relaxed); }

float TexNoise::getBlendAmount(const Vector& uvw, const Vector& uvwStep, int) {
  const PerlinNoise* noise = getNoise();
  const Vector p(uvw.x / size, uvw.y / size, uvw.z / size);
  const float s = std::fabs(uvwStep.x) + std::fabs(uvwStep.y) + std::fabs(uvwStep.z);
  const bool filtered = s > 0.0f;
  const float levels = iterations;
  float L = levels, w = 0.0f;
  if (filtered) {
    // d is the mean step per axis in noise units, and log2(1/d) the octaves it leaves room for.
    // Size 1 with a step of 0.25 on each axis gives d = 0.25, w = 0.05 and L = 2, or iterations if
    // that is smaller.
    const float d = s / 3.0f / size;
    L = std::fmin(std::log(1.0f / d) / std::log(2.0f), levels);
    w = std::fmin(0.4f, 0.2f * d);
  }
  // For a filtered look-up this means a footprint beyond 8 noise units. The fade at the end
  // reaches the same average at L = -3, so the early return causes no jump.
  if (L < -3.0f) return averageAmount;
  const float lev = std::fmax(1.0f, L);

  float v = 0.0f;
  if (type == 0) {
    v = 0.5f * phaseNoise(noise, params, p, phase) + 0.5f;
  } else if (type == 1 || type == 2) {
    const bool turbulence = type == 2;
    auto octave = [&](float F) {
      const float n = phaseNoise(noise, params, p * F, phase);
      return turbulence ? std::fabs(n) : n;
    };
    // l counts down the octaves the footprint allows, m those asked for. lev = 2.5 adds two whole
    // octaves with weights 1 and 1/2, then leaves l = 0.5 and F = 4, so the third enters with
    // weight 0.5 / 4.
    float sum = 0.0f, F = 1.0f, l = lev, m = levels;
    for (int k = 0; l >= 1.0f && k < kMaxDistortionOctaves; ++k) {
      sum += octave(F) / F;
      F *= 2.0f;
      l -= 1.0f;
      m -= 1.0f;
    }
    // A remainder below one weighs the next octave; past the octave limit there is none.
    if (l > 0.0f && l < 1.0f) sum += l * octave(F) / F;
    if (!turbulence) {
      v = 0.5f * (sum + 1.0f);
    } else {
      // Signed octaves centre on zero and can be dropped, but magnitudes have a positive mean, so
      // losing them would darken the result. With iterations 5 and L = 2.5, g = 0.5/4 + 1/8 + 1/16
      // = 0.3125, which brings the weights to 1.9375, the same as five whole octaves.
      if (filtered && m > 1.0f) {
        // The octaves the footprint cut off, at their mean magnitude.
        float g = (1.0f - l) / F, F2 = 2.0f * F, r = m - 1.0f;
        for (int k = 0; r >= 1.0f && k < kMaxDistortionOctaves; ++k) {
          g += 1.0f / F2;
          F2 *= 2.0f;
          r -= 1.0f;
        }
        if (r > 0.0f && r < 1.0f) g += r / F2;
        sum += g * meanPhaseNoise();
      }
      v = sum;
    }
  }

  // Equal or reversed thresholds skip the ramp, which also keeps span from being zero; v then goes
  // to the clamp unscaled.
  if (high > low) {
    const float span = high - low;
    if (!filtered) {
      if (v < low) v = 0.0f;
      else if (v > high) v = 1.0f;
      else v = (v - low) / span;
    } else {
      // The ramp's two corners are rounded over a width of 2w. Low 0, high 1 and w = 0.05 round
      // -0.05 to 0.05 and 0.95 to 1.05; the curves meet the straight line at b and c, and the flat
      // 0 and 1 at a and e.
      const float a = low - w, b = low + w, c = high - w, e = high + w;
      if (v < a) {
        v = 0.0f;
      } else if (v > e) {
        v = 1.0f;
      } else if (v < b) {
        v = (v - low) * smoothstep01((v - a) / (b - a)) / span;
      } else if (v < c) {
        v = (v - low) / span;
      } else {
        const float k = smoothstep01((v - c) / (e - c));
        v = (v - low) * (1.0f - k) / span + k;
      }
    }
  }
  // Filtered values need the clamp as well: between a and low the rounded piece is negative, and
  // just above high it exceeds 1.
  v = v > 1.0f ? 1.0f : std::fmax(v, 0.0f);
  if (filtered && L < 1.0f) {
    // k falls from 1 at L = 1 to 0 at L = -3; L = -1 mixes look-up and average evenly.
    const float k = (L + 3.0f) * 0.25f;
    v = v * k + (1.0f - k) * averageAmount;
  }
  return v;
}

// The look-up divides uvw by size, which makes slopes 1/size as steep; the factor takes that out
// again.
Vector TexNoise::getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep) {
  return Blending_Texture::getBlendAmountGradient(uvw, uvwStep) * size;
}

void TexNoise::frameBegin(NyraRenderer* renderer) {
  Blending_Texture::frameBegin(renderer);
  // The replacement is stored in the member, so the look-ups, the sampling below and the generated
  // source all divide by the same value.
  if (size == 0.0f) size = 1.0f;
  // Points are already scaled by size in the look-up, so the noise must not scale them a second
  // time.
  params.frequency = 1.0f;
  if (type == 1 || type == 2) warnOctaveLimit(renderer, typeName, iterations, warnedIterations);

  constexpr int samples = 10000;
  constexpr float extent = 327.67f;
  FrameSampleSequence sequence;
  const Vector still(0.0f, 0.0f, 0.0f);
  double sum = 0.0;
  for (int i = 0; i < samples; ++i) {
    // Declarators are evaluated left to right, while the order of constructor arguments is
    // unspecified; drawing here fixes which number becomes x, y and z.
    const float r1 = sequence.draw(), r2 = sequence.draw(), r3 = sequence.draw();
    sum += getBlendAmount(Vector(r1, r2, r3) * extent, still, 0);
  }
  averageAmount = float(sum / samples);
  // Zero marks the mean as not made yet. Without a noise object each sample would be 0, so the
  // loop is skipped and a later frame can still fill it. Two frame begins at once may both sample
  // and store.
  if (meanPhaseNoise() == 0.0f && getNoise()) {
    double total = 0.0;
    for (int i = 0; i < samples; ++i) {
      const float r1 = sequence.draw(), r2 = sequence.draw(), r3 = sequence.draw(), r4 = sequence.draw();
      total += std::fabs(phaseNoise(getNoise(), params, Vector(r1, r2, r3) * extent, r4 * extent));
    }
    meanAbsPhaseNoise.store(float(total / samples), std::memory_order_relaxed);
  }
}

namespace {

void printNoiseRecord(ShaderSource& source, const NoiseParams& p) {
  source.printf(
      "NoiseParams noiseParams;\nNoiseParams_set(\n&noiseParams,\n%ff,%ff,%ff,%ff,%ff,\n%d,%d,\n%ff,%ff,%ff,\n%d,\n%ff,"
      "%ff\n);\n",
      double(p.f0), double(p.f1), double(p.f2), double(p.frequency), double(p.f4), p.i5, p.i6, double(p.f7),
      double(p.f8), 1.0, int(p.w9), 0.5, 0.0);
}

}  // namespace

// Size, phase, thresholds, iterations and averageAmount are frozen into the text, so source made
// before a parameter change keeps the old values.
void TexNoise::addNoiseFunction(ShaderSource& source, OCLData& oclData, int id) const {
  int perm = oclData.getFloatArrayOffset("noise_perm");
  int grad = oclData.getFloatArrayOffset("noise_grad");
  // The tables are looked up by name first, so instances using the same oclData share one pair.
  // Their offsets become literals in the noise calls below.
  if (perm < 0 || grad < 0) {
    Table<float> permTable(256), gradTable(768);
    fillNoiseTables(permTable, gradTable);
    perm = oclData.addFloatArray("noise_perm", permTable.data(), permTable.count());
    grad = oclData.addFloatArray("noise_grad", gradTable.data(), gradTable.count());
  }
  const std::string name = "getNoise" + std::to_string(id);
  // The id keeps instances apart; a repeated request for the same one finds its function and adds
  // nothing.
  if (source.findFunctionIndex(name.c_str()) != -1) return;
  ShaderSource f;
  f.printf("float %s( NoiseParams *noiseParams, float4 uvw, __global float *mtlData )\n{\n", name.c_str());
  f.printf(
      "float4 p = uvw * (1.0f / %ff);\nfloat levels=%ff;\nfloat smWidth=0.0f;\nfloat phase=%f;\nint filter = "
      "0;\nif (levels<(1.0f-4.0f)) { return %ff; }\n",
      double(size), double(iterations), double(phase), double(averageAmount));
  f.append("else\n{\nfloat lev=levels;\nif (lev<1.0f) lev=1.0f;\nfloat res=0.0f;\n");
  if (type == 0) {
    f.printf(
        "float start=floor(phase);\nfloat end=start+1.0f;\nfloat f=phase-start;\nfloat n0=(float) "
        "PerlinNoise_noise(noiseParams, p+start*(float4)(9.0f, 17.0f, 51.0f, 0.0f), mtlData, %d, %d );\nfloat "
        "n1=(float) PerlinNoise_noise(noiseParams, p+end*(float4)(51.0f, 23.0f, 7.0f, 0.0f), mtlData, %d, %d "
        ");\nres = n0*(1.0f-f)+n1*f;\nres=0.5f+res*0.5f;\n",
        perm, grad, perm, grad);
  } else if (type == 1) {
    f.printf(
        "\t\tfloat sum=0.0f;\n\t\tfloat f=1.0f;\n\t\tfloat l;\n\t\tfor (l=lev; l >= 1.0f; l-=1.0f, f*=2.0f) "
        "sum+=noise4(noiseParams, p*f,phase, mtlData, %d, %d)/f;\n\t\tif (l>0.0f) sum+=l*noise4( noiseParams, p*f, "
        "phase, mtlData, %d, %d)/f;\n\t\tres=0.5f*(sum+1.0f);\n",
        perm, grad, perm, grad);
  } else if (type == 2) {
    f.printf(
        "\t\tfloat sum=0.0f;\n\t\tfloat f=1.0f;\n\t\tfloat ml=%f;\n\t\tfloat l;\n\t\tfor (l=lev; l>=1.0f; "
        "l-=1.0f, ml-=1.0f, f*=2.0f) sum+=fabs(noise4(noiseParams, p*f, phase, mtlData, %d, %d))/f;\n\t\tif "
        "(l>0.0f) sum+=l*fabs(noise4( noiseParams, p*f, phase, mtlData, %d, %d))/f;\n\t\tres=sum;\n",
        double(iterations), perm, grad, perm, grad);
  }
  // In the emitted text the else branches bind to the inner if, so when low is not below high only
  // the clamp applies, as on the host.
  f.printf(
      "if (%f<%f)\n\tif (res<%f) res = 0.0f;\n\telse if (res>%f) res  = 1.0f;\n\telse res = "
      "(res-%f)/(%f-%f);\nres = clamp(res, 0.0f, 1.0f);\nreturn res;\n",
      double(low), double(high), double(low), double(high), double(low), double(high), double(low));
  f.append("}\n}\n");
  source.addFunction(name.c_str(), f.c_str());
}

// Returns 0 before anything is written for null names, a MaterialDescriptor request or an output
// other than color and bumpVector; otherwise it appends statements that assign to var and returns
// 1.
int TexNoise::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                             OCLData& oclData) {
  if (!var || !output) return 0;
  if (sourceKind && std::strcmp(sourceKind, "MaterialDescriptor") == 0) return 0;
  const bool color = std::strcmp(output, "color") == 0;
  if (!color && std::strcmp(output, "bumpVector") != 0) return 0;
  const int id = static_cast<int>(static_cast<uint32_t>(getInstanceID()));
  oclData.addIncludeFile("noise.cl");
  if (color) {
    source.append("float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );\n");
    RTTexInterface::getRTTexInterfaceSource(generator, "hitUVW", "hitTexUV", sourceKind, source, oclData);
    printNoiseRecord(source, params);
    addNoiseFunction(source, oclData, id);
    source.printf("float res = getNoise%d( &noiseParams, hitTexUV, mtlData );\n", id);
    const std::string c1 = "color1_" + std::to_string(id), c2 = "color2_" + std::to_string(id);
    source.append("float4 resAColor = (float4)(res,res,res,1.0f);\nfloat blend = res;\n");
    // These defaults, black and white, remain in force when color1 or color2 is not set.
    source.printf("float4 %s = (float4)(0.0f, 0.0f, 0.0f, 1.0f), %s = (float4)(1.0f, 1.0f, 1.0f, 1.0f);\n", c1.c_str(),
                  c2.c_str());
    TextureInterface* inputs[2] = {color1, color2};
    const std::string* names[2] = {&c1, &c2};
    for (int i = 0; i < 2; ++i) {
      ShaderSource side;
      // The leading space makes a length of 1 the mark of an empty side. Braces give each input
      // its own scope, so both may declare the same local names, and only the outer colour
      // variable carries the result out.
      side.append(" ");
      if (inputs[i]) {
        side.append("{\n");
        RTTexInterface::getRTTexInterfaceSource(inputs[i], "color", names[i]->c_str(), "OCL", side, oclData);
        side.append("}\n");
      }
      if (side.length() > 1) {
        source.append(side.c_str());
        source.appendShaderSourceFunctions(side);
      }
    }
    source.printf(
        "if( fabs(blend)<1e-6f ) {\n\tresAColor = %s; }\nelse if( blend>(1.0f-1e-6f) ) {\n\tresAColor = %s; "
        "}\nelse {\n\tresAColor = %s*(1.0f-blend)+%s*blend; }\n",
        c1.c_str(), c2.c_str(), c1.c_str(), c2.c_str());
    source.printf("%s = resAColor;\n", var);
    return 1;
  }
  source.append("Matrix43 uvwMat;\n");
  for (float v : {0.0f, 1.0f, 0.0f, 0.3f, 0.0f}) oclData.addFloat(v);
  source.append("float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );\n");
  RTTexInterface::getRTTexInterfaceSource(generator, "hitAndMatrixUVW", "hitTexUV,uvwMat", "OCL", source, oclData);
  printNoiseRecord(source, params);
  addNoiseFunction(source, oclData, id);
  // duvw is the extent of both screen derivatives together with zero: x steps of 0.2 and -0.1 give
  // 0.3. Each axis takes a forward difference over its extent, and a zero extent skips the
  // division and leaves the difference 0. The matrix must map dPdx and dPdy before it is inverted
  // in place for the way back. Adding 1/size before multiplying by size puts exactly 1 on the z
  // axis, so flat noise yields (0, 0, 1), which the replaced third column turns into the hit
  // normal.
  source.printf(
      "float4 dTDdx = matPostMultVec43( &uvwMat, rayState->dPdx );\nfloat4 dTDdy = matPostMultVec43( &uvwMat, "
      "rayState->dPdy );\nfloat4 pmin = (float4)(0.0f,0.0f,0.0f,0.0f);\nfloat4 pmax = "
      "(float4)(0.0f,0.0f,0.0f,0.0f);\npmin.x = min( dTDdx.x, pmin.x ); pmin.y = min( dTDdx.y, pmin.y ); pmin.z = min( "
      "dTDdx.z, pmin.z );\npmax.x = max( dTDdx.x, pmax.x ); pmax.y = max( dTDdx.y, pmax.y ); pmax.z = max( dTDdx.z, "
      "pmax.z );\npmin.x = min( dTDdy.x, pmin.x ); pmin.y = min( dTDdy.y, pmin.y ); pmin.z = min( dTDdy.z, pmin.z "
      ");\npmax.x = max( dTDdy.x, pmax.x ); pmax.y = max( dTDdy.y, pmax.y ); pmax.z = max( dTDdy.z, pmax.z );\nfloat4 "
      "duvw = pmax - pmin;\nfloat resTex = getNoise%d( &noiseParams, hitTexUV, mtlData );\nfloat resTexDX = "
      "getNoise%d( &noiseParams, hitTexUV+(float4)(duvw.x,0.0f,0.0f,0.0f), mtlData );\nfloat resTexDY = getNoise%d( "
      "&noiseParams, hitTexUV+(float4)(0.0f,duvw.y,0.0f,0.0f), mtlData );\nfloat resTexDZ = getNoise%d( &noiseParams, "
      "hitTexUV+(float4)(0.0f,0.0f,duvw.z,0.0f), mtlData );\nresTexDX -= resTex;\nresTexDY -= resTex;\nresTexDZ -= "
      "resTex;\nif( duvw.x ) resTexDX *= 1.0f / duvw.x;\nif( duvw.y ) resTexDY *= 1.0f / duvw.y;\nif( duvw.z ) "
      "resTexDZ *= 1.0f / duvw.z;\nmatInvertSelf43( &uvwMat );\nuvwMat.col1 = normalize( uvwMat.col1 );\nuvwMat.col2 "
      "= normalize( uvwMat.col2 );\nuvwMat.col3 = rayState->rayHitNormal;\nfloat4 bumpVec%d = "
      "matPostMultVec43MtxOnly( &uvwMat, (float4)( resTexDX, resTexDY, resTexDZ+(1.0f/%ff), 0.0f ) * %ff );\n%s = "
      "bumpVec%d;\n",
      id, id, id, id, id, double(size), double(size), var, id);
  return 1;
}

}  // namespace nyra_TexMax
