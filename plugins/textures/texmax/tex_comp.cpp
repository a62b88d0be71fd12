/*
 * Applies one arithmetic operator to the colours of two textures, and to their bounds and bump
 * gradients. A missing texture counts as zero in colour and alpha, so a product with it is 0 and a
 * quotient over it is 1. An unknown operator yields zero and clears the valid flag.
 */
#include "plugins/textures/texmax/tex_comp.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/texmax/color_math.h"

namespace nyra_TexMax {

namespace {

// Relies on the enumerators staying contiguous, with opAdd first and opMaximum last.
inline bool knownOperator(int op) { return op >= TexCompMax::opAdd && op <= TexCompMax::opMaximum; }

float combine(int op, float a, float b) {
  switch (op) {
    case TexCompMax::opAdd: return a + b;
    case TexCompMax::opSubtract: return a - b;
    case TexCompMax::opDifference: return std::fabs(a - b);
    case TexCompMax::opMultiply: return a * b;
    // A near-zero divisor gives 1 instead of infinity, so 3 / 0 is 1.
    case TexCompMax::opDivide: return std::fabs(a - b) < 1e-12f || std::fabs(b) < 1e-12f ? 1.0f : a / b;
    case TexCompMax::opMinimum: return std::min(a, b);
    case TexCompMax::opMaximum: return std::max(a, b);
    default: return 0.0f;
  }
}

AColor combine(int op, const AColor& a, const AColor& b) {
  return AColor(combine(op, a.color.r, b.color.r), combine(op, a.color.g, b.color.g),
                combine(op, a.color.b, b.color.b), combine(op, a.alpha, b.alpha));
}

const AColor zero(0.0f, 0.0f, 0.0f, 0.0f);

}  // namespace

AColor TexCompMax::evalColor(const NyraContext& rc, bool& valid) {
  const AColor a = sourceA ? sourceA->getTexColor(rc) : zero;
  const AColor b = sourceB ? sourceB->getTexColor(rc) : zero;
  valid = knownOperator(op);
  return combine(op, a, b);
}

void TexCompMax::evalColorBounds(AColor& low, AColor& high) {
  AColor alo = zero, ahi = zero, blo = zero, bhi = zero;
  if (sourceA) sourceA->getTexColorBounds(alo, ahi);
  if (sourceB) sourceB->getTexColorBounds(blo, bhi);
  // All four corners are needed, since an operator may reverse the order: multiplying -1..2 by
  // -3..1 gives 3, -1, -6 and 2, hence bounds of -6 and 3.
  const AColor v[4] = {combine(op, alo, blo), combine(op, alo, bhi), combine(op, ahi, blo), combine(op, ahi, bhi)};
  low = high = v[0];
  for (const AColor& c : v) widenBounds(low, high, c, c);
}

Vector TexCompMax::evalBumpGradient(const NyraContext& rc, bool& valid) {
  const Vector none(0.0f, 0.0f, 0.0f);
  const Vector ga = sourceA ? sourceA->getColorBumpGradient(rc) : none;
  const Vector gb = sourceB ? sourceB->getColorBumpGradient(rc) : none;
  // The gradient rules need one scalar value per texture, so the mean of the three colour channels
  // stands for each side.
  const float ia = sourceA ? mean3(sourceA->getTexColor(rc)) : 0.0f;
  const float ib = sourceB ? mean3(sourceB->getTexColor(rc)) : 0.0f;
  switch (op) {
    case opAdd: return ga + gb;
    case opSubtract: return ga - gb;
    case opDifference: return ia > ib ? ga - gb : gb - ga;
    case opMultiply: return ga * ib + gb * ia;
    case opDivide:
      // The quotient is held at a constant 1 under these conditions, so its slope is zero.
      if (std::fabs(ia - ib) < 1e-12f || std::fabs(ib) < 1e-12f) return none;
      return (ga * ib - gb * ia) / (ib * ib);
    // Minimum and maximum follow whichever side is chosen; on a tie both take gb.
    case opMinimum: return ia < ib ? ga : gb;
    case opMaximum: return ia > ib ? ga : gb;
    default: valid = false; return none;
  }
}

}  // namespace nyra_TexMax
