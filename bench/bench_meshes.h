// Meshes the tree benchmarks build and the rays they trace.
#pragma once

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "raytrees/rayquery.h"

struct Mesh {
  std::vector<float> vertices;     // x, y, z per vertex
  std::vector<unsigned> indices;   // three per triangle
  int triangles() const { return int(indices.size() / 3); }
};

// A bumpy sphere of radius about 1 tessellated into about n triangles.
Mesh bumpySphere(int n) {
  const int rows = int(std::sqrt(double(n) / 4.0));
  const int cols = 2 * rows;
  Mesh m;
  for (int r = 0; r <= rows; ++r) {
    const double theta = M_PI * r / rows;
    for (int c = 0; c < cols; ++c) {
      const double phi = 2 * M_PI * c / cols;
      const double bump = 1.0 + 0.05 * std::sin(13 * theta) * std::sin(17 * phi) + 0.02 * std::sin(61 * phi + 3 * theta);
      m.vertices.push_back(float(bump * std::sin(theta) * std::cos(phi)));
      m.vertices.push_back(float(bump * std::sin(theta) * std::sin(phi)));
      m.vertices.push_back(float(bump * std::cos(theta)));
    }
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const unsigned a = unsigned(r * cols + c), b = unsigned(r * cols + (c + 1) % cols);
      const unsigned d = unsigned((r + 1) * cols + c), e = unsigned((r + 1) * cols + (c + 1) % cols);
      m.indices.insert(m.indices.end(), {a, d, b, b, d, e});
    }
  }
  return m;
}

struct Ray {
  float o[3];
  float d[3];
};

// The query of a ray from its origin over its whole length.
inline NUtils::RayQuery queryOf(const Ray& r) {
  NUtils::RayQuery q;
  for (int k = 0; k < 3; ++k) q.origin[k] = r.o[k];
  q.setDirection(r.d[0], r.d[1], r.d[2]);
  q.rayStart = 0;
  q.maxDistance = 1e18f;
  return q;
}

// Camera rays on a 512 x 512 image looking at the sphere.
inline std::vector<Ray> cameraRays() {
  std::vector<Ray> rays;
  const int w = 512, h = 512;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float u = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
      const float v = (float(y) + 0.5f) / float(h) * 2.0f - 1.0f;
      float d[3] = {u * 0.5f, v * 0.5f, -1.0f};
      const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      rays.push_back(Ray{{0.1f, 0.05f, 3.0f}, {d[0] / len, d[1] / len, d[2] / len}});
    }
  }
  return rays;
}

// Bounce rays: from random points near the surface in random directions.
inline std::vector<Ray> bounceRays(int count) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  std::vector<Ray> rays;
  while (int(rays.size()) < count) {
    float p[3] = {uni(rng), uni(rng), uni(rng)};
    float d[3] = {uni(rng), uni(rng), uni(rng)};
    const float lp = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const float ld = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (lp < 1e-3f || ld < 1e-3f || ld > 1.0f) continue;
    const float r = 0.9f;  // just inside the surface, so most rays hit something
    rays.push_back(Ray{{p[0] / lp * r, p[1] / lp * r, p[2] / lp * r}, {d[0] / ld, d[1] / ld, d[2] / ld}});
  }
  return rays;
}


// Runs body(first, last, thread) over the rays on the given number of threads.
template <class Body>
void parallel(int count, int threads, Body body) {
  if (threads <= 1) {
    body(0, count, 0);
    return;
  }
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] { body(count * t / threads, count * (t + 1) / threads, t); });
  }
  for (auto& w : workers) w.join();
}

// The sum of what body(first, last, thread) answers over the rays on the given number of threads.
template <class Body>
long parallelSum(int count, int threads, Body body) {
  std::vector<long> found(size_t(threads > 1 ? threads : 1), 0);
  parallel(count, threads, [&](int first, int last, int thread) { found[size_t(thread)] = body(first, last, thread); });
  long sum = 0;
  for (long n : found) sum += n;
  return sum;
}
