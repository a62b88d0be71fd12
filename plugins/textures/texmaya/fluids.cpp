/*
 * Samples fluid data inside a container cube and hands it to the renderer as floats and colours.
 * At frame begin the grid texture loads its voxel lists into two grids of the same sizes, while
 * the combining and placing textures look up their sources' fluid interfaces. A shading call then
 * turns the hit into a container point and asks the grid or source for its value there. Sources
 * answer through one interface, so a product can itself feed another product or be placed in the
 * world. Frame begin has to run before sampling: until then the grids are empty and the source
 * pointers null.
 */
#include "plugins/textures/texmaya/fluids.h"

#include <algorithm>
#include <cmath>

#include "core/mapped_surface.h"
#include "core/renderer.h"
#include "plugins/textures/base/frame_lists.h"

namespace nyra_TexMaya {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kConeAngle = 0.463648f;

// The shading point in the world: the frame renders in its scene space, the world less its offset.
void worldPoint(const NyraContext& rc, double p[3]) {
  const TracePoint o = rc.core ? rc.core->getFrameData().sceneOffset : TracePoint(0.0, 0.0, 0.0);
  p[0] = rc.point.x + o.x;
  p[1] = rc.point.y + o.y;
  p[2] = rc.point.z + o.z;
}

// The curve runs from (a + b) / 2 at f = 0 to (b + c) / 2 at f = 1, so neighbouring voxels' pieces
// meet without a step. It smooths rather than interpolates: a, b, c = 0, 1, 0 gives 0.75 at f =
// 0.5, not 1.
inline float quadratic(float a, float b, float c, float f) {
  return (a + b) / 2.0f + f * ((b - a) + f * ((a + c) / 2.0f - b));
}

inline Color quadratic(const Color& a, const Color& b, const Color& c, float f) {
  return Color(quadratic(a.r, b.r, c.r, f), quadratic(a.g, b.g, c.g, f), quadratic(a.b, b.b, c.b, f));
}

// One axis of the linear lookup: the lower voxel and the fraction; false outside.
bool linearAxis(double c, int n, int& i, float& f) {
  // Voxel i covers t from i to i + 1 with its centre at i + 0.5. For n = 4, c = 0 gives t = 2 and
  // s = 1.5, hence voxel 1 with fraction 0.5, halfway between voxels 1 and 2.
  const float t = (float(c) + 0.5f) * float(n);
  // Written as a negation so that a NaN coordinate also counts as outside.
  if (!(t >= 0.0f) || t > float(n)) return false;
  // Within half a voxel of either face there is no neighbour to blend with, so the border voxel's
  // value is held constant.
  if (t <= 0.5f) {
    i = 0;
    f = 0.0f;
  } else if (t >= float(n) - 0.5f) {
    // Fraction 1 puts all the weight on voxel n - 1. With n = 1 the lower index is -1, which is
    // harmless only because the caller skips weights of 0.
    i = n - 2;
    f = 1.0f;
  } else {
    const float s = t - 0.5f;
    const float lower = std::floor(s);
    i = int(lower);
    if (i < 0 || i + 1 >= n) return false;
    f = s - lower;
  }
  return true;
}

// One axis of the quadratic lookup: the three clamped neighbours and the fraction; false outside.
bool quadraticAxis(double c, int n, int64_t k[3], float& f) {
  const float t = (float(c) + 0.5f) * float(n);
  if (!(t >= 0.0f) || t > float(n)) return false;
  const float lower = std::floor(t);
  const int64_t i = int64_t(lower);
  // t = n passes the range test but has no voxel of its own, so the upper face counts as outside
  // in this lookup.
  if (i < 0 || i >= n) return false;
  f = t - lower;
  // Clamping repeats the border voxel: for n = 4, voxel 0 uses 0, 0, 1 and voxel 3 uses 2, 3, 3.
  // At the lower face f is 0, and the result is exactly voxel 0.
  for (int d = 0; d < 3; ++d) k[d] = std::clamp<int64_t>(i - 1 + d, 0, n - 1);
  return true;
}

inline bool insideCube(const double p[3]) {
  // The faces belong to the cube, and a NaN coordinate fails the test.
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= -0.5 && p[k] <= 0.5)) return false;
  return true;
}

}  // namespace

// ---- MayaFluidGrid ----

template <class T>
void MayaFluidGrid<T>::set(const int sizes[3], int interpolationType, RefList<T> values) {
  for (int k = 0; k < 3; ++k) size[k] = sizes[k];
  interpolation = interpolationType;
  outside = T{};
  // The sizes' product in 64 bits: a wrapped 32-bit product could match a short list.
  const bool positive = sizes[0] > 0 && sizes[1] > 0 && sizes[2] > 0;
  // The -1 can match no list length. An unset list has length 0, which no product of positive
  // sizes equals, so it also leaves the grid empty.
  const int64_t product = positive ? int64_t(sizes[0]) * sizes[1] * sizes[2] : -1;
  if (!positive || product != int64_t(values.size())) {
    data.freeMem();
    count = 0;
    rowStride = 0;
    return;
  }
  rowStride = sizes[0] * sizes[1];
  data = values;
  count = values.size();
}

template <class T>
T MayaFluidGrid<T>::sample(const double p[3]) const {
  if (count == 0) return outside;
  // A grid of one layer is treated as two-dimensional: z is neither tested nor blended, and the
  // layer's value holds along the whole z axis.
  const bool flat = size[2] < 2;
  const int axes = flat ? 2 : 3;
  // Any type other than 1 falls through to the linear lookup.
  if (interpolation == 1) {
    int64_t k[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    float f[3] = {0.0f, 0.0f, 0.0f};
    for (int a = 0; a < axes; ++a)
      if (!quadraticAxis(p[a], size[a], k[a], f[a])) return outside;
    const int layers = flat ? 1 : 3;
    // The 27 voxels are reduced one axis at a time: three along x give a row value, three rows a
    // plane, three planes the result. A flat grid stops after its single plane of 9 voxels.
    T planes[3] = {T{}, T{}, T{}};
    for (int z = 0; z < layers; ++z) {
      T rows[3] = {T{}, T{}, T{}};
      for (int y = 0; y < 3; ++y) {
        const int64_t zz = flat ? 0 : k[2][z];
        const T a = at(k[0][0], k[1][y], zz), b = at(k[0][1], k[1][y], zz), c = at(k[0][2], k[1][y], zz);
        rows[y] = quadratic(a, b, c, f[0]);
      }
      planes[z] = quadratic(rows[0], rows[1], rows[2], f[1]);
    }
    return flat ? planes[0] : quadratic(planes[0], planes[1], planes[2], f[2]);
  }
  int i[3] = {0, 0, 0};
  float f[3] = {0.0f, 0.0f, 0.0f};
  for (int a = 0; a < axes; ++a)
    if (!linearAxis(p[a], size[a], i[a], f[a])) return outside;
  // Voxels of weight 0 are not read: an axis of one voxel gives that voxel.
  T sum{};
  for (int dz = 0; dz < (flat ? 1 : 2); ++dz) {
    const float wz = flat ? 1.0f : (dz ? f[2] : 1.0f - f[2]);
    if (wz == 0.0f) continue;
    for (int dy = 0; dy < 2; ++dy) {
      const float wy = dy ? f[1] : 1.0f - f[1];
      if (wy == 0.0f) continue;
      for (int dx = 0; dx < 2; ++dx) {
        const float wx = dx ? f[0] : 1.0f - f[0];
        if (wx == 0.0f) continue;
        // The weights of the voxels add up to 1, so a constant grid is reproduced; with all three
        // fractions at 0.5 each of the eight voxels counts 0.125.
        sum = sum + at(i[0] + dx, i[1] + dy, flat ? 0 : i[2] + dz) * (wx * wy * wz);
      }
    }
  }
  return sum;
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here.
template struct MayaFluidGrid<float>;
template struct MayaFluidGrid<Color>;

// ---- TexMayaFluid ----

void TexMayaFluid::parameters(ParamTable<TexMayaFluid>& p) {
  p.addParamInt("size_x", &TexMayaFluid::size_x, 1, -1, "The number of voxels in the x dimension.");
  p.addParamInt("size_y", &TexMayaFluid::size_y, 1, -1, "The number of voxels in the y dimension.");
  p.addParamInt("size_z", &TexMayaFluid::size_z, 1, -1, "The number of voxels in the z dimension.");
  // The two lists are bound to no member; frameBegin fetches them by name and gives them to the
  // grids.
  p.addParamFloat("values", nullptr, 1.0f, 0,
                  "The float grid data, an index into this is computed as follows : idx = "
                  "size_x*size_y*zidx + size_x*yidx + xidx");
  p.addParamColor("color_values", nullptr, Color(1.0f, 1.0f, 1.0f), 0,
                  "The color grid data, an index into this is computed as follows : idx = "
                  "size_x*size_y*zidx + size_x*yidx + xidx");
  p.addParamInt("interpolation_type", &TexMayaFluid::interpolation_type, 0, -1,
                "0 : linear(8 samples, faster, but voxel borders may be visible),1 : quadratic(27 samples, slower, "
                "but voxel borders are much less likely to be visible");
}

// The casts select the base subobject that belongs to the requested interface; with several bases
// its address can differ from that of the object.
PluginInterface* TexMayaFluid::newInterface(InterfaceID id) {
  if (id == EXT_MAYA_FLUID_TEXTURE) return static_cast<MayaFluidTextureInterface*>(this);
  if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
  return NyraTexture::newInterface(id);
}

void TexMayaFluid::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  NyraPluginParameter* v = getParameter("values");
  NyraPluginParameter* c = getParameter("color_values");
  const int sizes[3] = {size_x, size_y, size_z};
  // Values and colours are set independently: if one parameter is absent its grid is empty and
  // yields the outside value, while the other still works.
  values.set(sizes, interpolation_type,
             v ? frameList(v, t, v->getFloatList(t), [&](int i) { return v->getFloat(i, t); }) : FloatRefList());
  colors.set(sizes, interpolation_type,
             c ? frameList(c, t, c->getColorList(t), [&](int i) { return c->getColor(i, t); }) : ColorRefList());
}

void TexMayaFluid::frameEnd(NyraRenderer* renderer) {
  // Sizes of zero fail the check in set, which makes both grids drop their data until the next
  // frame begin.
  const int none[3] = {0, 0, 0};
  values.set(none, 0, FloatRefList());
  colors.set(none, 0, ColorRefList());
  NyraTexture::frameEnd(renderer);
}

void TexMayaFluid::getFluidValueBounds(float& low, float& high) {
  // Starting from 0 keeps the value found outside the container within the bounds: voxels from 2
  // to 5 report 0 to 5. Both lookups form weighted averages with no negative weight, so the
  // voxels' extremes are enough.
  low = high = 0.0f;
  for (int i = 0; i < values.count; ++i) {
    low = std::min(low, values.data[i]);
    high = std::max(high, values.data[i]);
  }
}

void TexMayaFluid::getFluidColorBounds(Color& low, Color& high) {
  low = high = Color(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < colors.count; ++i) {
    const Color& c = colors.data[i];
    low = Color(std::min(low.r, c.r), std::min(low.g, c.g), std::min(low.b, c.b));
    high = Color(std::max(high.r, c.r), std::max(high.g, c.g), std::max(high.b, c.b));
  }
}

AColor TexMayaFluid::getTexColor(const NyraContext& rc) {
  double p[3];
  // The world position is used directly as the container point, so this texture on its own fills
  // the unit cube around the world's origin.
  worldPoint(rc, p);
  const Color c = colors.sample(p);
  return AColor(c.r, c.g, c.b, 1.0f);
}

void TexMayaFluid::getTexColorBounds(AColor& low, AColor& high) {
  Color l, h;
  getFluidColorBounds(l, h);
  low = AColor(l.r, l.g, l.b, 1.0f);
  high = AColor(h.r, h.g, h.b, 1.0f);
}

float TexMayaFluid::getTexFloat(const NyraContext& rc) {
  double p[3];
  worldPoint(rc, p);
  return values.sample(p);
}

// ---- TexMayaFluidProcedural ----

void TexMayaFluidProcedural::parameters(ParamTable<TexMayaFluidProcedural>& p) {
  p.addParamInt("type", &TexMayaFluidProcedural::type, 1, -1,
                "0 : constant(1.0); 1 : X gradient; 2 : Y gradient; 3 : Z gradient; 4 : center gradient; 5 : -X "
                "gradient; 6 : -Y gradient; 7 : -Z gradient; 8 : sphere; 9 : cube; 10 : cone; 11 : double cone;");
  p.addParamFloat("edge_fade_out", &TexMayaFluidProcedural::edge_fade_out, 0.0f, -1,
                  "Since the cube drop-off shape is computed a little differently, we need this here for this "
                  "particular case.");
}

float fluidShape(int type, float edgeFadeOut, const double p[3]) {
  // Testing the cube first cuts every shape off at the container, including the gradients, whose
  // formulas would go on beyond it.
  if (!insideCube(p)) return 0.0f;
  const double x = p[0], y = p[1], z = p[2];
  const double r = std::sqrt(x * x + y * y + z * z);
  auto cone = [](double X, double Y, double Z, double scale) {
    // The apex is at the origin and the axis along +Z. For a point at angle theta from the axis,
    // rho * sin(kConeAngle - theta) is its distance from the cone's side, so the value is 0 on the
    // side and grows inwards.
    const double rho = std::sqrt(X * X + Y * Y + Z * Z);
    // At the apex the angle is undefined and the division below would be 0 / 0.
    if (rho == 0.0) return 0.0;
    // Rounding can push the ratio slightly past 1, where acos returns NaN.
    const double theta = std::acos(std::clamp(Z / rho, -1.0, 1.0));
    return theta <= double(kConeAngle) ? scale * rho * std::sin(double(kConeAngle) - theta) : 0.0;
  };
  double v = 0.0;
  switch (type) {
    case 0: v = 1.0; break;
    // Types 1 to 3 fall from 1 at the negative face to 0 at the positive one; types 5 to 7 run the
    // other way.
    case 1: v = 0.5 - x; break;
    case 2: v = 0.5 - y; break;
    case 3: v = 0.5 - z; break;
    case 4: v = r <= 0.707 ? 1.0 - 1.4142135 * r : 0.0; break;
    case 5: v = x + 0.5; break;
    case 6: v = y + 0.5; break;
    case 7: v = z + 0.5; break;
    case 8: v = r <= 0.5 ? 1.0 - 2.0 * r : 0.0; break;
    case 9:
      // A fade width of 0 means a hard-edged cube, and taking it separately avoids the division by
      // zero.
      if (edgeFadeOut == 0.0f) {
        v = 1.0;
      } else {
        v = 1.0;
        for (int k = 0; k < 3; ++k) {
          // t rises from 0 at a face to 1 at the end of the fade, and the sine eases it at both
          // ends. With a fade of 0.5, a coordinate of 0.4 gives t = 0.2 / 0.5 = 0.4 and a factor
          // of about 0.35. The three axes multiply, so edges and corners are darker than faces.
          const double t = std::clamp((1.0 - 2.0 * std::fabs(p[k])) / double(edgeFadeOut), 0.0, 1.0);
          v *= 0.5 + 0.5 * std::sin(kPi * (t - 0.5));
        }
      }
      break;
    // The shift puts the apex at the centre of the bottom face, z = -0.5, with the cone opening
    // upwards.
    case 10: v = cone(x, y, z + 0.5, 2.0 * 2.5); break;
    // The absolute value mirrors one cone about z = 0, so two cones meet apex to apex at the
    // container's centre.
    case 11: v = cone(2.0 * x, 2.0 * y, 2.0 * std::fabs(z), 2.5); break;
    default: v = 0.0; break;
  }
  // The cones need this clamp: on its axis the single cone's formula passes 1 at about 0.45 from
  // the apex.
  return float(std::clamp(v, 0.0, 1.0));
}

// ---- TexMayaFluidCombined ----

void TexMayaFluidCombined::parameters(ParamTable<TexMayaFluidCombined>& p) {
  p.addParamPlugin("tex1", &TexMayaFluidCombined::tex1, EXT_MAYA_FLUID_TEXTURE, -1,
                   "The first texture. Should support the EXT_MAYA_FLUID_TEXTURE interface.");
  p.addParamPlugin("tex2", &TexMayaFluidCombined::tex2, EXT_MAYA_FLUID_TEXTURE, -1,
                   "The second texture. Should support the EXT_MAYA_FLUID_TEXTURE interface.");
}

void TexMayaFluidCombined::frameBegin(NyraRenderer* renderer) {
  FluidValueSource::frameBegin(renderer);
  // A plug-in without the fluid interface is treated like an unset one. The pointers are looked up
  // once here so that sampling needs no interface query.
  source1 = tex1 ? static_cast<MayaFluidTextureInterface*>(tex1->newInterface(EXT_MAYA_FLUID_TEXTURE)) : nullptr;
  source2 = tex2 ? static_cast<MayaFluidTextureInterface*>(tex2->newInterface(EXT_MAYA_FLUID_TEXTURE)) : nullptr;
}

float TexMayaFluidCombined::getFluidValue(const double p[3]) {
  // A missing source counts as 1, the neutral factor, so the other passes through unchanged; with
  // both missing the value is 1 everywhere, even outside the container.
  return (source1 ? source1->getFluidValue(p) : 1.0f) * (source2 ? source2->getFluidValue(p) : 1.0f);
}

void TexMayaFluidCombined::getFluidValueBounds(float& low, float& high) {
  // A missing source keeps the range 0 to 1, which contains its factor of 1.
  float l1 = 0.0f, h1 = 1.0f, l2 = 0.0f, h2 = 1.0f;
  if (source1) source1->getFluidValueBounds(l1, h1);
  if (source2) source2->getFluidValueBounds(l2, h2);
  low = l1 * l2;
  high = h1 * h2;
}

// ---- TexMayaFluidTransformed ----

void TexMayaFluidTransformed::parameters(ParamTable<TexMayaFluidTransformed>& p) {
  using T = TexMayaFluidTransformed;
  p.addParamTransform("object_to_world", &T::object_to_world, 1, Transform(1), -1,
                      "The transformation from object(texture) space to world space.");
  p.addParamPlugin("fluid_tex", &T::fluid_tex, EXT_MAYA_FLUID_TEXTURE, -1,
                   "The base texture. Should support the EXT_MAYA_FLUID_TEXTURE interface.");
  p.addParamFloat("fluid_value_scale", &T::fluid_value_scale, 1.0f, -1, "Multiplier for the value taken from fluid_tex.");
  p.addParamBool("noise_tex_on", &T::noise_tex_on, false, -1, "Is the built-in noise enabled ?");
  p.addParamTexture("noise_tex", &T::noise_tex, -1, "The fluid's built-in noise.");
  p.addParamTextureFloat("noise_gain", &T::noise_gain, 0.0f, -1,
                         "Tells how much of the noise should be blended with the grid/gradient values.");
  p.addParamFloat("noise_size_x", &T::noise_size_x, 1.0f, -1, "The X size of the fluid container.");
  p.addParamFloat("noise_size_y", &T::noise_size_y, 1.0f, -1, "The Y size of the fluid container.");
  p.addParamFloat("noise_size_z", &T::noise_size_z, 1.0f, -1, "The Z size of the fluid container.");
}

void TexMayaFluidTransformed::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  source = fluid_tex ? static_cast<MayaFluidTextureInterface*>(fluid_tex->newInterface(EXT_MAYA_FLUID_TEXTURE))
                     : nullptr;
  // Records whether the parameter is present at all; without it getTexFloat leaves the noise out.
  gainSet = getParameter("noise_gain") != nullptr;
  inverseMatrix = object_to_world.m;
  // A singular transform inverts to zero, as the meshes and lights do: every point is the
  // container's centre.
  inverseMatrix.makeInverse0();
  const TracePoint& o = object_to_world.offs;
  // The inverse maps w to inverse * w - inverse * offset, and the second term is stored here once
  // per frame. With a scale of 2 and an offset of 10 the stored value is -5, so world 11 becomes
  // 0.5 * 11 - 5 = 0.5, the container's face.
  for (int k = 0; k < 3; ++k)
    inverseOffset[k] = -(double(inverseMatrix.f[0][k]) * o.x + double(inverseMatrix.f[1][k]) * o.y +
                         double(inverseMatrix.f[2][k]) * o.z);
}

void TexMayaFluidTransformed::objectPoint(const NyraContext& rc, double p[3]) const {
  PluginBase* instance = rc.isData.shadeInstance;
  // An instance that offers object space takes precedence, and object_to_world is then not used.
  if (auto* object = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE))
                              : nullptr) {
    Vector q;
    object->worldToObjectPoint(q, rc, rc.point.toVector());
    p[0] = q.x;
    p[1] = q.y;
    p[2] = q.z;
    return;
  }
  double w[3];
  worldPoint(rc, w);
  for (int k = 0; k < 3; ++k)
    p[k] = double(inverseMatrix.f[0][k]) * w[0] + double(inverseMatrix.f[1][k]) * w[1] +
           double(inverseMatrix.f[2][k]) * w[2] + inverseOffset[k];
}

AColor TexMayaFluidTransformed::getTexColor(const NyraContext& rc) {
  if (!source) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  double p[3];
  objectPoint(rc, p);
  // The colour is passed on as the source gives it; scale and noise act on the float value alone.
  const Color c = source->getFluidColor(p);
  return AColor(c.r, c.g, c.b, 1.0f);
}

void TexMayaFluidTransformed::getTexColorBounds(AColor& low, AColor& high) {
  Color l(0.0f, 0.0f, 0.0f), h(0.0f, 0.0f, 0.0f);
  if (source) source->getFluidColorBounds(l, h);
  low = AColor(l.r, l.g, l.b, 1.0f);
  high = AColor(h.r, h.g, h.b, 1.0f);
}

float TexMayaFluidTransformed::getTexFloat(const NyraContext& rc) {
  if (!source) return 0.0f;
  double p[3];
  objectPoint(rc, p);
  float v = source->getFluidValue(p) * fluid_value_scale;
  // Noise multiplies the value, so where the value is practically 0 it could change nothing and
  // both texture lookups are saved.
  if (noise_tex_on && noise_tex && noise_gain && gainSet && std::fabs(v) > 1e-6f) {
    // The gain is evaluated at the original hit, unlike the noise, which is looked up at the
    // container point.
    const float g = noise_gain->getTexFloat(rc);
    if (std::fabs(g) > 1e-6f) {
      // Texture calls take a const context: the noise is looked up on a copy placed in the
      // container, scaled to its size, with no shade instance.
      NyraContext at(rc);
      // With the instance still set, a texture that goes through object space, as objectPoint
      // does, would transform the container point a second time.
      at.isData.shadeInstance = nullptr;
      at.point = TracePoint(noise_size_x * p[0], noise_size_y * p[1], noise_size_z * p[2]);
      const AColor n = noise_tex->getTexColor(at);
      // Blends between no change at gain 0 and the mean of the noise's three channels at gain 1. A
      // gain of 0.5 and a mean of 0.2 give 0.5 + 0.1 = 0.6, taking a value of 0.8 to 0.48.
      v *= 1.0f - g + g * (n.color.r + n.color.g + n.color.b) / 3.0f;
    }
  }
  return v;
}

void TexMayaFluidTransformed::getTexFloatBounds(float& low, float& high) {
  low = high = 0.0f;
  if (source) source->getFluidValueBounds(low, high);
}

}  // namespace nyra_TexMaya
