/*
 * Colours a point by its squared distances to the three nearest of randomly scattered feature
 * points. frameBegin copies the parameters into the shared state and fills the Poisson table,
 * which must happen before lookups run in parallel; a lookup without a table makes it under a
 * lock. evalUVW asks the state for the distances, may add fractal octaves, and turns the value
 * into a blend of three colours according to the type. The components output reads the same state
 * through its owner, but at the context's point instead of the mapped one.
 */
#include "plugins/textures/cellular/tex_cellular.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/cellnoise/cell_noise.h"
#include "sdk/interfaces/context.h"
#include "sdk/math/poisson.h"
#include "sdk/utils/progress.h"

namespace nyra_TexCellular {

namespace {

// Used where an input has no texture, by both the lookup and the bounds, so the two agree.
const AColor kCenter(1.0f, 1.0f, 1.0f, 1.0f);
const AColor kEdge(0.5f, 0.5f, 0.5f, 1.0f);
const AColor kBackground(0.0f, 0.0f, 0.0f, 1.0f);

}  // namespace

// Takes no lock itself: call it under the lock or while no lookup runs. The release store comes
// last so that a thread seeing the flag also sees the full table.
void CellNoiseState::computePoisson() {
  cumulativePoisson(double(lambda), poisson);
  computed.store(true, std::memory_order_release);
}

void CellNoiseState::ensurePoisson() {
  if (computed.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Checked again under the lock, as another thread may have filled the table while this one
  // waited.
  if (!computed.load(std::memory_order_acquire)) computePoisson();
}

CellDistances CellNoiseState::distances(const Vector& p) {
  ensurePoisson();
  const float s = size > 1e-9f ? size : 1e-9f;
  const Vector q(p.x / s, p.y / s, p.z / s);
  CellDistances d{{1e97, 1e98, 1e99}, {0, 0, 0}};
  if (lambda > 1e-6f) {
    searchCells3(cellCoordinate(q.x), cellCoordinate(q.y), cellCoordinate(q.z), d.f[2], [&](int cx, int cy, int cz) {
      // The seed depends on the cell alone, so every lookup that visits the cell finds the same
      // points there.
      uint32_t state = cellSeed(cx, cy, cz);
      const double e = cellUniform(state);
      // One point fewer than the draw: P[0] takes part in no comparison.
      int n = 0;
      while (n < 9 && poisson[n + 1] < e) ++n;
      // At density 0.25, P[1] is 0.9735 and P[2] is 0.9978, so a draw of 0.98 gives one point. The
      // count ends at 9.
      for (int j = 0; j < n; ++j) {
        // The generator advances once per coordinate; dropping or reordering a step would move the
        // points and change the pattern.
        state = cellNext(state);
        const double rx = cellUniform(state);
        state = cellNext(state);
        const double ry = cellUniform(state);
        state = cellNext(state);
        const double rz = cellUniform(state);
        const float dx = float(double(cx) + rx) - q.x, dy = float(double(cy) + ry) - q.y,
                    dz = float(double(cz) + rz) - q.z;
        // Left squared and in cell units, so the thresholds compare with squares.
        const float dist = dx * dx + dy * dy + dz * dz;
        const int bit = wantParity ? int((cellSeed(cx, cellOffset(cy, j), cz) % 199u) & 1u) : 0;
        // Farther entries move down before the slot is overwritten, and the parity travels with
        // its distance. This keeps f[0] <= f[1] <= f[2].
        if (dist < d.f[0]) {
          d.f[2] = d.f[1], d.parity[2] = d.parity[1];
          d.f[1] = d.f[0], d.parity[1] = d.parity[0];
          d.f[0] = dist, d.parity[0] = bit;
        } else if (dist < d.f[1]) {
          d.f[2] = d.f[1], d.parity[2] = d.parity[1];
          d.f[1] = dist, d.parity[1] = bit;
        } else if (dist < d.f[2]) {
          d.f[2] = dist, d.parity[2] = bit;
        }
      }
    });
  }
  const double scale = invSpread > 0.0f ? double(invSpread) : 10.0;
  // The sentinels are scaled too, and remain far above ordinary distances.
  for (double& f : d.f) f *= scale;
  return d;
}

PluginBase* CellularComponents::getPlugin() { return owner ? owner->getPlugin() : nullptr; }

Vector CellularComponents::getTexVector(const NyraContext& rc) {
  const CellDistances d = owner->state.distances(rc.point.toVector());
  return Vector(float(d.f[0]), float(d.f[1]), float(d.f[2]));
}

void CellularComponents::getTexVectorBounds(Vector& low, Vector& high) {
  low = Vector(0.0f, 0.0f, 0.0f);
  high = Vector(1e18f, 1e18f, 1e18f);
}

void TexCellular::parameters(ParamTable<TexCellular>& p) {
  addMappedTextureParams(p, mappedTexture3DMapping);
  p.addParamTexture("center_color", &TexCellular::center_color);
  p.addParamTexture("edge_color", &TexCellular::edge_color);
  p.addParamTexture("bg_color", &TexCellular::bg_color);
  p.addParamFloat("size", &TexCellular::size, 0.2f);
  p.addParamFloat("spread", &TexCellular::spread, 0.5f);
  p.addParamFloat("density", &TexCellular::density, 0.25f);
  p.addParamInt("type", &TexCellular::type, 0, -1, "0 = dots; 1 = chips; 2 = cells; 3 = chess cells; 4 = plasma");
  p.addParamFloat("low", &TexCellular::low, 0.0f, -1, "Low threshold (for the bg color)");
  p.addParamFloat("middle", &TexCellular::middle, 0.5f, -1, "Middle threshold (for the edge color)");
  p.addParamFloat("high", &TexCellular::high, 1.0f, -1, "High threshold (for the center color)");
  p.addParamBool("fractal", &TexCellular::fractal, false);
  p.addParamFloat("fractal_iterations", &TexCellular::fractal_iterations, 3.0f, -1, "The number of fractal iterations");
  p.addParamFloat("fractal_roughness", &TexCellular::fractal_roughness, 0.0f, -1,
                  "The fractal roughness (0.0f is very rough; 1.0 is smooth - i.e. no fractal)");
  p.addOutputParamTextureVector("components", &TexCellular::components,
                                "Outputs (F(1), F(2), F(3)) (the distances to the three closest points in the cellular "
                                "context) as a Vector");
}

TexCellular::TexCellular(NyraPluginDesc* desc) : MappedTexture(desc, mappedTexture3DMapping) {
  components.owner = this;
  bindParameters(this);
}

void TexCellular::renderBegin(NyraRenderer* renderer) {
  MappedTexture::renderBegin(renderer);
  // Cleared per render, not per frame, so an animation warns once.
  warnedIterations = false;
}

void TexCellular::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  state.lambda = density;
  state.size = size;
  state.spread = spread;
  // 0 stands for no usable spread and makes distances() use the factor 10.
  state.invSpread = spread > 1e-9f ? 1.0f / spread : 0.0f;
  state.wantParity = type == 3;
  // The table belongs to the previous density, so it is dropped and filled anew after lambda is
  // set.
  state.markPoissonUncomputed();
  state.computePoisson();
  if (fractal && fractal_iterations > maxFractalIterations && !warnedIterations) {
    warnedIterations = true;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (sequence && sequence->progress)
      sequence->progress->warning("TexCellular: %g fractal iterations count as %g.\n", double(fractal_iterations),
                                  double(maxFractalIterations));
  }
}

double TexCellular::fractalValue(const Vector& uvw, double v, bool chips) {
  // Written as a negation so that a NaN also returns at once.
  if (!fractal || !(v < double(high))) return v;
  auto octave = [&](float scale) {
    const CellDistances d = state.distances(Vector(uvw.x * scale, uvw.y * scale, uvw.z * scale));
    return chips ? d.f[1] - d.f[0] : d.f[0];
  };
  // The scale step per octave: roughness 0 gives 2, 0.5 gives 1.5 and 1 gives 1.
  const float m = (1.0f - fractal_roughness) * 2.0f + fractal_roughness;
  float scale = m;
  // The base pattern is the first iteration, hence the minus 1. The cap also keeps the countdown
  // working: as a float, 1e9 - 1 rounds back to 1e9.
  float r = std::min(fractal_iterations, maxFractalIterations) - 1.0f;
  while (r >= 1.0f && v < double(high)) {
    v += octave(scale) / double(scale);
    scale *= m;
    r -= 1.0f;
  }
  // The remainder weighs by its fraction in dots and fully in chips.
  if (r > 0.0f && v < double(high)) v += (chips ? 1.0 : double(r)) * octave(scale) / double(scale);
  return v;
}

AColor TexCellular::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const CellDistances d = state.distances(uvw);
  const AColor center = inputColor(center_color, rc, kCenter);
  const AColor edge = inputColor(edge_color, rc, kEdge);
  const AColor bg = inputColor(bg_color, rc, kBackground);
  auto byThresholds = [&](double v) {
    // The order of the tests protects the divisions: a blend is reached only when its upper
    // threshold is above v and its lower one is not, so the divisor is positive. With the
    // defaults, v = 0.25 is halfway from center to edge.
    if (v < double(low)) return center;
    if (v < double(middle)) return blendColors(center, edge, float((v - double(low)) / (double(middle) - double(low))));
    if (v < double(high)) return blendColors(edge, bg, float((v - double(middle)) / (double(high) - double(middle))));
    return bg;
  };
  switch (type) {
    case 0:
      return byThresholds(fractalValue(uvw, d.f[0], false));
    case 1:
      // A difference of 0.1 becomes 0.8, which by default is 60 percent of the way from edge to
      // background.
      return byThresholds(1.0 - 2.0 * fractalValue(uvw, d.f[1] - d.f[0], true));
    case 2:
    case 3: {
      const double v = d.f[1] - d.f[0];
      const AColor& outer = type == 3 && d.parity[0] == 0 ? bg : edge;
      return v >= 1.0 ? bg : blendColors(center, outer, float(v));
    }
    case 4: {
      const double v = d.f[0] * d.f[1];
      return v >= 1.0 ? center : blendColors(bg, center, float(v));
    }
    default:
      return center;
  }
}

void TexCellular::evalUVWBounds(AColor& lo, AColor& hi) {
  // Every result is one of these three colours or a blend of two, so their joint bounds cover it.
  gatherInputBounds({{center_color, kCenter}, {edge_color, kEdge}, {bg_color, kBackground}}, lo, hi);
}

Vector TexCellular::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  // The factor follows the cell size: the default 0.2 gives -0.1.
  return finiteDifferenceBump(*this, rc, uvw, cellBumpStep(*this, rc, duvw)) * (-0.5f * size);
}

}  // namespace nyra_TexCellular
