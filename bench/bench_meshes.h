// Meshes the tree benchmarks build and trace.
#pragma once

#include <cmath>
#include <vector>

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
