/*
 * Times single operations of the math types: moving a point, multiplying matrices, inverting a
 * transform and evaluating an animated float. The first three feed each result into the next
 * iteration, so the operations form a chain and can't be computed once and reused.
 */
#include "sdk/math/animated.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

#include <benchmark/benchmark.h>

using NUtils::Matrix;
using NUtils::Transform;
using NUtils::Vector;

static void BM_TransformPoint(benchmark::State& state) {
  const Transform t(NUtils::makeRotMatrixZ(0.3f) * NUtils::makeRotMatrixX(1.1f), Vector(1.0f, 2.0f, 3.0f));
  Vector p(0.5f, -0.25f, 2.0f);
  for (auto _ : state) {
    p = t * p;
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_TransformPoint);

static void BM_MatrixProduct(benchmark::State& state) {
  const Matrix a = NUtils::makeRotMatrixY(0.7f);
  Matrix m(1);
  for (auto _ : state) {
    m = a * m;
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MatrixProduct);

static void BM_TransformInverse(benchmark::State& state) {
  Transform t(NUtils::makeRotMatrixZ(0.3f) * 2.0f, Vector(1.0f, 2.0f, 3.0f));
  for (auto _ : state) {
    // Alternates between the transform and its inverse, scale 2 and 0.5, so the values don't run
    // away.
    t = NUtils::inverse(t);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_TransformInverse);

// Evaluation between keys of an animated value with state.range(0) keys.
static void BM_AnimatedFloatGetValue(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  NUtils::AnimatedFloat a(true);
  for (int k = 0; k < keys; k++) a.SetValue(static_cast<float>(k * k), k);
  double t = 0.0;
  for (auto _ : state) {
    float v = a.GetValue(t);
    benchmark::DoNotOptimize(v);
    t += 0.37;
    // Keys lie at times 0 to keys - 1 while t wraps within [0, keys), so times after the last key
    // are sampled too.
    if (t >= keys) t -= keys;
  }
}
BENCHMARK(BM_AnimatedFloatGetValue)->Arg(2)->Arg(8)->Arg(64);

BENCHMARK_MAIN();
