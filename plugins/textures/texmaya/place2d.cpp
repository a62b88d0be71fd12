/*
 * Places a 2D texture by turning a base uv transform into a placed one, both as a point and as a
 * matrix for footprints. frameBegin gathers the twelve values into constants, motion samples and
 * connected textures; getUVWTransform then takes the base from a generator or the hit surface,
 * blends the values in paramsAt, moves the point with placeUV and multiplies the matrix by
 * Place2dFrame's D. getUVW and getUVWDerivs both build on that transform, so they share its cached
 * result. renderBegin must come before shading for the noise to count, and frameBegin must run
 * again whenever parameters change.
 */
#include "plugins/textures/texmaya/place2d.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/shader_source.h"
#include "sdk/utils/progress.h"

namespace nyra_TexMaya {

// The order must follow Place2dParams::Index, because frameBegin pairs names, members and textures
// by the same index k.
const char* const kPlace2dNames[Place2dParams::count] = {
    "coverage_u", "coverage_v", "translate_frame_u", "translate_frame_v", "rotate_frame", "repeat_u",
    "repeat_v",   "offset_u",   "offset_v",          "rotate_uv",         "noise_u",      "noise_v"};

namespace {

// Whether x lies in an odd tile: x modulo 2 (negative x shifted by 2) above 1.
bool odd(float x) {
  // trunc rounds towards zero, so a negative x leaves a remainder in (-2, 0] and the next line
  // lifts it. For example -0.25 gives -0.25 + 2 = 1.75, an odd tile, while 1.0 itself still counts
  // as even.
  float m = x - 2.0f * std::trunc(x / 2.0f);
  if (x < 0.0f) m += 2.0f;
  return m > 1.0f;
}

// Divides one coordinate by its coverage and clears valid outside the covered part; valid is never
// set back to true, so the calls for u and v can share one flag.
void cover(float& x, float coverage, bool wrap, bool& valid) {
  if (coverage < 1.0f) {
    // The fraction is taken before the division, so each unit tile holds its own covered part.
    // With coverage 0.5, 1.3 becomes 0.3 and then 0.6, which is inside; 1.7 becomes 0.7 and then
    // 1.4, which is not.
    if (wrap) x = x - std::floor(x);
    x = x / coverage;
    if (x < 0.0f || x > 1.0f) valid = false;
  } else {
    x = x / coverage;
    // With a coverage of 1 or more the frame fills the whole tile, so a wrapped coordinate is
    // valid everywhere and is left without its fraction taken.
    if (!wrap && (x < 0.0f || x > 1.0f)) valid = false;
  }
}

NyraSequenceData* sequenceOf(NyraRenderer* renderer) { return renderer ? renderer->getSequenceData() : nullptr; }

}  // namespace

// Builds D as the frame rotation, its columns scaled by repeat / coverage, times the uv rotation.
// This is the order of the linear steps in placeUV, so a change to one needs the same change in
// the other.
Place2dFrame Place2dFrame::from(const Place2dParams& p) {
  Place2dFrame f;
  f.sinFrame = std::sin(p[Place2dParams::rotateFrame]);
  f.cosFrame = std::cos(p[Place2dParams::rotateFrame]);
  f.sinUV = std::sin(p[Place2dParams::rotateUV]);
  f.cosUV = std::cos(p[Place2dParams::rotateUV]);
  float D[3][3] = {{f.cosFrame, f.sinFrame, 0.0f}, {-f.sinFrame, f.cosFrame, 0.0f}, {0.0f, 0.0f, 1.0f}};
  for (int c = 0; c < 2; ++c) {
    const float repeat = p[c == 0 ? Place2dParams::repeatU : Place2dParams::repeatV];
    const float coverage = p[c == 0 ? Place2dParams::coverageU : Place2dParams::coverageV];
    for (int r = 0; r < 3; ++r) {
      // Column c feeds output coordinate c in the row-vector convention, so scaling a column
      // scales u or v after the frame rotation and before the uv rotation.
      D[r][c] *= repeat;
      // frameBegin builds a frame from the constants before any coverage check, so a zero coverage
      // must not divide here; getUVWTransform rejects such a point later.
      if (coverage > 1e-8f) D[r][c] /= coverage;
    }
  }
  const float R[3][3] = {{f.cosUV, f.sinUV, 0.0f}, {-f.sinUV, f.cosUV, 0.0f}, {0.0f, 0.0f, 1.0f}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) f.D[r][c] = D[r][0] * R[0][c] + D[r][1] * R[1][c] + D[r][2] * R[2][c];
  return f;
}

void placeUV(const Place2dParams& p, const Place2dFrame& f, bool mirrorU, bool mirrorV, bool wrapU, bool wrapV,
             bool stagger, float noiseValueU, float noiseValueV, float& u, float& v, bool& valid) {
  // Noise shifts the point before all other steps, so the shift is rotated, scaled and wrapped
  // with it. An amount of 0.1 moves u by at most 0.3 times the size of the noise value.
  u += p[Place2dParams::noiseU] * 3.0f * noiseValueU;
  v += p[Place2dParams::noiseV] * 3.0f * noiseValueV;
  // The frame's rotation about the centre and its translation.
  const float cu = u - 0.5f, cv = v - 0.5f;
  // Both lines read the saved cu and cv, since u is already overwritten when v is computed. The
  // translation is subtracted: moving the frame by +0.25 lowers u by 0.25.
  u = f.cosFrame * cu - f.sinFrame * cv + 0.5f - p[Place2dParams::translateFrameU];
  v = f.sinFrame * cu + f.cosFrame * cv + 0.5f - p[Place2dParams::translateFrameV];
  cover(u, p[Place2dParams::coverageU], wrapU, valid);
  cover(v, p[Place2dParams::coverageV], wrapV, valid);
  u = u * p[Place2dParams::repeatU] + p[Place2dParams::offsetU];
  v = v * p[Place2dParams::repeatV] + p[Place2dParams::offsetV];
  // The row is tested before v is mirrored, and the stagger comes before the test of u below, so
  // mirroring in u sees the shifted column.
  if (odd(v)) {
    if (stagger) u += 0.5f;
    // Reflects v inside its own tile: 1.25 becomes 1 - 1.25 + 2 = 1.75, and -0.25 becomes 1 + 0.25
    // - 2 = -0.75.
    if (mirrorV) v = 1.0f - v + 2.0f * std::floor(v);
  }
  if (odd(u) && mirrorU) u = 1.0f - u + 2.0f * std::floor(u);
  // The uv rotation turns about (0.5, 0.5) and comes last, after the tiles have been chosen, so it
  // has no effect on mirroring or stagger.
  const float ru = u - 0.5f, rv = v - 0.5f;
  u = f.cosUV * ru - f.sinUV * rv + 0.5f;
  v = f.sinUV * ru + f.cosUV * rv + 0.5f;
}

// Ties each scene parameter to its member. The names of the twelve values and their "_tex"
// partners must agree with kPlace2dNames, since frameBegin looks them up by those strings.
void UVWGenMayaPlace2dTexture::parameters(ParamTable<UVWGenMayaPlace2dTexture>& p) {
  using T = UVWGenMayaPlace2dTexture;
  p.addParamInt("uvw_channel", &T::uvw_channel, 1, -1);
  p.addParamTextureInt("uvw_channel_tex", &T::uvw_channel_tex, -1,
                       "Used when more than one mesh has UV linking specified for this 2d placement. If present will "
                       "override uvw_channel.");
  p.addParamPlugin("uvwgen", &T::uvwgen, EXT_UVWGEN, -1,
                   "Optional UVWGen from which the initial uvw coordinates will be taken, instead of the surface point");
  p.addParamFloat("coverage_u", &T::coverage_u, 1.0f, -1);
  p.addParamTextureFloat("coverage_u_tex", &T::coverage_u_tex, 1.0f, -1);
  p.addParamFloat("coverage_v", &T::coverage_v, 1.0f, -1);
  p.addParamTextureFloat("coverage_v_tex", &T::coverage_v_tex, 1.0f, -1);
  p.addParamFloat("translate_frame_u", &T::translate_frame_u, 0.0f, -1);
  p.addParamTextureFloat("translate_frame_u_tex", &T::translate_frame_u_tex, 0.0f, -1);
  p.addParamFloat("translate_frame_v", &T::translate_frame_v, 0.0f, -1);
  p.addParamTextureFloat("translate_frame_v_tex", &T::translate_frame_v_tex, 0.0f, -1);
  p.addParamFloat("rotate_frame", &T::rotate_frame, 0.0f, -1);
  p.addParamTextureFloat("rotate_frame_tex", &T::rotate_frame_tex, 0.0f, -1);
  p.addParamBool("mirror_u", &T::mirror_u, false, -1);
  p.addParamBool("mirror_v", &T::mirror_v, false, -1);
  p.addParamBool("wrap_u", &T::wrap_u, true, -1);
  p.addParamBool("wrap_v", &T::wrap_v, true, -1);
  p.addParamBool("stagger", &T::stagger, false, -1);
  p.addParamFloat("repeat_u", &T::repeat_u, 1.0f, -1);
  p.addParamTextureFloat("repeat_u_tex", &T::repeat_u_tex, 1.0f, -1);
  p.addParamFloat("repeat_v", &T::repeat_v, 1.0f, -1);
  p.addParamTextureFloat("repeat_v_tex", &T::repeat_v_tex, 1.0f, -1);
  p.addParamFloat("offset_u", &T::offset_u, 0.0f, -1);
  p.addParamTextureFloat("offset_u_tex", &T::offset_u_tex, 0.0f, -1);
  p.addParamFloat("offset_v", &T::offset_v, 0.0f, -1);
  p.addParamTextureFloat("offset_v_tex", &T::offset_v_tex, 0.0f, -1);
  p.addParamFloat("rotate_uv", &T::rotate_uv, 0.0f, -1);
  p.addParamTextureFloat("rotate_uv_tex", &T::rotate_uv_tex, 0.0f, -1);
  p.addParamFloat("noise_u", &T::noise_u, 0.0f, -1);
  p.addParamTextureFloat("noise_u_tex", &T::noise_u_tex, 0.0f, -1);
  p.addParamFloat("noise_v", &T::noise_v, 0.0f, -1);
  p.addParamTextureFloat("noise_v_tex", &T::noise_v_tex, 0.0f, -1);
  p.addParamInt("nsamples", &T::nsamples, 1, -1,
                "The number of parameter samples to take for motion blur. 0 means the global value. 1 means motion "
                "blur should be disabled for this plugin.");
}

UVWGenMayaPlace2dTexture::UVWGenMayaPlace2dTexture(NyraPluginDesc* desc) : NyraUVWGen(desc) {
  bindParameters(this);
  noiseParams.frequency = 1.0f;
}

// Covers a node destroyed without a renderEnd; after a normal render the caches are freed a second
// time here.
UVWGenMayaPlace2dTexture::~UVWGenMayaPlace2dTexture() { caches.free(); }

void UVWGenMayaPlace2dTexture::renderBegin(NyraRenderer* renderer) {
  NyraUVWGen::renderBegin(renderer);
  caches.create(renderer);
  // A reference still held from an earlier renderBegin is given back first, so this node holds one
  // reference at a time.
  if (noise) releaseSharedNoise(renderer, noise);
  noise = getSharedNoise(renderer);
}

void UVWGenMayaPlace2dTexture::renderEnd(NyraRenderer* renderer) {
  caches.free();
  if (noise) releaseSharedNoise(renderer, noise);
  // Clearing the pointer keeps the next renderBegin from releasing the same reference again, and
  // makes fractalNoise return 0 between renders.
  noise = nullptr;
  NyraUVWGen::renderEnd(renderer);
}

void UVWGenMayaPlace2dTexture::frameBegin(NyraRenderer* renderer) {
  NyraUVWGen::frameBegin(renderer);
  // Lets a frame start without a preceding renderBegin.
  if (caches.empty()) caches.create(renderer);
  // Cached transforms belong to the previous frame's parameters, so their keys must go before any
  // shading of this frame.
  caches.clearKeys();
  source = uvwGeneratorOf(uvwgen);

  const float* values[Place2dParams::count] = {&coverage_u,  &coverage_v, &translate_frame_u, &translate_frame_v,
                                               &rotate_frame, &repeat_u,  &repeat_v,          &offset_u,
                                               &offset_v,    &rotate_uv,  &noise_u,           &noise_v};
  TextureFloatInterface* bound[Place2dParams::count] = {
      coverage_u_tex, coverage_v_tex, translate_frame_u_tex, translate_frame_v_tex, rotate_frame_tex, repeat_u_tex,
      repeat_v_tex,   offset_u_tex,   offset_v_tex,          rotate_uv_tex,         noise_u_tex,      noise_v_tex};
  char name[64];
  for (int k = 0; k < Place2dParams::count; ++k) {
    constants[k] = *values[k];
    // The core binds a constant of the default to an unset texture parameter: that one does not
    // count as connected.
    std::snprintf(name, sizeof(name), "%s_tex", kPlace2dNames[k]);
    active[k] = getParameter(name) ? bound[k] : nullptr;
  }

  NyraSequenceData* sequence = sequenceOf(renderer);
  int n = 1;
  // nsamples of 0 takes the renderer's geometry sample count. With motion blur off n stays 1
  // whatever nsamples says, and a negative count is raised to 1 below.
  if (sequence && sequence->motionBlur.on) n = nsamples != 0 ? nsamples : sequence->motionBlur.geom_samples;
  if (n < 1) n = 1;
  // The limit is checked before the resize, so an absurd count costs a warning and no allocation.
  if (n > kMaxPlace2dSamples) {
    if (sequence && sequence->progress)
      sequence->progress->logWarning("UVWGenMayaPlace2dTexture %s: %d motion-blur samples are more than %d; one is used",
                                     getName() ? getName() : "", n, kMaxPlace2dSamples);
    n = 1;
  }
  if (n > 1) {
    try {
      samples.resize(size_t(n));
    } catch (const std::bad_alloc&) {
      if (sequence && sequence->progress)
        sequence->progress->logWarning("UVWGenMayaPlace2dTexture %s: no memory for %d motion-blur samples; one is used",
                                       getName() ? getName() : "", n);
      // samples_n and the vector must agree, so a failed allocation falls back to the plain
      // constants path.
      samples.clear();
      n = 1;
    }
  }
  samples_n = n;
  if (n > 1) {
    NyraFrameData own;
    own.reset();
    const NyraFrameData& frame = renderer ? renderer->getFrameData() : own;
    // Supplies the value for a name that has no parameter object.
    const Place2dParams defaults;
    for (int k = 0; k < Place2dParams::count; ++k) {
      NyraPluginParameter* param = getParameter(kPlace2dNames[k]);
      for (int s = 0; s < n; ++s) {
        // Spreads the samples evenly with both ends included: three samples over [0, 1] fall at 0,
        // 0.5 and 1. The divisor is at least 1 because this branch needs n > 1.
        const double t = frame.frameStart + double(s) / double(n - 1) * (frame.frameEnd - frame.frameStart);
        samples[size_t(s)][k] = param ? param->getFloat(0, t) : defaults[k];
      }
      // An animated constant wins over its texture.
      for (int s = 1; s < n; ++s)
        if (samples[size_t(s)][k] != samples[size_t(s - 1)][k]) active[k] = nullptr;
    }
  }
  constantFrame = Place2dFrame::from(constants);
  // Computed only after the loop above has dropped the textures of animated constants, because
  // getUVWTransform trusts this flag when it reuses constantFrame.
  noTextures = true;
  for (TextureFloatInterface* t : active)
    if (t) noTextures = false;
}

void UVWGenMayaPlace2dTexture::frameEnd(NyraRenderer* renderer) {
  samples.clear();
  // clear alone keeps the capacity, so this asks the vector to give its memory back between
  // frames.
  samples.shrink_to_fit();
  NyraUVWGen::frameEnd(renderer);
}

Place2dParams UVWGenMayaPlace2dTexture::paramsAt(const NyraContext& rc) const {
  // Takes the set by value and replaces the connected entries, leaving the shared constants and
  // samples untouched while render threads read them.
  auto textured = [&](Place2dParams p) {
    if (!noTextures)
      for (int k = 0; k < Place2dParams::count; ++k)
        if (active[k]) p[k] = active[k]->getTexFloat(rc);
    return p;
  };
  // After frameEnd the vector is empty while samples_n keeps its old count; the size check then
  // falls back to the constants instead of reading past the end.
  if (samples_n <= 1 || samples.size() < size_t(samples_n)) return textured(constants);
  // Maps the ray's time to a sample position. With three samples a time of 0.25 gives t = 0.5,
  // halfway between samples 0 and 1.
  const double t = rc.timeFraction * double(samples_n - 1);
  int i = int(std::floor(t));
  if (i < 0) i = 0;
  // A time of 1 with three samples gives t = 2; the clamp keeps i at 1, so f becomes 1 and i + 1
  // stays in range.
  if (i > samples_n - 2) i = samples_n - 2;
  const float f = float(t - double(i));
  const Place2dParams a = textured(samples[size_t(i)]), b = textured(samples[size_t(i + 1)]);
  Place2dParams p;
  for (int k = 0; k < Place2dParams::count; ++k) p[k] = a[k] * (1.0f - f) + b[k] * f;
  return p;
}

// Sums six octaves, each 1.5 times finer and 0.606 times as strong as the one before, then divides
// by the total weight of about 2.412, so the octave count does not scale the result.
float UVWGenMayaPlace2dTexture::fractalNoise(float x, float y, bool forV) const {
  if (!noise) return 0.0f;
  double sum = 0.0, total = 0.0, F = 1.0, a = 1.0;
  for (int k = 0; k < 6; ++k) {
    // The z coordinate separates the two channels: at the same x and y, u reads the plane z = 0
    // while v reads z = 1, 1.5, 2.25 and so on.
    sum += a * noise->noise.noise(noiseParams, double(x) * F, double(y) * F, forV ? F : 0.0);
    total += a;
    F *= 1.5;
    a *= 0.606;
  }
  return float(sum / total);
}

Transform UVWGenMayaPlace2dTexture::getUVWTransform(const NyraContext& rc, bool& valid) {
  if (const UVWTex::TransformEntry* e = caches.find(rc)) {
    valid = e->valid;
    return e->tm;
  }
  auto store = [&](const Transform& tm, bool v) {
    // The cache may have no entry to give; the result is then returned without being kept.
    if (UVWTex::TransformEntry* e = caches.store(rc)) {
      e->tm = tm;
      e->valid = v;
    }
    valid = v;
    return tm;
  };
  valid = true;
  // The identity at the origin is the base when there is neither a generator nor a mapped surface,
  // and it counts as valid.
  Transform T(Matrix(1), Vector(0.0f, 0.0f, 0.0f));
  if (source) {
    T = source->getUVWTransform(rc, valid);
  } else if (PluginBase* shade = rc.hitShadeData()) {
    if (auto* surface = static_cast<MappedSurface*>(shade->newInterface(EXT_MAPPED_SURFACE))) {
      // A connected channel texture is read at the shading point and overrides the fixed channel
      // number.
      const int channel = uvw_channel_tex ? uvw_channel_tex->getTexInt(rc) : uvw_channel;
      surface->getUVWTransform(T, rc, channel);
    }
  }
  // An invalid base is returned unplaced, and cached so that the same point does not ask the base
  // again.
  if (!valid) return store(T, false);

  const Place2dParams p = paramsAt(rc);
  // placeUV divides by both coverages, so values near zero must leave before it is called.
  if (std::fabs(p[Place2dParams::coverageU]) < 1e-7f || std::fabs(p[Place2dParams::coverageV]) < 1e-7f)
    return store(T, false);
  // The ready-made frame holds only while no value can vary between points or times; otherwise the
  // sines and cosines are computed again for this context.
  const Place2dFrame frame = samples_n == 1 && noTextures ? constantFrame : Place2dFrame::from(p);
  float u = T.offs.x, v = T.offs.y;
  const float w = T.offs.z;
  // Both noise values are read at the base coordinates before placeUV changes them, and an amount
  // of zero skips the six octaves.
  const float nu = p[Place2dParams::noiseU] > 1e-8f ? fractalNoise(17.0f * u, 17.0f * v, false) : 0.0f;
  const float nv = p[Place2dParams::noiseV] > 1e-8f ? fractalNoise(17.0f * u, 17.0f * v, true) : 0.0f;
  bool placed = true;
  placeUV(p, frame, mirror_u != 0, mirror_v != 0, wrap_u != 0, wrap_v != 0, stagger != 0, nu, nv, u, v, placed);

  // Row k of the result is row k of T times D (a row of the matrix is one of its vectors here).
  Transform result;
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      result.m.f[k][c] = T.m.f[k][0] * frame.D[0][c] + T.m.f[k][1] * frame.D[1][c] + T.m.f[k][2] * frame.D[2][c];
  result.offs = Vector(u, v, w);
  return store(result, placed);
}

Vector UVWGenMayaPlace2dTexture::getUVW(const NyraContext& rc, bool& valid) {
  return UVWTex::mapPoint(getUVWTransform(rc, valid), rc);
}

Vector UVWGenMayaPlace2dTexture::getUVWDerivs(const NyraContext& rc, bool& valid) {
  // The extent comes from the matrix alone, so noise, stagger and mirroring move the point without
  // changing the footprint.
  const Transform t = getUVWTransform(rc, valid);
  return boxExtent(t.m * rc.dPdx, t.m * rc.dPdy);
}

int UVWGenMayaPlace2dTexture::queryMapChannel(int request, MapChannelQuery* query, int value, float weight) {
  return query ? query->query(request, uvw_channel, value, weight) : 0;
}

int UVWGenMayaPlace2dTexture::getRTTexSource(const char*, const char*, const char* kernel, ShaderSource& source,
                                             OCLData&) {
  // The descriptor carries only the wrap flags, a zero crop and the channel number; it needs the
  // bound parameter list.
  if (kernel && std::strcmp(kernel, "MaterialDescriptor") == 0) {
    if (!paramList) return 0;
    source.printf("wrap %d,%d,0\n", wrap_u != 0 ? 1 : 0, wrap_v != 0 ? 1 : 0);
    source.printf("crop 0,0,0\n");
    source.printf("map_channel %i\n", uvw_channel);
    return 1;
  }
  source.printf("//TODO: ADD SOURCE GENERATION FOR MULTI KERNEL MODE!\n");
  std::fputs("UVWGenMayaPlace2dTexture: NO SOURCE IS GENERATED FOR MULTI-KERNEL MODE!\n", stdout);
  return 0;
}

}  // namespace nyra_TexMaya
