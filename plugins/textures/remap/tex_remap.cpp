/*
 * Maps an input value or colour through point curves and scales the result to the output range. At
 * the start of a frame, frameBegin reads the parameter lists into sorted curves, opens the input
 * range and derives the bias exponent; the evaluation and bounds methods then read that state, so
 * it has to run before them. An evaluation normalises its input, asks curveWeights which points
 * count and by how much, sums their constants or textures, and passes the sum through remap. The
 * bounds methods take the extremes over a curve's points instead, so they need no input position,
 * and widen them where a spline can overshoot.
 */
#include "plugins/textures/remap/tex_remap.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/renderer.h"
#include "plugins/textures/base/frame_lists.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/base/hsv.h"

namespace nyra_TexRemap {

namespace {

struct CurveParams {
  const char* positions;
  const char* values;
  const char* types;
};
// Indexed by RemapCurve, so the rows must stay in the order of that enum: parameters() looks names
// up from curveRed on, and frameBegin fills curves[c] from row c.
const CurveParams kCurveParams[8] = {
    {"float_positions", "float_values", "float_types"},
    {"color_positions", "color_colors", "color_types"},
    {"red_positions", "red_values", "red_types"},
    {"green_positions", "green_values", "green_types"},
    {"blue_positions", "blue_values", "blue_types"},
    {"hue_positions", "hue_values", "hue_types"},
    {"saturation_positions", "saturation_values", "saturation_types"},
    {"value_positions", "value_values", "value_types"},
};

// Merges weights that fall on the same point. The arrays hold four entries and have no bounds
// check, so a caller may add at most four different indices; the spline case is the one that can
// use them all.
void add(CurveWeights& w, int index, float weight) {
  for (int j = 0; j < w.count; ++j)
    if (w.index[j] == index) {
      w.weight[j] += weight;
      return;
    }
  w.index[w.count] = index;
  w.weight[w.count++] = weight;
}

// How far a cubic segment can leave the range of its points' values, as a fraction of that range:
// each tangent is at most the range, and the Hermite tangent terms reach at most 4/27 each.
constexpr float kSplineReach = 8.0f / 27.0f;

// A segment takes its type from the point it starts at, so the last point's type is left out.
// Writing i + 1 < size() also keeps an empty curve from wrapping the unsigned count.
bool hasSpline(const Curve& curve) {
  for (size_t i = 0; i + 1 < curve.size(); ++i)
    if (curve[i].type == 3) return true;
  return false;
}

void order(float& low, float& high) {
  if (low > high) std::swap(low, high);
}


}  // namespace

// Needs a curve sorted by position. An empty curve gives no weights, and an x outside the points
// holds the nearest end point. In the other cases the weights sum to 1, so a curve of equal values
// stays flat.
CurveWeights curveWeights(const Curve& curve, float x) {
  CurveWeights w;
  const int n = int(curve.size());
  if (n == 0) return w;
  // Finds the first point at or after x, so an x exactly on a point belongs to the segment ending
  // there. Written as a negated <=, the test also sends a NaN x past the last point instead of
  // into a segment.
  int i = 0;
  while (i < n && !(x <= curve[size_t(i)].position)) ++i;
  if (i == n || i == 0) {
    add(w, i == n ? n - 1 : 0, 1.0f);
    return w;
  }
  const CurvePoint& p0 = curve[size_t(i - 1)];
  const CurvePoint& p1 = curve[size_t(i)];
  // The search left p0.position < x <= p1.position, so L is above 0 even when other points share a
  // position, and u lies above 0 and up to 1.
  const float L = p1.position - p0.position;
  const float u = (x - p0.position) / L;
  switch (p0.type) {
    case 0:
      add(w, i - 1, 1.0f);
      break;
    case 2: {
      // Eases from 0 to 1 with a flat slope at both ends: u = 0.25 gives (1 - cos 45°) / 2, about
      // 0.146.
      const float e = (1.0f - std::cos(u * float(M_PI))) * 0.5f;
      add(w, i - 1, 1.0f - e);
      add(w, i, e);
      break;
    }
    case 3: {
      // At an end of the curve the missing neighbour is replaced by the segment's own end point
      // and the factor is halved. The tangent there becomes half the segment's rise, and add()
      // merges the repeated index.
      const int prev = i >= 2 ? i - 2 : i - 1, next = i + 1 < n ? i + 1 : i;
      const float fPrev = i >= 2 ? 1.0f : 0.5f, fNext = i + 1 < n ? 1.0f : 0.5f;
      const float dPrev = p1.position - curve[size_t(prev)].position;
      const float dNext = curve[size_t(next)].position - p0.position;
      if (dPrev == 0.0f) {
        add(w, i - 1, 1.0f);
        break;
      }
      if (dNext == 0.0f) {
        add(w, i, 1.0f);
        break;
      }
      // y0 + m0 u + (3D - 2 m0 - m1) u^2 + (m0 + m1 - 2D) u^3 with m0 = a (y1 - yPrev),
      // m1 = b (yNext - y0) and D = y1 - y0, as weights of the four values.
      const float a = fPrev * L / dPrev, b = fNext * L / dNext;
      const float u2 = u * u, u3 = u2 * u;
      const float c0 = u - 2.0f * u2 + u3, c1 = u3 - u2, cd = 3.0f * u2 - 2.0f * u3;
      // For points at 0, 1 and 2 and x = 0.5, a and b are both 0.5. The four calls give -0.0625
      // and 0.5625 to point 0, 0.5625 to point 1 and -0.0625 to point 2; values 0, 1, 0 then yield
      // 0.5625.
      add(w, prev, -c0 * a);
      add(w, i - 1, 1.0f - c1 * b - cd);
      add(w, i, c0 * a + cd);
      add(w, next, c1 * b);
      break;
    }
    default:
      add(w, i - 1, (p1.position - x) / L);
      add(w, i, u);
      break;
  }
  return w;
}

void TexRemap::parameters(ParamTable<TexRemap>& p) {
  p.addParamInt("type", &TexRemap::type, 0, -1, "type of conversion: 0:RemapValue, 1:RemapColor, 2:RemapHSV.");
  p.addParamTextureFloat("input_value", &TexRemap::input_value, -1);
  p.addParamTexture("input_color", &TexRemap::input_color, -1);
  p.addParamFloat("input_bias", &TexRemap::input_bias, 0.0f, -1);
  p.addParamFloat("input_min", &TexRemap::input_min, 0.0f, -1);
  p.addParamFloat("input_max", &TexRemap::input_max, 1.0f, -1);
  p.addParamFloat("output_min", &TexRemap::output_min, 0.0f, -1);
  p.addParamFloat("output_max", &TexRemap::output_max, 1.0f, -1);
  // The curve lists are declared without a member to bind to; frameBegin fetches them by name and
  // reads their elements itself.
  p.addParamFloat("float_positions", nullptr, 0.5f, 0, "positions of the given float values");
  p.addParamTextureFloat("float_values", nullptr, 0.0f, 0, "the given float values");
  p.addParamInt("float_types", nullptr, 0, 0, "interpolation types for the floats");
  p.addParamFloat("color_positions", nullptr, 0.0f, 0, "the given float values");
  p.addParamTexture("color_colors", nullptr, 0, "the given colors");
  p.addParamInt("color_types", nullptr, 0, 0, "interpolation types for the colors");
  const char* channels[6] = {"red", "green", "blue", "hue", "saturation", "value"};
  for (int c = 0; c < 6; ++c) {
    const CurveParams& names = kCurveParams[curveRed + c];
    const std::string of = std::string(" for the ") + channels[c] + " channel";
    p.addParamFloat(names.positions, nullptr, 0.5f, 0, ("positions of the given values" + of).c_str());
    p.addParamFloat(names.values, nullptr, 0.0f, 0, ("the given values" + of).c_str());
    p.addParamInt(names.types, nullptr, 0, 0, ("interpolation types" + of).c_str());
  }
  p.addParamBool("alpha_from_intensity", &TexRemap::alpha_from_intensity, false, -1,
                 "If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the colors");
  p.addOutputParamTextureFloat("out_value", nullptr,
                               "the output value, depending on input_value/input_color and float params");
  p.addOutputParamTexture("out_color", nullptr, "the output color, depending on input_value and color params");
}

TexRemap::TexRemap(NyraPluginDesc* desc) : NyraTexture(desc) {
  // The output parameters are set after binding, and just when there is a parameter list. The
  // casts choose which of the two inherited interfaces each output hands out.
  bindParameters(this);
  if (paramList) {
    paramList->setOutputParamCache("out_value", static_cast<TextureFloatInterface*>(this));
    paramList->setOutputParamCache("out_color", static_cast<TextureInterface*>(this));
  }
}

void TexRemap::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  // normalise() divides by input_max - input_min, so a range narrower than 1e-6 is reopened
  // upwards from input_min. A wider range with its ends swapped is kept and runs backwards. The
  // member itself is overwritten.
  if (std::fabs(input_min - input_max) < 1e-6f) {
    input_max = input_min + 1e-6f;
    // Far from 0 the step is below the float spacing: the next float keeps the range open.
    if (!(input_max > input_min)) input_max = std::nextafter(input_min, HUGE_VALF);
  }
  for (int c = 0; c < 8; ++c) {
    NyraPluginParameter* positions = getParameter(kCurveParams[c].positions);
    NyraPluginParameter* values = getParameter(kCurveParams[c].values);
    NyraPluginParameter* types = getParameter(kCurveParams[c].types);
    // The shortest of the three lists sets the number of points, so no index below reaches past
    // the end of a list.
    const int n = std::min({frameListCount(positions, t), frameListCount(values, t), frameListCount(types, t)});
    Curve& curve = curves[c];
    // Capacity grows to the next multiple of 100, for instance 3 points reserve 100 and 100 points
    // reserve 200. Later frames of similar length then need no new allocation.
    if (int(curve.capacity()) < n) curve.reserve(size_t(n + 100 - n % 100));
    // Resets the points to their defaults, so no texture pointer from an earlier frame survives.
    curve.assign(size_t(n), CurvePoint());
    for (int i = 0; i < n; ++i) {
      CurvePoint& point = curve[size_t(i)];
      point.position = positions->getFloat(i, t);
      point.type = types->getInt(i, t);
      PluginBase* object = values->getObject(i, t);
      if (c == curveColor) {
        point.colorValue = values->getAColor(i, t);
        // A null interface leaves the point on its constant, because the evaluation and bounds
        // code test the pointer before using it.
        point.colorTexture = object ? static_cast<TextureInterface*>(object->newInterface(EXT_TEXTURE)) : nullptr;
      } else {
        point.floatValue = values->getFloat(i, t);
        point.floatTexture =
            object ? static_cast<TextureFloatInterface*>(object->newInterface(EXT_TEXTURE_FLOAT)) : nullptr;
      }
    }
    // curveWeights relies on this order both for its search and for a positive segment length.
    sortByPosition(curve, [](const CurvePoint& p) { return p.position; });
  }
  if (std::fabs(input_bias) < 1e-6f) {
    biasExponent = 1.0f;
  } else {
    // The exponent is (1 - bias) / (1 + bias), so the clamp keeps the divisor away from 0. A bias
    // of 0.5 gives 1/3, which lifts 0.25 to about 0.63; the limit of -0.99 gives 199.
    input_bias = std::max(input_bias, -0.99f);
    biasExponent = (input_bias - 1.0f) / (-input_bias - 1.0f);
  }
}

float TexRemap::biasedInput(const NyraContext& rc) const {
  float x = normalise(input_value ? input_value->getTexFloat(rc) : 0.0f);
  // A negative base with a fractional exponent would give NaN, hence the floor at 0. Without a
  // bias a negative x passes through and meets the first point.
  if (biasExponent != 1.0f) x = std::pow(std::max(x, 0.0f), biasExponent);
  return x;
}

// An empty curve has no weights and sums to 0, which remap() then turns into output_min. Textures
// are evaluated for the weighted points alone, four at most.
float TexRemap::floatCurve(int c, float x, const NyraContext& rc) const {
  const Curve& curve = curves[c];
  const CurveWeights w = curveWeights(curve, x);
  float sum = 0.0f;
  for (int j = 0; j < w.count; ++j) {
    const CurvePoint& p = curve[size_t(w.index[j])];
    sum += w.weight[j] * (p.floatTexture ? p.floatTexture->getTexFloat(rc) : p.floatValue);
  }
  return sum;
}

AColor TexRemap::colorCurve(float x, const NyraContext& rc) const {
  const Curve& curve = curves[curveColor];
  // Without this case the empty sum would have alpha 0; opaque black makes alpha come out as
  // output_max and the colour as output_min.
  if (curve.empty()) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  const CurveWeights w = curveWeights(curve, x);
  AColor sum(0.0f, 0.0f, 0.0f, 0.0f);
  for (int j = 0; j < w.count; ++j) {
    const CurvePoint& p = curve[size_t(w.index[j])];
    sum += (p.colorTexture ? p.colorTexture->getTexColor(rc) : p.colorValue) * w.weight[j];
  }
  return sum;
}

float TexRemap::getTexFloat(const NyraContext& rc) { return remap(floatCurve(curveFloat, biasedInput(rc), rc)); }

AColor TexRemap::getTexColor(const NyraContext& rc) {
  AColor result;
  if (type == 1 || type == 2) {
    const AColor in = input_color ? input_color->getTexColor(rc) : AColor(0.0f, 0.0f, 0.0f, 1.0f);
    // For these two types the input's alpha bypasses both the curves and the output range.
    result.alpha = in.alpha;
    if (type == 1) {
      result.color.r = remap(floatCurve(curveRed, normalise(in.color.r), rc));
      result.color.g = remap(floatCurve(curveGreen, normalise(in.color.g), rc));
      result.color.b = remap(floatCurve(curveBlue, normalise(in.color.b), rc));
    } else {
      const HSV hsv = rgbToHsv(in.color.r, in.color.g, in.color.b);
      HSV out;
      // Hue is in degrees, so it is scaled to 0..1 for the curve and back afterwards. The output
      // range applies to it as well: with 0 to 1, a curve value of 0.5 becomes 180 degrees.
      out.h = 360.0f * remap(floatCurve(curveHue, normalise(hsv.h / 360.0f), rc));
      out.s = remap(floatCurve(curveSaturation, normalise(hsv.s), rc));
      out.v = remap(floatCurve(curveValue, normalise(hsv.v), rc));
      hsvToRgb(out, result.color.r, result.color.g, result.color.b);
    }
  } else {
    // Every other type remaps the value as type 0 does.
    const AColor c = colorCurve(biasedInput(rc), rc);
    result = AColor(remap(c.color.r), remap(c.color.g), remap(c.color.b), remap(c.alpha));
  }
  // Runs last because it averages the colour after the output remap, whichever type produced it.
  if (alpha_from_intensity) result.alpha = (result.color.r + result.color.g + result.color.b) / 3.0f;
  return result;
}

// Takes the extremes over all points, wherever the input may fall. Constant, linear and cosine
// weights are never negative and sum to 1, so those segments stay between their points.
void TexRemap::floatCurveBounds(int c, float& low, float& high) const {
  const Curve& curve = curves[c];
  if (curve.empty()) {
    low = high = 0.0f;
    return;
  }
  low = 1e18f;
  high = -1e18f;
  for (const CurvePoint& p : curve) {
    // A textured point starts from its constant, which the texture's own bounds call may then
    // replace.
    float l = p.floatValue, h = p.floatValue;
    if (p.floatTexture) p.floatTexture->getTexFloatBounds(l, h);
    low = std::min(low, l);
    high = std::max(high, h);
  }
  if (hasSpline(curve)) {
    // With point values from 0 to 1 the reach is about 0.296, giving bounds of -0.296 to 1.296.
    const float reach = kSplineReach * (high - low);
    low -= reach;
    high += reach;
  }
}

void TexRemap::colorCurveBounds(AColor& low, AColor& high) const {
  const Curve& curve = curves[curveColor];
  if (curve.empty()) {
    low = high = AColor(0.0f, 0.0f, 0.0f, 1.0f);
    return;
  }
  low = AColor(1e18f, 1e18f, 1e18f, 1e18f);
  high = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  for (const CurvePoint& p : curve) {
    AColor l = p.colorValue, h = p.colorValue;
    if (p.colorTexture) p.colorTexture->getTexColorBounds(l, h);
    for (int k = 0; k < 4; ++k) {
      colorChannel(low, k) = std::min(colorChannel(low, k), colorChannel(l, k));
      colorChannel(high, k) = std::max(colorChannel(high, k), colorChannel(h, k));
    }
  }
  if (hasSpline(curve))
    for (int k = 0; k < 4; ++k) {
      const float reach = kSplineReach * (colorChannel(high, k) - colorChannel(low, k));
      colorChannel(low, k) -= reach;
      colorChannel(high, k) += reach;
    }
}

void TexRemap::getTexFloatBounds(float& low, float& high) {
  floatCurveBounds(curveFloat, low, high);
  low = remap(low);
  high = remap(high);
  // An output range running from 1 to 0 turns 0.2 and 0.6 into 0.8 and 0.4, so the pair has to be
  // swapped.
  order(low, high);
}

void TexRemap::getTexColorBounds(AColor& low, AColor& high) {
  if (type == 1 || type == 2) {
    // The alpha is the input colour's.
    AColor inLow(0.0f, 0.0f, 0.0f, 1.0f), inHigh(0.0f, 0.0f, 0.0f, 1.0f);
    if (input_color) input_color->getTexColorBounds(inLow, inHigh);
    low.alpha = inLow.alpha;
    high.alpha = inHigh.alpha;
    if (type == 1) {
      for (int k = 0; k < 3; ++k) {
        floatCurveBounds(curveRed + k, colorChannel(low, k), colorChannel(high, k));
        colorChannel(low, k) = remap(colorChannel(low, k));
        colorChannel(high, k) = remap(colorChannel(high, k));
      }
    } else {
      float l, h;
      // The hue and saturation curves are not consulted. For a saturation from 0 to 1 a colour
      // channel lies between 0 and the value, so the value curve's top bounds all three channels.
      floatCurveBounds(curveValue, l, h);
      l = remap(l);
      h = remap(h);
      order(l, h);
      low.color = Color(std::min(l, 0.0f), std::min(l, 0.0f), std::min(l, 0.0f));
      high.color = Color(h, h, h);
    }
  } else {
    colorCurveBounds(low, high);
    for (int k = 0; k < 4; ++k) {
      colorChannel(low, k) = remap(colorChannel(low, k));
      colorChannel(high, k) = remap(colorChannel(high, k));
    }
  }
  if (alpha_from_intensity) {
    low.alpha = (low.color.r + low.color.g + low.color.b) / 3.0f;
    high.alpha = (high.color.r + high.color.g + high.color.b) / 3.0f;
  }
  // Done after the alpha step, so that an inverted output range has its alpha pair put in order
  // along with the colours.
  for (int k = 0; k < 4; ++k) order(colorChannel(low, k), colorChannel(high, k));
}

}  // namespace nyra_TexRemap
