// The library nyra_CameraPhysical: a camera modelled on a real still, movie or video camera (film
// gate, focal length, zoom, f-number, focus, distortion, lens shift, a disc or bladed aperture,
// vignetting, a shutter that sets the frame's motion interval, exposure and white balance).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/plugin_numbers.h"
#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/context.h"

namespace nyra_CameraPhysical {
using namespace NUtils;

constexpr float kPi = 3.1415927f;

// The parameter values, in declaration order.
struct Params {
  // The order of these members is a contract: copyBlock fills the struct by position, so a member
  // added or moved here must be added or moved there too, or values of the same type change places
  // without a compile error.
  int on = 1, type = 0;
  float film_width = 36, focal_length = 40, zoom_factor = 1, distortion = 0, f_number = 8, lens_shift = 0;
  float shutter_speed = 300, shutter_angle = 180, shutter_offset = 0, latency = 0, ISO = 200;
  int specify_focus = 0;
  float focus_distance = 200;
  int targeted = 1;
  float target_distance = 200, dof_display_threshold = 0.001f;
  int exposure = 1;
  Color white_balance{0.0f, 0.0f, 0.0f};
  int vignetting = 1, blades_enable = 0, blades_num = 5;
  float blades_rotation = 0, center_bias = 0, anisotropy = 0;
  int use_dof = 0, use_moblur = 0, subdivs = 6;
};

// What the rays of one moment are made with.
struct LensState {
  // Lengths are in scene units. focusDistance is the distance along the axis at which the rays of
  // one image point meet again, whatever lens point they leave from.
  float filmWidth = 0, apertureDiameter = 0, imageDistance = 0, focalLength = 0, focusDistance = 0, zoom = 1;
  float distortion = 0, dofDisplayThreshold = 0;
  Color colorMult{1.0f, 1.0f, 1.0f};
  int vignetting = 0;
  // Both are counted in frames, not seconds: a shutter of 180 degrees gives a duration of 0.5.
  // frameBegin turns them into frame times.
  float shutterDuration = 0, shutterOffset = 0, lensShift = 0;
  // 0 means a round aperture; a positive count gives a polygon with that many corners.
  int blades = 0;
  float bladesRotation = 0, centerBias = 0, anisotropy = 0;
};

// Blends two lens states linearly, r = 0 giving a and r = 1 giving b. The copy of a that starts it
// also supplies vignetting and blades, which are whole numbers and are not blended. A new field of
// LensState needs its own line here, or it keeps a's value for the whole step between two samples.
LensState mix(const LensState& a, const LensState& b, float r) {
  auto l = [r](float x, float y) { return x + (y - x) * r; };
  LensState s = a;
  s.filmWidth = l(a.filmWidth, b.filmWidth);
  s.apertureDiameter = l(a.apertureDiameter, b.apertureDiameter);
  s.imageDistance = l(a.imageDistance, b.imageDistance);
  s.focalLength = l(a.focalLength, b.focalLength);
  s.focusDistance = l(a.focusDistance, b.focusDistance);
  s.zoom = l(a.zoom, b.zoom);
  s.distortion = l(a.distortion, b.distortion);
  s.dofDisplayThreshold = l(a.dofDisplayThreshold, b.dofDisplayThreshold);
  s.colorMult = Color(l(a.colorMult.r, b.colorMult.r), l(a.colorMult.g, b.colorMult.g), l(a.colorMult.b, b.colorMult.b));
  s.shutterDuration = l(a.shutterDuration, b.shutterDuration);
  s.shutterOffset = l(a.shutterOffset, b.shutterOffset);
  s.lensShift = l(a.lensShift, b.lensShift);
  s.bladesRotation = l(a.bladesRotation, b.bladesRotation);
  s.centerBias = l(a.centerBias, b.centerBias);
  s.anisotropy = l(a.anisotropy, b.anisotropy);
  return s;
}

// Turns the parameter block into rays. computeState derives a LensState from the block, frameBegin
// stores one per geometry sample together with the image size and the camera matrix, and stateAt
// picks the state for a moment. computeRay then goes through worldRay and cameraRay to the ray,
// and mapPointToScreen runs the same steps backwards, so a change to the geometry of one has to be
// mirrored in the other. params must be set before computeState runs, since it reads the block
// without a test.
class PhysicalCamera : public NyraCamera {
 public:
  // The lens of the parameter block (the time does not enter: the block holds the last values).
  LensState computeState(NyraSequenceData* sequence) const {
    LensState s;
    const Params& p = *params;
    double u = 1.0, photometric = 0.0;
    bool units = false;
    // Without a sequence or its units, u stays 1, so film width and focal length count as scene
    // units directly, and the exposure is not divided by the photometric scale.
    if (auto* info = sequence ? static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO)) : nullptr) {
      // Millimetres to scene units: with metersScale 0.01 (a unit is a centimetre) u is 0.1, and a
      // 36 mm film becomes 3.6 units wide.
      u = 1.0 / (1000.0 * info->metersScale);
      photometric = info->photometricScale;
      units = true;
    }
    s.filmWidth = float(p.film_width * u);
    s.focalLength = float(p.focal_length * u);
    // The distance is not multiplied by u: unlike the film and the focal length it enters in scene
    // units.
    s.focusDistance = p.specify_focus ? p.focus_distance : p.target_distance;
    s.zoom = p.zoom_factor;
    s.distortion = p.distortion;
    s.dofDisplayThreshold = p.dof_display_threshold;
    s.lensShift = p.lens_shift;
    s.vignetting = p.vignetting;
    s.blades = p.blades_enable ? p.blades_num : 0;
    // The parameter counts in degrees here: 36 becomes about 0.628 radians.
    s.bladesRotation = p.blades_rotation * kPi / 180.0f;
    s.centerBias = p.center_bias;
    s.anisotropy = p.anisotropy;
    s.apertureDiameter = s.focalLength / p.f_number;
    // The thin lens equation, 1/focal = 1/image + 1/focus. A focal length of 4 focused at 200
    // gives an image distance of about 4.08.
    s.imageDistance = 1.0f / (1.0f / s.focalLength - 1.0f / s.focusDistance);
    const float m = s.focusDistance / s.imageDistance;
    // The effective f-number, which grows as the focus comes nearer because the light spreads over
    // a longer image distance. Focused at 200 with a focal length of 4, m is about 49 and f/8
    // counts as about 8.16; at m = 1 it would count as 16.
    const float n = (m + 1.0f) / m * p.f_number;
    const float n2 = n * n;
    const float fps = framesPerSecond(sequence);
    switch (p.type) {
      case 1:
        s.shutterDuration = p.shutter_angle / 360.0f;
        s.shutterOffset = p.shutter_offset / 360.0f;
        break;
      // The latency is in seconds and comes on top of one full frame: 0.02 at 25 frames per second
      // gives 1.5 frames.
      case 2: s.shutterDuration = p.latency * fps + 1.0f; break;
      // A type the camera does not know is taken as a still camera.
      default: s.shutterDuration = fps / p.shutter_speed; break;
    }
    // Dividing by fps turns the duration back into seconds, so for a still camera the frame rate
    // cancels out: 30 / 300 = 0.1 frames, and 0.1 / 30 is 1/300 of a second. The exposure then
    // falls with the square of the effective f-number and rises in step with the ISO.
    double t = (double(s.shutterDuration) / fps) * (0.008333334 / n2) * p.ISO;
    // Tested because photometric is still 0 when no units were found, and the division would make
    // the exposure infinite.
    if (units) t /= photometric;
    const Color& wb = p.white_balance;
    Color w(1.0f / wb.r, 1.0f / wb.g, 1.0f / wb.b);
    // Dividing by the mean keeps the average of the three channels at 1, so the balance shifts
    // colour without acting as an exposure. A white of (1, 1, 0.5) inverts to (1, 1, 2), whose
    // mean is 4/3, and gives (0.75, 0.75, 1.5).
    w /= (w.r + w.g + w.b) / 3.0f;
    s.colorMult = p.exposure ? w * float(t) : w;
    return s;
  }

  // The frame rate of the output options; 30 without them or without a rate above 0.
  static float framesPerSecond(NyraSequenceData* sequence) {
    SequenceDataOutputOptions* options = getOutputOptions(sequence);
    return options && options->fps > 0.0f ? options->fps : 30.0f;
  }

  // The lens at the fraction x of the frame's motion interval, with the stored states spread
  // evenly from 0 to 1. With 3 states, x = 0.75 gives xs = 1.5, halfway between states 1 and 2.
  // From x = 1 on the last state is returned as it is, which also keeps the index c + 1 inside the
  // vector. Before the first frameBegin there are no states and the last lens fieldOfView computed
  // stands in.
  LensState stateAt(double x) const {
    const int n = int(states.size());
    if (n == 0) return current;
    if (n == 1) return states[0];
    const double xs = (n - 1) * x;
    const int c = std::clamp(int(std::floor(xs)), 0, n - 1);
    if (c == n - 1) return states[size_t(c)];
    return mix(states[size_t(c)], states[size_t(c) + 1], float(xs - c));
  }

  // The lens point of the lens sample (u, v) in camera space (z 0).
  static void lensPoint(float u, float v, const LensState& s, float& lx, float& ly) {
    // Bends u before the square root. A bias of 0 gives e = 1 and an even spread over the area; a
    // positive one pushes samples to the rim and a negative one to the centre. For u = 0.25 the
    // radius is 0.5 at bias 0, about 0.71 at bias 1 and 0.25 at bias -1. e is positive in both
    // cases, so u = 0 is the centre of the lens, on which fieldOfView relies.
    const float e = s.centerBias > 0.0f ? 1.0f / (s.centerBias + 1.0f) : 1.0f - s.centerBias;
    const float up = std::pow(u, e);
    const float r = std::sqrt(up);
    if (s.blades <= 0) {
      const float phi = 2.0f * kPi * v;
      lx = r * std::cos(phi);
      ly = r * std::sin(phi);
    } else {
      // The polygon is a fan of triangles: the whole part of d picks one, its fraction f the point
      // on the outer edge between two corners, and r pulls that point towards the centre. With 5
      // blades and v = 0.5, d is 2.5, the middle of the edge between the corners at 144 and 216
      // degrees (before the rotation). At v = 1, k equals the blade count and the angle comes
      // round to the first corner.
      const float d = float(s.blades) * v;
      const float k = std::floor(d), f = d - k;
      const float t1 = 2.0f * kPi * k / float(s.blades) + s.bladesRotation;
      const float t2 = 2.0f * kPi * (k + 1.0f) / float(s.blades) + s.bladesRotation;
      lx = r * ((1.0f - f) * std::cos(t1) + f * std::cos(t2));
      ly = r * ((1.0f - f) * std::sin(t1) + f * std::sin(t2));
    }
    // One axis is stretched by the factor by which the other shrinks, so the aperture keeps its
    // area. At 0.5, sc is 2 and the shape becomes twice as wide and half as high; at -0.5 it is
    // the other way round.
    const float a = s.anisotropy;
    if (a > 0.0f) {
      const float sc = 1.0f / (1.0f - a);
      lx *= sc;
      ly /= sc;
    } else {
      const float sc = 1.0f / (a + 1.0f);
      lx /= sc;
      ly *= sc;
    }
    // Up to here the point lies on an aperture of radius 1; half the diameter brings it to scene
    // units.
    lx *= s.apertureDiameter * 0.5f;
    ly *= s.apertureDiameter * 0.5f;
  }

  // The ray in camera space through the screen point (sx, sy); false when it is invalid.
  bool cameraRay(double sx, double sy, float u, float v, const LensState& s, TracePoint& origin, TracePoint& dir,
                 Color* weight) const {
    origin = dir = TracePoint(0.0, 0.0, 0.0);
    if (std::fabs(s.focalLength) < 1e-6f) return false;
    // Scales a film point to the distance in focus. The minus sign undoes the flip of the image on
    // the film, as worldRay gives a positive sx to the left half of the image. A larger zoom
    // shrinks the result and so narrows the view.
    const double m = -double(s.focusDistance) / s.focalLength;
    double X = s.filmWidth * sx * m / s.zoom, Y = s.filmWidth * sy * m / s.zoom;
    // Sets the surface in focus. With distortion 0, Z is the focus distance everywhere, a plane;
    // with 1 it is a sphere of that radius around the lens centre. Where a positive distortion
    // uses up the whole square there is no point to aim at, and the ray is invalid.
    const double D = double(s.focusDistance) * s.focusDistance - s.distortion * (X * X + Y * Y);
    bool valid = true;
    double Z = 0.0;
    if (D > 1e-6) {
      Z = std::sqrt(D);
    } else {
      valid = false;
    }
    const double w = std::sqrt(double(s.lensShift) * s.lensShift + 1.0);
    // The shift slants the focal surface along Y, and only during a render; mapPointToScreen has
    // the same condition and must keep it. Dividing by w first compensates for the length the
    // slant adds.
    if (inRender) {
      Y = Y / w;
      Z = Z + s.lensShift * Y;
    }
    float lx = 0.0f, ly = 0.0f;
    lensPoint(u, v, s, lx, ly);
    // The cosine to the fourth power falloff, measured from the film point to the sampled lens
    // point. For a 36 mm film, a 40 mm focal length and the lens centre, the middle of the side
    // edge has c = 1600 / 1924, about 0.83, and a weight of about 0.69. It multiplies what the
    // caller passed in, so it must be applied once per ray.
    if (weight && s.vignetting) {
      double fx = s.filmWidth * sx, fy = s.filmWidth * sy, fz = s.focalLength;
      fy = fy / w;
      fz = fz + fy * s.lensShift;
      const double dx = lx - fx, dy = ly - fy, dz = 0.0 - fz;
      const double len2 = dx * dx + dy * dy + dz * dz;
      const double c = dz * s.focalLength / len2;
      *weight *= float(c * c);
    }
    origin = TracePoint(lx, ly, 0.0);
    dir = TracePoint(X - lx, Y - ly, -Z - 0.0);
    return valid;
  }

  // A world ray of the image position; false when it is invalid.
  bool worldRay(double x, double y, double time, float u, float v, TracePoint& o, Vector& d, Color* weight) const {
    const double W = imageWidth, H = imageHeight, a = pixelAspect > 0.0f ? pixelAspect : 1.0f;
    // Both coordinates are fractions of the film width, so sx runs from 0.5 at the left to -0.5 at
    // the right, and the film's height follows from the image size and the pixel aspect. y grows
    // downwards, which the negative m in cameraRay turns into a camera Y that grows upwards.
    const double sx = (W * 0.5 - x) / W, sy = (y - H * 0.5) * (H / (W * a)) / H;
    TracePoint origin, dir;
    const bool valid = cameraRay(sx, sy, u, v, stateAt(time), origin, dir, weight);
    const double len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (len > 0.0) dir = TracePoint(dir.x / len, dir.y / len, dir.z / len);
    const TraceTransform& t = camToWorld;
    const Matrix& m = t.m;
    // The origin is a point and takes the offset, in double precision; the direction below takes
    // only the matrix.
    o = TracePoint(m.f[0].x * origin.x + m.f[1].x * origin.y + m.f[2].x * origin.z + t.offs.x,
                   m.f[0].y * origin.x + m.f[1].y * origin.y + m.f[2].y * origin.z + t.offs.y,
                   m.f[0].z * origin.x + m.f[1].z * origin.y + m.f[2].z * origin.z + t.offs.z);
    d = m * Vector(float(dir.x), float(dir.y), float(dir.z));
    return valid;
  }

  int computeRay(double x, double y, double time, float u, float v, TraceRay& ray, double& minDistance,
                 double& maxDistance, Vector derivatives[4], Color* weight) override {
    const double h = double(0.01f);
    TracePoint o[5];
    Vector d[5];
    const double xs[5] = {x, x - h, x + h, x, x};
    const double ys[5] = {y, y, y, y - h, y + h};
    bool valid = true;
    // The ray and four neighbours 0.01 pixel away share one time and one lens sample, so their
    // differences come from the image position alone. Only the centre ray gets the weight;
    // otherwise the vignetting would be applied five times. One invalid neighbour refuses the
    // whole ray, and weight may already have been changed when 0 is returned.
    for (int i = 0; i < 5; i++) valid = worldRay(xs[i], ys[i], time, u, v, o[i], d[i], i == 0 ? weight : nullptr) && valid;
    if (!valid) return 0;
    ray.p = o[0];
    ray.dir = d[0];
    auto diff = [h](const TracePoint& a, const TracePoint& b) {
      return Vector(float((a.x - b.x) / (2 * h)), float((a.y - b.y) / (2 * h)), float((a.z - b.z) / (2 * h)));
    };
    // Central differences per pixel: origin along x and y, then direction along x and y. The lens
    // point does not depend on the image position, so the two origin derivatives come out as 0.
    derivatives[0] = diff(o[2], o[1]);
    derivatives[1] = diff(o[4], o[3]);
    derivatives[2] = diff(TracePoint(d[2]), TracePoint(d[1]));
    derivatives[3] = diff(TracePoint(d[4]), TracePoint(d[3]));
    minDistance = 0.0;
    maxDistance = double(1e18f);
    return 1;
  }

  // The inverse of worldRay: the focal point F = (X, Y', -Z') of the image position lies on the
  // line from the lens point L through p, F = L + mu (p - L) in camera space, with
  // Z' = sqrt(fd^2 - k (X^2 + Y^2)) + shift Y' and Y = w Y' (in a render), a quadratic in mu.
  int mapPointToScreen(const NyraContext& rc, const TracePoint& p, float& sx, float& sy) override {
    const LensState s = stateAt(rc.timeFraction);
    if (std::fabs(s.focalLength) < 1e-6f || s.zoom == 0.0f || s.filmWidth == 0.0f) return 0;
    // Brings p into camera space, where the lens lies in the plane z = 0 and the view runs along
    // negative z. A matrix that cannot be inverted leaves the point without an image position.
    Matrix inverse = camToWorld.m;
    if (!inverse.makeInverse0()) return 0;
    const double r[3] = {p.x - camToWorld.offs.x, p.y - camToWorld.offs.y, p.z - camToWorld.offs.z};
    double c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = double(inverse.f[0][k]) * r[0] + double(inverse.f[1][k]) * r[1] + double(inverse.f[2][k]) * r[2];
    float lxf = 0.0f, lyf = 0.0f;
    // The same lens sample as the ray's, because a point out of focus lands at a different image
    // position for each lens point.
    lensPoint(rc.lensSample[0], rc.lensSample[1], s, lxf, lyf);
    const double lx = lxf, ly = lyf;
    const double qx = c[0] - lx, qy = c[1] - ly, qz = c[2];
    const double shift = inRender ? double(s.lensShift) : 0.0;
    const double w2 = inRender ? double(s.lensShift) * s.lensShift + 1.0 : 1.0;
    const double k = s.distortion, fd = s.focusDistance;
    // Z = a mu + b0 is the focal point's depth before the shift.
    const double a = -(qz + shift * qy), b0 = -shift * ly;
    // Squares the depth equation into A mu^2 + B mu + C = 0. For p = (2, 0, -100) in camera space,
    // the lens centre, focus at 200 and neither shift nor distortion, A is 10000, B is 0 and C is
    // -40000, so mu is 2 or -2. The positive one gives the focal point (4, 0, -200).
    const double A = a * a + k * (qx * qx + w2 * qy * qy);
    const double B = 2.0 * a * b0 + 2.0 * k * (lx * qx + w2 * ly * qy);
    const double C = b0 * b0 + k * (lx * lx + w2 * ly * ly) - fd * fd;
    double roots[2];
    int n = 0;
    // The equation has lost its square term and has at most one root.
    if (std::fabs(A) < 1e-300) {
      if (B != 0.0) roots[n++] = -C / B;
    } else {
      const double disc = B * B - 4.0 * A * C;
      if (disc >= 0.0) {
        const double sq = std::sqrt(disc);
        // The stable pair of roots.
        const double h = -0.5 * (B + (B >= 0.0 ? sq : -sq));
        roots[n++] = h / A;
        if (h != 0.0) roots[n++] = C / h;
      }
    }
    // A negative best means none found, as accepted roots are above 0. Squaring can add a root
    // whose depth has the wrong sign, which the tests below throw out; if two remain, the one
    // nearer the axis wins.
    double best = -1.0, bestRadius = 0.0;
    for (int i = 0; i < n; ++i) {
      const double mu = roots[i];
      if (!(mu > 0.0) || !std::isfinite(mu)) continue;
      const double X = lx + mu * qx, Y = (ly + mu * qy) * std::sqrt(w2);
      // cameraRay's validity: a depth under the square root above 1e-6, on the lens's side.
      if (!(fd * fd - k * (X * X + Y * Y) > 1e-6) || !(a * mu + b0 > 0.0)) continue;
      const double radius = X * X + Y * Y;
      if (best < 0.0 || radius < bestRadius) {
        best = mu;
        bestRadius = radius;
      }
    }
    if (best < 0.0) return 0;
    // Undoes the film scaling of cameraRay, then the pixel mapping of worldRay. Continuing the
    // example with a 3.6 film, a focal length of 4 and zoom 1: m is -50, fx is 4 / -180, and x on
    // a 640 pixel wide image is about 334, right of the centre.
    const double m = -fd / s.focalLength;
    const double X = lx + best * qx, Y = (ly + best * qy) * std::sqrt(w2);
    const double fx = X * s.zoom / (s.filmWidth * m), fy = Y * s.zoom / (s.filmWidth * m);
    const double W = imageWidth, H = imageHeight, aspect = pixelAspect > 0.0f ? pixelAspect : 1.0f;
    const double x = W * 0.5 - fx * W, y = fy * W * aspect + H * 0.5;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    sx = float(x);
    sy = float(y);
    return 1;
  }

  // The horizontal field of view of the lens (at most 0.99 pi).
  float fieldOfView(NyraSequenceData* sequence) {
    // Keeps the computed lens as a side effect: checkLens reads it from current, and stateAt
    // returns it while there are no states.
    current = computeState(sequence);
    TracePoint o1, d1, o2, d2;
    // The angle between the rays through the left and right edges, both from the lens centre (u =
    // 0). A film of 3.6 with a focal length of 4 and focus at 200 reaches 90 to each side, which
    // makes about 48.5 degrees. If a ray has no length, as with a focal length near 0, the angle
    // is 0.
    cameraRay(-0.5, 0.0, 0.0f, 0.0f, current, o1, d1, nullptr);
    cameraRay(0.5, 0.0, 0.0f, 0.0f, current, o2, d2, nullptr);
    const double l1 = std::sqrt(d1.x * d1.x + d1.y * d1.y + d1.z * d1.z);
    const double l2 = std::sqrt(d2.x * d2.x + d2.y * d2.y + d2.z * d2.z);
    float c = l1 > 0.0 && l2 > 0.0 ? float((d1.x * d2.x + d1.y * d2.y + d1.z * d2.z) / (l1 * l2)) : 1.0f;
    // Rounding can push the cosine just past 1, where acos would return NaN.
    c = std::clamp(c, -1.0f, 1.0f);
    return std::min(std::acos(c), 0.99f * kPi);
  }

  void renderBegin(NyraRenderer* r) override {
    inRender = 1;
    renderer = r;
    NyraSequenceData* s = r ? r->getSequenceData() : nullptr;
    if (!s || !params) return;
    // From here until renderEnd the block's switches come from the sequence, and copyBlock leaves
    // them alone while inRender is set.
    params->use_dof = s->dof.on;
    params->use_moblur = s->motionBlur.on;
    // Has to be read before the first frameBegin, which overwrites this setting with the camera's
    // own shutter.
    sceneDuration = s->motionBlur.duration;
    s->dof.subdivs = s->motionBlur.subdivs;
    params->subdivs = s->motionBlur.subdivs;
  }
  void renderEnd(NyraRenderer*) override { inRender = 0; }

  void frameBegin(NyraRenderer* r) override {
    renderer = r;
    NyraSequenceData* s = r ? r->getSequenceData() : nullptr;
    if (!r || !params) return;
    NyraFrameData& frame = r->getFrameData();
    camToWorld = frame.camToWorld;
    SequenceDataOutputOptions* options = getOutputOptions(s);
    // The output options take precedence over the frame's bitmap size and aspect. These three
    // values must be in place before any ray is made, as worldRay divides by the width.
    imageWidth = options ? options->imgWidth : frame.bmpWidth;
    imageHeight = options ? options->imgHeight : frame.bmpHeight;
    pixelAspect = options ? options->pixelAspect : frame.devAspect;
    const bool blur = s && s->motionBlur.on;
    // Without motion blur one state serves the whole frame. With it there is one per geometry
    // sample, all equal here because the block does not change within this loop.
    const int n = blur ? std::max(s->motionBlur.geom_samples, 1) : 1;
    states.assign(size_t(n), LensState());
    for (int i = 0; i < n; i++) states[size_t(i)] = computeState(s);
    frame.fov = fieldOfView(s);
    // The frame's own interval stays untouched without motion blur. Past this line s is known not
    // to be null.
    if (!blur) return;
    // k takes the duration the settings wrote, not the shutter this hook wrote in its place: every
    // frame's interval is that of the first.
    float k = 1.0f;
    // k turns a shutter counted in frames into frame time. With a scene duration of 1 at 25 frames
    // per second k is 0.04, so a half-frame shutter lasts 0.02.
    if (options && options->fps > 0.0f) k = sceneDuration / options->fps;
    const float D = states[0].shutterDuration;
    s->motionBlur.duration = D;
    const double time = frame.t;
    // A video camera gathers light up to the frame's time, so its interval ends there; the other
    // types start at it, the movie camera moved by its shutter offset.
    switch (params->type) {
      case 2:
        s->motionBlur.bias = 1.0f;
        frame.frameStart = time - double(k * D);
        frame.frameEnd = time;
        break;
      case 1: {
        s->motionBlur.bias = 0.0f;
        const double start = time + double(k * states[0].shutterOffset);
        frame.frameStart = start;
        frame.frameEnd = start + double(k * D);
        break;
      }
      default:
        s->motionBlur.bias = 0.0f;
        frame.frameStart = time;
        frame.frameEnd = time + double(k * D);
        break;
    }
  }

  Color getColorMultiplier() override { return stateAt(0.0).colorMult; }

  // Not owned: points at the block of the CameraPhysical that holds this camera, and is null until
  // its writeSettings has run with the camera on.
  Params* params = nullptr;
  int inRender = 0;
  // The sequence's motion-blur duration as the settings wrote it, at render begin.
  float sceneDuration = 1.0f;
  LensState current;
  // One lens per geometry sample of the current frame, rebuilt by each frameBegin that has a
  // renderer and a block.
  std::vector<LensState> states;
  NyraRenderer* renderer = nullptr;
  TraceTransform camToWorld = TraceTransform(Transform(1));
  int imageWidth = 640, imageHeight = 480;
  float pixelAspect = 1.0f;
};

// The settings plugin around the camera. Parameter values are cached into the members below,
// copyBlock hands them to the block, and the camera reads only the block. writeSettings installs
// the camera in the sequence, writeSecondarySettings refreshes and checks the values for each
// frame it is given, and renderEnd takes the camera out again.
class CameraPhysical : public NyraRenderSettings {
 public:
  static constexpr const char* typeName = "CameraPhysical";
  static constexpr PluginID pluginID = 2007012401;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<CameraPhysical>& p) {
    using C = CameraPhysical;
    p.addParamBool("on", &C::on, true, -1, "Whether the camera is turned on or not");
    p.addParamInt("type", &C::type, 0, -1, "0-still camera; 1-movie camera; 2- video camera");
    p.addParamFloat("film_width", &C::film_width, 36.0f, -1, "film gate in mm");
    p.addParamFloat("focal_length", &C::focal_length, 40.0f, -1, "focal length in mm");
    p.addParamFloat("zoom_factor", &C::zoom_factor, 1.0f, -1, "zoom factor");
    p.addParamFloat("distortion", &C::distortion, 0.0f, -1, "distortion");
    p.addParamFloat("f_number", &C::f_number, 8.0f, -1, "f-stop");
    p.addParamFloat("lens_shift", &C::lens_shift, 0.0f, -1, "lens shift");
    p.addParamFloat("shutter_speed", &C::shutter_speed, 300.0f, -1, "the shutter speed");
    p.addParamFloat("shutter_angle", &C::shutter_angle, 180.0f, -1, "shutter angle in degrees");
    p.addParamFloat("shutter_offset", &C::shutter_offset, 0.0f, -1, "shutter offset in degrees");
    p.addParamFloat("latency", &C::latency, 0.0f);
    p.addParamFloat("ISO", &C::ISO, 200.0f);
    p.addParamBool("specify_focus", &C::specify_focus, false);
    p.addParamFloat("focus_distance", &C::focus_distance, 200.0f, -1, "focus distance in mm");
    p.addParamBool("targeted", &C::targeted, true, -1, "1-specify a target distance; 0-target distance not specified");
    p.addParamFloat("target_distance", &C::target_distance, 200.0f, -1, "target distance");
    p.addParamFloat("dof_display_threshold", &C::dof_display_threshold, 0.001f, -1,
                    "display threshold for depth-of-field");
    p.addParamBool("exposure", &C::exposure, true, -1,
                   "1- exposure color correction; 0-disable exposure color correction");
    p.addParamColor("white_balance", &C::white_balance, Color(1.0f, 1.0f, 1.0f));
    p.addParamBool("vignetting", &C::vignetting, true, -1, "1 to enable vignetting effect - 0 to disable");
    p.addParamBool("blades_enable", &C::blades_enable, false, -1, "1- enable Bokeh effects; 0- disable Bokeh effects");
    p.addParamInt("blades_num", &C::blades_num, 5, -1, "number of blades - 0 means its disabled");
    p.addParamFloat("blades_rotation", &C::blades_rotation, 0.0f, -1, "blade rotation in radians");
    p.addParamFloat("center_bias", &C::center_bias, 0.0f, -1, "center bias");
    p.addParamFloat("anisotropy", &C::anisotropy, 0.0f, -1, "Bokeh anisotropy");
    p.addParamBool("use_dof", &C::use_dof, false);
    p.addParamBool("use_moblur", &C::use_moblur, false);
    p.addParamInt("subdivs", &C::subdivs, 6);
  }

  explicit CameraPhysical(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override {
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // A camera that is off leaves the sequence's render camera as it was.
    if (!on || !sequence) return;
    camera.params = &block;
    copyBlock();
    camera.inRender = 0;
    // The sequence gets a pointer to a member of this plugin, so the plugin must stay alive until
    // renderEnd clears it.
    sequence->renderCamera = &camera;
    checkNumbers(sequence);
  }
  void writeSecondarySettings(NyraFrameData* frame) override {
    if (!frame) return;
    if (paramList) paramList->cacheParams(frame->t, TracePoint(0.0, 0.0, 0.0));
    // Copied before the test of on, so the block follows the cached values even while the camera
    // is off.
    copyBlock();
    if (!on) return;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    checkNumbers(sequence);
    // Must come before checkLens, which judges the lens this call leaves in camera.current.
    frame->fov = camera.fieldOfView(sequence);
    checkLens(sequence);
  }
  void renderBegin(NyraRenderer* r) override { renderer = r; }
  void renderEnd(NyraRenderer* r) override {
    NyraSequenceData* s = r ? r->getSequenceData() : nullptr;
    // Clears the pointer only if it is still this camera, so one installed later by someone else
    // survives.
    if (on && s && s->renderCamera == &camera) s->renderCamera = nullptr;
  }

  PhysicalCamera camera;

  // The parameter caches.
  int on = 1, type = 0;
  float film_width = 0, focal_length = 0, zoom_factor = 0, distortion = 0, f_number = 0, lens_shift = 0;
  float shutter_speed = 0, shutter_angle = 0, shutter_offset = 0, latency = 0, ISO = 0;
  int specify_focus = 0;
  float focus_distance = 0;
  int targeted = 0;
  float target_distance = 0, dof_display_threshold = 0;
  int exposure = 0;
  Color white_balance{0.0f, 0.0f, 0.0f};
  int vignetting = 0, blades_enable = 0, blades_num = 0;
  float blades_rotation = 0, center_bias = 0, anisotropy = 0;
  int use_dof = 0, use_moblur = 0, subdivs = 0;

 private:
  // The numbers the lens and the shutter are made of, as cached now: one that is not finite
  // refuses the render.
  void checkNumbers(NyraSequenceData* sequence) {
    PluginNumbers numbers(sequence, this);
    numbers.check("film_width", film_width)
        .check("focal_length", focal_length)
        .check("zoom_factor", zoom_factor)
        .check("distortion", distortion)
        .check("f_number", f_number)
        .check("lens_shift", lens_shift)
        .check("ISO", ISO)
        .check(specify_focus ? "focus_distance" : "target_distance", specify_focus ? focus_distance : target_distance)
        .check("dof_display_threshold", dof_display_threshold)
        .check("white_balance", white_balance)
        .check("blades_rotation", blades_rotation)
        .check("center_bias", center_bias)
        .check("anisotropy", anisotropy);
    // Only the numbers the chosen type uses are checked, with the same fallback to a still camera
    // as computeState; a bad value in an unused one does not stop the render.
    switch (type) {
      case 1: numbers.check("shutter_angle", shutter_angle).check("shutter_offset", shutter_offset); break;
      case 2: numbers.check("latency", latency); break;
      default: numbers.check("shutter_speed", shutter_speed); break;
    }
  }

  // What the lens makes of its numbers, finite as they are (a focal length of 1e30 makes the
  // exposure infinite, a white balance with a 0 its colour NaN): the colour multiplier, the
  // aperture with depth of field and the shutter's duration with motion blur; then the numbers
  // that make no image.
  void checkLens(NyraSequenceData* sequence) {
    const LensState& lens = camera.current;
    const std::string shutter = type == 1   ? PluginNumbers::named("shutter_angle", shutter_angle)
                                : type == 2 ? PluginNumbers::named("latency", latency)
                                            : PluginNumbers::named("shutter_speed", shutter_speed);
    const std::string balance = PluginNumbers::named("white_balance", white_balance);
    const std::string exposed =
        PluginNumbers::named("focal_length", focal_length) + ", " +
        (specify_focus ? PluginNumbers::named("focus_distance", focus_distance)
                       : PluginNumbers::named("target_distance", target_distance)) +
        ", " + PluginNumbers::named("f_number", f_number) + ", " + shutter + ", " + PluginNumbers::named("ISO", ISO) +
        " and " + balance;
    PluginNumbers numbers(sequence, this);
    // With exposure off the multiplier is made from the white balance alone, so only that is named
    // as the cause.
    numbers.checkMade("colour multiplier", lens.colorMult, exposure ? exposed : balance);
    if (sequence && sequence->dof.on)
      numbers.checkMade("aperture", lens.apertureDiameter,
                        PluginNumbers::named("focal_length", focal_length) + " and " +
                            PluginNumbers::named("f_number", f_number));
    if (sequence && sequence->motionBlur.on) numbers.checkMade("shutter duration", lens.shutterDuration, shutter);
    // Finite numbers that leave every pixel black: a film of no width, a zoom of 0, a focal length
    // the rays take as 0, a film whose square (over the zoom) overflows. A negative zoom mirrors
    // the image and is kept.
    const float film = lens.zoom != 0.0f ? lens.filmWidth / lens.zoom : 0.0f;
    // The comparisons are written so that NaN fails them. A width of 1e20 is finite, but its
    // square is beyond the range of a float and is refused. The focal length is tested in scene
    // units against the same limit as in cameraRay.
    numbers.require(film_width > 0.0f, "film_width", film_width, "is not positive")
        .require(zoom_factor != 0.0f, "zoom_factor", zoom_factor, "is 0")
        .require(std::fabs(lens.focalLength) >= 1e-6f, "focal_length", focal_length, "is too short: the lens takes it as 0")
        .require(std::isfinite(film_width * film_width), "film_width", film_width, "has a square that overflows")
        .require(std::isfinite(film * film), "zoom_factor", zoom_factor, "makes a film whose square overflows");
  }

  // The block the camera reads: the cached values in declaration order.
  void copyBlock() {
    // Saved first, because the assignment below replaces the whole block, including what the
    // camera's renderBegin wrote.
    const int keptDof = block.use_dof, keptBlur = block.use_moblur, keptSubdivs = block.subdivs;
    block = Params{on, type, film_width, focal_length, zoom_factor, distortion, f_number, lens_shift,
                   shutter_speed, shutter_angle, shutter_offset, latency, ISO, specify_focus, focus_distance,
                   targeted, target_distance, dof_display_threshold, exposure, white_balance, vignetting,
                   blades_enable, blades_num, blades_rotation, center_bias, anisotropy, use_dof, use_moblur, subdivs};
    if (camera.inRender) {
      // The switches the render took from the sequence stay.
      block.use_dof = keptDof;
      block.use_moblur = keptBlur;
      block.subdivs = keptSubdivs;
    }
  }

  Params block;
  // Null until renderBegin. Before that, writeSecondarySettings works without a sequence, and its
  // lens takes millimetres as scene units.
  NyraRenderer* renderer = nullptr;
};

}  // namespace nyra_CameraPhysical

NYRA_PLUGIN_LIBRARY(nyra_CameraPhysical::CameraPhysical, "Nyra physical camera")
