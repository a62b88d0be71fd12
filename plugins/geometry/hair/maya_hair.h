// Explicit hair strands: the lists of one time key, checked when the key is made, their strands
// prepared in world space with two radius vectors per vertex, and the per-vertex values and
// tangent at a hit.
#pragma once

#include <vector>

#include "sdk/math/color.h"
#include "sdk/math/transform.h"

namespace NUtils {

struct MayaHairKey {
  double time = 0.0;
  std::vector<int> counts;   // vertices of each strand
  std::vector<int> offsets;  // first vertex of each strand
  std::vector<Vector> vertices;
  std::vector<float> widths;
  std::vector<Color> colors, incandescence, transparency;
  Color constantTransparency{0.0f, 0.0f, 0.0f};

  int strandCount() const { return int(counts.size()); }
  // True when both keys have the same strands with the same vertex counts.
  bool sameStructure(const MayaHairKey& other) const { return counts == other.counts; }
};

// Makes a key from the lists of one time: offsets as running sums of the counts, the constant
// transparency 1 - opacity. A strand with a negative count or whose vertices run past the vertex
// or width list, or past a colour, incandescence or transparency list that is not empty, is
// dropped with every strand after it; answers the number of strands dropped.
int makeMayaHairKey(MayaHairKey& key, double time, std::vector<int> counts, std::vector<Vector> vertices,
                    std::vector<float> widths, std::vector<Color> colors, std::vector<Color> incandescence,
                    std::vector<Color> transparency, float opacity);

// The tangent-based radius vectors of a vertex with tangent t and width w.
void mayaHairRadii(const Vector& t, float width, Vector& r1, Vector& r2);

// The key's strands in world space by the step's transform, with both radius vectors of every
// vertex (one entry per vertex of the key).
void prepareMayaStrands(const MayaHairKey& key, const TraceTransform& tm, std::vector<Vector>& positions,
                        std::vector<Vector>& radius1, std::vector<Vector>& radius2);

// A hit on segment k of strand s at v along it.
struct MayaHairHit {
  int strand = 0, segment = 0;
  float v = 0.0f;
};

// The per-vertex values of the key interpolated at the hit, white and black without a colour or
// incandescence list; false for a hit outside the key.
bool mayaHairColor(const MayaHairKey& key, const MayaHairHit& hit, Color& out);
bool mayaHairIncandescence(const MayaHairKey& key, const MayaHairHit& hit, Color& out);
// The interpolated transparency, or the constant transparency without a transparency list.
bool mayaHairTransparency(const MayaHairKey& key, const MayaHairHit& hit, Color& out);
// The hair's direction at the hit from the world positions of its vertices (the key's layout);
// with rates, from the positions moved to the time (position + rate * time).
bool mayaHairTangent(const MayaHairKey& key, const std::vector<Vector>& positions, const MayaHairHit& hit,
                     Vector& out, const std::vector<Vector>* rates = nullptr, float time = 0.0f);

}  // namespace NUtils
