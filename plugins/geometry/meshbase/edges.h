// Edge adjacency of a triangle index list: which faces share which side.
#pragma once

#include <cstddef>
#include <vector>

namespace NUtils {

struct EdgeRecord {
  int v0, v1;          // first and second vertex, as met on the side that created the edge
  int face0, face1;    // first face (the later one in index order) and second face (-1: none)
  int side0, side1;    // side index in each face (side k joins corner k and corner (k + 1) mod 3)
  int opp0, opp1;      // the vertex opposite the edge in each face
  int faceCount;       // 1 or 2
};

struct EdgeTable {
  std::vector<EdgeRecord> edges;
  // Entry 3f + k: the edge of side k of face f; -1 for a face that was left out.
  std::vector<int> faceEdges;
};

// Builds the table over faces [0, faceCount) of vertices [0, vertexCount); faces for which
// usable(f) is false are left out. A side whose two ends are one vertex is an edge like any other:
// it never gets a face -1 with face count 2. A third face on one vertex pair starts a new edge.
template <class Usable>
EdgeTable buildEdgeTable(const int* faces, int faceCount, int vertexCount, Usable usable) {
  EdgeTable table;
  table.faceEdges.assign(std::size_t(3) * std::size_t(faceCount > 0 ? faceCount : 0), -1);
  std::vector<int> head(std::size_t(vertexCount > 0 ? vertexCount : 0), -1);
  struct Node {
    int key, edge, next;
  };
  std::vector<Node> nodes;
  for (int f = faceCount - 1; f >= 0; --f) {
    if (!usable(f)) continue;
    for (int k = 0; k < 3; ++k) {
      const int c = faces[3 * f + k], d = faces[3 * f + (k + 1) % 3], o = faces[3 * f + (k + 2) % 3];
      const int lo = c < d ? c : d, hi = c < d ? d : c;
      int found = -1;
      for (int n = head[std::size_t(lo)]; n >= 0; n = nodes[std::size_t(n)].next) {
        const Node& node = nodes[std::size_t(n)];
        if (node.key == hi && table.edges[std::size_t(node.edge)].faceCount < 2) {
          found = node.edge;
          break;
        }
      }
      if (found >= 0) {
        EdgeRecord& e = table.edges[std::size_t(found)];
        e.face1 = f;
        e.side1 = k;
        e.opp1 = o;
        e.faceCount = 2;
      } else {
        found = int(table.edges.size());
        table.edges.push_back({c, d, f, -1, k, -1, o, -1, 1});
        nodes.push_back({hi, found, head[std::size_t(lo)]});
        head[std::size_t(lo)] = int(nodes.size()) - 1;
      }
      table.faceEdges[std::size_t(3 * f + k)] = found;
    }
  }
  return table;
}

}  // namespace NUtils
