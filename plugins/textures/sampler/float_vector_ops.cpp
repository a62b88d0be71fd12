/*
 * Does arithmetic on floats and on scaled vectors, with one small output object per result. The
 * plug-ins' frameBegin methods hand the current input pointers to these objects, which must happen
 * before an output is sampled. Each object then picks its formula by its own operation, separately
 * for value, bounds and bump gradient, so a change to one formula usually needs the matching
 * change in the other two. Inputs are sampled afresh at each call and no result is kept between
 * calls.
 */
#include "plugins/textures/sampler/float_vector_ops.h"

#include <cmath>

#include "sdk/interfaces/context.h"

namespace nyra_TexSampler {

namespace {

const Vector kZero(0.0f, 0.0f, 0.0f);

float addOp(float a, float b) { return a + b; }
float subOp(float a, float b) { return a - b; }
float divOp(float a, float b) { return a / b; }
float powOp(float a, float b) { return std::pow(a, b); }

// While float_b is unset the sum, the difference and the product read 0, the rest 1.
float unsetB(FloatOp op) {
  return op == FloatOp::product || op == FloatOp::sum || op == FloatOp::difference ? 0.0f : 1.0f;
}

// An index other than 0 or 1 reads z, so callers must keep to 0 to 2.
float getComponent(const Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The vector inputs at the context: the multipliers first, then the vectors.
struct VectorValues {
  float ma = 1.0f, mb = 1.0f;
  Vector va = kZero, vb = kZero;
  // The flags leave out the side an operation does not use; it keeps a multiplier of 1 and a zero
  // vector, as when unset.
  VectorValues(const VectorOpInputs& in, const NyraContext& rc, bool a, bool b) {
    if (a && in.mult_a) ma = in.mult_a->getTexFloat(rc);
    if (b && in.mult_b) mb = in.mult_b->getTexFloat(rc);
    if (a && in.vector_a) va = in.vector_a->getTexVector(rc);
    if (b && in.vector_b) vb = in.vector_b->getTexVector(rc);
  }
};

// The bounds of a vector input, (0, 0, 0) for both corners while it is unset.
void vectorBounds(TextureVectorInterface* input, Vector& lo, Vector& hi) {
  if (input) {
    input->getTexVectorBounds(lo, hi);
  } else {
    lo = hi = kZero;
  }
}

// The gradient of v m: gv m + gm |v|.
Vector scaledGradient(TextureVectorInterface* v, TextureFloatInterface* m, const Vector& value, float mult,
                      const NyraContext& rc) {
  // The product rule, with the vector's length standing for its value. For v = (3, 4, 0) and a
  // multiplier of 2, the result is twice the vector's gradient plus five times the multiplier's.
  const Vector gv = v ? v->getVectorBumpGradient(rc) : kZero;
  return gv * mult + gradientOf(m, rc) * value.length();
}

// The range of component i of v m.
void scaledRange(const Vector& lo, const Vector& hi, float mlo, float mhi, int i, float& l, float& h) {
  rangeOfEnds(getComponent(lo, i), getComponent(hi, i), mlo, mhi, mulOp, l, h);
}

}  // namespace

float FloatOpTex::getTexFloat(const NyraContext& rc) {
  const float a = float_a ? float_a->getTexFloat(rc) : 0.0f;
  const float b = float_b ? float_b->getTexFloat(rc) : unsetB(op);
  switch (op) {
    case FloatOp::product: return a * b;
    // A connected divisor that evaluates to zero gives 0 and not an infinity or NaN. An unset one
    // reads 1 and needs no such test.
    case FloatOp::ratio: return float_b && b == 0.0f ? 0.0f : a / b;
    case FloatOp::sum: return a + b;
    case FloatOp::difference: return a - b;
    case FloatOp::power: return std::pow(a, b);
    // The angle is the product of both inputs, in radians, so float_b acts as a frequency.
    case FloatOp::sine: return float(std::sin(double(a * b)));
    case FloatOp::cosine: return float(std::cos(double(a * b)));
    // On a tie the second input is taken; the gradient below makes the same choice.
    case FloatOp::minimum: return a < b ? a : b;
    case FloatOp::maximum: return a > b ? a : b;
  }
  return 0.0f;
}

void FloatOpTex::getTexFloatBounds(float& low, float& high) {
  // Sine and cosine stay within -1 to 1 whatever the inputs are, so the inputs are not asked for
  // their bounds.
  if (op == FloatOp::sine || op == FloatOp::cosine) {
    low = -1.0f;
    high = 1.0f;
    return;
  }
  float alo, ahi, blo, bhi;
  floatBounds(float_a, 0.0f, alo, ahi);
  floatBounds(float_b, unsetB(op), blo, bhi);
  switch (op) {
    case FloatOp::product: rangeOfEnds(alo, ahi, blo, bhi, mulOp, low, high); break;
    case FloatOp::ratio: rangeOfEnds(alo, ahi, blo, bhi, divOp, low, high); break;
    case FloatOp::sum: rangeOfEnds(alo, ahi, blo, bhi, addOp, low, high); break;
    case FloatOp::difference: rangeOfEnds(alo, ahi, blo, bhi, subOp, low, high); break;
    case FloatOp::power: rangeOfEnds(alo, ahi, blo, bhi, powOp, low, high); break;
    // Minimum and maximum share the hull of both input ranges. For 0.2 to 0.8 and 0.5 to 0.6 that
    // is 0.2 to 0.8: wider than the minimum's exact 0.2 to 0.6, but enclosing it.
    default:
      low = std::fmin(std::fmin(alo, ahi), std::fmin(blo, bhi));
      high = std::fmax(std::fmax(alo, ahi), std::fmax(blo, bhi));
      break;
  }
}

Vector FloatOpTex::getFloatBumpGradient(const NyraContext& rc) {
  // Power has no bump gradient; leaving here also saves sampling the inputs.
  if (op == FloatOp::power) return kZero;
  const float a = float_a ? float_a->getTexFloat(rc) : 0.0f;
  // The derivative rules need the values as well as the gradients, and the fallback must be the
  // one getTexFloat uses.
  const float b = float_b ? float_b->getTexFloat(rc) : unsetB(op);
  const Vector ga = gradientOf(float_a, rc), gb = gradientOf(float_b, rc);
  switch (op) {
    // The product rule: with a = 3 and b = 2 this is twice the gradient of float_a plus three
    // times that of float_b.
    case FloatOp::product: return ga * b + gb * a;
    // The quotient rule. At a zero divisor the bump is flat, in line with the constant 0 that
    // getTexFloat returns there.
    case FloatOp::ratio: return float_b && b != 0.0f ? (ga * b - gb * a) / (b * b) : kZero;
    case FloatOp::sum: return ga + gb;
    case FloatOp::difference: return ga - gb;
    // The chain rule: the gradient of the product a b, times the derivative of the sine at that
    // angle. Cosine does the same with the negated sine.
    case FloatOp::sine: return (ga * b + gb * a) * float(std::cos(double(a * b)));
    case FloatOp::cosine: return (ga * b + gb * a) * -float(std::sin(double(a * b)));
    // The gradient comes from whichever input supplies the value, so it can jump where the two
    // cross.
    case FloatOp::minimum: return a < b ? ga : gb;
    case FloatOp::maximum: return a > b ? ga : gb;
    case FloatOp::power: break;
  }
  return kZero;
}

void TexFloatOp::parameters(ParamTable<TexFloatOp>& p) {
  p.addParamTextureFloat("float_a", &TexFloatOp::float_a, -1, "The first number");
  p.addParamTextureFloat("float_b", &TexFloatOp::float_b, -1);
  p.addOutputParamTextureFloat("product", &TexFloatOp::product, "float_a*float_b");
  p.addOutputParamTextureFloat("ratio", &TexFloatOp::ratio, "float_a/float_b");
  p.addOutputParamTextureFloat("sum", &TexFloatOp::sum, "float_a+float_b");
  p.addOutputParamTextureFloat("difference", &TexFloatOp::difference, "float_a-float_b");
  p.addOutputParamTextureFloat("power", &TexFloatOp::power,
                               "The first number raised to the power of the second number");
  p.addOutputParamTextureFloat("sin", &TexFloatOp::sin, "sin(float_a*float_b)");
  p.addOutputParamTextureFloat("cos", &TexFloatOp::cos, "cos(float_a*float_b)");
  p.addOutputParamTextureFloat("min", &TexFloatOp::min, "min(float_a, float_b)");
  p.addOutputParamTextureFloat("max", &TexFloatOp::max, "max(float_a, float_b)");
}

void TexFloatOp::frameBegin(NyraRenderer* renderer) {
  NyraPlugin::frameBegin(renderer);
  // The outputs keep pointers of their own, so a reconnected input reaches them only through this
  // loop.
  for (FloatOpTex* o : {&product, &ratio, &sum, &difference, &power, &sin, &cos, &min, &max}) {
    o->float_a = float_a;
    o->float_b = float_b;
  }
}

Vector VectorOpTex::getTexVector(const NyraContext& rc) {
  // Each side is sampled unless the operation is the plain result of the other side.
  const VectorValues v(in, rc, op != VectorOp::resultB, op != VectorOp::resultA);
  switch (op) {
    // Scaling both vectors first would give the same cross product, so the two multipliers are
    // applied once, as one factor.
    case VectorOp::crossProduct: return crossProduct(v.va, v.vb) * (v.ma * v.mb);
    case VectorOp::sum: return v.va * v.ma + v.vb * v.mb;
    case VectorOp::difference: return v.va * v.ma - v.vb * v.mb;
    case VectorOp::resultA: return v.va * v.ma;
    case VectorOp::resultB: return v.vb * v.mb;
  }
  return kZero;
}

void VectorOpTex::getTexVectorBounds(Vector& low, Vector& high) {
  Vector A1, A2, B1, B2;
  vectorBounds(in.vector_a, A1, A2);
  vectorBounds(in.vector_b, B1, B2);
  float malo, mahi, mblo, mbhi;
  floatBounds(in.mult_a, 1.0f, malo, mahi);
  floatBounds(in.mult_b, 1.0f, mblo, mbhi);
  float lo[3], hi[3];
  if (op == VectorOp::crossProduct) {
    const Vector c[4] = {crossProduct(A1, B1), crossProduct(A1, B2), crossProduct(A2, B1), crossProduct(A2, B2)};
    float mlo, mhi;
    // The product of the multipliers does not depend on the component, so its range is found once
    // ahead of the loop.
    rangeOfEnds(malo, mahi, mblo, mbhi, mulOp, mlo, mhi);
    for (int i = 0; i < 3; ++i) {
      float l = getComponent(c[0], i), h = l;
      for (const Vector& v : c) {
        l = std::fmin(l, getComponent(v, i));
        h = std::fmax(h, getComponent(v, i));
      }
      rangeOfEnds(l, h, mlo, mhi, mulOp, lo[i], hi[i]);
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      float alo, ahi, blo, bhi;
      // Both sides are scaled before they are combined, because a negative multiplier swaps the
      // ends: 1 to 2 times -1 is -2 to -1.
      scaledRange(A1, A2, malo, mahi, i, alo, ahi);
      scaledRange(B1, B2, mblo, mbhi, i, blo, bhi);
      switch (op) {
        case VectorOp::sum: rangeOfEnds(alo, ahi, blo, bhi, addOp, lo[i], hi[i]); break;
        case VectorOp::difference: rangeOfEnds(alo, ahi, blo, bhi, subOp, lo[i], hi[i]); break;
        case VectorOp::resultB:
          lo[i] = blo;
          hi[i] = bhi;
          break;
        // Only the first scaled vector arrives here, since the cross product took the branch
        // above.
        default:
          lo[i] = alo;
          hi[i] = ahi;
          break;
      }
    }
  }
  low = Vector(lo[0], lo[1], lo[2]);
  high = Vector(hi[0], hi[1], hi[2]);
}

Vector VectorOpTex::getVectorBumpGradient(const NyraContext& rc) {
  // The cross product has no bump, so nothing is sampled for it.
  if (op == VectorOp::crossProduct) return kZero;
  const VectorValues v(in, rc, op != VectorOp::resultB, op != VectorOp::resultA);
  // The unused side is skipped outright. Its value was not sampled above, and calling
  // scaledGradient would still query its inputs for gradients.
  const Vector ga = op == VectorOp::resultB ? kZero : scaledGradient(in.vector_a, in.mult_a, v.va, v.ma, rc);
  const Vector gb = op == VectorOp::resultA ? kZero : scaledGradient(in.vector_b, in.mult_b, v.vb, v.mb, rc);
  switch (op) {
    case VectorOp::sum: return ga + gb;
    case VectorOp::difference: return ga - gb;
    case VectorOp::resultA: return ga;
    case VectorOp::resultB: return gb;
    case VectorOp::crossProduct: break;
  }
  return kZero;
}

float ScalarOpTex::getTexFloat(const NyraContext& rc) {
  const bool dot = op == ScalarOp::dotProduct;
  // The component outputs depend on vector_a and mult_a alone, so the second pair is sampled only
  // for the dot product.
  const VectorValues v(in, rc, true, dot);
  // The local flag hides the function of the same name, hence the qualified call.
  if (dot) return (v.ma * v.mb) * float(NUtils::dot(v.va, v.vb));
  // The component operations must be numbered 1 to 3 in the order x, y, z, because subtracting 1
  // yields the index getComponent expects.
  return v.ma * getComponent(v.va, int(op) - 1);
}

void ScalarOpTex::getTexFloatBounds(float& low, float& high) {
  Vector A1, A2;
  vectorBounds(in.vector_a, A1, A2);
  float malo, mahi;
  floatBounds(in.mult_a, 1.0f, malo, mahi);
  // A component is finished here, before the second vector and its multiplier are asked for
  // bounds.
  if (op != ScalarOp::dotProduct) {
    scaledRange(A1, A2, malo, mahi, int(op) - 1, low, high);
    return;
  }
  Vector B1, B2;
  vectorBounds(in.vector_b, B1, B2);
  float mblo, mbhi, mlo, mhi;
  floatBounds(in.mult_b, 1.0f, mblo, mbhi);
  rangeOfEnds(malo, mahi, mblo, mbhi, mulOp, mlo, mhi);
  const double d[4] = {dot(A1, B1), dot(A1, B2), dot(A2, B1), dot(A2, B2)};
  double dlo = d[0], dhi = d[0];
  for (double x : d) {
    dlo = std::fmin(dlo, x);
    dhi = std::fmax(dhi, x);
  }
  rangeOfEnds(float(dlo), float(dhi), mlo, mhi, mulOp, low, high);
}

Vector ScalarOpTex::getFloatBumpGradient(const NyraContext& rc) {
  if (op == ScalarOp::dotProduct) return kZero;
  const VectorValues v(in, rc, true, false);
  const Vector gva = in.vector_a ? in.vector_a->getVectorBumpGradient(rc) : kZero;
  // The product rule for one component: with a component of 3 and a multiplier of 2, three times
  // the multiplier's gradient plus twice the vector's. The vector supplies one gradient for all
  // its components, so the three outputs differ only in the first term.
  return gradientOf(in.mult_a, rc) * getComponent(v.va, int(op) - 1) + gva * v.ma;
}

void TexVectorOp::parameters(ParamTable<TexVectorOp>& p) {
  p.addParamTextureVector("vector_a", &TexVectorOp::vector_a, -1, "The first vector");
  p.addParamTextureVector("vector_b", &TexVectorOp::vector_b, -1);
  p.addParamTextureFloat("mult_a", &TexVectorOp::mult_a, -1, "Multiplier for the first vector");
  p.addParamTextureFloat("mult_b", &TexVectorOp::mult_b, -1, "Multiplier for the second vector");
  p.addOutputParamTextureFloat("dot_product", &TexVectorOp::dot_product, "The dot product");
  p.addOutputParamTextureVector("cross_product", &TexVectorOp::cross_product, "The cross product");
  p.addOutputParamTextureVector("sum", &TexVectorOp::sum, "The sum");
  p.addOutputParamTextureVector("difference", &TexVectorOp::difference, "The difference");
  p.addOutputParamTextureVector("result_a", &TexVectorOp::result_a, "The first vector times the first multiplier");
  p.addOutputParamTextureVector("result_b", &TexVectorOp::result_b, "The second vector times the second multiplier");
  // These three values include mult_a: for the vector (1, 2, 3) and a multiplier of 2, the second
  // output is 4.
  p.addOutputParamTextureFloat("x", &TexVectorOp::x, "The x-component of the first vector");
  p.addOutputParamTextureFloat("y", &TexVectorOp::y, "The y-component of the first vector");
  p.addOutputParamTextureFloat("z", &TexVectorOp::z, "The z-component of the first vector");
}

void TexVectorOp::frameBegin(NyraRenderer* renderer) {
  NyraPlugin::frameBegin(renderer);
  // One set of pointers goes to both groups of outputs, so the vector and the float results of a
  // frame agree on their inputs. Two loops are needed because the output types differ.
  const VectorOpInputs in{vector_a, vector_b, mult_a, mult_b};
  for (VectorOpTex* o : {&cross_product, &sum, &difference, &result_a, &result_b}) o->in = in;
  for (ScalarOpTex* o : {&dot_product, &x, &y, &z}) o->in = in;
}

}  // namespace nyra_TexSampler
