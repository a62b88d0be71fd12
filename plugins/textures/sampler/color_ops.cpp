/*
 * Combines two scaled colours channel by channel, and assembles a colour from separate floats.
 * Each plug-in's frameBegin copies its input pointers into its output objects, which then answer
 * value, bounds and bump queries from those copies, so it has to run before they are sampled.
 * Values work per channel, bounds work on the ends of the input ranges, and bump gradients reduce
 * each colour to its intensity. In the two-colour part an unset colour counts as transparent black
 * and an unset multiplier as 1.
 */
#include "plugins/textures/sampler/color_ops.h"

#include <cmath>
#include <cstring>

#include "sdk/interfaces/context.h"

namespace nyra_TexSampler {

namespace {

// A colour as four channels: red, green, blue, alpha.
struct Channels {
  float v[4];
  explicit Channels(const AColor& c) : v{c.color.r, c.color.g, c.color.b, c.alpha} {}
  Channels() : v{0.0f, 0.0f, 0.0f, 0.0f} {}
  AColor color() const { return AColor(v[0], v[1], v[2], v[3]); }
};

// The channel ranges of a colour input, (0, 0, 0, 0) to (0, 0, 0, 0) while it is unset.
struct ColorRange {
  Channels lo, hi;
  explicit ColorRange(TextureInterface* input) {
    if (!input) return;
    AColor l, h;
    input->getTexColorBounds(l, h);
    lo = Channels(l);
    hi = Channels(h);
  }
};

const AColor kNone(0.0f, 0.0f, 0.0f, 0.0f);
const Vector kZero(0.0f, 0.0f, 0.0f);

// The plain mean of the three channels, without luminance weights or alpha: (0.2, 0.4, 0.9) gives
// 0.5.
float intensity(const AColor& c) { return (c.color.r + c.color.g + c.color.b) / 3.0f; }

// A null on either side counts as different, so strcmp is never handed one.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

float addOp(float a, float b) { return a + b; }
float subOp(float a, float b) { return a - b; }
float divOp(float a, float b) { return a / b; }
float powOp(float a, float b) { return std::pow(a, b); }

// What an operation reads of the inputs.
bool readsA(ColorOp op) { return op != ColorOp::resultB; }
// Power takes its exponent from mult_b alone, so color_b is not sampled for it although its
// multiplier is.
bool readsB(ColorOp op) { return op != ColorOp::resultA && op != ColorOp::power; }
bool readsMultB(ColorOp op) { return op != ColorOp::resultA; }

// The inputs at the context: the multipliers first, then the colours; unset inputs are not called.
struct Values {
  float ma = 1.0f, mb = 1.0f;
  AColor A = kNone, B = kNone;
  // The flags spare the cost of sampling inputs the operation ignores. A skipped input keeps its
  // neutral start value, 1 for a multiplier and zero for a colour, exactly as an unset one does.
  Values(const ColorOpInputs& in, const NyraContext& rc, bool a, bool b, bool multB) {
    if (a && in.mult_a) ma = in.mult_a->getTexFloat(rc);
    if (multB && in.mult_b) mb = in.mult_b->getTexFloat(rc);
    if (a && in.color_a) A = in.color_a->getTexColor(rc);
    if (b && in.color_b) B = in.color_b->getTexColor(rc);
  }
};

// The gradients of the two scaled colours: gA ma + gma I(A), gB mb + gmb I(B).
struct Slopes {
  Vector SA = kZero, SB = kZero;
  float IA = 0.0f, IB = 0.0f;
  // The product rule on each scaled colour, with the colour reduced to its intensity. For a
  // multiplier of 2 and an intensity of 0.5, SA is twice the colour's gradient plus half the
  // multiplier's.
  Slopes(const ColorOpInputs& in, const Values& v, const NyraContext& rc) {
    IA = in.color_a ? intensity(v.A) : 0.0f;
    IB = in.color_b ? intensity(v.B) : 0.0f;
    const Vector gA = in.color_a ? in.color_a->getColorBumpGradient(rc) : kZero;
    const Vector gB = in.color_b ? in.color_b->getColorBumpGradient(rc) : kZero;
    SA = gA * v.ma + gradientOf(in.mult_a, rc) * IA;
    SB = gB * v.mb + gradientOf(in.mult_b, rc) * IB;
  }
};

}  // namespace

AColor ColorOpTex::getTexColor(const NyraContext& rc) {
  const Values v(in, rc, readsA(op), readsB(op), readsMultB(op));
  const Channels A(v.A), B(v.B);
  const float ma = v.ma, mb = v.mb;
  Channels r;
  // Only red, green and blue are handled here; alpha follows rules of its own below.
  for (int i = 0; i < 3; ++i) {
    const float a = A.v[i] * ma, b = B.v[i] * mb;
    switch (op) {
      case ColorOp::product: r.v[i] = A.v[i] * B.v[i] * (ma * mb); break;
      case ColorOp::sum: r.v[i] = a + b; break;
      case ColorOp::difference: r.v[i] = a - b; break;
      case ColorOp::absDifference: r.v[i] = std::fabs(a - b); break;
      case ColorOp::resultA: r.v[i] = a; break;
      case ColorOp::resultB: r.v[i] = b; break;
      // The exponent is the bare second multiplier: a scaled channel of 0.5 with mult_b at 2 gives
      // 0.25.
      case ColorOp::power: r.v[i] = std::pow(a, mb); break;
      case ColorOp::division: r.v[i] = a / b; break;
      case ColorOp::minimum: r.v[i] = std::fmin(a, b); break;
      case ColorOp::maximum: r.v[i] = std::fmax(a, b); break;
    }
  }
  const float Aa = A.v[3], Ba = B.v[3];
  // Product, division, minimum and maximum scale the alphas by the multipliers, while the other
  // operations pass one alpha on unscaled. Division multiplies here just as the product does:
  // alphas 1 and 0.5 under unit multipliers give 0.5.
  switch (op) {
    case ColorOp::product: r.v[3] = (ma * mb) * (Aa * Ba); break;
    case ColorOp::division: r.v[3] = (Aa * ma) * (Ba * mb); break;
    case ColorOp::absDifference: r.v[3] = std::fabs(Aa); break;
    case ColorOp::resultB: r.v[3] = Ba; break;
    case ColorOp::minimum: r.v[3] = std::fmin(Aa * ma, Ba * mb); break;
    case ColorOp::maximum: r.v[3] = std::fmax(Aa * ma, Ba * mb); break;
    default: r.v[3] = Aa; break;
  }
  // A connected result_alpha replaces whatever the operation computed, and no multiplier is
  // applied to it.
  if (in.result_alpha) {
    const float R = in.result_alpha->getTexFloat(rc);
    r.v[3] = op == ColorOp::absDifference ? std::fabs(R) : R;
  }
  return r.color();
}

void ColorOpTex::getTexColorBounds(AColor& low, AColor& high) {
  // An input the operation does not read is passed as null, which leaves its range at zero and
  // avoids asking it for bounds.
  const ColorRange A(readsA(op) ? in.color_a : nullptr), B(readsB(op) ? in.color_b : nullptr);
  float malo, mahi, mblo, mbhi;
  floatBounds(in.mult_a, 1.0f, malo, mahi);
  floatBounds(in.mult_b, 1.0f, mblo, mbhi);
  Channels lo, hi;
  for (int i = 0; i < 4; ++i) {
    const float Alo = A.lo.v[i], Ahi = A.hi.v[i], Blo = B.lo.v[i], Bhi = B.hi.v[i];
    // The ranges of the two scaled colours.
    float alo, ahi, blo, bhi;
    // A negative multiplier reverses a range, so low times low is not enough: 0.2 to 0.5 times -1
    // runs from -0.5 to -0.2.
    rangeOfEnds(Alo, Ahi, malo, mahi, mulOp, alo, ahi);
    rangeOfEnds(Blo, Bhi, mblo, mbhi, mulOp, blo, bhi);
    float &l = lo.v[i], &h = hi.v[i];
    const bool alphaChannel = i == 3;
    switch (op) {
      case ColorOp::product:
      case ColorOp::division: {
        // The division's alpha follows the product's rule, as its value does.
        auto op2 = op == ColorOp::division && !alphaChannel ? divOp : mulOp;
        // Colours and multipliers are combined apart and the two ranges multiplied at the end,
        // which is the same formula regrouped: (A op B) times (ma op mb).
        float clo, chi, mlo, mhi;
        rangeOfEnds(Alo, Ahi, Blo, Bhi, op2, clo, chi);
        rangeOfEnds(malo, mahi, mblo, mbhi, op2, mlo, mhi);
        rangeOfEnds(clo, chi, mlo, mhi, mulOp, l, h);
        break;
      }
      case ColorOp::sum: rangeOfEnds(alo, ahi, blo, bhi, addOp, l, h); break;
      // The absolute difference keeps its signed range here; the fold to non-negative values comes
      // after the loop.
      case ColorOp::difference:
      case ColorOp::absDifference: rangeOfEnds(alo, ahi, blo, bhi, subOp, l, h); break;
      case ColorOp::resultA:
        l = alo;
        h = ahi;
        break;
      case ColorOp::resultB:
        l = blo;
        h = bhi;
        break;
      // The second operand is the range of mult_b, matching the exponent used in getTexColor.
      case ColorOp::power: rangeOfEnds(alo, ahi, mblo, mbhi, powOp, l, h); break;
      // The lower ends and the upper ends are compared separately: 0.2 to 0.8 against 0.5 to 0.6
      // gives 0.2 to 0.6.
      case ColorOp::minimum:
        l = std::fmin(alo, blo);
        h = std::fmin(ahi, bhi);
        break;
      case ColorOp::maximum:
        l = std::fmax(alo, blo);
        h = std::fmax(ahi, bhi);
        break;
    }
    // The four operations excluded here scale alpha in getTexColor too, so the range from the
    // switch already fits them. For the others it has to be overwritten.
    if (alphaChannel && op != ColorOp::product && op != ColorOp::division && op != ColorOp::minimum &&
        op != ColorOp::maximum) {
      // The alpha of the first colour (the second's for result_b), unscaled.
      l = op == ColorOp::resultB ? Blo : Alo;
      h = op == ColorOp::resultB ? Bhi : Ahi;
    }
  }
  // Folds a signed range at zero: -0.3 to 0.2 becomes 0 to 0.3. The upper end must be set first,
  // since it needs the old lower end. A range wholly below zero, such as -0.5 to -0.2, becomes 0
  // to 0.5, which is wider than needed but still holds each value.
  if (op == ColorOp::absDifference)
    for (int i = 0; i < 3; ++i)
      if (lo.v[i] < 0.0f) {
        hi.v[i] = std::fmax(-lo.v[i], hi.v[i]);
        lo.v[i] = 0.0f;
      }
  // This has to follow the loop, which would otherwise overwrite the alpha range again.
  if (in.result_alpha) in.result_alpha->getTexFloatBounds(lo.v[3], hi.v[3]);
  low = lo.color();
  high = hi.color();
}

Vector ColorOpTex::getColorBumpGradient(const NyraContext& rc) {
  // Power has no bump, so it leaves before any input is sampled.
  if (op == ColorOp::power) return kZero;
  const Values v(in, rc, readsA(op), readsB(op), readsMultB(op));
  const Slopes s(in, v, rc);
  switch (op) {
    case ColorOp::resultA: return s.SA;
    case ColorOp::resultB: return s.SB;
    case ColorOp::sum: return s.SA + s.SB;
    case ColorOp::difference: return s.SA - s.SB;
    // The gradient of an absolute value takes the sign of what is inside it. Scaled intensities of
    // 0.6 and 0.4 give SA - SB; the reverse gives SB - SA.
    case ColorOp::absDifference: return v.ma * s.IA > v.mb * s.IB ? s.SA - s.SB : s.SB - s.SA;
    // The product rule again, now across the two scaled colours: each slope is weighted by the
    // other colour's scaled intensity.
    case ColorOp::product: return s.SA * (v.mb * s.IB) + s.SB * (v.ma * s.IA);
    // The quotient rule on the scaled intensities. A zero divisor gives a flat bump instead of a
    // division by zero.
    case ColorOp::division: {
      const float H = v.mb * s.IB;
      return H != 0.0f ? (s.SA * H - s.SB * (v.ma * s.IA)) / (H * H) : kZero;
    }
    case ColorOp::minimum: return s.IA < s.IB ? s.SA : s.SB;
    case ColorOp::maximum: return s.IA > s.IB ? s.SA : s.SB;
    case ColorOp::power: break;
  }
  return kZero;
}

float ChannelOpTex::getTexFloat(const NyraContext& rc) {
  const Values v(in, rc, true, false, false);
  // Intensity must be dealt with before the indexing below: its enumerator is 4, one past the last
  // channel.
  if (op == ChannelOp::intensity) return v.ma * (in.color_a ? intensity(v.A) : 0.0f);
  // The enumerators red to alpha double as the channel indices 0 to 3, so their order must not
  // change. Alpha is scaled by mult_a here, unlike the alpha of the result_a colour.
  return Channels(v.A).v[int(op)] * v.ma;
}

void ChannelOpTex::getTexFloatBounds(float& low, float& high) {
  const ColorRange A(in.color_a);
  float malo, mahi;
  floatBounds(in.mult_a, 1.0f, malo, mahi);
  float lo, hi;
  if (op == ChannelOp::intensity) {
    // The mean rises with each channel, so the mean of the lows and the mean of the highs enclose
    // it.
    lo = (A.lo.v[0] + A.lo.v[1] + A.lo.v[2]) / 3.0f;
    hi = (A.hi.v[0] + A.hi.v[1] + A.hi.v[2]) / 3.0f;
  } else {
    lo = A.lo.v[int(op)];
    hi = A.hi.v[int(op)];
  }
  rangeOfEnds(lo, hi, malo, mahi, mulOp, low, high);
}

Vector ChannelOpTex::getFloatBumpGradient(const NyraContext& rc) {
  if (op == ChannelOp::alpha) return kZero;
  const Values v(in, rc, true, false, false);
  // Red, green, blue and intensity share this one gradient, because a colour input supplies a
  // single bump gradient and not one per channel.
  return Slopes(in, v, rc).SA;
}

PluginInterface* IntensityTex::newInterface(InterfaceID id) {
  // The cast picks the right base subobject of a class with several bases; any other id is left to
  // the plug-in base.
  if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
  return PluginBase::newInterface(id);
}

int IntensityTex::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                                 OCLData& oclData) {
  if (!same(output, "float") || !same(sourceKind, "MaterialDescriptor")) return 0;
  getRTTexInterfaceSource(in.color_a, output, var, sourceKind, source, oclData);
  return 1;
}

void TexAColorOp::parameters(ParamTable<TexAColorOp>& p) {
  p.addParamTexture("color_a", &TexAColorOp::color_a, -1, "The first color");
  p.addParamTexture("color_b", &TexAColorOp::color_b, -1, "The second color");
  p.addParamTextureFloat("mult_a", &TexAColorOp::mult_a, -1, "Multiplier for the first color");
  p.addParamTextureFloat("mult_b", &TexAColorOp::mult_b, -1, "Multiplier for the second color");
  p.addParamTextureFloat("result_alpha", &TexAColorOp::result_alpha, -1,
                         "The alpha for the result; if not specified, the resulting alpha taken from the first color)");
  // Read by selected() at each call; a value outside 0 to 9 acts as 0.
  p.addParamInt("mode", &TexAColorOp::mode, 0, -1,
                "Which output should be considered as the output of the main texture (0 - result_a, 1 - result_b, 2 - "
                "product, 3 - sum, 4 - difference, 5 - power, 6 - division, 7 - Minimum, 8 - Maximum, 9 - absolute "
                "difference)");
  // The absolute difference has no named output in this table and is reached through mode 9.
  p.addOutputParamTexture("product", &TexAColorOp::product, "(color_a*mult_a)*(color_b*mult_b)");
  p.addOutputParamTexture("division", &TexAColorOp::division, "(color_a*mult_a)/(color_b*mult_b)");
  p.addOutputParamTexture("minimum", &TexAColorOp::minimum, "Min(color_a*mult_a , color_b*mult_b)");
  p.addOutputParamTexture("maximum", &TexAColorOp::maximum, "Max(color_a*mult_a , color_b*mult_b)");
  p.addOutputParamTexture("sum", &TexAColorOp::sum, "(color_a*mult_a)+(color_b*mult_b)");
  p.addOutputParamTexture("difference", &TexAColorOp::difference, "(color_a*mult_a)-(color_b*mult_b)");
  p.addOutputParamTexture("result_a", &TexAColorOp::result_a, "color_a*mult_a");
  p.addOutputParamTexture("result_b", &TexAColorOp::result_b, "color_b*mult_b");
  p.addOutputParamTextureFloat("red", &TexAColorOp::red, "(color_a*mult_a).r");
  p.addOutputParamTextureFloat("green", &TexAColorOp::green, "(color_a*mult_a).g");
  p.addOutputParamTextureFloat("blue", &TexAColorOp::blue, "(color_a*mult_a).b");
  p.addOutputParamTextureFloat("alpha", &TexAColorOp::alpha, "(color_a*mult_a).a");
  // Bound in the constructor: the output is the object's float interface.
  p.addOutputParamTextureFloat("intensity", nullptr, "mult_a*(color_a.r+color_a.g+color_a.b)/3.0");
  p.addOutputParamTexture("power", &TexAColorOp::power, "(color_a*mult_a)^mult_b");
}

TexAColorOp::TexAColorOp(NyraPluginDesc* desc) : WithRTTex<NyraTexture>(desc) {
  bindParameters(this);
  // The intensity object has several bases, so the cast selects its float interface before the
  // pointer is stored.
  if (paramList) paramList->setOutputParamCache("intensity", static_cast<TextureFloatInterface*>(&intensity));
}

void TexAColorOp::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  // One snapshot serves each output. A later change to an input pointer reaches them at the next
  // frameBegin, whereas mode takes effect at once.
  const ColorOpInputs in{color_a, color_b, mult_a, mult_b, result_alpha};
  for (ColorOpTex* o : {&product, &sum, &difference, &absDifference, &result_a, &result_b, &power, &division,
                        &minimum, &maximum})
    o->in = in;
  // The cast gives the braced list a single element type, without which its type could not be
  // deduced.
  for (ChannelOpTex* o : {&red, &green, &blue, &alpha, static_cast<ChannelOpTex*>(&intensity)}) o->in = in;
}

// The mode numbers are independent of the ColorOp order: product is mode 2 but the first
// enumerator. Reordering the enum therefore leaves them intact.
ColorOpTex& TexAColorOp::selected() {
  switch (mode) {
    case 1: return result_b;
    case 2: return product;
    case 3: return sum;
    case 4: return difference;
    case 5: return power;
    case 6: return division;
    case 7: return minimum;
    case 8: return maximum;
    case 9: return absDifference;
    default: return result_a;
  }
}

int TexAColorOp::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                                OCLData& oclData) {
  if (!same(output, "color") || !same(sourceKind, "MaterialDescriptor")) return 0;
  getRTTexInterfaceSource(color_a, output, var, sourceKind, source, oclData);
  return 1;
}

AColor Float3ToAColorTex::getTexColor(const NyraContext& rc) {
  float c[4];
  // An unset channel reads 1, so with invert on an unset colour channel ends up 0.
  for (int i = 0; i < 4; ++i) c[i] = channels[i] ? channels[i]->getTexFloat(rc) : 1.0f;
  // Alpha is left out of the inversion. The clamp stops inputs above 1 from going negative: 1.5
  // gives 0 and not -0.5.
  if (invert)
    for (int i = 0; i < 3; ++i) c[i] = std::fmax(0.0f, 1.0f - c[i]);
  return AColor(c[0], c[1], c[2], c[3]);
}

void Float3ToAColorTex::getTexColorBounds(AColor& low, AColor& high) {
  float lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    floatBounds(channels[i], 1.0f, lo[i], hi[i]);
    // Inversion swaps the ends, so 0.2 to 0.7 becomes 0.3 to 0.8. The old low is saved because it
    // is overwritten before the high is computed.
    if (invert && i < 3) {
      const float l = lo[i];
      lo[i] = 1.0f - hi[i];
      hi[i] = 1.0f - l;
    }
  }
  low = AColor(lo[0], lo[1], lo[2], lo[3]);
  high = AColor(hi[0], hi[1], hi[2], hi[3]);
}

Vector Float3ToAColorTex::getColorBumpGradient(const NyraContext& rc) {
  // The bump follows the mean of the three colour channels. Alpha plays no part, and inversion
  // only turns the direction round.
  const Vector g = (gradientOf(channels[0], rc) + gradientOf(channels[1], rc) + gradientOf(channels[2], rc)) / 3.0f;
  return invert ? g * -1.0f : g;
}

void Float3ToAColor::parameters(ParamTable<Float3ToAColor>& p) {
  p.addParamTextureFloat("float1", &Float3ToAColor::float1, -1, "First color");
  p.addParamTextureFloat("float2", &Float3ToAColor::float2, -1, "Second color");
  p.addParamTextureFloat("float3", &Float3ToAColor::float3, -1, "Third color");
  p.addParamTextureFloat("alpha", &Float3ToAColor::alpha, -1, "Alpha");
  p.addOutputParamTexture("color", &Float3ToAColor::color, "The resulting color");
  p.addParamBool("invert", &Float3ToAColor::invert, false);
}

// The plug-in's own colour methods also go through this output object, so they too depend on these
// copies.
void Float3ToAColor::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  color.channels[0] = float1;
  color.channels[1] = float2;
  color.channels[2] = float3;
  color.channels[3] = alpha;
  color.invert = invert;
}

}  // namespace nyra_TexSampler
