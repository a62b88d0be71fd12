/*
 * Computes the colour a sky and sun show in a given direction, under the Preetham model or the CIE
 * clear or overcast one. SkyData::init turns a parameter block into cached state: the sun's frame
 * and zenith angle, distribution coefficients, sun colours, scattering colours and the CIE scale.
 * It must run before eval and again after a parameter changes, because eval only reads that state.
 * evalForContext prepares a ray's direction, density and flags for eval, which builds a
 * chromaticity and luminance, converts them to RGB and may add the sun's disc.
 */
#include "plugins/volumes/sunsky/sky_data.h"

#include <algorithm>
#include <cmath>

#include "plugins/lights/base/light_math.h"
#include "plugins/volumes/sunsky/spectra.h"
#include "sdk/interfaces/context.h"

namespace nyra_sunsky {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr double kSunDistance = 149140000.0;  // km
constexpr double kSunRadius = 695000.0;       // km

// The RGB of the chromaticity (X / Y, 1, Z / Y), or black for Y = 0.
Color chromaticityRGB(float X, float Y, float Z) {
  // Guards the two divisions by Y below.
  if (Y == 0.0f) return Color(0.0f, 0.0f, 0.0f);
  return xyzToRGB(X / Y, 1.0f, Z / Y);
}

float mean(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// A spectrum's colour: its chromaticity's RGB scaled to the mean Y.
Color scatteringColor(const Spectrum& s) {
  float X, Y, Z;
  spectrumToXYZ(s, X, Y, Z);
  const Color rgb = chromaticityRGB(X, Y, Z);
  const float m = mean(rgb);
  return m != 0.0f ? rgb * (Y / m) : Color(0.0f, 0.0f, 0.0f);
}

// The Perez distribution of a zenith value at zenith angle theta (its cosine) and sun angle gamma.
float perez(const float c[5], float gamma, float thetaS, float zenith, float cosTheta) {
  // The denominator is the numerator's formula at the zenith, where cosTheta is 1 and gamma equals
  // thetaS, so a look straight up returns the zenith value itself. cosTheta must be above 0; eval
  // clamps it to at least 0.001.
  const float cosGamma = std::cos(gamma), cosThetaS = std::cos(thetaS);
  const float num = (1.0f + c[0] * std::exp(c[1] / cosTheta)) * (1.0f + c[2] * std::exp(c[3] * gamma) + c[4] * cosGamma * cosGamma);
  const float den = (1.0f + c[0] * std::exp(c[1])) * (1.0f + c[2] * std::exp(c[3] * thetaS) + c[4] * cosThetaS * cosThetaS);
  return zenith * num / den;
}

// The double-precision dot product, rounded.
float roundedDot(const Vector& a, const Vector& b) { return float(dot(a, b)); }

Vector normalized(const Vector& v) {
  const float len = v.length();
  return len > 0.0f ? v / len : v;
}

}  // namespace

// Sums the model's relative luminance times cos * sin over the upper dome, in steps of pi/100: 50
// in theta and 200 in phi. The step area is left out, so init multiplies it in. The luminance
// formulas must match those in eval, or the sky no longer yields the requested illuminance. Other
// models give 0.
double cieSkySum(int model, const Vector& sunDir, const Vector& up) {
  if (model != skyCIEClear && model != skyCIEOvercast) return 0.0;
  // The dome's frame: for the z axis as zenith the x and y axes, so z-up skies sum as before.
  Vector e1(1.0f, 0.0f, 0.0f), e2(0.0f, 1.0f, 0.0f);
  const Vector zenith = normalized(up);
  if (zenith != Vector(0.0f, 0.0f, 1.0f)) makeLightFrame(zenith, e1, e2);
  double sum = 0.0;
  for (int i = 0; i < 50; ++i) {
    const double theta = double(i) * 0.03141593 + 1e-6;
    const double ct = std::cos(theta), st = std::sin(theta);
    if (model == skyCIEOvercast) {
      // Overcast luminance does not depend on phi, so one term times 200 stands for the whole
      // ring.
      sum += 200.0 * st * ct * (1.0 + 2.0 * ct);
      continue;
    }
    for (int j = 0; j < 200; ++j) {
      const double phi = double(j) * 0.03141593;
      const double a = st * std::sin(phi), b = st * std::cos(phi);
      const Vector d = Vector(float(0.99999 * (a * e1.x + b * e2.x + ct * zenith.x)),
                              float(0.99999 * (a * e1.y + b * e2.y + ct * zenith.y)),
                              float(0.99999 * (a * e1.z + b * e2.z + ct * zenith.z)));
      const double cosGamma = dot(d, sunDir);
      const double gamma = std::acos(std::clamp(cosGamma, -1.0, 1.0));
      sum += (1.0 + 10.98 * std::exp(-3.0 * gamma) + 0.4945 * cosGamma * cosGamma) * (1.0 - std::exp(-0.32 / ct)) * ct * st;
    }
  }
  return sum;
}

SunSpectrum SkyData::sunSpectrum(float thetaS, float turbidity, float ozone, float radius, float waterVapour) {
  SunSpectrum out;
  // About 89.9 degrees. A sun lower than this returns the untouched result, which also keeps the
  // base of the power in the air mass below positive; a negative base would give NaN.
  if (thetaS > 1.5692255f) return out;
  const std::array<float, sunBinCount> bins = binnedSolarIrradiance();
  const RegularSpectrum extraterrestrial(sunBinFirst, sunBinLast, sunBinCount, bins.data());
  const float m = 1.0f / (std::cos(thetaS) + 0.15f * std::pow(93.885f - thetaS * 180.0f / kPi, -1.253f));
  const float beta = 0.04608366f * turbidity - 0.04586026f;
  float s[sunBinCount];
  for (int k = 0; k < sunBinCount; ++k) {
    // The bins are 4 nm apart. The scattering power laws take micrometres, the absorption tables
    // nanometres.
    const float lambda = sunBinFirst + 4.0f * float(k), um = lambda / 1000.0f;
    const float tauR = std::exp(-m * 0.008735f * std::pow(um, -4.08f));
    const float tauA = std::exp(-m * beta * std::pow(um, -1.3f));
    const float tauO = std::exp(-m * ozoneAbsorption(lambda) * ozone);
    const float kg = gasAbsorption(lambda), kwa = waterAbsorption(lambda);
    const float tauG = std::exp(-1.41f * kg * m / std::pow(1.0f + 118.93f * kg * m, 0.45f));
    const float tauWA = std::exp(-0.2385f * kwa * waterVapour * m / std::pow(1.0f + 20.07f * kwa * waterVapour * m, 0.45f));
    s[k] = extraterrestrial.sample(lambda) * tauR * tauA * tauO * tauG * tauWA;
  }
  float X, Y, Z;
  spectrumToXYZ(RegularSpectrum(sunBinFirst, sunBinLast, sunBinCount, s), X, Y, Z);
  Color rgb = chromaticityRGB(X, Y, Z);
  // Negative components are clipped before the mean is taken, so the scaling below still gives the
  // light a mean of 683 * Y / (2 pi).
  rgb = Color(std::max(rgb.r, 0.0f), std::max(rgb.g, 0.0f), std::max(rgb.b, 0.0f));
  const float avg = mean(rgb);
  if (avg <= 0.0f) return out;
  out.light = rgb * (683.0f * Y / avg / (2.0f * kPi));
  const double ratio = double(radius) / kSunDistance;
  // One minus the cosine of the sun's angular radius; the disc's solid angle is 2 pi * q. Dividing
  // the light by q spreads the same energy over the disc: a radius of 695000 km gives q of about
  // 1.086e-5, so the disc is some 92,100 times the light. A vanishing q leaves the disc unset.
  const double q = 1.0 - std::sqrt(std::max(0.0, 1.0 - ratio * ratio));
  if (q >= 1e-12) out.disc = out.light * float(1.0 / q);
  return out;
}

void SkyData::init(const SunSkyParams& block) {
  params = block;
  const Vector w = params.sunDir;
  Vector u, v;
  makeLightFrame(w, u, v);
  sunFrame = Transform(Matrix(u, v, w), params.sunPosition);
  const Matrix inv = inverse(sunFrame.m);
  sunFrameInverse = Transform(inv, -(inv * params.sunPosition));

  // The angle is right only for unit vectors. The clamp stops a dot product rounded just past 1
  // from turning into NaN.
  thetaS = std::acos(std::clamp(float(dot(params.sunDir, params.upDir)), -1.0f, 1.0f));
  thetaS2 = thetaS * thetaS;
  thetaS3 = thetaS2 * thetaS;
  T = params.turbidity;
  T2 = T * T;
  chi = (4.0f / 9.0f - T / 120.0f) * (kPi - 2.0f * thetaS);
  // The factor 1000 converts the formula's kcd/m2 to cd/m2. With T = 3 and the sun overhead, chi
  // is about 1.318 and Yz about 29,500.
  Yz = ((4.0453f * T - 4.9710f) * std::tan(chi) - 0.2155f * T + 2.4192f) * 1000.0f;
  xz = (0.11693f * thetaS3 - 0.21196f * thetaS2 + 0.06052f * thetaS + 0.25885f) +
       T * (-0.02902f * thetaS3 + 0.06377f * thetaS2 - 0.03202f * thetaS + 0.00394f) +
       T2 * (0.00165f * thetaS3 - 0.00374f * thetaS2 + 0.00208f * thetaS);
  yz = (0.15346f * thetaS3 - 0.26756f * thetaS2 + 0.06669f * thetaS + 0.26688f) +
       T * (-0.04214f * thetaS3 + 0.0897f * thetaS2 - 0.04153f * thetaS + 0.00515f) +
       T2 * (0.00275f * thetaS3 - 0.0061f * thetaS2 + 0.00316f * thetaS);
  if (params.skyModel == skyPreetham) {
    const float c[5] = {0.17872f * T - 1.46303f, -0.3554f * T + 0.42749f, -0.02266f * T + 5.32505f,
                        0.12064f * T - 2.57705f, -0.06696f * T + 0.37027f};
    std::copy(c, c + 5, perez_Y);
  } else if (params.skyModel == skyCIEClear) {
    // The CIE bracket 0.91 + 10 exp(-3 gamma) + 0.45 cos2 gamma, divided by 0.91.
    const float c[5] = {-1.0f, -0.32f, 10.0f / 0.91f, -3.0f, 0.45f / 0.91f};
    std::copy(c, c + 5, perez_Y);
  }
  // Filled for every model, since the clear sky takes its chromaticity from these too.
  const float cx[5] = {-0.01925f * T - 0.25922f, -0.06651f * T + 0.00081f, -0.00041f * T + 0.21247f,
                       -0.06409f * T - 0.89887f, -0.00325f * T + 0.04517f};
  const float cy[5] = {-0.01669f * T - 0.26078f, -0.09495f * T + 0.00921f, -0.00792f * T + 0.21023f,
                       -0.04405f * T - 1.65369f, -0.01092f * T + 0.05291f};
  std::copy(cx, cx + 5, perez_x);
  std::copy(cy, cy + 5, perez_y);

  const double radius = kSunRadius * double(params.sizeMultiplier);
  const double ratio = radius / kSunDistance;
  // Uses the same ratio as sunSpectrum, so the disc eval draws has the size its brightness was
  // computed for.
  cosSunRadius = float(std::sqrt(std::max(0.0, 1.0 - ratio * ratio)));
  const SunSpectrum sun = sunSpectrum(thetaS, T, params.ozone, float(radius), params.waterVapour);
  const float U = params.intensityMultiplier * params.photometricScale;
  sunColor = sun.disc * U;
  sunLightColor = sun.light * U;

  // Rayleigh and Mie scattering coefficients over 300 .. 800 nm, as colours.
  const float c = float((0.6544204545455 * double(T) - 0.6509886363636) * 1e-15);
  const double K1 = double(c) * 0.013634512495994568;
  const RegularSpectrum air(300.0f, 800.0f, 51, airRefractivity);
  const RegularSpectrum mie(300.0f, 800.0f, 501, mieFactor().data());
  float rayleigh[101], particles[101];
  for (int i = 0; i <= 100; ++i) {
    const float lambda = 300.0f + 5.0f * float(i);
    const double lm = double(lambda) * 1e-9, lm2 = lm * lm;
    // Wavelengths are in metres here. The fourth power makes 400 nm scatter 16 times as much as
    // 800 nm for equal refractivity. Turbidity affects only the particle term, through K1.
    rayleigh[i] = float(double(air.sample(lambda)) * 1e-7 * 262.93323 / (3.0 * 2.545e25 * lm2 * lm2));
    const double k = 2.0 * 3.14159265358979 / lm;
    particles[i] = float(K1 * k * k * double(mie.sample(lambda)));
  }
  beta_m = scatteringColor(RegularSpectrum(300.0f, 800.0f, 101, rayleigh));
  beta_p = scatteringColor(RegularSpectrum(300.0f, 800.0f, 101, particles));

  if (params.skyModel == skyCIEClear || params.skyModel == skyCIEOvercast) {
    const double S = cieSkySum(params.skyModel, params.sunDir, params.upDir);
    // 0.0009869605 is (pi/100) squared, the step area cieSkySum leaves out. For an overcast sky
    // the integral is about 7.33, so an illuminance of 10000 gives a CIEmul near 1364.
    CIEmul = float(double(params.horizIllum) / (S * 0.0009869605));
  }
}

Color SkyData::eval(const Vector& d, float pdf, bool skipSun) const {
  const float cosTheta = std::clamp(roundedDot(params.upDir, d), 0.001f, 1.0f);
  float cosGamma = roundedDot(d, params.sunDir), gamma;
  // Rounding can push the cosine past either end, where acos would return NaN.
  if (cosGamma <= -1.0f) {
    gamma = kPi;
    cosGamma = -1.0f;
  } else if (cosGamma >= 1.0f) {
    gamma = 0.0f;
    cosGamma = 1.0f;
  } else {
    gamma = std::acos(cosGamma);
  }
  float x, y, Y;
  switch (params.skyModel) {
    case skyPreetham:
      x = perez(perez_x, gamma, thetaS, xz, cosTheta);
      y = perez(perez_y, gamma, thetaS, yz, cosTheta);
      Y = perez(perez_Y, gamma, thetaS, Yz, cosTheta);
      break;
    case skyCIEClear:
      x = perez(perez_x, gamma, thetaS, xz, cosTheta);
      y = perez(perez_y, gamma, thetaS, yz, cosTheta);
      Y = CIEmul * (1.0f - std::exp(-0.32f / cosTheta)) * (1.0f + 10.98f * std::exp(-3.0f * gamma) + 0.4945f * cosGamma * cosGamma);
      break;
    case skyCIEOvercast:
      x = 0.31f;
      y = 0.33f;
      Y = CIEmul * (1.0f + 2.0f * cosTheta);
      break;
    default: return Color(0.0f, 0.0f, 0.0f);
  }
  // Converts chromaticity to XYZ with Y = 1; overcast gives about (0.939, 1, 1.091). The RGB is
  // then scaled so that its mean, not its weighted luminance, equals Y.
  const Color rgb = xyzToRGB(x / y, 1.0f, (1.0f - x - y) / y);
  const float m = mean(rgb);
  Color color = m < 1e-6f ? Color(0.0f, 0.0f, 0.0f) : rgb * (Y / m);
  // The CIE skies ignore the intensity multiplier, as horizIllum already sets their level. The sun
  // is added after this step because sunColor carries both factors from init.
  color *= params.skyModel == skyPreetham ? params.intensityMultiplier * params.photometricScale : params.photometricScale;
  if (!params.invisible && !skipSun) {
    // The uniform density over the sun's cone, without its 1/(2 pi), so pdf must be on the same
    // scale. The 1e18 for a tiny sun still squares within float range.
    const float pL = cosSunRadius < 0.999999f ? 1.0f / (1.0f - cosSunRadius) : 1e18f;
    // Power heuristic weight against sampling the sun directly: pdf equal to pL gives 0.5, a much
    // larger pdf nearly 1, and a pdf near 0 hides the disc.
    const float weight = pdf < 1e-12f ? 0.0f : pdf * pdf / (pL * pL + pdf * pdf);
    if (weight > 0.0f && roundedDot(d, params.sunDir) > cosSunRadius) color += sunColor * weight;
  }
  return Color(std::max(color.r, 0.0f), std::max(color.g, 0.0f), std::max(color.b, 0.0f));
}

Color SkyData::evalForContext(const NyraContext& rc) const {
  Vector d = rc.dir;
  const float up = roundedDot(params.upDir, d);
  if (up < 0.001f) {
    // Lifts directions below the horizon to just above it, keeping their heading. With z up, (0.6,
    // 0, -0.8) becomes (0.6, 0, 0.001) before it is normalized.
    d += params.upDir * (0.001f - up);
    const float len = d.length();
    if (len > 1e-12f) d = d / len;
  }
  // GI rays skip the sun's disc.
  return eval(d, rc.rayProb, (rc.rayFlags & rayFlagGI) != 0);
}

}  // namespace nyra_sunsky
