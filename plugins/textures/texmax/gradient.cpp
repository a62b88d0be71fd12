/*
 * Evaluates a three-colour gradient on the processor and writes OpenCL text that computes the same
 * gradient on the device. Both ways take two steps: position or its counterpart getFunc reduces uv
 * to a value t, then pairAt or getColor picks the two colours around t and their mix. frameBegin
 * fills the shared distortion, which position and addFunctions read, so it must come before
 * either. A change to position, pairAt or evalUVW needs the matching change in the text built by
 * addFunctions, or the two results drift apart.
 */
#include "plugins/textures/texmax/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/shading/shader_source.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/texmax/color_math.h"

namespace nyra_TexMax {

void TexGradient::parameters(ParamTable<TexGradient>& p) {
  using T = TexGradient;
  addMappedTextureParams(p, 0);
  // The colours run against the position: color1 is reached at t = 1 and color3 at t = 0, so in
  // the linear type color1 lies at v = 1.
  p.addParamTexture("color1", &T::color1, AColor(0.0f, 0.0f, 0.0f, 1.0f), -1, "First color");
  p.addParamTexture("color2", &T::color2, AColor(0.5f, 0.5f, 0.5f, 1.0f), -1, "Middle color");
  p.addParamTexture("color3", &T::color3, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "End color");
  p.addParamBool("has_textures", &T::has_textures, false, -1,
                 "This affects bump mapping, following a peculiarity in the 3ds Max implementation");
  p.addParamFloat("middle", &T::middle, 0.5f, -1, "Middle color position");
  p.addParamInt("type", &T::type, 0, -1, "Gradient type (0 - linear, 1 - radial)");
  p.addParamFloat("noise_amount", &T::noise_amount, 0.0f, -1, "Noise amount");
  p.addParamFloat("noise_size", &T::noise_size, 1.0f, -1, "Noise size");
  p.addParamInt("noise_type", &T::noise_type, 0, -1, "Noise type (0 - regular, 1 - fractal, 2 - turbulence)");
  p.addParamFloat("noise_iterations", &T::noise_iterations, 4.0f, -1, "Noise iterations");
  p.addParamFloat("noise_phase", &T::noise_phase, 0.0f, -1, "Noise phase");
  p.addParamFloat("noise_low", &T::noise_low, 0.0f, -1, "Noise low threshold");
  p.addParamFloat("noise_high", &T::noise_high, 1.0f, -1, "Noise high threshold");
  p.addParamFloat("noise_smooth", &T::noise_smooth, 0.0f, -1, "Threshold smoothing");
}

void TexGradient::frameBegin(NyraRenderer* renderer) {
  WithRTTex<MappedTexture>::frameBegin(renderer);
  distortion.prepare(noise_type, noise_size, noise_iterations, noise_phase, noise_low, noise_high, noise_smooth,
                     renderer, "TexGradient");
}

// The linear type without noise returns v as it is, even outside 0 to 1, and evalUVW copes with
// that by answering an end colour. The radial distance is held at 1, as the corners of the square
// would give 1.414. With noise the sum is clamped to 0 to 1.
float TexGradient::position(double u, double v) const {
  float t;
  if (type == 0) {
    t = float(v);
  } else {
    const double du = u - 0.5, dv = v - 0.5;
    t = std::min(1.0f, float(2.0 * std::sqrt(du * du + dv * dv)));
  }
  if (noise_amount == 0.0f) return t;
  // The same offset of 1 and the same scale and phase are printed into getFunc, which keeps the
  // noise pattern aligned between processor and device.
  const float n = distortion.value(getNoise(), u * distortion.scale + 1.0, v * distortion.scale + 1.0,
                                   double(distortion.phase));
  t += n * noise_amount;
  return t > 1.0f ? 1.0f : std::max(t, 0.0f);
}

namespace {

const AColor black(0.0f, 0.0f, 0.0f, 1.0f), white(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace

// The pair of colours around t and the position between them: color3 to color2 below the
// middle, color2 to color1 from it on (position 0 at the middle itself).
void TexGradient::pairAt(float t, TextureInterface*& low, TextureInterface*& high, float& l) const {
  const float m = middle;
  if (m > t) {
    low = color3;
    high = color2;
    l = t / m;
  } else {
    low = color2;
    high = color1;
    // With middle = 0.2, t = 0.6 gives 0.4 / 0.8 = 0.5, halfway from color2 to color1. The test
    // for equality also keeps middle = 1 with t = 1 from dividing zero by zero.
    l = t == m ? 0.0f : (t - m) / (1.0f - m);
  }
}

AColor TexGradient::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const float t = position(uvw.x, uvw.y);
  // The exact middle is color2 alone, so neither of its neighbours is sampled.
  if (t == middle) return inputColor(color2, rc, AColor(0.0f, 0.0f, 0.0f, 0.0f));
  TextureInterface *low, *high;
  float l;
  pairAt(t, low, high, l);
  // At either end only one input is sampled, which spares the evaluation of the other texture.
  // These tests also catch an l below 0 or above 1, which an unclamped linear position can
  // produce, so the mix below never extrapolates.
  if (l < 1e-6f) return inputColor(low, rc, black);
  if (l > 0.999999f) return inputColor(high, rc, white);
  return blendColors(inputColor(low, rc, black), inputColor(high, rc, white), l);
}

void TexGradient::evalUVWBounds(AColor& low, AColor& high) {
  // Type, middle and noise only choose or mix among the three inputs, so the bounds are gathered
  // from the inputs alone.
  gatherInputBounds({{color1, black}, {color2, AColor(0.5f, 0.5f, 0.5f, 1.0f)}, {color3, white}}, low, high);
}

Vector TexGradient::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  const Vector G = bumpGradientByDifferences(rc, uvw, duvw) * 100.0f;
  // Without the flag the differences of the whole gradient are the answer; with it the slopes of
  // the input textures are worked in as well.
  if (!has_textures) return G;
  TextureInterface *low, *high;
  float l;
  pairAt(position(uvw.x, uvw.y), low, high, l);
  // A missing input counts as intensity 0 with no slope, so it drops out of the sum below.
  const float iL = low ? mean3(low->getTexColor(rc)) : 0.0f;
  const Vector gL = low ? low->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
  const float iH = high ? mean3(high->getTexColor(rc)) : 0.0f;
  const Vector gH = high ? high->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
  // This has the form of the product rule for low (1 - l) + high l, with G in the place of the
  // slope of l. The first term is the change of the mix, the rest is the blend of the textures'
  // own slopes: at l = 0.25 it is 0.75 gL + 0.25 gH.
  return G * (iH - iL) + gL + (gH - gL) * l;
}

// ---- shader source ----

void TexGradient::addFunctions(ShaderSource& source, int id, int permOffset, int gradOffset) const {
  // The instance id in the names keeps several gradients apart in one shader source. Each function
  // is added only if its name is not there yet, so repeated requests for one texture share a
  // single copy.
  const std::string noiseName = "gradientNoise" + std::to_string(id);
  const std::string funcName = "getFunc" + std::to_string(id);
  const std::string colorName = "getColor" + std::to_string(id);
  // The octave count the processor sums at the most.
  const double iterations = std::min(double(noise_iterations), double(kMaxDistortionOctaves));
  if (source.findFunctionIndex(noiseName.c_str()) < 0) {
    // The prepared parameters are printed into the text as literals. A later change of a noise
    // parameter therefore has no effect on the device until the source is written again.
    const NoiseParams& p = distortion.params;
    ShaderSource f;
    f.printf("float gradientNoise%d( float4 p, __global float *mtlData )\n", id);
    f.append("{\n");
    f.append("float res = 0.0f;\n");
    f.printf(
        "NoiseParams noiseParams;\nNoiseParams_set(\n&noiseParams,\n%ff,%ff,%ff,%ff,%ff,\n%d,%d,\n%ff,%ff,%ff,\n%d,\n"
        "%ff,%ff\n);\n",
        double(p.f0), double(p.f1), double(p.f2), double(p.frequency), double(p.f4), p.i5, p.i6, double(p.f7),
        double(p.f8), 1.0, int(p.w9), 0.5, 0.0);
    const char* single =
        "int noisePermOffset = %d;\nint noiseGradOffset = %d;\nres=(float) PerlinNoise_noise( &noiseParams, p, "
        "mtlData, noisePermOffset, noiseGradOffset );\n";
    // A fractal sum of one iteration is a single noise call, so it shares the short text. A noise
    // type outside 0 to 2 adds no call, and res is still 0 at the threshold step.
    if (noise_type == 0 || (noise_type == 1 && noise_iterations == 1.0f)) {
      f.printf(single, permOffset, gradOffset);
    } else if (noise_type == 1) {
      // Each octave doubles the frequency and halves the weight, and a fractional count adds a
      // partial octave at the end. For 2.5 iterations the sum is noise(p) + noise(2p) / 2 + 0.5
      // noise(4p) / 4.
      f.printf(
          "float noiseIterations = %f;\nint noisePermOffset = %d;\nint noiseGradOffset = %d;\nfloat l,f = 1.0f;\nfor "
          "(l=noiseIterations; l>=1.0f; l-=1.0f, f*=2.0f) res+=(float) PerlinNoise_noise( &noiseParams, p*f, mtlData, "
          "noisePermOffset, noiseGradOffset )/f;\nif (l>0.0f) res+=l*(float) PerlinNoise_noise( &noiseParams, p*f, "
          "mtlData, noisePermOffset, noiseGradOffset )/f;\n",
          iterations, permOffset, gradOffset);
    } else if (noise_type == 2) {
      // The same octave sum over absolute values, so the result cannot be negative before the
      // threshold.
      f.printf(
          "float noiseIterations = %f;\nint noisePermOffset = %d;\nint noiseGradOffset = %d;\nfloat l, f=1.0f;\nfor "
          "(l=noiseIterations; l>=1.0f; l-=1.0f, f*=2.0f)\n\tres+=fabs((float) PerlinNoise_noise( &noiseParams, p*f, "
          "mtlData, noisePermOffset, noiseGradOffset ) )/f;\nif (l>0.0f) res+=l*fabs((float) PerlinNoise_noise( "
          "&noiseParams, p*f, mtlData, noisePermOffset, noiseGradOffset ))/f;\n",
          iterations, permOffset, gradOffset);
    }
    // sramp is handed (res + 1) / 2, and the outer 2 x - 1 undoes that mapping: a res of 0.2 goes
    // in as 0.6, and 0.6 coming out would be 0.2 again. Thresholds that are equal or reversed
    // switch the step off.
    if (distortion.low < distortion.high)
      f.printf(
          "float noiseLow = %f;\nfloat noiseHigh = %f;\nfloat noiseSmooth = %f;\nres=2.0f*sramp( (res+1.0f)/2.0f, "
          "noiseLow, noiseHigh, noiseSmooth)-1.0f;\n",
          double(distortion.low), double(distortion.high), double(distortion.smooth));
    f.append("return res;\n");
    f.append("}\n");
    source.addFunction(noiseName.c_str(), f.c_str());
  }
  if (source.findFunctionIndex(funcName.c_str()) < 0) {
    ShaderSource f;
    f.printf("float getFunc%d( float4 uvw, __global float *mtlData )\n{\n", id);
    f.append("float f=0.0f;\n");
    if (type == 0)
      f.append("f=uvw.y;\n");
    else
      f.append("float u=uvw.x-0.5f;\nfloat v=uvw.y-0.5f;\nf=sqrt(u*u+v*v)*2.0f;\nif (f>1.0f) f=1.0f;\n");
    // The noise call and the clamp belong together, as in position: without noise the linear value
    // leaves unclamped.
    if (noise_amount != 0.0f)
      f.printf(
          "float noiseSize = %f;\nfloat noiseAmount = %f;\nfloat noisePhase = %f;\nf+=noiseAmount * gradientNoise%d( "
          "(float4)(uvw.x*noiseSize+1.0f, uvw.y*noiseSize+1.0f, noisePhase, 0.0f), mtlData );\nf=clamp(f, 0.0f, "
          "1.0f);\n",
          double(distortion.scale), double(noise_amount), double(distortion.phase), id);
    f.append("return f;\n");
    f.append("}\n");
    source.addFunction(funcName.c_str(), f.c_str());
  }
  if (source.findFunctionIndex(colorName.c_str()) < 0) {
    ShaderSource f;
    // getColor repeats pairAt and the end tests of evalUVW in one function. It receives all three
    // colours already evaluated, so the device computes each input even where only one is used.
    f.printf(
        "float4 getColor%d( float f, float4 color1, float4 color2, float4 color3 )\n{\n\tfloat4 c0 = "
        "(float4)(0.0f,0.0f,0.0f,0.0f);\n\tfloat4 c1 = (float4)(1.0f,1.0f,1.0f,1.0f);\n\tfloat middle = "
        "%ff;\n\tif( f < middle )\n\t{\n\t\tf *= 1.0f / middle;\n\t\tc0 = color3;\n\t\tc1 = color2;\n\t}\n",
        id, double(middle));
    f.append(
        "\telse if( f>middle)\n\t{\n\t\tf = (f-middle)/(1.0f-middle);\n\t\tc0 = color2;\n\t\tc1 = "
        "color1;\n\t}\n\telse\n\t{\n\t\treturn color2;\n\t}\n\tfloat4 resColor;\n\tif( f < 1e-6f ) { resColor = "
        "c0;\n }\n\telse if( f > (1.0f-1e-6f) ) { resColor = c1;\n }\n\telse { resColor = c0*(1.0f-f) + c1*f; "
        "}\n\treturn resColor;\n}\n");
    source.addFunction(colorName.c_str(), f.c_str());
  }
}

// Writes statements that assign the colour or the bump vector to var, and returns 1 when it has
// done so. For a MaterialDescriptor source and for any other output it returns 0 before touching
// source or oclData.
int TexGradient::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                                OCLData& oclData) {
  if (sourceKind && std::strcmp(sourceKind, "MaterialDescriptor") == 0) return 0;
  const bool color = output && std::strcmp(output, "color") == 0;
  const bool bump = output && std::strcmp(output, "bumpVector") == 0;
  if (!color && !bump) return 0;
  if (!var) var = "";
  oclData.addIncludeFile("noise.cl");
  const int id = static_cast<int>(static_cast<uint32_t>(getInstanceID()));
  // The table names carry no instance id, so gradients that share oclData share the tables too.
  // The offsets are fetched again after this block because they exist only once the arrays are
  // added, and they are then printed into the noise function.
  if (oclData.getFloatArrayOffset("noise_perm") < 0 || oclData.getFloatArrayOffset("noise_grad") < 0) {
    Table<float> perm(256), grad(768);
    fillNoiseTables(perm, grad);
    oclData.addFloatArray("noise_perm", perm.data(), perm.count());
    oclData.addFloatArray("noise_grad", grad.data(), grad.count());
  }
  addFunctions(source, id, oclData.getFloatArrayOffset("noise_perm"), oclData.getFloatArrayOffset("noise_grad"));

  const std::string n = std::to_string(id);
  const std::string func = "getFunc" + n;
  // The id in these variable names matters when one gradient is an input of another: the inner one
  // assigns to the outer one's variable from a nested block, and a local of the same name there
  // would hide the target.
  const std::string c1 = "color1_" + n, c2 = "color2_" + n, c3 = "color3_" + n;
  TextureInterface* colors[3] = {color1, color2, color3};
  const std::string* names[3] = {&c1, &c2, &c3};
  // The colours' statements, each written into a scratch source whose functions go to the target.
  ShaderSource scratch[3];
  auto colorSources = [&]() {
    for (int i = 0; i < 3; ++i) {
      RTTexInterface::getRTTexInterfaceSource(colors[i], "color", names[i]->c_str(), "OCL", scratch[i], oclData);
      source.appendShaderSourceFunctions(scratch[i]);
    }
  };
  // The variables start at zero so that getColor gets defined values even if an input writes no
  // statement.
  auto declare = [&](const std::string& a, const std::string& b, const std::string& c) {
    source.printf(
        "float4 %s = (float4)(0.0f,0.0f,0.0f,0.0f);\nfloat4 %s = (float4)(0.0f,0.0f,0.0f,0.0f);\nfloat4 %s = "
        "(float4)(0.0f,0.0f,0.0f,0.0f);\n",
        a.c_str(), b.c_str(), c.c_str());
  };
  // The colours' own statements, each in a block of its own, then the mix into target.
  auto mix = [&](const char* target) {
    for (const ShaderSource& s : scratch) {
      // The braces let an input declare names of its own, such as f or hitTexUV, without clashing
      // with those around it.
      source.append("{\n");
      source.append(s.c_str());
      source.append("}\n");
    }
    // The text relies on a variable f, so the caller must have written its declaration in the same
    // block before calling mix.
    source.printf("%s = getColor%d( f, %s, %s, %s );\n", target, id, c1.c_str(), c2.c_str(), c3.c_str());
  };

  if (color) {
    source.append("{\n");
    source.append("float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );\n");
    RTTexInterface::getRTTexInterfaceSource(generator, "hitUVW", "hitTexUV", "OCL", source, oclData);
    source.printf("float f = %s( hitTexUV, mtlData );\n", func.c_str());
    // This fills the scratch sources and passes on only their functions. The statements themselves
    // reach source in mix, after declare has written the variables they assign to.
    colorSources();
    declare(c1, c2, c3);
    mix(var);
    source.append("}\n");
    return 1;
  }

  const std::string tex = "colorTex_" + n, dx = "colorDX_" + n, dy = "colorDY_" + n;
  // These variables are declared outside the three sample blocks below, because the slopes are
  // computed from them after the blocks have closed.
  declare(c1, c2, c3);
  declare(tex, dx, dy);
  source.append("Matrix43 uvwMat;\n");
  source.append("float4 hitTexUV_base = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );\n");
  RTTexInterface::getRTTexInterfaceSource(generator, "hitAndMatrixUVW", "hitTexUV_base,uvwMat", "OCL", source,
                                          oclData);
  // The sample steps come from the box around 0, dTDdx and dTDdy, so duvw is never negative. With
  // dTDdx.x = 0.02 and dTDdy.x = -0.01 the box runs from -0.01 to 0.02 and duvw.x is 0.03. This
  // must be written before uvwMat is inverted further down.
  source.append(
      "float4 dTDdx = matPostMultVec43MtxOnly( &uvwMat, rayState->dPdx );\nfloat4 dTDdy = matPostMultVec43MtxOnly( "
      "&uvwMat, rayState->dPdy );\nfloat4 pmin = (float4)(0.0f,0.0f,0.0f,0.0f);\nfloat4 pmax = "
      "(float4)(0.0f,0.0f,0.0f,0.0f);\npmin.x = min( dTDdx.x, pmin.x ); pmin.y = min( dTDdx.y, pmin.y ); pmin.z = min( "
      "dTDdx.z, pmin.z );\npmax.x = max( dTDdx.x, pmax.x ); pmax.y = max( dTDdx.y, pmax.y ); pmax.z = max( dTDdx.z, "
      "pmax.z );\npmin.x = min( dTDdy.x, pmin.x ); pmin.y = min( dTDdy.y, pmin.y ); pmin.z = min( dTDdy.z, pmin.z "
      ");\npmax.x = max( dTDdy.x, pmax.x ); pmax.y = max( dTDdy.y, pmax.y ); pmax.z = max( dTDdy.z, pmax.z );\nfloat4 "
      "duvw = pmax - pmin;\nfloat f0, f1;\nfloat4 c0 = (float4)(0.0f,0.0f,0.0f,0.0f);\nfloat4 c1 = "
      "(float4)(1.0f,1.0f,1.0f,1.0f);\n");
  colorSources();
  // The functions have already gone to source; what the scratch sources still have to give is the
  // statements, which mix writes once for each of the three samples.
  for (ShaderSource& s : scratch) s.clearFunctions();
  const char* offsets[3] = {"float4 hitTexUV = hitTexUV_base;\n",
                            "float4 hitTexUV = hitTexUV_base+(float4)(duvw.x,0.0f,0.0f,0.0f);\n",
                            "float4 hitTexUV = hitTexUV_base+(float4)(0.0f,duvw.y,0.0f,0.0f);\n"};
  const std::string* samples[3] = {&tex, &dx, &dy};
  // One pass each for the hit point, a step along u and a step along v. Each block declares its
  // own hitTexUV and f, so the same mix text serves all three.
  for (int i = 0; i < 3; ++i) {
    source.append("{\n");
    source.append(offsets[i]);
    source.printf("float f = %s( hitTexUV, mtlData );\n", func.c_str());
    mix(samples[i]->c_str());
    source.append("}\n");
  }
  // The slopes are forward differences of the mean of red, green and blue: 0.40 at the hit and
  // 0.46 after a step of 0.03 give 2. With a step of 0 both samples lie at the same point, the
  // difference is already 0 and the division is left out.
  source.printf(
      "float resTex = (%s.x+%s.y+%s.z) / 3.0f;\nfloat resTexDX = (%s.x+%s.y+%s.z) / 3.0f;\nfloat resTexDY = "
      "(%s.x+%s.y+%s.z) / 3.0f;\nresTexDX -= resTex;\nresTexDY -= resTex;\nif( duvw.x ) resTexDX *= 1.0f / "
      "duvw.x;\nif( duvw.y ) resTexDY *= 1.0f / duvw.y;\n",
      tex.c_str(), tex.c_str(), tex.c_str(), dx.c_str(), dx.c_str(), dx.c_str(), dy.c_str(), dy.c_str(), dy.c_str());
  // The inverted matrix supplies the directions of u and v, normalised so that only the slopes set
  // the tilt, and the hit normal takes the third column. Where both slopes are 0, df is (0, 0, 1)
  // and the result is that normal unchanged.
  source.printf(
      "matInvertSelf43( &uvwMat );\nuvwMat.col1 = normalize( uvwMat.col1 );\nuvwMat.col2 = normalize( uvwMat.col2 "
      ");\nuvwMat.col3 = rayState->rayHitNormal;\nfloat4 df=(float4)( -resTexDX, -resTexDY, 1.0f, 0.0f );\n%s = "
      "matPostMultVec43MtxOnly( &uvwMat, df );\n",
      var);
  return 1;
}

}  // namespace nyra_TexMax
